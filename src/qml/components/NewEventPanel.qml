import QtQuick
import QtQuick.Controls
import "../js/EventList.js" as EventList

// Side panel for creating events, kept open for several in a row.
Rectangle {
    id: newPanel
    signal createRequested(string name, string location, string eventDate)
    signal closeRequested()

    readonly property bool nameValid: EventList.isValidEventName(nameField.text)
    property alias nameText: nameField.text
    // Why the last creation was refused; the typed name stays so that it can be sent again.
    property string refusal: ""

    color: "#f01a1c22"

    function focusName() {
        nameField.forceActiveFocus();
    }
    function submit() {
        if (!nameValid)
            return;
        createRequested(nameField.text, "", EventList.isoNow());
    }
    // The answer to createRequested: "" when the event was made (the field empties for the next
    // one), else why not.
    function createFinished(why) {
        if (why === "")
            nameField.text = "";
        refusal = why;
        focusName();
    }
    function cancel() {
        nameField.text = "";
        refusal = "";
        closeRequested();
    }

    // Closing the panel takes its keyboard with it.
    onVisibleChanged: {
        if (visible) {
            focusName();
        } else {
            nameField.focus = false;
            Qt.inputMethod.hide();
        }
    }

    Column {
        anchors.fill: parent
        anchors.margins: 28
        spacing: 16

        Item {
            width: parent.width
            height: 48
            Rectangle {
                objectName: "newCloseButton"
                anchors.right: parent.right
                width: 48; height: 48; radius: 24
                color: "#2a2f3a"
                Text { anchors.centerIn: parent; text: "✕"; color: "#ffffff"; font.pixelSize: 22 }
                MouseArea { anchors.fill: parent; onClicked: newPanel.cancel() }
            }
        }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "✨"; color: "#ffd54f"; font.pixelSize: 56 }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Tạo Sự Kiện Mới"
            color: "#ffffff"
            font.pixelSize: 28
            font.bold: true
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Điền tên sự kiện bên dưới"
            color: "#9aa0ab"
            font.pixelSize: 17
        }
        Text { text: "Tên Sự Kiện *"; color: "#cfd3da"; font.pixelSize: 17; font.bold: true }
        TextField {
            id: nameField
            objectName: "newEventNameField"
            width: parent.width
            height: 58
            leftPadding: 16
            font.pixelSize: 20
            placeholderText: "VD: YEP-2026, TiecCuoi (không dấu)"
            placeholderTextColor: "#7b818c"
            inputMethodHints: Qt.ImhNoPredictiveText
            onAccepted: newPanel.submit()
            onTextChanged: newPanel.refusal = ""
            background: Rectangle {
                radius: 10
                color: "#262a33"
                border.width: 2
                border.color: EventList.nameMarkedInvalid(nameField.text) ? "#e53935"
                              : nameField.activeFocus ? "#1e7eea" : "#3a3f4a"
            }
            color: "#ffffff"
        }
        Text {
            width: parent.width
            visible: EventList.nameMarkedInvalid(nameField.text)
            text: EventList.nameRuleText
            wrapMode: Text.WordWrap
            color: "#ff6b6b"
            font.pixelSize: 15
        }
        DashButton {
            objectName: "createEventButton"
            width: parent.width
            height: 60
            text: "✨ Tạo Sự Kiện"
            fontSize: 21
            baseColor: "#2e7d32"
            enabled: newPanel.nameValid
            onClicked: newPanel.submit()
        }
        Text {
            objectName: "newEventRefusal"
            width: parent.width
            visible: newPanel.refusal !== ""
            text: newPanel.refusal
            wrapMode: Text.Wrap
            color: "#ff6b6b"
            font.pixelSize: 16
        }
        DashButton {
            objectName: "newCancelButton"
            width: parent.width
            text: "Huỷ"
            onClicked: newPanel.cancel()
        }
    }
}
