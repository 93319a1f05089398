import QtQuick
import QtQuick.Controls
import "../../js/PhotoComposition.js" as PC

// Title line of the composition screen with the way out of a slot selection and of the screen.
Item {
    id: header

    property var slots: []
    property int selectedSlot: -1
    property bool closeAllowed: true

    signal cancelSelectionClicked()
    signal closeClicked()

    Text {
        anchors.left: parent.left
        anchors.leftMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        text: PC.headerText(header.selectedSlot, header.slots)
        color: "white"
        font.pixelSize: 24
        font.bold: true
    }
    Button {
        objectName: "cancelSelectionButton"
        visible: header.selectedSlot >= 0
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        text: "Hủy chọn"
        onClicked: header.cancelSelectionClicked()
    }
    Rectangle {
        objectName: "closeButton"
        visible: header.closeAllowed && header.selectedSlot < 0
        width: 48; height: 48; radius: 24
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        color: "#33ffffff"
        border.color: "#88ffffff"
        Text { anchors.centerIn: parent; text: "✕"; color: "white"; font.pixelSize: 22 }
        MouseArea { anchors.fill: parent; onClicked: header.closeClicked() }
    }
}
