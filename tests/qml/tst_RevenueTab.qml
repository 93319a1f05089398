import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/js/Revenue.js" as R
import "qrc:/js/PinGuard.js" as PinGuard

// The revenue tab against a recording event manager that keeps the PIN rule of the real one:
// date filters, sums over the shown rows, the staff scope, hidden columns, and clear and export
// that carry the PIN typed by the operator while security is on.
Item {
    id: host
    width: 1600; height: 900

    function today(time) { return R.dateText(new Date()) + "T" + time; }

    QtObject {
        id: events
        property var settings: ({})
        property bool isAdmin: true
        property var records: []
        property var asked: []
        property var exported: []
        property bool diskFull: false
        function getAppSetting(k, d) { return settings[k] !== undefined ? settings[k] : d; }
        function getEmployees() { return [{ id: 3, full_name: "Lan" }]; }
        function getRevenueRecords(sortBy, emp) { asked.push({ sortBy: sortBy, emp: emp }); return records; }
        function _pinOk(pin) { return getAppSetting("security_enabled", "false") !== "true" || pin === "7351"; }
        function clearRevenueRecords(pin) { if (!_pinOk(pin)) return false; records = []; return true; }
        function exportRevenueToCSV(path, pin) { if (!_pinOk(pin) || diskFull) return false; exported.push(path); return true; }
    }
    QtObject {
        id: page
        property var toasts: []
        property var errors: []
        property QtObject toast: QtObject {
            function show(t) { page.toasts.push(t); }
            function showError(t) { page.errors.push(t); }
        }
    }

    TestCase {
        name: "RevenueTab"
        when: windowShown
        property var tab: null

        function rows() {
            return [
                { recorded_at: host.today("09:00:00"), amount_required: 100000, cash_received: 200000, change_amount: 100000,
                  received_amount: 100000, payment_method: "cash", employee_id: 3, source: "session", print_count: 2 },
                { recorded_at: host.today("10:00:00"), amount_required: 50000, transfer_amount: 50000,
                  received_amount: 50000, payment_method: "transfer", employee_id: 9, source: "reprint" },
                { recorded_at: host.today("11:00:00"), amount_required: 70000, received_amount: 70000,
                  payment_method: "voucher", employee_id: 0 },
                { recorded_at: "2026-01-05T08:00:00", amount_required: 30000, cash_received: 30000,
                  received_amount: 30000, payment_method: "cash" }
            ];
        }
        function make(admin, secured) {
            events.settings = { security_enabled: secured ? "true" : "false" };
            events.isAdmin = admin;
            events.records = rows();
            events.asked = [];
            events.exported = [];
            events.diskFull = false;
            PinGuard.reset("admin_pin");
            page.toasts = [];
            page.errors = [];
            var c = Qt.createComponent("qrc:/pages/settings/RevenueTab.qml");
            compare(c.status, Component.Ready, c.errorString());
            tab = c.createObject(host, { width: 1500, height: 900, _events: events, settingsPage: page });
            verify(tab);
            return tab;
        }
        function cleanup() { if (tab) tab.destroy(); tab = null; }

        function test_filterDate_data() {
            return [
                { tag: "d/m/yyyy", text: "5/1/2026", want: "2026-01-05" },
                { tag: "dd/mm/yyyy", text: " 31/12/2025 ", want: "2025-12-31" },
                { tag: "already formed", text: "2026-01-05", want: "2026-01-05" },
                { tag: "impossible day", text: "31/2/2026", want: "" },
                { tag: "two-digit year", text: "5/1/26", want: "" },
                { tag: "words", text: "hôm qua", want: "" }
            ];
        }
        function test_filterDate(d) { compare(R.parseFilterDate(d.text), d.want); }

        function test_cells() {
            compare(R.money(1234567), "1.234.567 ₫");
            compare(R.cellAmount(0), "-");
            compare(R.timeText("2026-01-05T08:03:09"), "05/01/2026 08:03:09");
            compare(R.timeText("bad"), "bad");
            compare(R.employeeText(0, {}), "—");
            compare(R.employeeText(9, { 3: "Lan" }), "NV#9");
            compare(R.methodText("momo"), "🆓 Miễn Phí");
            compare(R.sourceText("reprint"), "🔁 In lại");
            compare(R.sourceText("cash_left"), "💵 Tiền bỏ lại");
            compare(R.sourceText("session"), "🆕 Phiên mới");
        }

        // Today's rows only, with sums that count voucher money once and change apart.
        function test_todayAndSums() {
            make(true, false);
            compare(tab.rows.length, 3);
            compare(tab.summary.total_revenue, 220000);
            compare(tab.summary.total_cash, 200000);
            compare(tab.summary.total_transfer, 50000);
            compare(tab.summary.total_voucher, 70000);
            compare(tab.summary.total_change, 100000);
            compare(tab.summary.total_received, 220000);
            var table = findChild(tab, "revenueTable");
            compare(table.cell(tab.rows[0], "employee"), "Lan");
            compare(table.cell(tab.rows[1], "source"), "🔁 In lại");
            compare(table.cell(tab.rows[2], "voucher"), "70.000");
            compare(table.total("time"), "TỔNG (3 GD)");
        }

        function test_otherDayAndAll() {
            make(true, false);
            tab.setMode("custom");
            compare(tab.rows.length, 3);            // choosing the mode alone does not reload
            verify(!tab.goToDate("32/1/2026"));
            verify(tab.goToDate("5/1/2026"));
            compare(tab.rows.length, 1);
            compare(tab.summary.total_cash, 30000);
            tab.setMode("all");
            compare(tab.rows.length, 4);
            tab.setMode("today");
            events.records = [rows()[3]];
            tab.reload();
            compare(tab.rows.length, 0);
            compare(findChild(tab, "revenueTable").emptyText, "Hôm nay chưa có giao dịch nào");
        }

        function test_staffScopeAndSort() {
            make(false, false);
            compare(events.asked[0], { sortBy: "time", emp: -2 });
            tab.destroy();
            make(true, false);
            tab.empFilterId = 3;
            tab.setSort("cash");
            compare(events.asked[events.asked.length - 1], { sortBy: "cash", emp: 3 });
            var heads = findChild(tab, "revenueTable").columns.map(function(c) { return c.head; });
            verify(heads.indexOf("Tiền Mặt (₫)") >= 0);
            verify(heads.indexOf("Chuyển KH (₫)") < 0);
            tab.setSort("transfer");
            heads = findChild(tab, "revenueTable").columns.map(function(c) { return c.head; });
            verify(heads.indexOf("Tiền Mặt (₫)") < 0);
            verify(heads.indexOf("Chuyển KH (₫)") >= 0);
        }

        function test_clearWithoutSecurity() {
            make(true, false);
            tab._guarded(tab.clearAll);
            compare(tab.rows.length, 0);
            compare(page.toasts, ["Đã xóa toàn bộ dữ liệu doanh thu"]);
        }

        // With security on nothing is cleared until the typed PIN is accepted by the manager.
        function test_clearAsksForThePin() {
            make(true, true);
            tab._guarded(tab.clearAll);
            var popup = findChild(tab, "pinPopup");
            tryVerify(function() { return popup.opened; }, longWaitMs);
            compare(events.records.length, 4);
            findChild(popup.contentItem, "pinField").text = "0000";
            popup.submit();
            compare(events.records.length, 4);
            compare(page.errors, ["Sai mã PIN quản trị"]);
            compare(tab.rows.length, 3);
            tab._guarded(tab.clearAll);
            tryVerify(function() { return popup.opened; }, longWaitMs);
            compare(findChild(popup.contentItem, "pinField").text, "");
            findChild(popup.contentItem, "pinField").text = "7351";
            popup.submit();
            compare(events.records.length, 0);
            compare(page.toasts, ["Đã xóa toàn bộ dữ liệu doanh thu"]);
        }

        // A refused PIN is said as such and the chosen file is kept: the next PIN exports to it
        // without choosing it again. Only a failed write gets the write-failure text.
        function test_exportPassesLocalPathAndPin() {
            make(true, true);
            tab._guarded(function(pin) { tab.exportTo("file:///tmp/doanh%20thu.csv", pin); });
            var popup = findChild(tab, "pinPopup");
            tryVerify(function() { return popup.opened; }, longWaitMs);
            popup.submit();         // empty PIN
            compare(events.exported, []);
            compare(page.errors, ["Sai mã PIN quản trị — chưa xuất file"]);
            tryVerify(function() { return popup.opened; }, longWaitMs);
            var note = findChild(popup.contentItem, "pinNote");
            verify(note.visible);
            compare(note.text, "Sai mã PIN quản trị — chưa xuất file");
            findChild(popup.contentItem, "pinField").text = "7351";
            popup.submit();
            compare(events.exported, ["/tmp/doanh thu.csv"]);
            compare(page.toasts, ["Đã xuất doanh thu: /tmp/doanh thu.csv"]);
            compare(page.errors.length, 1);

            events.diskFull = true;
            verify(!tab.exportTo("file:///tmp/doanh%20thu.csv", "7351"));
            compare(page.errors[1], "Xuất thất bại — kiểm tra quyền ghi file");
        }
    }
}
