import QtQuick

// Translucent circles drifting behind the guest screens, holding still while `running` is false
// (the screen is not the active page). Two ways to move:
//  - "wander" (the pickers): each axis of each circle moves to a new random point in minDuration
//    to maxDuration on its own, for ever;
//  - "shuttle" (the idle screen): each circle goes back and forth between two random points, the
//    horizontal leg taking minDuration to maxDuration and the vertical one yFactor times as long.
// Sizes are fractions of `sizeBase` (the width unless set).
Item {
    id: root
    property int count: 12
    property color color: "white"
    property real circleOpacity: 0.06
    property real sizeBase: width
    property real minSize: 0.026
    property real maxSize: 0.126
    property int minDuration: 5000
    property int maxDuration: 15000
    property string mode: "wander"
    property real yFactor: 1.0
    property int easingType: Easing.InOutQuad
    property bool running: true

    Repeater {
        model: root.count
        Rectangle {
            id: dot
            // Positions as fractions, so they follow the size the page gets after creation.
            readonly property real ax: Math.random()
            readonly property real ay: Math.random()
            readonly property real bx: Math.random()
            readonly property real by: Math.random()
            readonly property int legMs: root.minDuration + Math.random() * (root.maxDuration - root.minDuration)
            readonly property int yLegMs: legMs * root.yFactor
            readonly property real sizeFraction: root.minSize + Math.random() * (root.maxSize - root.minSize)
            property real fx: ax
            property real fy: ay
            width: root.sizeBase * sizeFraction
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
                easing.type: root.easingType
                paused: running && !root.running
                onFinished: dot.drift(driftX)
            }
            NumberAnimation {
                id: driftY
                target: dot; property: "fy"
                easing.type: root.easingType
                paused: running && !root.running
                onFinished: dot.drift(driftY)
            }
            SequentialAnimation {
                id: shuttleX
                loops: Animation.Infinite
                paused: running && !root.running
                NumberAnimation { target: dot; property: "fx"; from: dot.ax; to: dot.bx; duration: dot.legMs; easing.type: root.easingType }
                NumberAnimation { target: dot; property: "fx"; from: dot.bx; to: dot.ax; duration: dot.legMs; easing.type: root.easingType }
            }
            SequentialAnimation {
                id: shuttleY
                loops: Animation.Infinite
                paused: running && !root.running
                NumberAnimation { target: dot; property: "fy"; from: dot.ay; to: dot.by; duration: dot.yLegMs; easing.type: root.easingType }
                NumberAnimation { target: dot; property: "fy"; from: dot.by; to: dot.ay; duration: dot.yLegMs; easing.type: root.easingType }
            }
            Component.onCompleted: {
                if (root.mode === "shuttle") {
                    shuttleX.start();
                    shuttleY.start();
                } else {
                    drift(driftX);
                    drift(driftY);
                }
            }
        }
    }
}
