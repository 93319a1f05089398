import QtQuick
import QtQuick.Controls
import "../../js/PrinterSettings.js" as PS
import ".."

// ICC colour matching of the printer tab: on/off, the profile file, intent and black point.
Card {
    id: card
    property var config: null
    property string lastError: ""
    readonly property bool on: config ? config.iccEnabled : false

    title: "Cân màu ảnh in theo màn hình (ICC)"
    subtitle: ""

    Text {
        width: parent.width; wrapMode: Text.WordWrap; color: "#a8aeb9"; font.pixelSize: 13
        text: "Dùng tệp màu của máy in để ảnh in ra giống màu trên màn hình. "
              + "Cần tệp ICC đúng loại giấy đang dùng — đổi giấy khác thì phải đổi tệp. "
              + "Tắt = in như trước, không đổi gì."
    }
    Row {
        spacing: 12
        Switch { objectName: "iccSwitch"; checked: card.on; onToggled: if (card.config) card.config.iccEnabled = checked }
        Text { anchors.verticalCenter: parent.verticalCenter; text: card.on ? "Đang bật" : "Đang tắt"; color: card.on ? "#4caf50" : "#8a909c"; font.pixelSize: 15 }
    }
    Row {
        visible: card.on
        spacing: 12
        Rectangle {
            width: 360; height: 40; radius: 6; color: "#23272f"; border.color: "#3a3f4a"
            Text {
                anchors.fill: parent; anchors.margins: 10; elide: Text.ElideRight; verticalAlignment: Text.AlignVCenter
                readonly property string name: card.config ? card.config.iccProfileName : ""
                text: name.length > 0 ? name : "Chưa chọn tệp màu — đang in bằng màu gốc"
                color: name.length > 0 ? "#4caf50" : "#f44336"; font.pixelSize: 14
            }
        }
        Button { objectName: "iccChooseButton"; text: "Chọn tệp…"; onClicked: dialog.openPicker() }
    }
    Text { visible: card.lastError.length > 0; width: parent.width; wrapMode: Text.WordWrap; text: card.lastError; color: "#f44336"; font.pixelSize: 13 }
    Column {
        visible: card.on
        width: parent.width
        spacing: 8
        Text { text: "Kiểu dựng màu"; color: "#ffffff"; font.pixelSize: 15 }
        Text {
            width: parent.width; wrapMode: Text.WordWrap; color: "#a8aeb9"; font.pixelSize: 13
            text: "Ảnh chân dung: chọn Mượt. Cần màu chuẩn nhất có thể (in lại đúng màu áo, " + "logo thương hiệu): chọn Chuẩn màu."
        }
        Row {
            spacing: 10
            Button { text: "Mượt"; highlighted: card.config && card.config.iccIntent === 0; onClicked: card.config.iccIntent = 0 }
            Button { text: "Chuẩn màu"; highlighted: card.config && card.config.iccIntent === 1; onClicked: card.config.iccIntent = 1 }
        }
        CheckBox {
            objectName: "iccBlackPointBox"
            text: "Bù điểm đen (chống bết vùng tối)"
            // The style's label colour is dark: unreadable on this card.
            palette.windowText: "#ffffff"
            checked: card.config ? card.config.iccBlackPoint : false
            onToggled: card.config.iccBlackPoint = checked
        }
        Text {
            width: parent.width; wrapMode: Text.WordWrap; color: "#a8aeb9"; font.pixelSize: 13
            text: "Giữ lại chi tiết ở tóc, mắt, nếp vải thay vì để chúng dồn thành một mảng đen. " + "Nên để bật."
        }
    }
    Rectangle {
        readonly property string warning: card.config ? PS.iccWarning(card.config.iccEnabled, card.config.iccBlackPoint, card.config.printGamma) : ""
        visible: warning.length > 0
        width: parent.width; height: warnText.height + 20; radius: 6; color: "#3a2e12"; border.color: "#ffb300"
        Text { id: warnText; x: 10; y: 10; width: parent.width - 20; wrapMode: Text.WordWrap; text: parent.warning; color: "#ffb300"; font.pixelSize: 13 }
    }

    IccProfileDialog {
        id: dialog
        config: card.config
        onProfileChosen: card.lastError = ""
        onProfileRejected: (reason) => { if (reason.length > 0) card.lastError = reason }
    }
}
