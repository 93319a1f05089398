import QtQuick
import QtQuick.Controls

// Asks staff for the unlock PIN of one settings tab.
Popup {
    id: dialog
    property int pendingTab: -1
    property string tabName: ""
    readonly property bool _wrong: pinGate.wrong
    signal unlocked(int tab)

    function _staffPin() {
        if (typeof eventManager !== "undefined" && eventManager)
            return eventManager.getAppSetting("staff_lock_pin", "7351");
        return "7351";
    }
    // The admin PIN dialog's rules: after repeated wrong tries the gate counts down, and a PIN
    // typed meanwhile stays for the try after the countdown.
    function submit() {
        const r = pinGate.attempt(field.text, _staffPin());
        if (r === "ok") {
            var tab = pendingTab;
            close();
            unlocked(tab);
            return;
        }
        if (r === "wrong")
            field.text = "";
    }

    PinGate { id: pinGate; name: "staff_lock_pin"; active: dialog.visible }

    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: 420
    padding: 24
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 3) : 0

    onOpened: {
        pinGate.reset();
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
        Text {
            objectName: "staffPinWait"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: pinGate.waitLeftMs > 0
            text: pinGate.waitText
            color: "#ffca28"
            font.pixelSize: 15
        }
        TextField {
            id: field
            objectName: "staffPinField"
            width: parent.width
            echoMode: TextInput.Password
            inputMethodHints: Qt.ImhDigitsOnly
            placeholderText: "Nhập mật khẩu..."
            horizontalAlignment: Text.AlignHCenter
            onTextEdited: pinGate.wrong = false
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
