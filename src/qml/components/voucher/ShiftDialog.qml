import QtQuick
import QtQuick.Controls

// Adds or edits one work shift; the caller applies the rules (js/Vouchers.js saveShift).
Popup {
    id: dialog
    property int index: -1
    property bool canRemove: false
    signal saved(int index, string name, string start, string end)
    signal removed(int index)

    function add() { index = -1; nameField.text = ""; startField.text = "00:00"; endField.text = "00:00"; open(); }
    function edit(i, shift) { index = i; nameField.text = shift.name; startField.text = shift.start; endField.text = shift.end; open(); }

    modal: true
    width: 420
    padding: 20
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 3) : 0
    background: Rectangle { color: "#22262e"; radius: 12; border.color: "#3a3f4a" }

    contentItem: Column {
        spacing: 10
        Text { text: dialog.index < 0 ? "Thêm ca làm việc" : "Sửa ca làm việc"; color: "#ffffff"; font.pixelSize: 18; font.bold: true }
        Text { text: "Tên ca"; color: "#aaaaaa"; font.pixelSize: 13 }
        TextField { id: nameField; width: parent.width; placeholderText: "VD: Ca tối" }
        Text { text: "Giờ bắt đầu (HH:mm)"; color: "#aaaaaa"; font.pixelSize: 13 }
        TextField { id: startField; width: parent.width }
        Text { text: "Giờ kết thúc (HH:mm)"; color: "#aaaaaa"; font.pixelSize: 13 }
        TextField { id: endField; width: parent.width }
        Row {
            spacing: 10
            Button {
                visible: dialog.index >= 0 && dialog.canRemove
                text: "Xóa ca này"
                onClicked: { dialog.close(); dialog.removed(dialog.index); }
            }
            Button { text: "Hủy"; onClicked: dialog.close() }
            Button {
                text: "Lưu"; highlighted: true
                onClicked: { dialog.close(); dialog.saved(dialog.index, nameField.text, startField.text, endField.text); }
            }
        }
    }
}
