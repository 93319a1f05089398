import QtQuick
import "../../js/CaptureFlow.js" as Flow

// Studio: the operator's picture shown once the last slot is shot; it stays until closed.
Rectangle {
    id: popup
    property string source: ""
    signal closed()
    color: "#cc000000"
    visible: source !== ""

    MouseArea { anchors.fill: parent }
    Image {
        id: picture
        objectName: "captureCompleteImage"
        anchors.centerIn: parent
        width: Math.min(parent.width * 0.88, 1500); height: Math.min(parent.height * 0.88, 950)
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        sourceSize: Qt.size(1920, 1080)
        source: Flow.popupImageUrl(popup.source)
    }
    Rectangle {
        objectName: "captureCompleteClose"
        width: 72; height: 72; radius: 36
        x: Math.min(parent.width - width - 16, picture.x + (picture.width + picture.paintedWidth) / 2 - width / 2)
        y: Math.max(16, picture.y + (picture.height - picture.paintedHeight) / 2 - height / 2)
        color: "#2a2d35"; border.color: "#ffffff"; border.width: 3
        Text { anchors.centerIn: parent; text: "✕"; color: "#ffffff"; font.pixelSize: 34; font.bold: true }
        MouseArea { anchors.fill: parent; onClicked: popup.closed() }
    }
}
