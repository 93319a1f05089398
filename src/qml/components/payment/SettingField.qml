import QtQuick
import QtQuick.Controls

// A labelled text field of the payment settings that saves when editing finishes.
// `secret`: write-only; the stored value is never put back into the field, only its last four
// characters are shown, and an empty edit keeps the stored value. `revealed` shows what is
// being typed into a secret field instead of dots.
Column {
    id: field
    property string label: ""
    property string value: ""
    property bool secret: false
    property bool revealed: false
    property bool fieldEnabled: true
    readonly property alias text: input.text
    signal saved(string text)
    signal edited()
    spacing: 6
    Text { text: field.label; color: "#cccccc"; font.pixelSize: 14 }
    TextField {
        id: input
        width: 420
        enabled: field.fieldEnabled
        text: field.secret ? "" : field.value
        placeholderText: field.secret ? (field.value === "" ? "Chưa nhập" : "••••" + field.value.slice(-4) + " (nhập để thay)") : ""
        echoMode: field.secret && !field.revealed ? TextInput.Password : TextInput.Normal
        onTextEdited: field.edited()
        onEditingFinished: {
            var t = text.trim();
            if (field.secret && t === "")
                return;
            field.saved(t);
            if (field.secret)
                text = "";
        }
    }
}
