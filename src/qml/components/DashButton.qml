import QtQuick

// A touch-sized button of the events dashboard; dimmed and inert while disabled.
Rectangle {
    id: btn
    property string text: ""
    property color baseColor: "#2a2f3a"
    property int fontSize: 20
    property real glow: 0 // 0..1, a pulsing halo
    signal clicked()

    implicitWidth: Math.max(120, caption.implicitWidth + 40)
    implicitHeight: 54
    radius: 12
    color: area.pressed ? Qt.darker(baseColor, 1.3) : baseColor
    opacity: enabled ? 1.0 : 0.35

    Rectangle {
        anchors.fill: parent
        anchors.margins: -5
        radius: parent.radius + 5
        color: "transparent"
        border.width: 3
        border.color: Qt.lighter(btn.baseColor, 1.4)
        opacity: btn.glow
        visible: btn.glow > 0
    }
    Text {
        id: caption
        anchors.centerIn: parent
        text: btn.text
        color: "#ffffff"
        font.pixelSize: btn.fontSize
        font.bold: true
    }
    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: btn.clicked()
    }
}
