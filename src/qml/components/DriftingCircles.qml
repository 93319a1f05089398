import QtQuick

// Translucent circles drifting between random points: each axis of each circle moves to a new
// random point in 5 to 15 s on an in-out quadratic curve, for ever, and holds still while
// `running` is false (the screen is not the active page). Sizes are fractions of the width.
Item {
    id: root
    property int count: 12
    property color color: "white"
    property real circleOpacity: 0.06
    property real minSize: 0.026
    property real maxSize: 0.126
    property int minDuration: 5000
    property int maxDuration: 15000
    property bool running: true

    Repeater {
        model: root.count
        Rectangle {
            id: dot
            // Positions as fractions, so they follow the size the page gets after creation.
            property real fx: Math.random()
            property real fy: Math.random()
            width: root.width * (root.minSize + Math.random() * (root.maxSize - root.minSize))
            height: width
            radius: width / 2
            // A one-stop gradient: the software renderer draws plain round shapes in pieces that
            // show seams once the canvas is scaled.
            gradient: Gradient { GradientStop { position: 0; color: root.color } }
            opacity: root.circleOpacity
            x: fx * root.width
            y: fy * root.height

            function drift(animation) {
                animation.to = Math.random();
                animation.duration = root.minDuration + Math.random() * (root.maxDuration - root.minDuration);
                animation.start();
            }
            NumberAnimation {
                id: driftX
                target: dot; property: "fx"
                easing.type: Easing.InOutQuad
                paused: running && !root.running
                onFinished: dot.drift(driftX)
            }
            NumberAnimation {
                id: driftY
                target: dot; property: "fy"
                easing.type: Easing.InOutQuad
                paused: running && !root.running
                onFinished: dot.drift(driftY)
            }
            Component.onCompleted: { drift(driftX); drift(driftY); }
        }
    }
}
