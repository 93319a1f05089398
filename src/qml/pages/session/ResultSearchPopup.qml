import QtQuick
import QtQuick.Controls
import "qrc:/js/ResultFlow.js" as RF

// "Vui lòng chờ" while the other printers are tried after a failed print. Blocks touches.
Rectangle {
    id: searchPopup
    objectName: "searchPopup"
    property string line: RF.texts.searchChecking
    color: "#99000000"; visible: false
    MouseArea { anchors.fill: parent }
    Rectangle {
        anchors.centerIn: parent; width: 420; height: 200; radius: 16; color: "#23262e"
        Column { anchors.centerIn: parent; spacing: 12
            BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: searchPopup.visible }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: RF.texts.searchWait; color: "white"; font.pixelSize: 22 }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: searchPopup.line; color: "#ccffffff"; font.pixelSize: 18 } }
    }
}
