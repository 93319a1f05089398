import QtQuick
import QtQuick.Controls

// Short notice at the top centre when the camera comes back.
Popup {
    id: toast
    property int duration: 5000

    function showToast() {
        open();
        hideTimer.restart();
        _left = 1;
        shrink.restart();
    }

    parent: Overlay.overlay
    modal: false
    closePolicy: Popup.NoAutoClose
    width: parent ? parent.width * 0.55 : 600
    height: 70
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? parent.height * 0.02 : 0
    padding: 0

    Timer { id: hideTimer; interval: toast.duration; onTriggered: toast.close() }
    // Share of the time left, drawn as the bar along the bottom.
    property real _left: 1
    NumberAnimation { id: shrink; target: toast; property: "_left"; to: 0; duration: toast.duration }

    background: Rectangle { radius: 14; color: "#0f2a1a"; border.color: "#2e7d32"; border.width: 2 }
    // Built the first time it opens: start-up makes the window without it.
    property bool _built: false
    onAboutToShow: _built = true
    contentItem: Loader {
        active: toast._built
        sourceComponent: Item {
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 24
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                Text { text: "✓"; color: "#66bb6a"; font.pixelSize: 26; font.bold: true }
                Text { text: "Camera đã kết nối lại"; color: "#c8e6c9"; font.pixelSize: 22; font.bold: true }
            }
            RoundButton {
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: "✕"
                onClicked: toast.close()
            }
            Item {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 6
                height: 4
                Rectangle {
                    width: parent.width * toast._left
                    height: parent.height
                    radius: 2
                    color: "#66bb6a"
                }
            }
        }
    }
}
