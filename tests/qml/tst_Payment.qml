import QtQuick
import QtTest
import "qrc:/js/Payment.js" as Payment

// Decisions of the payment screens and the payment settings tab.
TestCase {
    name: "Payment"

    function test_formatVnd_data() {
        return [{ tag: "zero", v: 0, s: "0" }, { tag: "10k", v: 10000, s: "10.000" },
                { tag: "1.5M", v: 1500000, s: "1.500.000" }, { tag: "negative", v: -20000, s: "-20.000" }];
    }
    function test_formatVnd(d) { compare(Payment.formatVnd(d.v), d.s) }

    function settings(map) { return function (k, def) { return map.hasOwnProperty(k) ? map[k] : def } }

    function test_bankSettings() {
        var base = { payment_bank_id: " MB ", payment_account_no: " 0123 ", payment_sepay_key: "k" };
        var s = Payment.bankSettings(settings(base));
        compare(s.bankId, "MB"); compare(s.accountNo, "0123"); verify(s.configured); verify(!s.usesVa);
        base.payment_va_enabled = "true"; base.payment_va_account_no = " VA9 ";
        s = Payment.bankSettings(settings(base));
        compare(s.accountNo, "VA9"); verify(s.usesVa);
        base.payment_sepay_key = "  ";
        verify(!Payment.bankSettings(settings(base)).configured);
    }

    function test_tabs() {
        compare(Payment.enabledTabs(false, false, true), [2]);
        compare(Payment.enabledTabs(true, true, true), [0, 1, 2]);
        compare(Payment.enabledTabs(false, false, false), [2]); // transfer stands in
        compare(Payment.enabledTabs(false, true, false), [1]);
    }

    function test_cashState() {
        var s = Payment.cashState(50000, 30000, true);
        verify(s.done); compare(s.change, 20000); compare(s.progress, 1);
        // Money shown before the session started never makes the tab look done.
        verify(!Payment.cashState(50000, 30000, false).done);
        compare(Payment.cashState(10000, 40000, true).remaining, 30000);
        verify(!Payment.cashState(0, 0, true).done);
    }

    // Only money in the validator short of the amount is worth a question before leaving.
    function test_cashLeaveNeedsConfirm_data() {
        return [
            { tag: "part paid", active: true, received: 20000, done: false, ask: true },
            { tag: "nothing in", active: true, received: 0, done: false, ask: false },
            { tag: "paid in full", active: true, received: 50000, done: true, ask: false },
            { tag: "no session", active: false, received: 20000, done: false, ask: false }
        ];
    }
    function test_cashLeaveNeedsConfirm(d) { compare(Payment.cashLeaveNeedsConfirm(d.active, d.received, d.done), d.ask) }

    function test_cashErrorText_data() {
        return [
            { tag: "jam shown", m: "Tiền bị kẹt — vui lòng gỡ tờ tiền và thử lại", r: false, out: "Tiền bị kẹt — vui lòng gỡ tờ tiền và thử lại" },
            { tag: "stacker shown", m: "Lỗi khay chứa tiền — kiểm tra thiết bị", r: false, out: "Lỗi khay chứa tiền — kiểm tra thiết bị" },
            { tag: "motor replaced", m: "Lỗi motor máy đọc tiền — kiểm tra thiết bị", r: false, out: "Máy nhận tiền đang gặp sự cố. Vui lòng gọi nhân viên hỗ trợ." },
            { tag: "reconnecting hidden", m: "Mất kết nối đầu đọc tiền — đang thử kết nối lại...", r: true, out: "" }
        ];
    }
    function test_cashErrorText(d) { compare(Payment.cashErrorText(d.m, d.r), d.out) }

    function test_qrImageUrl() {
        var url = Payment.qrImageUrl("MB", "0123", 60000, "SEVQRABCD2345", "NGUYEN VAN A");
        compare(url, "https://img.vietqr.io/image/MB-0123-qr_only.png?amount=60000&addInfo=SEVQRABCD2345&accountName=NGUYEN%20VAN%20A");
        compare(Payment.qrImageUrl("", "0123", 1, "R", ""), "");
    }

    function test_fallbackAmount() {
        compare(Payment.fallbackAmount(-1, -1, 3, false, "0", "20000"), 60000);
        compare(Payment.fallbackAmount(50000, -1, 2, false, "0", "20000"), 50000);
        compare(Payment.fallbackAmount(-1, 15000, 0, true, "x", "y"), 15000);
        compare(Payment.fallbackAmount(-1, -1, 2, true, "abc", "0"), 0);
    }

    function test_skipReasons() {
        compare(Payment.skipReasons(true, 1000, { bankId: "MB", accountNo: "1", key: "" }), ["sepay_key empty"]);
        compare(Payment.skipReasons(false, 0, { bankId: "", accountNo: "", key: "k" }),
                ["payment_enabled=false", "price=0", "account_no empty", "bank_id empty"]);
    }

    function test_printOptions() {
        var r = Payment.loadPrintOptions('[{"qty":3,"price":10000},{"qty":0,"price":"x"}]', true);
        compare(r.options[0].qty, 4); compare(r.options[0].price, 10000);
        compare(r.options[1].qty, 2); compare(r.options[1].price, 0);
        compare(r.options[2].qty, 6); // from the defaults
        compare(r.options.length, 4); verify(r.changed);
        r = Payment.loadPrintOptions("not json", false);
        compare(r.options, [{ qty: 1, price: 0 }, { qty: 2, price: 0 }, { qty: 3, price: 0 }, { qty: 1, price: 0 }]);
        verify(!r.changed);
    }

    function test_toggleMethod() {
        var r = Payment.toggleMethod(true, false, false, false);
        verify(r.enableVoucher);
        compare(r.notice, "Đã tắt thanh toán tiền mặt — tự bật Voucher (cần ít nhất 1 phương thức)");
        r = Payment.toggleMethod(false, false, true, false);
        verify(!r.enableVoucher); compare(r.notice, "Đã tắt thanh toán chuyển khoản");
    }

    // The checks themselves run in the payment test object; the tab only stores what was typed.
    function test_fieldsToStore() {
        const stored = { payment_bank_id: "MB", payment_account_no: "0123", payment_sepay_key: "old-key" };
        const get = function(k, d) { return stored[k] !== undefined ? stored[k] : d; };
        compare(Payment.fieldsToStore(" MB ", "0123", "", get), []);
        compare(Payment.fieldsToStore("970422", " 0999 ", " new-key ", get),
                [{ key: "payment_bank_id", value: "970422" }, { key: "payment_account_no", value: "0999" },
                 { key: "payment_sepay_key", value: "new-key" }]);
        compare(Payment.testLineText({ ok: false, text: "x" }), "❌  x");
    }

    // Prices typed in the console: whole đồng, 0 to 100 million, nothing guessed.
    function test_parsePrice_data() {
        return [
            { tag: "plain", t: "50000", ok: true, v: 50000 },
            { tag: "zero", t: "0", ok: true, v: 0 },
            { tag: "grouped with dots", t: "50.000", ok: true, v: 50000 },
            { tag: "grouped with commas", t: "1,250,000", ok: true, v: 1250000 },
            { tag: "grouped with spaces", t: " 20 000 ", ok: true, v: 20000 },
            { tag: "maximum", t: "100000000", ok: true, v: 100000000 },
            { tag: "negative", t: "-5", ok: false, e: "Giá không được âm: \"-5\"" },
            { tag: "letters", t: "abc", ok: false, e: "Giá chỉ gồm chữ số, tính bằng đồng: \"abc\"" },
            { tag: "exponent", t: "1e12", ok: false, e: "Giá chỉ gồm chữ số, tính bằng đồng: \"1e12\"" },
            { tag: "fraction", t: "1.5", ok: false, e: "Giá chỉ gồm chữ số, tính bằng đồng: \"1.5\"" },
            { tag: "mixed grouping", t: "1.000,000", ok: false, e: "Giá chỉ gồm chữ số, tính bằng đồng: \"1.000,000\"" },
            { tag: "too large", t: "100000001", ok: false, e: "Giá tối đa là 100.000.000 ₫: \"100000001\"" },
            { tag: "far too large", t: "999999999999999999999", ok: false, e: "Giá tối đa là 100.000.000 ₫: \"999999999999999999999\"" },
            { tag: "empty", t: "", ok: false, e: "Chưa nhập giá (nhập 0 nếu miễn phí)" }
        ];
    }
    function test_parsePrice(d) {
        var r = Payment.parsePrice(d.t);
        compare(r.ok, d.ok);
        if (d.ok)
            compare(r.value, d.v);
        else
            compare(r.error, d.e);
    }
    // Copies of a print option: a whole number from 1 to 99, nothing guessed.
    function test_parseQuantity_data() {
        return [
            { tag: "plain", t: "2", ok: true, v: 2 },
            { tag: "leading zero", t: "04", ok: true, v: 4 },
            { tag: "maximum", t: "99", ok: true, v: 99 },
            { tag: "zero", t: "0", ok: false, e: "Số lượng từ 1 đến 99: \"0\"" },
            { tag: "too many", t: "100", ok: false, e: "Số lượng từ 1 đến 99: \"100\"" },
            { tag: "letters", t: "abc", ok: false, e: "Số lượng chỉ gồm chữ số: \"abc\"" },
            { tag: "negative", t: "-2", ok: false, e: "Số lượng chỉ gồm chữ số: \"-2\"" },
            { tag: "exponent", t: "1e3", ok: false, e: "Số lượng chỉ gồm chữ số: \"1e3\"" },
            { tag: "empty", t: "", ok: false, e: "Số lượng chỉ gồm chữ số: \"\"" }
        ];
    }
    function test_parseQuantity(d) {
        var r = Payment.parseQuantity(d.t);
        compare(r.ok, d.ok);
        if (d.ok)
            compare(r.value, d.v);
        else
            compare(r.error, d.e);
    }
    function test_freeOptions() {
        var o = [{ qty: 1, price: 0 }, { qty: 2, price: 80000 }, { qty: 3, price: 0 }, { qty: 4, price: 0 }];
        compare(Payment.freeOptions(o, false), [1, 3]);
        compare(Payment.freeOptions(o, true), [1, 3, 4]);
        compare(Payment.freeOptionsWarning([1, 3]), "⚠ Lựa chọn 1, 3 đang để 0 ₫ — ở chế độ Studio khách sẽ được in miễn phí.");
        compare(Payment.freeOptionsWarning([]), "");
    }
}
