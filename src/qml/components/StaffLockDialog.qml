import QtQuick
import QtQuick.Controls
import "../js/PinGuard.js" as PinGuard

// Asks staff for the unlock PIN of one settings tab.
Popup {
    id: dialog
    property int pendingTab: -1
    property string tabName: ""
    property bool _wrong: false
    signal unlocked(int tab)

    function _staffPin() {
        if (typeof eventManager !== "undefined" && eventManager)
            return eventManager.getAppSetting("staff_lock_pin", "7351");
        return "7351";
    }
    function submit() {
        if (PinGuard.check("staff_lock_pin", field.text, _staffPin(), Date.now()).ok) {
            var tab = pendingTab;
            close();
            unlocked(tab);
            return;
        }
        _wrong = true;
        field.text = "";
    }

    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: 420
    padding: 24
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 3) : 0

    onOpened: {
        _wrong = false;
        field.text = "";
        field.forceActiveFocus();
    }
    onClosed: Qt.inputMethod.hide()

    background: Rectangle { radius: 14; color: "#1f2229"; border.color: "#3a3f4a" }
    contentItem: Column {
        spacing: 12
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "🔒"; color: "#ffca28"; font.pixelSize: 32 }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: dialog._wrong ? "Mật khẩu không đúng!" : "Mục này cần mật khẩu"
            color: dialog._wrong ? "#ff6b6b" : "#ffffff"
            font.pixelSize: 18
            font.bold: true
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !dialog._wrong
            text: dialog.tabName
            color: "#aaaaaa"
            font.pixelSize: 15
        }
        TextField {
            id: field
            width: parent.width
            echoMode: TextInput.Password
            inputMethodHints: Qt.ImhDigitsOnly
            placeholderText: "Nhập mật khẩu..."
            horizontalAlignment: Text.AlignHCenter
            onTextEdited: dialog._wrong = false
            onAccepted: dialog.submit()
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16
            Button { text: "Hủy"; onClicked: dialog.close() }
            Button { text: "Mở khóa"; highlighted: true; onClicked: dialog.submit() }
        }
    }
}
