import QtQuick
import QtQuick.Controls
import "../../js/SelfBooth.js" as SelfBooth

// Self booth: the QR code to the session's photos on the web gallery, and the next guest.
Item {
    id: root
    property string sessionId: ""
    signal nextSession()
    signal backClicked()

    property var _events: typeof eventManager !== "undefined" ? eventManager : null
    property var _machine: typeof machineInfo !== "undefined" ? machineInfo : null
    readonly property string hwid: _machine && _machine.hwid ? _machine.hwid : ""
    readonly property string galleryUrl: SelfBooth.galleryUrl(_events ? _events.getAppSetting("selfbooth_gallery_base_url", "") : "",
                                                              hwid, sessionId)
    readonly property real s: SelfBooth.scale(width, height)
    readonly property bool portrait: height > width
    readonly property bool _active: root.StackView.status === StackView.Active || root.StackView.view === null

    SelfBoothBackground {
        imagePath: root._events ? root._events.getAppSetting("selfbooth_bg_qr", "") : ""
        topColor: "#0d0f1e"; bottomColor: "#06080f"; circleColor: "#2563eb"; circles: 8
        running: root._active
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 60 * root.s
        spacing: 12 * root.s
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Ảnh của bạn đã sẵn sàng!"; color: "white"; font.bold: true; font.pixelSize: 60 * root.s }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Quét mã QR bằng điện thoại để xem và tải ảnh"; color: "#ccffffff"; font.pixelSize: 30 * root.s }
    }

    Grid {
        anchors.centerIn: parent
        columns: root.portrait ? 1 : 2
        spacing: 60 * root.s
        horizontalItemAlignment: root.portrait ? Grid.AlignHCenter : Grid.AlignLeft
        verticalItemAlignment: Grid.AlignVCenter

        Rectangle {
            width: (root.portrait ? 460 : 380) * root.s; height: width; radius: 24 * root.s; color: "white"
            Image {
                id: qr
                objectName: "selfQrImage"
                anchors.fill: parent; anchors.margins: 18 * root.s
                visible: root.galleryUrl !== ""
                source: root.galleryUrl !== "" ? "image://qrgen/" + encodeURIComponent(root.galleryUrl) : ""
                sourceSize.width: 500; sourceSize.height: 500
                smooth: false; cache: false
                onStatusChanged: if (status === Image.Error) console.warn("QRCodeSelf: Failed to load QR code image")
            }
            Column {
                objectName: "selfQrPlaceholder"
                anchors.centerIn: parent; visible: root.galleryUrl === ""
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "⏳"; color: "#333"; font.pixelSize: 64 * root.s }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Đang tạo QR code..."; color: "#333"; font.pixelSize: 26 * root.s }
            }
        }
        Column {
            spacing: 22 * root.s
            Repeater {
                model: root.portrait ? ["Mở camera", "Quét QR", "Tải ảnh"]
                                     : ["Mở camera điện thoại", "Quét mã QR bên cạnh", "Xem & tải ảnh về máy"]
                Row {
                    spacing: 18 * root.s
                    Rectangle {
                        width: 56 * root.s; height: width; radius: width / 2; color: "#2563eb"
                        Text { anchors.centerIn: parent; text: index + 1; color: "white"; font.bold: true; font.pixelSize: 28 * root.s }
                    }
                    Text { anchors.verticalCenter: parent.verticalCenter; text: modelData; color: "white"; font.pixelSize: 30 * root.s }
                }
            }
            Rectangle {
                objectName: "selfAddressBar"
                visible: root.galleryUrl !== ""
                width: 560 * root.s; height: 56 * root.s; radius: height / 2; color: "#22ffffff"
                Row {
                    anchors.fill: parent; anchors.leftMargin: 20 * root.s; anchors.rightMargin: 20 * root.s; spacing: 10 * root.s
                    Text { anchors.verticalCenter: parent.verticalCenter; text: "🔗"; color: "#cfe0ff"; font.pixelSize: 24 * root.s }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter; width: parent.width - 50 * root.s
                        text: root.galleryUrl; elide: Text.ElideMiddle; color: "#cfe0ff"; font.pixelSize: 22 * root.s
                    }
                }
            }
            Row {
                spacing: 10 * root.s
                Text { text: "✓"; color: "#22c55e"; font.bold: true; font.pixelSize: 24 * root.s }
                Text { text: "Ảnh đang được tải lên — có thể mất vài giây"; color: "#22c55e"; font.pixelSize: 22 * root.s }
            }
        }
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter; anchors.bottom: parent.bottom; anchors.bottomMargin: 50 * root.s
        spacing: 40 * root.s
        Rectangle {
            width: 260 * root.s; height: 90 * root.s; radius: height / 2; color: "#2a2d35"; border.color: "#454850"
            Text { anchors.centerIn: parent; text: "← Quay lại"; color: "white"; font.bold: true; font.pixelSize: 30 * root.s }
            MouseArea { anchors.fill: parent; onClicked: root.backClicked() }
        }
        Rectangle {
            width: 380 * root.s; height: 90 * root.s; radius: height / 2
            gradient: Gradient { GradientStop { position: 0; color: "#2ecc71" } GradientStop { position: 1; color: "#27ae60" } }
            Row {
                anchors.centerIn: parent; spacing: 12 * root.s
                Text { text: "📸"; color: "white"; font.pixelSize: 34 * root.s }
                Text { text: "Khách tiếp theo"; color: "white"; font.bold: true; font.pixelSize: 32 * root.s }
            }
            SequentialAnimation on scale {
                running: root._active; loops: Animation.Infinite
                NumberAnimation { to: 1.04; duration: 450 }
                NumberAnimation { to: 1.0; duration: 450 }
            }
            MouseArea { anchors.fill: parent; onClicked: root.nextSession() }
        }
    }
}
