import QtQuick
import QtQuick.Controls
import "../../js/Vouchers.js" as V

// One voucher list of the voucher tab (money or print vouchers): filter pills, a selectable
// table of codes, deletion of the selected unused vouchers and a TXT export.
Rectangle {
    id: list
    property var events: null
    property bool printKind: false
    property string title: ""
    property string filter: "all"
    property var rows: []
    property var selected: ({})
    readonly property int selectedCount: Object.keys(selected).length
    signal deleted(int count)
    signal exportRequested(string text)

    function reload() {
        var all = events ? events.getVoucherList(filter) : [];
        var parts = V.splitByKind(all);
        rows = printKind ? parts.print : parts.money;
        selected = {};
    }
    function setFilter(f) { filter = f; reload(); }
    function toggle(code) {
        var s = Object.assign({}, selected);
        if (s[code]) delete s[code]; else s[code] = true;
        selected = s;
    }
    // The header box: clears a selection, otherwise selects every listed unused voucher.
    function toggleAll() {
        var s = {};
        if (selectedCount === 0)
            rows.forEach(function(r) { if (V.selectable(r)) s[r.code] = true; });
        selected = s;
    }
    function deleteSelected() {
        var n = 0;
        Object.keys(selected).forEach(function(code) { if (events && events.deleteVoucher(code)) n++; });
        reload();
        deleted(n);
        return n;
    }
    function exportText() { return V.listText(printKind, filter, rows.map(function(r) { return r.code; }), new Date()); }

    Component.onCompleted: reload()
    color: "#1f2229"
    radius: 10
    implicitHeight: body.height + 24

    Column {
        id: body
        x: 12; y: 12
        width: parent.width - 24
        spacing: 8
        Text { text: list.title; color: "#ffffff"; font.pixelSize: 16; font.bold: true }
        Row {
            spacing: 6
            Repeater {
                model: [{ f: "all", t: "Tất cả" }, { f: "unused", t: "Chưa dùng" }, { f: "used", t: "Đã dùng" }]
                Rectangle {
                    width: pill.implicitWidth + 24; height: 30; radius: 15
                    color: list.filter === modelData.f ? "#1e7eea" : "#2a2f3a"
                    Text { id: pill; anchors.centerIn: parent; text: modelData.t; color: "#ffffff"; font.pixelSize: 13 }
                    MouseArea { anchors.fill: parent; onClicked: list.setFilter(modelData.f) }
                }
            }
        }
        Row {
            spacing: 8
            CheckBox {
                objectName: "selectAll"
                width: 36; checked: list.selectedCount > 0
                onClicked: { list.toggleAll(); checked = Qt.binding(function() { return list.selectedCount > 0; }); }
            }
            Text { width: 130; text: "Code"; color: "#aaaaaa"; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
            Text { width: 100; text: "Giá trị"; color: "#aaaaaa"; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "Trạng thái"; color: "#aaaaaa"; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
        }
        Text { visible: list.rows.length === 0; text: "Chưa có voucher nào"; color: "#777777"; font.pixelSize: 14 }
        ListView {
            width: parent.width
            height: Math.min(list.rows.length, 8) * 36
            clip: true
            model: list.rows
            delegate: Row {
                spacing: 8
                height: 36
                CheckBox {
                    width: 36
                    enabled: V.selectable(modelData)
                    checked: !!list.selected[modelData.code]
                    onClicked: list.toggle(modelData.code)
                }
                Text { width: 130; text: modelData.code; color: "#ffffff"; font.family: "Courier New"; font.pixelSize: 14; anchors.verticalCenter: parent.verticalCenter }
                Text { width: 100; text: V.valueText(modelData); color: "#e0e0e0"; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
                Text { text: V.statusText(modelData, new Date()); color: "#e0e0e0"; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
            }
        }
        Row {
            spacing: 10
            Text { text: list.selectedCount + " đã chọn"; color: "#aaaaaa"; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
            Button { text: "Xóa đã chọn"; enabled: list.selectedCount > 0; onClicked: list.deleteSelected() }
            Button { text: "Xuất TXT ↓"; onClicked: list.exportRequested(list.exportText()) }
        }
    }
}
