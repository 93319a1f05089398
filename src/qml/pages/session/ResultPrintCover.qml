import QtQuick
import QtQuick.Controls
import "qrc:/js/ResultFlow.js" as RF

// Studio with print-immediately: covers the screen while the print goes out; swallows touches.
Rectangle {
    property string failedMessage: ""
    property color themeColor: "#1a1d23"
    objectName: "printCover"
    color: themeColor
    MouseArea { anchors.fill: parent }
    BusyIndicator { anchors.centerIn: parent; running: parent.visible && parent.failedMessage === "" }
    Text { objectName: "coverText"; anchors.horizontalCenter: parent.horizontalCenter; y: parent.height * 0.56
           horizontalAlignment: Text.AlignHCenter; color: "white"; font.pixelSize: parent.height * 0.03
           text: parent.failedMessage !== "" ? parent.failedMessage : RF.texts.searchPrinting }
}
