import QtQuick
import QtQuick.Controls

// Red while the network is gone, orange for ten seconds after a failed upload.
Popup {
    id: toast
    property string mode: "offline"
    property int errorDuration: 10000
    signal suppressRequested()

    readonly property bool _offline: mode === "offline"

    modal: false
    closePolicy: Popup.NoAutoClose
    width: parent ? parent.width * 0.55 : 500
    height: parent ? parent.height * 0.155 : 140
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? parent.height * 0.02 : 0
    padding: 0

    function showOffline() {
        hideTimer.stop();
        countdown.stop();
        mode = "offline";
        open();
    }
    function showError() {
        if (opened && mode === "offline")
            return;
        mode = "error";
        open();
        hideTimer.restart();
        _left = 0.3;
        countdown.restart();
    }
    function hideOffline() {
        if (mode === "offline")
            close();
    }

    Timer { id: hideTimer; interval: toast.errorDuration; onTriggered: toast.close() }
    // The error notice's countdown bar, as a share of its track.
    property real _left: 0
    NumberAnimation { id: countdown; target: toast; property: "_left"; to: 0; duration: toast.errorDuration }

    background: Rectangle {
        radius: toast.height * 0.12
        color: toast._offline ? "#1f0d0d" : "#201508"
        border.color: toast._offline ? "#e53935" : "#e65100"
        border.width: 2
    }
    // Built the first time it opens: start-up makes the window without it.
    property bool _built: false
    onAboutToShow: _built = true
    contentItem: Loader {
        active: toast._built
        sourceComponent: Column {
            padding: 12
            Row {
                width: toast.width - 24
                height: toast.height * 0.4 - 12
                spacing: 10
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: toast._offline ? "●" : "▲"
                    color: toast._offline ? "#ef5350" : "#ff7043"
                    font.pixelSize: 20
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 90
                    text: toast._offline ? "Mất kết nối mạng" : "Chưa tải được ảnh lên mạng"
                    color: toast._offline ? "#ffcdd2" : "#ffe0b2"
                    font.pixelSize: 20
                    font.bold: true
                    elide: Text.ElideRight
                }
                RoundButton {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "✕"
                    onClicked: toast.close()
                }
            }
            Text {
                height: toast.height * 0.26
                text: toast._offline ? "Ảnh đã chụp sẽ tự động tải lên khi có mạng" : "Hệ thống sẽ tự thử lại"
                color: toast._offline ? "#ef9a9a" : "#ffcc80"
                font.pixelSize: 15
            }
            Rectangle {
                width: toast.width - 24
                height: 1
                color: toast._offline ? "#e53935" : "#e65100"
                opacity: 0.35
            }
            Row {
                topPadding: 6
                spacing: 16
                Button {
                    text: "Không nhắc lại"
                    onClicked: {
                        toast.suppressRequested();
                        toast.close();
                    }
                }
                Item {
                    width: (toast.width - 24) * 0.3
                    height: 6
                    visible: !toast._offline
                    anchors.verticalCenter: parent.verticalCenter
                    Rectangle {
                        width: parent.width * toast._left
                        height: parent.height
                        radius: 3
                        color: "#ff7043"
                    }
                }
            }
        }
    }
}
