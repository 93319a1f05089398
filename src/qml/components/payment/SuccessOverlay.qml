import QtQuick

// Shown once a payment is confirmed; `finished()` 1.5 s after it has faded in.
Rectangle {
    id: overlay
    signal finished()
    function show() { visible = true; fade.start() }
    anchors.fill: parent
    color: Qt.rgba(0, 0, 0, 0.75)
    visible: false
    opacity: 0
    SequentialAnimation {
        id: fade
        NumberAnimation { target: overlay; property: "opacity"; to: 1; duration: 300 }
        PauseAnimation { duration: 1500 }
        ScriptAction { script: overlay.finished() }
    }
    MouseArea { anchors.fill: parent }
    Column {
        anchors.centerIn: parent; spacing: 12
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "✓"; color: "#4cd964"; font.pixelSize: 96 }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Thanh toán thành công!"; color: "white"; font.pixelSize: 34; font.bold: true }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Đang chuyển sang chụp ảnh..."; color: "#d0d0d8"; font.pixelSize: 20 }
    }
}
