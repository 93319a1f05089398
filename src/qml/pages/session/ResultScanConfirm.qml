import QtQuick
import QtQuick.Controls

// "Bạn đã quét QR chưa?" before a Studio session ends. Blocks touches.
Rectangle {
    id: confirm
    objectName: "scanConfirm"
    signal continued()
    color: "#aa000000"; visible: false
    MouseArea { anchors.fill: parent }
    Rectangle {
        anchors.centerIn: parent; width: 560; height: 260; radius: 18; color: "#23262e"
        Column { anchors.centerIn: parent; spacing: 18; width: parent.width - 48
            Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: "Bạn đã quét QR chưa?"; color: "white"; font.bold: true; font.pixelSize: 26 }
            Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.WordWrap; text: "Quét QR để xem và lưu ảnh của bạn trước khi kết thúc phiên."; color: "#ccffffff"; font.pixelSize: 18 }
            Row { anchors.horizontalCenter: parent.horizontalCenter; spacing: 16
                Button { text: "Chưa quét"; onClicked: confirm.visible = false }
                Button { objectName: "scannedContinue"; text: "Đã quét, tiếp tục"; onClicked: { confirm.visible = false; confirm.continued(); } } } }
    }
}
