import QtQuick

// Back, close and continue button shared by the guest screens.
Rectangle {
    id: root
    property string type: "back"   // "back", "close" or "continue"
    property real size: 64
    property string label: type === "back" ? "Quay lại" : type === "continue" ? "Tiếp tục" : ""
    signal clicked()

    width: type === "close" ? size : Math.max(size * 3, labelText.implicitWidth + size * 0.8)
    height: size
    radius: height / 2
    color: type === "continue" ? (area.pressed ? "#1565c0" : "#1e7eea") : (area.pressed && type === "back" ? "#15324a" : "#2a2d35")
    border.color: "#454850"
    border.width: type === "continue" ? 0 : (type === "close" ? 3 : Math.max(1, Math.round(height * 0.015)))
    Behavior on color { ColorAnimation { duration: 150 } }
    scale: area.pressed ? 0.95 : 1.0
    Behavior on scale { NumberAnimation { duration: 120 } }

    Text {
        id: labelText
        anchors.centerIn: parent
        text: root.type === "close" ? "✕" : root.type === "back" ? "◀  " + root.label : root.label + "  ▶"
        color: "white"
        font.pixelSize: root.size * (root.type === "close" ? 0.45 : 0.34)
        font.bold: true
    }
    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: root.clicked()
    }
}
