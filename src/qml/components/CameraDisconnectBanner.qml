import QtQuick
import QtQuick.Controls

// Modal notice while the camera is gone; closes itself after 60 s or on reconnection.
Popup {
    id: banner
    property int secondsLeft: 60
    readonly property var _camera: typeof cameraController !== "undefined" ? cameraController : null

    function showBanner() {
        secondsLeft = 60;
        open();
    }
    function hideBanner() {
        if (opened)
            close();
    }

    parent: Overlay.overlay
    modal: true
    closePolicy: Popup.NoAutoClose
    width: parent ? parent.width * 0.86 : 800
    height: parent ? parent.height * 0.5 : 400
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0

    Timer {
        interval: 1000
        repeat: true
        running: banner.visible
        onTriggered: {
            banner.secondsLeft -= 1;
            if (banner.secondsLeft <= 0)
                banner.close();
        }
    }
    Connections {
        target: banner._camera
        ignoreUnknownSignals: true
        function onIsConnectedChanged() {
            if (banner._camera.isConnected)
                banner.hideBanner();
        }
    }

    background: Rectangle { radius: 20; color: "#2a1212"; border.color: "#e53935"; border.width: 3 }
    // Built the first time it opens: start-up makes the window without it.
    property bool _built: false
    onAboutToShow: _built = true
    contentItem: Loader {
        active: banner._built
        sourceComponent: Item {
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
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "⚠"; color: "#ff5252"; font.pixelSize: 64 }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Camera mất kết nối"; color: "#ffffff"; font.pixelSize: 40; font.bold: true }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Hệ thống đang tự kết nối lại.\nVui lòng gọi nhân viên nếu tình trạng kéo dài."
                    color: "#ffcdd2"
                    font.pixelSize: 24
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Tự đóng sau " + banner.secondsLeft + " giây  ·  hoặc bấm ✕ để đóng"
                    color: "#ef9a9a"
                    font.pixelSize: 18
                }
                Rectangle {
                    width: parent.width * banner.secondsLeft / 60
                    height: 6
                    radius: 3
                    color: "#e53935"
                    Behavior on width { enabled: banner.visible; NumberAnimation { duration: 1000 } }
                }
            }
        }
    }
}
