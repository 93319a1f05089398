import QtQuick
import "../../js/BoothFlow.js" as Flow

// Self-booth background: a configured image cropped to fill, else a gradient with drifting circles.
Rectangle {
    id: root
    property string imagePath: ""
    property color topColor: "#1a0a2e"
    property color bottomColor: "#0D0D14"
    property color circleColor: "#7c3aed"
    property int circles: 10
    property bool running: true
    anchors.fill: parent
    gradient: Gradient {
        GradientStop { position: 0; color: root.topColor }
        GradientStop { position: 1; color: root.bottomColor }
    }
    Repeater {
        model: bg.status === Image.Ready ? 0 : root.circles
        Rectangle {
            id: dot
            property real fx: Math.random()
            property real fy: Math.random()
            width: Math.min(root.width, root.height) * (0.06 + Math.random() * 0.16)
            height: width; radius: width / 2
            // A one-stop gradient: the software renderer draws plain round shapes in pieces
            // that show seams once the canvas is scaled.
            gradient: Gradient { GradientStop { position: 0; color: root.circleColor } }
            opacity: 0.14
            x: fx * root.width; y: fy * root.height
            SequentialAnimation on fx {
                running: root.running; loops: Animation.Infinite
                NumberAnimation { to: Math.random(); duration: 8000 + Math.random() * 8000; easing.type: Easing.InOutSine }
                NumberAnimation { to: Math.random(); duration: 8000 + Math.random() * 8000; easing.type: Easing.InOutSine }
            }
            SequentialAnimation on fy {
                running: root.running; loops: Animation.Infinite
                NumberAnimation { to: Math.random(); duration: 10000 + Math.random() * 8000; easing.type: Easing.InOutSine }
                NumberAnimation { to: Math.random(); duration: 10000 + Math.random() * 8000; easing.type: Easing.InOutSine }
            }
        }
    }
    Image {
        id: bg
        anchors.fill: parent
        source: Flow.imageUrl(root.imagePath)
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        visible: status === Image.Ready
        onStatusChanged: if (status === Image.Error) console.warn("[SelfBooth] background not loaded:", source)
    }
}
