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
    DriftingCircles {
        anchors.fill: parent
        count: root.imagePath === "" ? root.circles : 0
        circleOpacity: root.circleOpacity
        running: root.running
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
