import QtQuick
import QtQuick.Controls
import "../js/DateTimePick.js" as Pick

// Modal date and time chooser: a month grid starting on Monday and two wrapping wheels.
// openWith(text) opens it on a value; "Xong" emits accepted() with the result in isoText/displayText.
Popup {
    id: picker
    property string title: "Chọn ngày & giờ"
    property bool dateOnly: false
    property int selYear: new Date().getFullYear()
    property int selMonth: new Date().getMonth()
    property int selDay: new Date().getDate()
    property int selHour: 0
    property int selMinute: 0
    readonly property var _state: ({ y: selYear, m: selMonth, d: selDay, h: selHour, mi: selMinute })
    readonly property string isoText: Pick.isoText(_state, dateOnly)
    readonly property string displayText: Pick.displayText(_state, dateOnly)
    signal accepted()

    function _set(s) { selYear = s.y; selMonth = s.m; selDay = s.d; selHour = s.h; selMinute = s.mi; }
    function openWith(text) { _set(Pick.parse(text, new Date())); open(); }
    function stepMonth(delta) { _set(Pick.shiftMonth(_state, delta)); }
    function accept() { close(); accepted(); }

    modal: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: 460
    padding: 20
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.max(10, Math.round((parent.height - height) / 2)) : 0
    background: Rectangle { color: "#22262e"; radius: 12; border.color: "#3a3f4a" }

    component Wheel: Column {
        id: wheel
        property string label
        property int value
        property int count
        signal picked(int v)
        spacing: 4
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: wheel.label; color: "#aaaaaa"; font.pixelSize: 13 }
        Button { anchors.horizontalCenter: parent.horizontalCenter; text: "▲"; onClicked: wheel.picked(Pick.wrap(wheel.value + 1, wheel.count)) }
        Item {
            width: 70; height: 44
            Text {
                anchors.centerIn: parent; visible: !typing.visible
                text: Pick.pad2(wheel.value); color: "#ffffff"; font.pixelSize: 28; font.bold: true
                MouseArea { anchors.fill: parent; onClicked: { typing.text = Pick.pad2(wheel.value); typing.visible = true; typing.forceActiveFocus(); typing.selectAll(); } }
            }
            TextField {
                id: typing
                anchors.fill: parent; visible: false
                maximumLength: 2; horizontalAlignment: Text.AlignHCenter
                inputMethodHints: Qt.ImhDigitsOnly
                function commit() { if (!visible) return; visible = false; wheel.picked(Pick.typedValue(text, wheel.value, wheel.count)); }
                onAccepted: commit()
                onActiveFocusChanged: if (!activeFocus) commit()
            }
        }
        Button { anchors.horizontalCenter: parent.horizontalCenter; text: "▼"; onClicked: wheel.picked(Pick.wrap(wheel.value - 1, wheel.count)) }
    }

    contentItem: Column {
        spacing: 12
        Text { text: picker.title; color: "#ffffff"; font.pixelSize: 18; font.bold: true }
        Text { objectName: "pickerDisplay"; text: picker.displayText; color: "#4fc3f7"; font.pixelSize: 16 }
        Row {
            spacing: 10
            Button { text: "‹"; width: 44; onClicked: picker.stepMonth(-1) }
            Text { width: 300; height: 40; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                   text: Pick.monthTitle(picker._state); color: "#ffffff"; font.pixelSize: 16; font.bold: true }
            Button { text: "›"; width: 44; onClicked: picker.stepMonth(1) }
        }
        Grid {
            columns: 7
            spacing: 4
            Repeater {
                model: ["T2", "T3", "T4", "T5", "T6", "T7", "CN"]
                Text { width: 56; horizontalAlignment: Text.AlignHCenter; text: modelData; color: "#888888"; font.pixelSize: 13 }
            }
            Repeater {
                model: Pick.gridCells(picker.selYear, picker.selMonth)
                Rectangle {
                    width: 56; height: 34; radius: 6
                    readonly property bool chosen: modelData === picker.selDay
                    color: modelData === 0 ? "transparent" : chosen ? "#1e7eea" : dayArea.containsMouse ? "#2f3440" : "#1a1d23"
                    Text { anchors.centerIn: parent; visible: modelData > 0; text: modelData; color: "#ffffff"; font.pixelSize: 14 }
                    MouseArea { id: dayArea; anchors.fill: parent; enabled: modelData > 0; hoverEnabled: true; onClicked: picker.selDay = modelData }
                }
            }
        }
        Row {
            visible: !picker.dateOnly
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 30
            Wheel { label: "Giờ"; value: picker.selHour; count: 24; onPicked: (v) => picker.selHour = v }
            Wheel { label: "Phút"; value: picker.selMinute; count: 60; onPicked: (v) => picker.selMinute = v }
        }
        Row {
            anchors.right: parent.right
            spacing: 10
            Button { text: "Hủy"; onClicked: picker.close() }
            Button { objectName: "pickerDone"; text: "Xong"; highlighted: true; onClicked: picker.accept() }
        }
    }
}
