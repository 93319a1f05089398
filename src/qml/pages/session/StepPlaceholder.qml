import QtQuick
import "../../components"

// Stands in for a guest screen that is not built yet: names the step and offers only the ways
// back. It never reports a result, so the flow cannot pretend the step succeeded.
Rectangle {
    id: root
    property string step: ""
    property string title: ""
    property var details: ({})
    signal closeClicked()
    signal backClicked()

    color: "#15171c"
    Column {
        anchors.centerIn: parent
        spacing: 24
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "🚧"; color: "#ffb300"; font.pixelSize: 96 }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.title
            color: "white"; font.bold: true; font.pixelSize: 48
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Màn hình này chưa có trong bản dựng này."
            color: "#bbffffff"; font.pixelSize: 28
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: root.step
            color: "#66ffffff"; font.pixelSize: 20
        }
    }
    NavigationButton {
        type: "back"; size: 72
        anchors.left: parent.left; anchors.bottom: parent.bottom; anchors.margins: 40
        onClicked: root.backClicked()
    }
    NavigationButton {
        type: "close"; size: 72
        anchors.right: parent.right; anchors.top: parent.top; anchors.margins: 40
        onClicked: root.closeClicked()
    }
}
