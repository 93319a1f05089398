import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/js/Vouchers.js" as V

// The voucher tab against a recording event manager: shifts fill the validity, creation refuses
// bad input and passes the shared validity and shift, lists split by kind and only unused vouchers
// can be deleted; plus the row texts and exports the operator reads.
Item {
    id: host
    width: 1400; height: 900

    QtObject {
        id: events
        property var settings: ({})
        property bool isLoggedIn: true
        property bool isAdmin: false
        property string currentEmployeeName: "Lan"
        property var vouchers: []
        property var calls: []
        property var written: null
        function getAppSetting(k, d) { return settings[k] !== undefined ? settings[k] : d; }
        function setAppSetting(k, v) { var s = settings; s[k] = v; settings = s; return true; }
        function _filtered(f) { return vouchers.filter(function(r) { return f === "all" || (f === "used") === !!r.used; }); }
        function getVoucherList(f) { return _filtered(f); }
        function getVoucherCount(f) { return _filtered(f).length; }
        function generateVouchers(value, count, from, until, shift, type) {
            calls.push({ value: value, count: count, from: from, until: until, shift: shift, type: type });
            var codes = [];
            for (var i = 0; i < count; ++i) {
                var code = "C" + vouchers.length;
                vouchers.push({ code: code, type: type, value: value, used: false });
                codes.push(code);
            }
            return codes;
        }
        function createVipVoucher(code, type, value, maxUses, from, until, shift) {
            if (vouchers.some(function(r) { return r.code === code; }))
                return { ok: false, error: "Mã đã tồn tại" };
            vouchers.push({ code: code, type: type, value: value, is_reusable: true, max_uses: maxUses, uses_count: 0 });
            return { ok: true, code: code };
        }
        // The book refuses a used code; the tab must report only what was deleted.
        function deleteVoucher(code) {
            var i = vouchers.findIndex(function(r) { return r.code === code && !r.used && code !== "LOCKED"; });
            if (i < 0) return false;
            vouchers.splice(i, 1);
            return true;
        }
        function writeTextFile(url, text) { written = { url: url, text: text }; return url.indexOf("readonly") < 0; }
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
        name: "VoucherTab"
        when: windowShown
        property var tab: null

        function make(studio, vouchers) {
            events.settings = { payment_enabled: studio ? "true" : "false" };
            events.vouchers = vouchers || [];
            events.calls = [];
            events.isLoggedIn = true;
            page.toasts = [];
            page.errors = [];
            var c = Qt.createComponent("qrc:/pages/settings/VoucherTab.qml");
            compare(c.status, Component.Ready, c.errorString());
            tab = c.createObject(host, { width: 1200, height: 900, _events: events, settingsPage: page });
            verify(tab);
            return tab;
        }
        function cleanup() { if (tab) tab.destroy(); tab = null; }
        function find(name) { return findChild(tab, name); }

        function test_shiftValidity_data() {
            var may10 = new Date(2026, 4, 10, 15, 0);
            return [
                { tag: "overnight", shift: { start: "22:00", end: "06:00" }, from: "2026-05-10 22:00", until: "2026-05-11 06:00" },
                { tag: "day shift", shift: { start: "08:00", end: "17:00" }, from: "2026-05-10 08:00", until: "2026-05-10 17:00" },
                { tag: "whole day", shift: { start: "00:00", end: "00:00" }, from: "2026-05-10 00:00", until: "2026-05-11 00:00" },
                { tag: "short time counts as 00:00", shift: { start: "8:00", end: "12:00" }, from: "2026-05-10 00:00", until: "2026-05-10 12:00" },
                { tag: "month end", shift: { start: "20:00", end: "02:00" }, now: new Date(2026, 4, 31, 9, 0), from: "2026-05-31 20:00", until: "2026-06-01 02:00" }
            ].map(function(r) { r.now = r.now || may10; return r; });
        }
        function test_shiftValidity(d) {
            var v = V.shiftValidity(d.shift, d.now);
            compare(v.from, d.from);
            compare(v.until, d.until);
            // What the tab hands to the voucher book.
            verify(V.toIso(v.until).match(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:00$/));
        }

        function test_status_data() {
            var now = new Date(2026, 4, 10, 12, 0);
            return [
                { tag: "not yet valid", row: { valid_from: "2026-05-10T13:00:00", used: false }, want: "Chưa hiệu lực" },
                { tag: "expired (blank separator)", row: { valid_until: "2026-05-10 11:59", used: false }, want: "Hết hạn" },
                { tag: "vip used up", row: { is_reusable: true, max_uses: 5, uses_count: 5 }, want: "Hết lượt" },
                { tag: "vip with uses left", row: { is_reusable: true, max_uses: 5, uses_count: 3 }, want: "VIP · còn 2/5" },
                { tag: "vip unlimited", row: { is_reusable: true, max_uses: 0, uses_count: 3 }, want: "VIP · đã dùng 3 · ♾" },
                { tag: "used", row: { used: true }, want: "Đã dùng" },
                { tag: "expired by the booth's check", row: { used: false, expired: true }, want: "Hết hạn" },
                { tag: "unreadable dates ignored", row: { valid_from: "soon", valid_until: "2026-13-40" }, want: "Chưa dùng" }
            ].map(function(r) { r.now = now; return r; });
        }
        function test_status(d) { compare(V.statusText(d.row, d.now), d.want); }

        function test_valueAndShiftRules() {
            compare(V.valueText({ type: "print", value: 2 }), "+2 tờ");
            compare(V.valueText({ type: "discount", value: 1250000 }), "1.250.000₫");
            compare(V.parseShifts("{oops").length, 3);
            compare(V.parseShifts("[]")[0].name, "Ca 1");
            var added = V.saveShift(V.DEFAULT_SHIFTS, -1, "  ", "", "06:00");
            compare(added.name, "Ca 4");
            compare(added.shifts[3], { name: "Ca 4", start: "00:00", end: "06:00" });
            var edited = V.saveShift(added.shifts, 0, "", "22:00", "06:00");
            compare(edited.shifts[0], { name: "Ca 1", start: "22:00", end: "06:00" });
            compare(V.shiftLabel(edited.shifts[0]), "Ca 1  (22:00 – 06:00)");
            compare(V.removeShift([{ name: "only" }], 0).length, 1);
        }

        function test_exportTexts() {
            var now = new Date(2026, 4, 10, 9, 7);
            compare(V.batchText("print", 2, "2026-05-10 08:00", "", ["A1", "B2"], now),
                    "# RazadUviva Vouchers - Thêm in\n# Type: print\n# Value: +2 tờ\n"
                    + "# Hiệu lực: 2026-05-10 08:00 -> không giới hạn\n# Generated: 2026-05-10 09:07\n# Count: 2\n\nA1\nB2");
            compare(V.listText(false, "unused", ["X"], now),
                    "# RazadUviva Vouchers Export\n# Loại: discount (giảm tiền)\n# Filter: unused\n# Date: 2026-05-10\n# Count: 1\n\nX");
        }

        function test_outsideStudioOnlyTheNotice() {
            make(false);
            var lists = find("moneyList");
            verify(lists);
            verify(!lists.visible);
        }

        // Bad input creates nothing; good input carries the shift's validity and name.
        function test_createBatch() {
            make(true);
            compare(tab.createBatch("discount", "abc", "2"), []);
            compare(tab.createBatch("discount", "50000", "0"), []);
            compare(events.calls.length, 0);
            compare(page.errors, ["Giá trị không hợp lệ", "Giá trị không hợp lệ"]);

            tab.saveShift(-1, "Ca tối", "22:00", "06:00");
            compare(JSON.parse(events.settings.voucher_shifts)[3].name, "Ca tối");
            compare(tab.shiftIndex, 3);
            var codes = tab.createBatch("print", "2", "3");
            compare(codes.length, 3);
            var call = events.calls[0];
            compare(call.type, "print");
            compare(call.shift, "Ca tối");
            verify(/T22:00:00$/.test(call.from), call.from);
            verify(/T06:00:00$/.test(call.until), call.until);
            verify(call.until > call.from);
            compare(page.toasts[page.toasts.length - 1], "Đã tạo 3 voucher thêm in");
            compare(find("printList").rows.length, 3);
            compare(find("moneyList").rows.length, 0);
            compare(tab.counts.all, 3);
        }

        function test_vipCreation() {
            make(true, [{ code: "VIP2026", type: "discount", value: 1 }]);
            verify(!tab.createVip("VIP2026", "", "discount", "20000"));
            compare(page.errors[0], "Mã đã tồn tại");
            verify(tab.createVip("GOLD", "5", "print", "1"));
            compare(page.toasts[page.toasts.length - 1], "Đã tạo mã VIP: GOLD");
            compare(find("printList").rows[0].code, "GOLD");
            compare(V.statusText(find("printList").rows[0], new Date()), "VIP · còn 5/5");
        }

        // Select-all picks unused vouchers only; the toast counts what was really deleted.
        function test_deleteSelected() {
            make(true, [{ code: "U1", type: "discount", value: 1, used: false },
                        { code: "LOCKED", type: "discount", value: 1, used: false },
                        { code: "D1", type: "discount", value: 1, used: true },
                        { code: "P1", type: "print", value: 1, used: false }]);
            var money = find("moneyList");
            money.toggleAll();
            compare(Object.keys(money.selected).sort(), ["LOCKED", "U1"]);
            compare(money.deleteSelected(), 1);
            compare(page.toasts[page.toasts.length - 1], "Đã xóa 1 voucher");
            compare(money.rows.map(function(r) { return r.code; }).sort(), ["D1", "LOCKED"]);
            compare(money.selectedCount, 0);
            compare(find("printList").rows.length, 1);
            money.setFilter("used");
            compare(money.rows.map(function(r) { return r.code; }), ["D1"]);
        }

        function test_writeText() {
            make(true);
            tab.writeText("file:///tmp/readonly/v.txt", "x");
            compare(page.errors, ["Lưu file thất bại"]);
            tab.writeText("file:///tmp/m%C3%A3%20v.txt", "x");
            compare(page.toasts, ["Đã lưu file voucher: /tmp/mã v.txt"]);
        }

        function test_needsLogin() {
            make(true);
            events.isLoggedIn = false;
            compare(find("userLabel").text, "Chưa đăng nhập");
            events.isLoggedIn = true;
            compare(find("userLabel").text, "NV: Lan");
        }
    }
}
