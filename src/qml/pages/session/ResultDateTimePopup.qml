import QtQuick
import QtQuick.Controls
import "qrc:/js/ResultFlow.js" as RF

// "🕐 Tùy chỉnh Ngày Giờ": the stamp's date style and colour, previewed as they will print.
Item {
    id: popup
    property var stamp: null  // the ResultDateTimeBox it edits
    readonly property real s: height / 1080
    visible: false
    z: 1500

    Rectangle {
        anchors.fill: parent; color: "#88000000"
        MouseArea { anchors.fill: parent; onClicked: popup.visible = false }
    }
    Rectangle {
        anchors.centerIn: parent
        width: 560 * popup.s; height: col.implicitHeight + 48 * popup.s; radius: 16; color: "#1f2330"
        MouseArea { anchors.fill: parent }
        Column {
            id: col
            x: 24 * popup.s; y: 24 * popup.s; width: parent.width - 48 * popup.s; spacing: 16 * popup.s
            Item {
                width: parent.width; height: 40 * popup.s
                Text { anchors.verticalCenter: parent.verticalCenter; text: "🕐 Tùy chỉnh Ngày Giờ"; color: "white"; font.pixelSize: 26 * popup.s; font.bold: true }
                Text {
                    anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
                    text: "✕"; color: "white"; font.pixelSize: 26 * popup.s
                    MouseArea { anchors.fill: parent; onClicked: popup.visible = false }
                }
            }
            Rectangle {
                width: parent.width; height: 70 * popup.s; radius: 10
                color: popup.stamp && popup.stamp.color === "#000000" ? "#e8e8e8" : "#111318"
                Text {
                    objectName: "dtPreview"
                    anchors.centerIn: parent
                    text: popup.stamp ? RF.stampText(popup.stamp.strings, popup.stamp.separator) : ""
                    color: popup.stamp ? popup.stamp.color : "white"; font.bold: true; font.pixelSize: 30 * popup.s
                }
            }
            Text { text: "Kiểu ngày tháng:"; color: "#cbd5e1"; font.pixelSize: 20 * popup.s }
            Row {
                spacing: 12 * popup.s
                Repeater {
                    model: RF.stampSeparators
                    delegate: Button {
                        objectName: "dtSep_" + index
                        checkable: true; checked: popup.stamp && popup.stamp.separator === modelData.sep
                        text: modelData.label; font.pixelSize: 20 * popup.s
                        onClicked: popup.stamp.separator = modelData.sep
                    }
                }
            }
            Text { text: "Màu chữ:"; color: "#cbd5e1"; font.pixelSize: 20 * popup.s }
            Flow {
                width: parent.width; spacing: 12 * popup.s
                Repeater {
                    model: RF.stampColors
                    delegate: Rectangle {
                        objectName: "dtColor_" + index
                        width: 40 * popup.s; height: width; radius: width / 2; color: modelData
                        border.width: popup.stamp && popup.stamp.color === modelData ? 4 : 1
                        border.color: popup.stamp && popup.stamp.color === modelData ? "#a855f7" : "#555"
                        MouseArea { anchors.fill: parent; onClicked: popup.stamp.color = modelData }
                    }
                }
            }
            Button {
                objectName: "dtDone"
                anchors.right: parent.right
                text: "✓ Xong"; font.pixelSize: 22 * popup.s
                onClicked: popup.visible = false
            }
        }
    }
}
