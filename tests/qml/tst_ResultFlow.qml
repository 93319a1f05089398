import QtQuick
import QtTest
import "qrc:/js/ResultFlow.js" as RF

// The result screen's decisions as tables: settings, dialog counts, sheets, quality, what a
// printer result shows, the Studio countdown and auto-print rules, and where the QR box goes.
TestCase {
    name: "ResultFlow"

    function test_countdown_data() {
        return [
            { tag: "default", text: "30", secs: 30 }, { tag: "zero", text: "0", secs: 30 },
            { tag: "empty", text: "", secs: 30 }, { tag: "text", text: "abc", secs: 30 },
            { tag: "negative", text: "-5", secs: 30 }, { tag: "ten", text: "10", secs: 10 }
        ];
    }
    function test_countdown(d) { compare(RF.countdownSeconds(d.text), d.secs); }

    function test_dialogCounts_data() {
        return [
            { tag: "no cut", printer: "DS-RX1", cut: false, per: 2, start: 1, step: 1, max: 4, photos: 3, sheets: 3 },
            { tag: "rx1 cut", printer: "DS-RX1", cut: true, per: 2, start: 2, step: 2, max: 8, photos: 5, sheets: 3 },
            { tag: "qw410 cut", printer: "DNP QW410", cut: true, per: 3, start: 3, step: 3, max: 12, photos: 4, sheets: 2 },
            { tag: "qw-410 lower case", printer: "dnp qw-410", cut: true, per: 3, start: 3, step: 3, max: 12, photos: 6, sheets: 2 },
            { tag: "bare 410", printer: "Printer 410", cut: false, per: 3, start: 1, step: 1, max: 4, photos: 4, sheets: 4 }
        ];
    }
    function test_dialogCounts(d) {
        var per = RF.photosPerSheet(d.printer);
        compare(per, d.per);
        var o = RF.dialogOpen({ autoCut: d.cut }, per);
        compare(o.cut, d.cut);
        compare(o.photos, d.start);
        compare(RF.dialogStep(d.cut, per), d.step);
        verify(!RF.canDecrease(d.start, d.cut, per));
        verify(RF.canIncrease(d.max - d.step, d.cut, per));
        verify(!RF.canIncrease(d.max, d.cut, per));
        compare(RF.sheetsFor(d.photos, d.cut, per), d.sheets);
    }

    function test_dialogWithoutEventData() { compare(RF.dialogOpen(null, 2), { cut: false, photos: 1 }); }

    function test_qualityAndPaper_data() {
        return [
            { tag: "300", res: "300dpi", q: 300 }, { tag: "600", res: "600dpi", q: 600 },
            { tag: "empty", res: "", q: 600 }, { tag: "junk", res: "dpi", q: 600 }, { tag: "undefined", res: undefined, q: 600 }
        ];
    }
    function test_qualityAndPaper(d) { compare(RF.printQuality(d.res), d.q); }
    function test_paper() {
        compare(RF.paperSize(null), "6x4");
        compare(RF.paperSize({ paperSize: "" }), "6x4");
        compare(RF.paperSize({ paperSize: "6x8" }), "6x8");
    }

    function test_customerMessage_data() {
        return [
            { tag: "success", ok: true, msg: "Print job sent: 2 copies", shown: "Đã gửi lệnh in ✓" },
            { tag: "paper out stays", ok: false, msg: "Máy in hết giấy", shown: "Máy in hết giấy" },
            { tag: "money stays", ok: false, msg: "Tiền chưa đủ", shown: "Tiền chưa đủ" },
            { tag: "technical hidden", ok: false, msg: "Image file not found: /tmp/x.jpg",
              shown: "Chưa in được ảnh. Vui lòng gọi nhân viên hỗ trợ." },
            { tag: "empty", ok: false, msg: "", shown: "Chưa in được ảnh. Vui lòng gọi nhân viên hỗ trợ." }
        ];
    }
    function test_customerMessage(d) {
        compare(RF.customerMessage(d.ok, d.msg), d.shown);
        var st = RF.resultState(d.ok, d.msg);
        compare(st.isPrinting, false);
        compare(d.ok ? st.printStatus : st.printError, d.shown);
        compare(d.ok ? st.printError : st.printStatus, "");
    }

    function test_startAction_data() {
        return [
            { tag: "event mode", pay: false, now: true, action: "none" },
            { tag: "studio countdown", pay: true, now: false, action: "countdown" },
            { tag: "studio print at once", pay: true, now: true, action: "autoPrint" }
        ];
    }
    function test_startAction(d) {
        compare(RF.startAction({ paymentEnabled: d.pay, printImmediately: d.now }), d.action);
    }

    function test_autoPrint_data() {
        var base = { autoPrinted: false, showQr: true, qrUrl: "image://qrgen/x", qrBoxPlaced: true, collagePath: "/c.jpg" };
        function w(over) { var o = {}; for (var k in base) o[k] = base[k]; for (var j in over) o[j] = over[j]; return o; }
        return [
            { tag: "ready", st: base, force: false, d: "print" },
            { tag: "already printed", st: w({ autoPrinted: true }), force: true, d: "skip" },
            { tag: "qr box not placed waits", st: w({ qrBoxPlaced: false }), force: false, d: "wait" },
            { tag: "forced after the fallback", st: w({ qrBoxPlaced: false }), force: true, d: "print" },
            { tag: "qr hidden needs no box", st: w({ qrBoxPlaced: false, showQr: false }), force: false, d: "print" },
            { tag: "no image recovers", st: w({ collagePath: "" }), force: false, d: "recover" }
        ];
    }
    function test_autoPrint(d) { compare(RF.autoPrintDecision(d.st, d.force), d.d); }

    function test_countdownTick_data() {
        return [
            { tag: "running", left: 5, studio: true, printed: false, next: 4, action: "none" },
            { tag: "studio end prints", left: 1, studio: true, printed: false, next: 0, action: "autoPrint" },
            { tag: "studio end after print finishes", left: 1, studio: true, printed: true, next: 0, action: "finish" },
            { tag: "event end finishes", left: 1, studio: false, printed: false, next: 0, action: "finish" }
        ];
    }
    function test_countdownTick(d) {
        var t = RF.countdownTick(d.left, { prePaymentDone: d.studio, autoPrinted: d.printed });
        compare(t.left, d.next);
        compare(t.action, d.action);
    }

    function test_printButton_data() {
        return [
            { tag: "idle", printing: false, printed: false, path: "/c.jpg", text: "🖨️ In Ảnh", on: true },
            { tag: "printing", printing: true, printed: true, path: "/c.jpg", text: "⏳ Đang in...", on: false },
            { tag: "sent", printing: false, printed: true, path: "/c.jpg", text: "✓ Đã gửi in", on: false },
            { tag: "no image", printing: false, printed: false, path: "", text: "🖨️ In Ảnh", on: false }
        ];
    }
    function test_printButton(d) {
        compare(RF.printButtonText(d.printing, d.printed), d.text);
        compare(RF.printButtonEnabled({ isPrinting: d.printing, autoPrinted: d.printed, collagePath: d.path }), d.on);
    }

    function test_overlayModes_data() {
        return [
            { tag: "qw410 cut", f: { isQW410Cut: true, isTwoQR: true }, mode: "qw410cut", ev: true, n: 3, v: true },
            { tag: "horizontal cut", f: { isRX1HCut: true }, mode: "2v", ev: false, n: 2, v: true },
            { tag: "two columns", f: { isTwoQR: true }, mode: "2h", ev: false, n: 2, v: false },
            { tag: "single", f: {}, mode: "single", ev: false, n: 1, v: false }
        ];
    }
    function test_overlayModes(d) {
        var m = RF.qrOverlayMode(d.f);
        compare(m.mode, d.mode);
        compare(m.withEvent, d.ev);
        var s = RF.dateTimeStrips(d.f);
        compare(s.n, d.n);
        compare(s.vertical, d.v);
    }

    function test_resizeQr_data() {
        return [
            { tag: "grow by the larger move", start: 100, dx: 30, dy: -10, x: 0, y: 0, side: 130 },
            { tag: "shrink with its sign", start: 100, dx: -5, dy: -40, x: 0, y: 0, side: 60 },
            { tag: "not below the minimum", start: 50, dx: -100, dy: 0, x: 0, y: 0, side: 40 },
            { tag: "not above the maximum", start: 300, dx: 500, dy: 0, x: 0, y: 0, side: 320 },
            { tag: "kept inside from its place", start: 100, dx: 200, dy: 0, x: 350, y: 0, side: 50 }
        ];
    }
    function test_resizeQr(d) { compare(RF.resizeQr(d.start, d.dx, d.dy, 40, 320, 400, 600, d.x, d.y), d.side); }

    function test_stampFontAndPlace() {
        // 60 px down on a 600 px strip adds 0.1, clamped to 0.14; a box near the right edge caps it.
        compare(RF.resizeStampFont(0.045, 0, 60, 600, 400, 0, 0, 0.045, 100, 30), 0.14);
        compare(RF.resizeStampFont(0.045, -600, 0, 600, 400, 0, 0, 0.045, 100, 30), 0.02);
        fuzzyCompare(RF.resizeStampFont(0.05, 30, 0, 600, 400, 300, 0, 0.05, 200, 30), 0.025, 1e-9);
        var preset = { fontSize: 0.05, x: 0.5, y: 0.5 };
        compare(RF.placeStamp(400, 600, 100, 30, preset, null, 8), { x: 150, y: 285 });
        compare(RF.placeStamp(400, 600, 100, 30, null, { x: 300, y: 500, size: 80 }, 8), { x: 192, y: 550 });
        compare(RF.placeStamp(400, 600, 100, 30, null, null, 8), { x: 20, y: 516 });
        compare(RF.placeStamp(400, 600, 100, 30, { fontSize: 0.05, x: 1.0, y: 1.0 }, null, 8), { x: 300, y: 570 });
        compare(RF.stampText({ time: "14h05", day: "03", month: "06", year: "2026" }, "."), "14h05 - 03.06.2026");
        compare(RF.stampColorForLuma(0.8), "#000000");
        compare(RF.stampColorForLuma(0.3), "#ffffff");
    }

    // The QW410 cut path overlays the single strip; when that strip is gone the collage prints.
    function test_afterQrOverlay_data() {
        return [
            { tag: "success", ok: true, result: "/f/qr.jpg", sent: "/f/strip.jpg", collage: "/f/cut.jpg", next: "/f/qr.jpg" },
            { tag: "strip missing", ok: false, result: "/f/strip.jpg", sent: "/f/strip.jpg", collage: "/f/cut.jpg", next: "/f/cut.jpg" },
            { tag: "collage failed", ok: false, result: "/f/cut.jpg", sent: "/f/cut.jpg", collage: "/f/cut.jpg", next: "/f/cut.jpg" },
            { tag: "no collage", ok: false, result: "/f/strip.jpg", sent: "/f/strip.jpg", collage: "", next: "/f/strip.jpg" }
        ];
    }
    function test_afterQrOverlay(d) { compare(RF.afterQrOverlay(d.ok, d.result, d.sent, d.collage), d.next); }

    function test_placeQr_data() {
        return [
            { tag: "preset 0.2 on 300x900", sw: 300, H: 900, f: {}, preset: { x: 0.1, y: 0.5, size: 0.2 }, q: 0,
              box: { size: 60, x: 30, y: 450 } },
            { tag: "preset size 0 ignored", sw: 300, H: 900, f: {}, preset: { x: 0.1, y: 0.5, size: 0 }, q: 0,
              box: { size: 60, x: 200, y: 820 } },
            { tag: "preset clamped inside", sw: 300, H: 900, f: {}, preset: { x: 0.99, y: 0.99, size: 0.3 }, q: 0,
              box: { size: 90, x: 210, y: 810 } },
            { tag: "9 mm code", sw: 400, H: 600, f: {}, preset: null, q: 0.25, box: { size: 100, x: 260, y: 480 } },
            { tag: "qw410 5x15 left half", sw: 250, H: 750, f: { isQW4105x15: true }, preset: null, q: 0,
              box: { size: 60, x: 150, y: 580 } }
        ];
    }
    function test_placeQr(d) {
        var b = RF.placeQrBox(d.sw, d.H, d.f, d.preset, d.q, 40, 0.8 * Math.min(d.sw, d.H));
        compare(b, d.box);
    }
    function test_placeQrWithoutArea() { compare(RF.placeQrBox(0, 500, {}, null, 0, 40, 100), null); }

    function test_localPrintPath_data() {
        return [
            { tag: "linux url", path: "file:///home/booth/a%20b.jpg", local: "/home/booth/a b.jpg" },
            { tag: "windows url", path: "file:///C:/Photos/x.jpg", local: "C:/Photos/x.jpg" },
            { tag: "plain path keeps %", path: "/tmp/50%25 off.jpg", local: "/tmp/50%25 off.jpg" },
            { tag: "bad escape", path: "file:///tmp/100%.jpg", local: "/tmp/100%.jpg" },
            { tag: "empty", path: "", local: "" }
        ];
    }
    function test_localPrintPath(d) { compare(RF.localPrintPath(d.path), d.local); }

    function test_printerErrorAction() {
        compare(RF.printerErrorAction(false, false), "ignore");
        compare(RF.printerErrorAction(true, false), "end");
        compare(RF.printerErrorAction(true, true), "wait");
    }
}
