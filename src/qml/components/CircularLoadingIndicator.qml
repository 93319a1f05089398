import QtQuick

// 1: a rotating arc; 2: "THÀNH CÔNG"; anything else: nothing.
Item {
    id: indicator
    property int status: 0
    property color loadingColor: "#ffffff"
    property color successColor: "#4CAF50"
    property int size: 60
    property int strokeWidth: 4

    width: size
    height: size

    Item {
        id: arcItem
        anchors.fill: parent
        opacity: indicator.status === 1 ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200 } }

        Canvas {
            id: arc
            anchors.fill: parent
            onPaint: {
                var ctx = getContext("2d");
                ctx.reset();
                ctx.lineWidth = indicator.strokeWidth;
                ctx.lineCap = "round";
                ctx.strokeStyle = indicator.loadingColor;
                ctx.beginPath();
                // 270 degrees clockwise from the top.
                ctx.arc(width / 2, height / 2, (indicator.size - indicator.strokeWidth) / 2,
                        -Math.PI / 2, Math.PI, false);
                ctx.stroke();
            }
            Connections {
                target: indicator
                function onLoadingColorChanged() { arc.requestPaint(); }
                function onSizeChanged() { arc.requestPaint(); }
                function onStrokeWidthChanged() { arc.requestPaint(); }
            }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1200
            loops: Animation.Infinite
            running: indicator.status === 1 && indicator.visible
        }
    }

    Text {
        id: successText
        anchors.centerIn: parent
        text: "THÀNH CÔNG"
        color: indicator.successColor
        font.bold: true
        font.pixelSize: Math.max(1, indicator.size * 0.27)
        opacity: 0
        scale: 0.5
        visible: opacity > 0
    }

    states: [
        State { name: "success"; when: indicator.status === 2
            PropertyChanges { target: successText; opacity: 1; scale: 1 } }
    ]
    transitions: [
        Transition { to: "success"
            SequentialAnimation {
                PauseAnimation { duration: 200 }
                ParallelAnimation {
                    NumberAnimation { target: successText; property: "opacity"; duration: 300 }
                    NumberAnimation { target: successText; property: "scale"; duration: 300; easing.type: Easing.OutBack }
                }
            }
        },
        Transition { from: "success"
            NumberAnimation { target: successText; properties: "opacity,scale"; duration: 200 }
        }
    ]
}
