import QtQuick
import QtQuick.Controls

// Modal PIN popup guarding the operator's places while security is on.
// Its buttons never take the focus: a press that took it from the PIN field hid the on-screen
// keyboard in the middle of typing, and the popup (centred above the keyboard) slid down. (That the
// buttons did not react at all with the keyboard up came from the keyboard: KeyboardPanel.qml.)
Popup {
    id: dialog
    property string subtitle: "Yêu cầu xác thực để vào Cài đặt"
    property int pendingEventId: -1
    readonly property bool _wrong: pinGate.wrong
    // Milliseconds until the PIN gate takes another try after repeated wrong ones; counted down.
    readonly property int waitLeftMs: pinGate.waitLeftMs
    signal accepted()
    signal rejected()

    function _adminPin() {
        if (typeof eventManager !== "undefined" && eventManager)
            return eventManager.getAppSetting("admin_pin", "7351");
        return "7351";
    }
    function submit() {
        const r = pinGate.attempt(pinField.text, _adminPin());
        if (r === "ok") {
            close();
            accepted();
            return;
        }
        if (r === "wrong")
            pinField.text = "";
        shake.restart();
    }

    PinGate { id: pinGate; name: "admin_pin"; active: dialog.visible }

    modal: true
    closePolicy: Popup.NoAutoClose
    width: 540
    padding: 24
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: {
        if (!parent)
            return 16;
        var kbTop = Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.y : parent.height;
        return Math.max(16, Math.round((Math.min(parent.height, kbTop > 0 ? kbTop : parent.height) - height) / 2));
    }
    // Only while shown: closed, its place follows the window's size without animating.
    Behavior on y { enabled: dialog.visible; NumberAnimation { duration: 180 } }

    onOpened: {
        pinGate.reset();
        pinField.text = "";
        pinField.forceActiveFocus();
    }
    onClosed: Qt.inputMethod.hide()

    // The wrong mark (red border and dots, the subtitle's warning) lasts as long as the shake.
    // A try refused while the gate waits shakes too and keeps its entry and countdown.
    SequentialAnimation {
        id: shake
        onFinished: pinGate.wrong = false
        NumberAnimation { target: content; property: "x"; to: -14; duration: 50 }
        NumberAnimation { target: content; property: "x"; to: 14; duration: 50 }
        NumberAnimation { target: content; property: "x"; to: -10; duration: 50 }
        NumberAnimation { target: content; property: "x"; to: 10; duration: 50 }
        NumberAnimation { target: content; property: "x"; to: 0; duration: 50 }
    }

    background: Rectangle {
        radius: 16
        color: "#1f2229"
        border.color: dialog._wrong ? "#e53935" : "#3a3f4a"
        border.width: 2
    }

    contentItem: Item {
        implicitHeight: content.implicitHeight
        Column {
            id: content
            objectName: "pinContent"
            width: parent.width
            spacing: 14
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "🔐"; color: "#ffca28"; font.pixelSize: 36 }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Nhập mật khẩu Admin"
                color: "#ffffff"
                font.pixelSize: 22
                font.bold: true
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                objectName: "pinSubtitle"
                text: dialog._wrong ? "Mật khẩu không đúng!" : dialog.subtitle
                color: dialog._wrong ? "#ff6b6b" : "#aaaaaa"
                font.pixelSize: 15
            }
            Text {
                objectName: "pinWait"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: dialog.waitLeftMs > 0
                text: pinGate.waitText
                color: "#ffca28"
                font.pixelSize: 15
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12
                Repeater {
                    model: 6
                    Rectangle {
                        width: 16
                        height: 16
                        radius: 8
                        color: index < pinField.text.length ? (dialog._wrong ? "#e53935" : "#1e7eea") : "#3a3f4a"
                    }
                }
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                TextField {
                    id: pinField
                    objectName: "pinField"
                    width: 300
                    echoMode: TextInput.Password
                    maximumLength: 6
                    inputMethodHints: Qt.ImhDigitsOnly
                    placeholderText: "Nhập mật khẩu..."
                    horizontalAlignment: Text.AlignHCenter
                    onAccepted: dialog.submit()
                    // Typing again ends the wrong mark of the last try.
                    onTextEdited: pinGate.wrong = false
                }
                Button {
                    objectName: "pinBackspace"
                    text: "⌫"
                    focusPolicy: Qt.NoFocus
                    onClicked: pinField.text = pinField.text.slice(0, -1)
                }
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 16
                Button {
                    objectName: "pinCancel"
                    text: "Hủy"
                    focusPolicy: Qt.NoFocus
                    onClicked: {
                        dialog.close();
                        dialog.rejected();
                    }
                }
                Button {
                    objectName: "pinConfirm"
                    text: "Xác nhận"
                    focusPolicy: Qt.NoFocus
                    highlighted: true
                    onClicked: dialog.submit()
                }
            }
        }
    }
}
