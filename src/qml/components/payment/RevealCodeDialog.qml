import QtQuick
import QtQuick.Controls
import "../../js/PinGuard.js" as PinGuard

// Asks for the reveal code before the payment tab shows its credential fields in clear. The
// code is the app setting `credential_reveal_pin` ("6085" unless changed); wrong tries back off.
Popup {
    id: dialog
    property string expectedCode: typeof eventManager !== "undefined" && eventManager
                                  ? eventManager.getAppSetting("credential_reveal_pin", "6085") : "6085"
    property string _error: ""
    signal revealed()

    function submit() {
        const r = PinGuard.check("credential_reveal_pin", field.text, expectedCode, Date.now());
        field.text = "";
        if (r.ok) {
            close();
            revealed();
            return;
        }
        _error = r.waitMs > 0 ? "Thử lại sau " + Math.ceil(r.waitMs / 1000) + " giây" : "Mã không chính xác";
    }

    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: 380
    padding: 20
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 3) : 0

    onOpened: {
        _error = "";
        field.text = "";
        field.forceActiveFocus();
    }
    onClosed: Qt.inputMethod.hide()

    background: Rectangle { radius: 12; color: "#1f2229"; border.color: "#3a3f4a" }
    contentItem: Column {
        spacing: 10
        Text { text: "Yêu Cầu Xác Thực"; color: "#ffffff"; font.pixelSize: 18; font.bold: true }
        // The code itself is not printed here: it is a setting the operator may change.
        Text { text: "Nhập mã admin:"; color: "#cccccc"; font.pixelSize: 14 }
        TextField {
            id: field
            objectName: "revealCodeField"
            width: parent.width
            echoMode: TextInput.Password
            inputMethodHints: Qt.ImhDigitsOnly
            onAccepted: dialog.submit()
        }
        Text {
            objectName: "revealCodeError"
            visible: dialog._error.length > 0
            text: dialog._error
            color: "#ff6b6b"; font.pixelSize: 13
        }
        Row {
            anchors.right: parent.right
            spacing: 12
            Button { text: "Huỷ"; onClicked: dialog.close() }
            Button { objectName: "revealCodeConfirm"; text: "Bật"; highlighted: true; onClicked: dialog.submit() }
        }
    }
}
