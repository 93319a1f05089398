import QtQuick

// Shown while the other printers are tried after a failed reprint. Blocks the screen beneath it.
Item {
    id: win
    property string status: ""
    readonly property real sy: height / 1080
    visible: false
    z: 4000

    Rectangle { anchors.fill: parent; color: "#aa000000"; MouseArea { anchors.fill: parent } }
    Rectangle {
        anchors.centerIn: parent
        width: 520 * win.sy; height: 300 * win.sy; radius: 16; color: "white"
        Column {
            anchors.centerIn: parent; spacing: 16 * win.sy
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "⟳"; font.pixelSize: 64 * win.sy; color: "#1e7eea"
                RotationAnimation on rotation { from: 0; to: 360; duration: 800; loops: Animation.Infinite; running: win.visible }
            }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Vui lòng chờ"; font.pixelSize: 28 * win.sy; font.bold: true }
            Text { objectName: "scanStatus"; anchors.horizontalCenter: parent.horizontalCenter; text: win.status; font.pixelSize: 20 * win.sy; color: "#4b5563" }
        }
    }
}
