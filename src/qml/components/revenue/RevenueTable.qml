import QtQuick
import "../../js/Revenue.js" as R

// The revenue rows with a totals footer; the cash or transfer column hides for those sorts.
Rectangle {
    id: table
    property var rows: []
    property var names: ({})
    property string sortBy: "time"
    property var summary: R.summary([])
    property string emptyText: ""
    readonly property bool cashShown: R.showCash(sortBy)
    readonly property bool transferShown: R.showTransfer(sortBy)
    // Column heads and widths; `key` names what a cell shows.
    readonly property var columns: [
        { head: "Thời Gian", w: 150, key: "time" }, { head: "Nhân Viên", w: 110, key: "employee" },
        { head: "Ca", w: 60, key: "shift" }, { head: "Loại", w: 105, key: "source" },
        { head: "Số Ảnh", w: 60, key: "prints" }, { head: "Cần TT (₫)", w: 90, key: "required" },
        { head: "Tiền Mặt (₫)", w: 95, key: "cash" }, { head: "Chuyển KH (₫)", w: 100, key: "transfer" },
        { head: "Voucher (₫)", w: 90, key: "voucher" }, { head: "Thực Nhận (₫)", w: 100, key: "received" },
        { head: "Tiền Thừa (₫)", w: 95, key: "change" }, { head: "Phương Thức", w: 110, key: "method" },
        { head: "Ghi Chú", w: 120, key: "note" }
    ].filter(function(c) { return (c.key !== "cash" || cashShown) && (c.key !== "transfer" || transferShown); })

    function cell(r, key) {
        switch (key) {
        case "time": return R.timeText(r.recorded_at);
        case "employee": return R.employeeText(r.employee_id, names);
        case "shift": return R.orDash(r.shift);
        case "source": return R.sourceText(r.source);
        case "prints": return String(r.print_count || 0);
        case "required": return R.cellAmount(r.amount_required);
        case "cash": return R.cellAmount(r.cash_received);
        case "transfer": return R.cellAmount(r.transfer_amount);
        case "voucher": return R.cellAmount(R.voucherAmount(r));
        case "received": return R.cellAmount(r.received_amount);
        case "change": return R.cellAmount(r.change_amount);
        case "method": return R.methodText(r.payment_method);
        default: return R.orDash(r.note);
        }
    }
    function total(key) {
        switch (key) {
        case "time": return "TỔNG (" + summary.record_count + " GD)";
        case "required": return R.cellAmount(summary.total_revenue);
        case "cash": return R.cellAmount(summary.total_cash);
        case "transfer": return R.cellAmount(summary.total_transfer);
        case "voucher": return R.cellAmount(summary.total_voucher);
        case "received": return R.cellAmount(summary.total_received);
        case "change": return R.cellAmount(summary.total_change);
        default: return "";
        }
    }

    color: "#1f2229"
    radius: 10
    height: body.height + 16
    clip: true

    component Line: Row {
        property var texts: []
        property color tint: "#e0e0e0"
        property bool bold: false
        height: 32
        Repeater {
            model: table.columns.length
            Text {
                width: table.columns[index].w; height: 32; leftPadding: 6
                verticalAlignment: Text.AlignVCenter; elide: Text.ElideRight
                text: parent.texts[index] !== undefined ? parent.texts[index] : ""
                color: parent.tint; font.pixelSize: 12; font.bold: parent.bold
            }
        }
    }

    Column {
        id: body
        x: 8; y: 8
        Line { objectName: "headLine"; texts: table.columns.map(function(c) { return c.head; }); tint: "#aaaaaa"; bold: true }
        Text { visible: table.rows.length === 0; height: 40; leftPadding: 6; verticalAlignment: Text.AlignVCenter; text: table.emptyText; color: "#777777"; font.pixelSize: 14 }
        Repeater {
            model: table.rows
            Line { texts: table.columns.map(function(c) { return table.cell(modelData, c.key); }) }
        }
        Line { objectName: "totalLine"; visible: table.rows.length > 0; texts: table.columns.map(function(c) { return table.total(c.key); }); tint: "#8bc34a"; bold: true }
    }
}
