import QtQuick
import "../js/BoothFlow.js" as Flow

// Picker background: the theme gradient with drifting circles, or a configured image.
Rectangle {
    id: root
    property color theme: "#1a1d23"
    property string imagePath: ""
    property int circles: 12
    property real circleOpacity: 0.06
    property bool running: true
    anchors.fill: parent
    gradient: Gradient {
        GradientStop { position: 0; color: Qt.lighter(root.theme, 1.08) }
        GradientStop { position: 1; color: Qt.darker(root.theme, 1.30) }
    }
    Repeater {
        model: root.imagePath === "" ? root.circles : 0
        Rectangle {
            id: dot
            // Positions as fractions, so they follow the size the page gets after creation.
            property real fx: Math.random()
            property real fy: Math.random()
            property real tx1: Math.random()
            property real tx2: Math.random()
            width: root.width * (0.026 + Math.random() * 0.1)
            height: width
            radius: width / 2
            color: "white"
            opacity: root.circleOpacity
            x: fx * root.width
            y: fy * root.height
            SequentialAnimation on x {
                running: root.running && root.width > 0
                loops: Animation.Infinite
                NumberAnimation { to: dot.tx1 * root.width; duration: 5000 + Math.random() * 10000; easing.type: Easing.InOutQuad }
                NumberAnimation { to: dot.tx2 * root.width; duration: 5000 + Math.random() * 10000; easing.type: Easing.InOutQuad }
            }
        }
    }
    Image {
        anchors.fill: parent
        visible: root.imagePath !== ""
        source: Flow.imageUrl(root.imagePath)
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        sourceSize: Qt.size(2560, 1440) // an operator's photo is decoded at screen size
    }
}
