import QtQuick
import QtTest
import "qrc:/js/GalleryFlow.js" as GF

// The gallery's decisions as tables: tabs, the session of a photo, the file a reprint sends, the
// print options and sheets, the payment of a reprint, and what a printer outcome does.
TestCase {
    name: "GalleryFlow"

    readonly property var photos: [
        { id: 5, type: "printed", sessionId: "S1", filePath: "file:///ev/Final/S1_print.jpg" },
        { id: 4, type: "collage", sessionId: "S1", filePath: "file:///ev/Final/S1_collage.jpg" },
        { id: 3, type: "original", sessionId: "S1", filePath: "file:///ev/Originals/a%20b.jpg" },
        { id: 2, type: "collage", sessionId: "S2", filePath: "file:///ev/Final/S2_collage.jpg" },
        { id: 1, type: "original", sessionId: "", filePath: "file:///ev/Originals/lone.jpg" }
    ]

    function test_tabs() {
        compare(GF.tabCount(photos, "all"), 5);
        compare(GF.tabCount(photos, "collage"), 2);
        compare(GF.tabCount(photos, "original"), 2); // "printed" rows only under "all"
        compare(GF.filterPhotos([{ type: "original" }], "collage").length, 0);
        compare(GF.filterPhotos([], "all").length, 0);
    }

    function test_sessionAndQr() {
        compare(GF.sessionPhotos(photos, photos[1]).map(function(p) { return p.id; }), [5, 4, 3]);
        compare(GF.sessionPhotos(photos, photos[4]).length, 0);
        function url(h, e, s) { return "https://g.example/" + h + "/" + e + "/" + s; }
        compare(GF.qrLink(photos[3], "HW", 7, url), "https://g.example/HW/7/S2");
        compare(GF.qrLink(photos[3], "HW", 0, url), "https://g.example/HW/0/S2");
        compare(GF.qrLink(photos[4], "HW", 7, url), "");
        compare(GF.qrLink(photos[3], "", 7, url), "");
        compare(GF.qrLink(photos[3], "HW", -1, url), "");
        compare(GF.qrSource("https://g.example/a b"), "image://qrgen/https%3A%2F%2Fg.example%2Fa%20b");
    }

    function test_printPath_data() {
        return [
            { tag: "collage with a printed row", index: 1, path: "/ev/Final/S1_print.jpg" },
            { tag: "collage without one", index: 3, path: "/ev/Final/S2_collage.jpg" },
            { tag: "original, decoded", index: 2, path: "/ev/Originals/a b.jpg" },
            { tag: "printed row itself", index: 0, path: "/ev/Final/S1_print.jpg" }
        ];
    }
    function test_printPath(d) { compare(GF.printPath(photos, photos[d.index]), d.path); }

    function test_displayUrl() {
        compare(GF.displayUrl(""), "");
        compare(GF.displayUrl("file:///x/y.jpg"), "file:///x/y.jpg");
        compare(GF.displayUrl("/x/y.jpg"), "file:///x/y.jpg");
        compare(GF.displayUrl("C:\\ev\\y.jpg"), "file:///C:/ev/y.jpg");
    }

    function settings(map) { return function(k, d) { return map[k] !== undefined ? map[k] : d; }; }

    function test_options_data() {
        var four = JSON.stringify([{ qty: 2, price: 10000 }, { qty: 3, price: 15000 }, { qty: 6, price: 0 }, { qty: 8, price: 40000 }]);
        return [
            { tag: "cut defaults", s: {}, cut: true, qty: [2, 4, 6], sheets: [1, 2, 3] },
            { tag: "no-cut defaults", s: {}, cut: false, qty: [1, 2, 3], sheets: [1, 2, 3] },
            { tag: "malformed", s: { print_options_cut: "{oops" }, cut: true, qty: [2, 4, 6], sheets: [1, 2, 3] },
            { tag: "not an array", s: { print_options_nocut: "{\"qty\":1}" }, cut: false, qty: [1, 2, 3], sheets: [1, 2, 3] },
            { tag: "fourth off", s: { print_options_cut: four }, cut: true, qty: [2, 3, 6], sheets: [1, 2, 3] },
            { tag: "fourth on", s: { print_options_cut: four, print_option4_cut_enabled: "true" }, cut: true,
              qty: [2, 3, 6, 8], sheets: [1, 2, 3, 4] },
            { tag: "text numbers", s: { print_options_nocut: "[{\"qty\":\"2\",\"price\":\"x\"}]" }, cut: false, qty: [2], sheets: [2] }
        ];
    }
    function test_options(d) {
        var options = GF.printOptions(settings(d.s), d.cut);
        compare(options.map(function(o) { return o.qty; }), d.qty);
        compare(options.map(function(o, i) { return GF.choice(options, i, d.cut).sheets; }), d.sheets);
    }

    function test_choiceAndLabels() {
        compare(GF.choice([], 0, true).photos, 2);
        compare(GF.choice([], 0, false).sheets, 1);
        var o = [{ qty: 2, price: 25000 }, { qty: 4, price: 0 }];
        compare(GF.choice(o, 0, true).total, 25000);
        compare(GF.optionLabel(o[0], true), "2 ảnh  25.000 ₫");
        compare(GF.optionLabel(o[1], true), "4 ảnh  Miễn phí");
        compare(GF.optionLabel(o[0], false), "2 ảnh");
        verify(GF.mustPay(true, 25000));
        verify(!GF.mustPay(false, 25000));
        verify(!GF.mustPay(true, 0));
        compare(GF.priceText(0), "0 ₫");
    }

    function test_paymentMethods() {
        compare(GF.paymentMethods(settings({ bank_transfer_enabled: "false" })).qr, true);
        var m = GF.paymentMethods(settings({ cash_payment_enabled: "true", bank_transfer_enabled: "false" }));
        compare(m.cash, true);
        compare(m.qr, false);
    }

    // A print voucher adds its sheets once; the print and the revenue row agree on the count.
    function test_voucherCopies() {
        var p = GF.newPayment(2, 30000, true);
        p = GF.paymentStep(p, "voucherDiscountApplied", ["V1", "print", 1]).payment;
        compare(p.copies, 3);
        var done = GF.paymentStep(p, "cashPaymentComplete", [50000]);
        compare(done.next, "capture");
        compare(done.revenue.copies, 3);
        compare(done.revenue.change, 20000);
        compare(done.redeem.code, "V1");
        // A second completion of the same payment changes nothing.
        var again = GF.paymentStep(done.payment, "voucherDiscountApplied", ["V1", "print", 1]);
        compare(again.payment.copies, 3);
        // A discount to zero redeems with nothing paid and writes no revenue.
        var free = GF.newPayment(1, 20000, false);
        free = GF.paymentStep(free, "voucherDiscountApplied", ["D", "discount", 50000]).payment;
        compare(free.total, 0);
        var freeDone = GF.paymentStep(free, "voucherFreeComplete", ["D"]);
        compare(freeDone.revenue, null);
        compare(freeDone.redeem.amount, 0);
    }

    function test_printOutcome_data() {
        return [
            { tag: "not printing, failure", printing: false, scanning: false, ok: false, id: 3, action: "ignore" },
            { tag: "not printing, success", printing: false, scanning: false, ok: true, id: 3, action: "ignore" },
            { tag: "first attempt fails", printing: true, scanning: false, ok: false, id: 3, action: "scan" },
            { tag: "first attempt works", printing: true, scanning: false, ok: true, id: 3, action: "done" },
            { tag: "scan fails", printing: true, scanning: true, ok: false, id: 3, action: "failed" },
            { tag: "scan works", printing: true, scanning: true, ok: true, id: 3, action: "done" },
            { tag: "another job's success", printing: true, scanning: false, ok: true, id: 2, action: "ignore" },
            { tag: "another job's failure", printing: true, scanning: true, ok: false, id: 4, action: "ignore" }
        ];
    }
    function test_printOutcome(d) {
        compare(GF.printOutcome({ printing: d.printing, scanning: d.scanning, jobId: 3 }, d.ok, d.id), d.action);
    }

    function test_quality() {
        compare(GF.quality("300dpi"), 300);
        compare(GF.quality("600dpi"), 600);
        compare(GF.quality("high"), 600);
    }

    function test_time() {
        var d = new Date(2026, 0, 30, 9, 5, 7);
        compare(GF.formatTime(d, "short"), "30/01 09:05");
        compare(GF.formatTime(d, "long"), "30/01/2026  09:05:07");
        compare(GF.formatTime(d), "09:05:07");
        compare(GF.formatTime("garbage"), "");
    }
}
