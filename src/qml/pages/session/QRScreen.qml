import QtQuick
import QtQuick.Controls
import QtQuick.Window

// The session's gallery QR code, made on the booth, and the next-guest button.
Item {
    id: root
    property string sessionId: ""
    property int eventId: -1
    property string hwid: ""
    property string uploadedUrl: ""
    signal nextSessionClicked()
    signal backClicked()

    readonly property var _uploader: typeof s3Uploader !== "undefined" ? s3Uploader : null
    readonly property string galleryUrl: sessionId !== "" && hwid !== "" && _uploader
                                         ? _uploader.buildSessionUrl(hwid, eventId, sessionId) : ""
    readonly property color _theme: Window.window && Window.window.appBgColor ? Window.window.appBgColor : "#1a1d23"

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.lighter(root._theme, 1.05) }
            GradientStop { position: 1; color: Qt.darker(root._theme, 1.30) }
        }
    }
    Column {
        anchors.centerIn: parent
        spacing: 24
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Nhận Ảnh Của Bạn"; color: "white"; font.bold: true; font.pixelSize: root.height * 0.05 }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Quét mã QR bằng điện thoại để tải ảnh về máy"; color: "#ccffffff"; font.pixelSize: root.height * 0.025 }
        // The waiting band sits below the code, never over it: a scanner needs all three finder
        // patterns and the white margin around them.
        Rectangle {
            objectName: "qrBox"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 450; height: 450 + (band.visible ? band.height : 0); radius: 24; color: "white"; clip: true
            Item {
                id: codeArea
                width: 450; height: 450
                Image {
                    id: qr
                    objectName: "qrImage"
                    anchors.centerIn: parent; width: 400; height: 400
                    visible: root.galleryUrl !== ""
                    source: root.galleryUrl !== "" ? "image://qrgen/" + encodeURIComponent(root.galleryUrl) : ""
                    sourceSize.width: 400; sourceSize.height: 400
                    smooth: false; cache: false
                    onStatusChanged: if (status === Image.Error) console.warn("QRScreen: Failed to load QR code image")
                }
                BusyIndicator { anchors.centerIn: parent; running: qr.status === Image.Loading }
                Column {
                    anchors.centerIn: parent; visible: root.galleryUrl === ""
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: "⏳"; color: "#333"; font.pixelSize: 64 }
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Đang tạo mã QR..."; color: "#333"; font.pixelSize: 24 }
                }
            }
            Rectangle {
                id: band
                objectName: "uploadPendingBand"
                visible: root.sessionId !== "" && root.uploadedUrl === ""
                anchors.top: codeArea.bottom; width: parent.width; height: 56; color: "#e67e22"
                Text { anchors.centerIn: parent; width: parent.width - 24; horizontalAlignment: Text.AlignHCenter
                       wrapMode: Text.WordWrap; text: "Ảnh đang chờ tải lên — quét để xem khi có mạng"
                       color: "white"; font.pixelSize: 15; font.bold: true }
            }
        }
        Rectangle {
            objectName: "addressBar"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.sessionId !== "" && root.hwid !== ""
            width: 600; height: 50; radius: 25; color: "#22ffffff"
            Text {
                anchors.fill: parent; anchors.margins: 12; verticalAlignment: Text.AlignVCenter; horizontalAlignment: Text.AlignHCenter
                text: root.galleryUrl; elide: Text.ElideMiddle; font.pixelSize: 18
                color: root.uploadedUrl !== "" ? "#1e7eea" : "#888"
            }
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter; spacing: 40
            Rectangle {
                width: 250; height: 80; radius: 40; border.color: "#454850"
                // A one-stop gradient, not a colour: the software renderer draws a plain rounded
                // rectangle in nine pieces that leave thin seams once the canvas is scaled.
                gradient: Gradient { GradientStop { position: 0; color: "#2a2d35" } }
                Text { anchors.centerIn: parent; text: "← Quay Lại"; color: "white"; font.bold: true; font.pixelSize: 26 }
                MouseArea { anchors.fill: parent; onClicked: root.backClicked() }
            }
            Rectangle {
                id: next
                width: 350; height: 80; radius: 40
                gradient: Gradient { GradientStop { position: 0; color: "#2ecc71" } GradientStop { position: 1; color: "#27ae60" } }
                Text { anchors.centerIn: parent; text: "📸  Chụp Lượt Mới"; color: "white"; font.bold: true; font.pixelSize: 28 }
                SequentialAnimation on scale {
                    running: root.StackView.status === StackView.Active; loops: Animation.Infinite
                    NumberAnimation { to: 1.05; duration: 500 }
                    NumberAnimation { to: 1.0; duration: 500 }
                }
                MouseArea { anchors.fill: parent; onClicked: root.nextSessionClicked() }
            }
        }
    }
}
