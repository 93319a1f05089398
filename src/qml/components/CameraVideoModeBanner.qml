import QtQuick
import QtQuick.Controls

// Asks for the M dial position while the camera reports a video mode.
Popup {
    id: banner
    property int secondsLeft: 5
    readonly property var _camera: typeof cameraController !== "undefined" ? cameraController : null
    readonly property bool _connecting: _camera ? _camera.isConnecting === true : false

    function showBanner() { open(); }
    function hideBanner() { if (opened) close(); }

    parent: Overlay.overlay
    modal: true
    closePolicy: Popup.NoAutoClose
    width: parent ? parent.width * 0.86 : 800
    height: parent ? parent.height * 0.58 : 460
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0

    on_ConnectingChanged: if (!_connecting) secondsLeft = 5
    Connections {
        target: banner._camera
        ignoreUnknownSignals: true
        function onCameraInVideoModeChanged() {
            if (banner._camera.cameraInVideoMode)
                banner.showBanner();
            else
                banner.hideBanner();
        }
    }
    Timer {
        interval: 1000
        repeat: true
        running: banner.visible && !banner._connecting
        onTriggered: banner.secondsLeft = banner.secondsLeft <= 1 ? 5 : banner.secondsLeft - 1
    }

    background: Rectangle { radius: 20; color: "#1d1a10"; border.color: "#ffb300"; border.width: 3 }
    contentItem: Item {
        RoundButton {
            anchors.right: parent.right
            anchors.top: parent.top
            text: "✕"
            onClicked: banner.close()
        }
        Column {
            anchors.centerIn: parent
            width: parent.width * 0.8
            spacing: 16
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "⚙️"; color: "#ffb300"; font.pixelSize: 56 }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Yêu cầu chế độ M (Manual)"; color: "#ffffff"; font.pixelSize: 36; font.bold: true }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Ứng dụng chỉ hoạt động ở chế độ M.\nMở máy ảnh và xoay về chế độ M:"
                color: "#ffe082"
                font.pixelSize: 22
            }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Xoay nút về M để kết nối lại thành công"; color: "#ffffff"; font.pixelSize: 20 }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: banner._connecting ? "Đang kết nối lại..." : "Thử lại sau  " + banner.secondsLeft + "  giây..."
                    color: "#ffcc80"
                    font.pixelSize: 18
                }
                Repeater {
                    model: banner._connecting ? 0 : 5
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 10; height: 10; radius: 5
                        color: index < banner.secondsLeft ? "#ffb300" : "#4e4320"
                    }
                }
            }
        }
    }
}
