import QtQuick
import QtQuick.Controls

// Notice across the top of the window when the bill validator connects.
Popup {
    id: toast
    property string portName: ""
    property int duration: 5000

    modal: false
    closePolicy: Popup.NoAutoClose
    width: parent ? parent.width * 0.55 : 600
    height: parent ? parent.height * 0.10 : 80
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? parent.height * 0.02 : 0
    padding: 0

    function showToast() {
        open();
        closeTimer.restart();
        _left = 1;
        shrink.restart();
    }

    Timer { id: closeTimer; interval: toast.duration; onTriggered: toast.close() }
    // Share of the time left, drawn as the bar along the bottom.
    property real _left: 1
    NumberAnimation { id: shrink; target: toast; property: "_left"; to: 0; duration: toast.duration }

    background: Rectangle {
        radius: 14
        color: "#0f2a1a"
        border.color: "#2e7d32"
        border.width: 2
    }
    // Built the first time it opens: start-up makes the window without it.
    property bool _built: false
    onAboutToShow: _built = true
    contentItem: Loader {
        active: toast._built
        sourceComponent: Item {
            Text {
                anchors.left: parent.left
                anchors.leftMargin: 24
                anchors.right: closeButton.left
                anchors.verticalCenter: parent.verticalCenter
                text: "Đã kết nối máy đọc tiền" + (toast.portName !== "" ? " — " + toast.portName : "")
                color: "#c8e6c9"
                font.pixelSize: Math.max(14, toast.height * 0.25)
                font.bold: true
                elide: Text.ElideRight
            }
            RoundButton {
                id: closeButton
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
