import QtQuick
import QtTest
import "qrc:/js/BoothFlow.js" as Flow

// The guest-session controller's decisions as tables: which screen follows which, prices,
// payment outcomes (a repeated success signal settles nothing twice) and session completion.
TestCase {
    name: "BoothFlow"

    function getter(map) {
        return function(key, def) { return map[key] !== undefined ? map[key] : def; };
    }

    function test_runSettings_data() {
        return [
            { tag: "defaults", s: {}, payment: false, selfBooth: false, merge: false, qty: 1, idle: 180000, qr: true },
            { tag: "self booth needs payment", s: { selfbooth_enabled: "true", merge_frametype_enabled: "true" },
              payment: false, selfBooth: false, merge: false, qty: 1, idle: 180000, qr: true },
            { tag: "studio", s: { payment_enabled: "true", selfbooth_enabled: "true", merge_frametype_enabled: "true",
                                  default_print_qty: "4" },
              payment: true, selfBooth: true, merge: true, qty: 4, idle: 180000, qr: true },
            { tag: "TRUE is not true", s: { payment_enabled: "TRUE" }, payment: false, selfBooth: false, merge: false,
              qty: 1, idle: 180000, qr: true },
            { tag: "qty 0 and idle text", s: { default_print_qty: "0", idle_timeout_seconds: "abc" },
              payment: false, selfBooth: false, merge: false, qty: 1, idle: 0, qr: true },
            { tag: "idle 30", s: { idle_timeout_seconds: "30" }, payment: false, selfBooth: false, merge: false,
              qty: 1, idle: 30000, qr: true },
            { tag: "cash only", s: { cash_payment_enabled: "true", bank_transfer_enabled: "false" },
              payment: false, selfBooth: false, merge: false, qty: 1, idle: 180000, qr: false },
            { tag: "all payment off forces transfer", s: { bank_transfer_enabled: "false" },
              payment: false, selfBooth: false, merge: false, qty: 1, idle: 180000, qr: true }
        ];
    }
    function test_runSettings(d) {
        var r = Flow.readRunSettings(getter(d.s));
        compare(r.paymentEnabled, d.payment);
        compare(r.selfBoothEnabled, d.selfBooth);
        compare(r.mergeFrameTypeEnabled, d.merge);
        compare(r.defaultPrintQty, d.qty);
        compare(r.idleTimeoutMs, d.idle);
        compare(r.qrPayEnabled, d.qr);
    }

    // The transition table: (run settings, event) -> next screen.
    function test_transitions_data() {
        var event = { paymentEnabled: false, mergeFrameTypeEnabled: false, defaultPrintQtyEnabled: false };
        var studio = { paymentEnabled: true, mergeFrameTypeEnabled: false, defaultPrintQtyEnabled: false };
        var merged = { paymentEnabled: true, mergeFrameTypeEnabled: true, defaultPrintQtyEnabled: false };
        var defQty = { paymentEnabled: true, mergeFrameTypeEnabled: false, defaultPrintQtyEnabled: true };
        return [
            { tag: "event: idle tap -> frames", got: Flow.afterIdleTap(event), want: "layout" },
            { tag: "studio: idle tap -> print size", got: Flow.afterIdleTap(studio), want: "frameType" },
            { tag: "studio merged: idle tap -> frames", got: Flow.afterIdleTap(merged), want: "layout" },
            { tag: "event: frames of every size", got: Flow.layoutFrameType(event, "10x15"), want: "" },
            { tag: "studio: frames of the size", got: Flow.layoutFrameType(studio, "5x15"), want: "5x15" },
            { tag: "studio merged: frames of every size", got: Flow.layoutFrameType(merged, "5x15"), want: "" },
            { tag: "event: frame -> capture above picker", got: Flow.afterLayoutSelected(event, 0), want: "capture" },
            { tag: "studio: frame -> quantity", got: Flow.afterLayoutSelected(studio, 0), want: "quantity" },
            { tag: "default qty priced -> payment", got: Flow.afterLayoutSelected(defQty, 20000), want: "payment" },
            { tag: "default qty free -> capture", got: Flow.afterLayoutSelected(defQty, 0), want: "studioCapture" },
            { tag: "quantity free -> capture", got: Flow.afterQuantity(0), want: "studioCapture" },
            { tag: "quantity priced -> payment", got: Flow.afterQuantity(30000), want: "payment" },
            { tag: "size -> collections", got: Flow.afterFrameType(getter({ frame_category_enabled: "true",
                                                                           frame_categories: " A | |B" })),
              want: "collection" },
            { tag: "size -> frames when no collections", got: Flow.afterFrameType(getter({ frame_category_enabled: "true",
                                                                                        frame_categories: " | " })),
              want: "layout" },
            { tag: "size -> frames when collections off", got: Flow.afterFrameType(getter({ frame_categories: "A" })),
              want: "layout" },
            { tag: "idle timer at root", got: Flow.idleTimerRuns(30000, 1), want: false },
            { tag: "idle timer above root", got: Flow.idleTimerRuns(30000, 3), want: true },
            { tag: "idle timer off", got: Flow.idleTimerRuns(0, 3), want: false },
            { tag: "timeout during transition", got: Flow.idleTimeoutFires(3, true), want: false },
            { tag: "timeout above root", got: Flow.idleTimeoutFires(2, false), want: true },
            { tag: "template collection", got: Flow.collectionShootingMode(getter({ cate_template_Cuoi: "true" }), "Cuoi"),
              want: 2 },
            { tag: "manual collection", got: Flow.collectionShootingMode(getter({}), "Cuoi"), want: 1 }
        ];
    }
    function test_transitions(d) {
        compare(d.got, d.want);
    }

    function test_defaultPrice_data() {
        var three = JSON.stringify([{ qty: 1, price: 20000 }, { qty: 2, price: 35000 }, { qty: 3, price: 50000 },
                                    { qty: 4, price: 60000 }]);
        return [
            { tag: "qty 2 cut", s: { print_options_cut: three }, qty: 2, cut: true, total: 35000, matched: true, mode: 1 },
            { tag: "qty 4 without fourth option is free", s: { print_options_cut: three }, qty: 4, cut: true, total: 0,
              matched: false, mode: 1 },
            { tag: "qty 4 with fourth option", s: { print_options_nocut: three, print_option4_nocut_enabled: "true" },
              qty: 4, cut: false, total: 60000, matched: true, mode: 0 },
            { tag: "broken json is the default", s: { print_options_cut: "{oops" }, qty: 1, cut: true, total: 0,
              matched: true, mode: 1 },
            { tag: "unreadable price", s: { print_options_nocut: '[{"qty":"1","price":"abc"}]' }, qty: 1, cut: false,
              total: 0, matched: true, mode: 0 }
        ];
    }
    function test_defaultPrice(d) {
        var r = Flow.resolveDefaultPrintPrice(getter(d.s), d.qty, d.cut);
        compare(r.total, d.total);
        compare(r.matched, d.matched);
        compare(r.copies, d.qty);
        compare(r.cutMode, d.mode);
    }

    function test_studioPayment_data() {
        return [
            { tag: "voucher free", steps: [["voucherDiscountApplied", ["V1", "discount", 50000]], ["voucherFreeComplete", ["V1"]]],
              total: 20000, revenue: null, redeem: { code: "V1", amount: 0 } },
            { tag: "voucher paid", steps: [["voucherPaidComplete", ["V2", 15000]]], total: 20000,
              revenue: { copies: 2, required: 20000, cash: 0, transfer: 0, change: 0, method: "voucher", note: "Voucher: V2", cutMode: 1 },
              redeem: { code: "V2", amount: 15000 } },
            { tag: "cash with overpaid note", steps: [["cashPaymentComplete", [20000]]], total: 15000, overpaid: 10000,
              revenue: { copies: 2, required: 15000, cash: 30000, transfer: 0, change: 15000, method: "cash",
                         note: Flow.overpaidNote + 10000, cutMode: 1 }, redeem: null },
            { tag: "transfer after discount voucher", steps: [["voucherDiscountApplied", ["D", "discount", 5000]],
                                                              ["qrPaymentComplete", []]], total: 20000,
              revenue: { copies: 2, required: 15000, cash: 0, transfer: 15000, change: 0, method: "transfer", note: "", cutMode: 1 },
              redeem: { code: "D", amount: 0 } },
            { tag: "print voucher adds copies", steps: [["voucherDiscountApplied", ["P", "print", 2]], ["qrPaymentComplete", []]],
              total: 20000, revenue: { copies: 4, required: 20000, cash: 0, transfer: 20000, change: 0, method: "transfer",
                                       note: "", cutMode: 1 }, redeem: { code: "P", amount: 0 } },
            { tag: "discount above price is 0", steps: [["voucherDiscountApplied", ["B", "discount", 99999]], ["voucherFreeComplete", ["B"]]],
              total: 20000, revenue: null, redeem: { code: "B", amount: 0 } }
        ];
    }
    function test_studioPayment(d) {
        var p = Flow.newPayment(2, d.total, 1);
        var last = null;
        for (var i = 0; i < d.steps.length; ++i) {
            last = Flow.studioPaymentStep(p, d.steps[i][0], d.steps[i][1], d.overpaid || 0);
            p = last.payment;
        }
        compare(last.next, "capture");
        compare(last.revenue, d.revenue);
        compare(last.redeem, d.redeem);
        verify(p.total >= 0);
    }

    // The hub may report success twice (a double tap, a late notification): one record, one capture.
    function test_doublePaymentSettlesOnce_data() {
        return [
            { tag: "transfer twice", a: ["qrPaymentComplete", []], b: ["qrPaymentComplete", []] },
            { tag: "cash then transfer", a: ["cashPaymentComplete", [20000]], b: ["qrPaymentComplete", []] },
            { tag: "voucher paid twice", a: ["voucherPaidComplete", ["V", 20000]], b: ["voucherPaidComplete", ["V", 20000]] }
        ];
    }
    function test_doublePaymentSettlesOnce(d) {
        var first = Flow.studioPaymentStep(Flow.newPayment(2, 20000, 0), d.a[0], d.a[1], 0);
        verify(first.revenue !== null);
        compare(first.next, "capture");
        var second = Flow.studioPaymentStep(first.payment, d.b[0], d.b[1], 0);
        compare(second.revenue, null);
        compare(second.redeem, null);
        compare(second.next, "");
        var self = Flow.selfBoothPaymentStep(Flow.newPayment(0, 30000, -1), d.a[0], d.a[1], 0, 5);
        compare(self.next, "selfCapture");
        compare(Flow.selfBoothPaymentStep(self.payment, d.b[0], d.b[1], 0, 5).next, "");
    }

    function test_selfBoothPayment() {
        var p = Flow.newPayment(0, 30000, -1);
        var r = Flow.selfBoothPaymentStep(p, "voucherDiscountApplied", ["P", "print", 2], 0, 10);
        compare(r.payment.total, 30000); // a print voucher does nothing here
        compare(r.payment.voucher, "");
        r = Flow.selfBoothPaymentStep(r.payment, "voucherDiscountApplied", ["D", "discount", 10000], 0, 10);
        r = Flow.selfBoothPaymentStep(r.payment, "qrPaymentComplete", [], 0, 10);
        compare(r.revenue, { copies: 0, required: 20000, cash: 0, transfer: 20000, change: 0, method: "transfer",
                             note: "Self Booth 10 phút", cutMode: -1 });
        compare(r.redeem, { code: "D", amount: 0 });
        r = Flow.selfBoothPaymentStep(Flow.newPayment(0, 30000, -1), "cashPaymentComplete", [50000], 5000, 15);
        compare(r.revenue.cash, 55000);
        compare(r.revenue.change, 25000);
        compare(r.revenue.note, "Self Booth 15 phút | " + Flow.overpaidNote + 5000);
    }

    function test_completion_data() {
        return [
            { tag: "plain frame", s: {}, st: { eventId: 3, sessionId: "s1", autoCut: false }, save: true, video: true,
              next: "result", collage: true, sheet: false, lapse: false },
            { tag: "cut frame", s: {}, st: { eventId: 3, sessionId: "s1", autoCut: true }, save: true, video: true,
              next: "result", collage: false, sheet: true, lapse: false },
            { tag: "no session: nothing saved, no video", s: { timelapse_enabled: "true" },
              st: { eventId: 3, sessionId: "", autoCut: false }, save: false, video: false, next: "result",
              collage: true, sheet: false, lapse: false },
            { tag: "filters on", s: { filter_enabled: "true", video_enabled: "false", timelapse_enabled: "true" },
              st: { eventId: 3, sessionId: "s1", autoCut: true }, save: true, video: false, next: "filter",
              collage: false, sheet: false, lapse: true }
        ];
    }
    function test_completion(d) {
        d.st.uploadPhotos = ["a.jpg", "old.jpg"];
        d.st.allCapturedPhotos = ["a.jpg"];
        var plan = Flow.completionPlan(getter(d.s), d.st, ["x.jpg"]);
        compare(plan.savePhotos !== null, d.save);
        if (d.save)
            compare(plan.savePhotos, ["a.jpg", "old.jpg"]);
        compare(plan.video !== null, d.video);
        if (d.video)
            compare(plan.video.photos, ["a.jpg"]);
        compare(plan.next, d.next);
        compare(plan.uploadCollage, d.collage);
        compare(plan.uploadCollageSheet, d.sheet);
        compare(plan.timelapse, d.lapse);
    }

    // Two guests finish before the first save answers: each answer frees its own guest's video.
    function test_videosWaitInOrder() {
        var q = [{ sessionId: "g1" }, { sessionId: "g2" }];
        var a = Flow.takeVideoForSavedPhotos(q);
        compare(a.start.sessionId, "g1");
        var b = Flow.takeVideoForSavedPhotos(a.queue);
        compare(b.start.sessionId, "g2");
        compare(Flow.takeVideoForSavedPhotos(b.queue).start, null);
    }

    function test_paths_data() {
        return [
            { tag: "file url", got: Flow.uploadPath("file:///home/u/a%20b.jpg"), want: "/home/u/a b.jpg" },
            { tag: "plain", got: Flow.uploadPath("/home/u/a.jpg"), want: "/home/u/a.jpg" },
            { tag: "image windows", got: Flow.imageUrl("C:\\bg\\idle.png"), want: "file:///C:/bg/idle.png" },
            { tag: "image linux", got: Flow.imageUrl("/srv/bg.png"), want: "file:///srv/bg.png" },
            { tag: "image qrc", got: Flow.imageUrl("qrc:/x.png"), want: "qrc:/x.png" },
            { tag: "image empty", got: Flow.imageUrl(""), want: "" },
            { tag: "self-booth id", got: Flow.selfBoothSessionId(new Date(2026, 0, 2, 3, 4, 5)), want: "selfbooth_20260102_030405" },
            { tag: "strip photos", got: Flow.stripPhotos(["a", "b"], ["a", "", "z", "b"]), want: ["a", "b", "z"] }
        ];
    }
    function test_paths(d) {
        compare(d.got, d.want);
    }

    // layout_preview_count: n slots share the width; the current frame may span cap slots.
    function test_carouselSizing_data() {
        return [
            { tag: "off", n: "0", slot: Math.min(620, 340), spacing: 47, cap: 2.4 },
            { tag: "5 layouts", n: "5", slot: (1000 - 47 * 4) / 5, spacing: 47, cap: 2.0 },
            { tag: "3 capped by height", n: "3", slot: Math.min((1000 - 47 * 2) / 3, 620), spacing: 47, cap: 1.5 },
            { tag: "11 layouts", n: "11", slot: (1000 - 25 * 10) / 11, spacing: 25, cap: 3.2 },
            { tag: "15 layouts", n: "15", slot: (1000 - 15 * 14) / 15, spacing: 15, cap: 4.4 },
            { tag: "unreadable is off", n: "abc", slot: 340, spacing: 47, cap: 2.4 }
        ];
    }
    function test_carouselSizing(d) {
        var z = Flow.carouselSizing(d.n, 1000, 1000);
        fuzzyCompare(z.slotWidth, d.slot, 0.001);
        fuzzyCompare(z.spacing, d.spacing, 0.001);
        compare(z.cap, d.cap);
        // A wide current frame stops at cap slots; the others at one slot.
        fuzzyCompare(Flow.carouselFrameWidth(z, 900, 1.5, true), Math.min(1350, z.slotWidth * d.cap), 0.001);
        fuzzyCompare(Flow.carouselFrameWidth(z, 500, 1.5, false), Math.min(750, z.slotWidth), 0.001);
    }

    function test_selfBoothLatePhoto_data() {
        return [
            { tag: "during session", closing: false, hwid: "H", count: true, upload: true },
            { tag: "late photo still uploaded", closing: true, hwid: "H", count: false, upload: true },
            { tag: "no machine id", closing: false, hwid: "", count: true, upload: false }
        ];
    }
    function test_selfBoothLatePhoto(d) {
        var r = Flow.selfBoothPhotoStep(d.closing, d.hwid, "file:///p/selfbooth_1/IMG_1.JPG");
        compare(r.count, d.count);
        compare(r.upload, d.upload);
        compare(r.path, "/p/selfbooth_1/IMG_1.JPG");
    }

    function test_pickers_data() {
        var frames = [{ fileName: "Summer__blue.PNG", path: "file:///f/a.png", metadata: { width: 600, height: 1800, slot_count: 4 } },
                      { fileName: "__x.png", path: "file:///f/b.png", metadata: {} },
                      { fileName: "plain.png", path: "file:///f/c.png", metadata: { width: 1800, height: 1200, slots: [{}, {}] } }];
        return [
            { tag: "collection of Summer__blue", got: Flow.layoutCollection("Summer__blue.PNG"), want: "Summer" },
            { tag: "collection of __x", got: Flow.layoutCollection("__x.png"), want: "Khác" },
            { tag: "strip only for 5x15", got: Flow.filterLayouts(frames, "5x15", "").map(function(f) { return f.fileName; }),
              want: ["Summer__blue.PNG"] },
            { tag: "no size counts as 10x15", got: Flow.filterLayouts(frames, "10x15", "").map(function(f) { return f.fileName; }),
              want: ["__x.png", "plain.png"] },
            { tag: "collection filter", got: Flow.filterLayouts(frames, "", "Khác").map(function(f) { return f.slotCount; }),
              want: [3, 2] },
            { tag: "options from empty array", got: Flow.printOptions(getter({ print_options_nocut: "[]" }), false),
              want: [{ qty: 1, price: 0 }, { qty: 2, price: 0 }, { qty: 3, price: 0 }] },
            { tag: "fourth option off", got: Flow.printOptions(getter({ print_options_cut: '[{"qty":2,"price":1},{"qty":4,"price":2},{"qty":6,"price":3},{"qty":8,"price":4}]' }), true).length,
              want: 3 },
            { tag: "price format", got: Flow.formatPrice(35000), want: "35.000 ₫" }
        ];
    }
    function test_pickers(d) {
        compare(d.got, d.want);
    }
}
