import QtQuick
import QtTest
import "qrc:/js/FramePositions.js" as FP

// Default sizes and places of the QR code and date-time text on a frame's prints.
TestCase {
    name: "FramePositions"

    function test_defaultQrFraction_data() {
        return [
            // 1200 px at 600 dpi = 50.8 mm: 9 mm = 212.6 px -> 213 px
            { tag: "600 dpi", w: 1200, h: 1800, printer: "DNP DS-RX1", frac: 213 / 1200 },
            // at 300 dpi 9 mm = 106.3 px -> 106
            { tag: "QW410 at 300 dpi", w: 1200, h: 1800, printer: "DNP QW410", frac: 106 / 1200 },
            { tag: "QW-410 spelling", w: 1200, h: 1800, printer: "QW-410 (copy 1)", frac: 106 / 1200 },
            { tag: "unknown size", w: 0, h: 0, printer: "", frac: 0.16 },
        ];
    }
    function test_defaultQrFraction(d) { fuzzyCompare(FP.defaultQrFraction(d.w, d.h, d.printer), d.frac, 1e-9); }

    function test_defaultFontFraction() {
        fuzzyCompare(FP.defaultFontFraction(1800, "x"), 1.5 / (1800 / 600 * 25.4), 1e-9);
        fuzzyCompare(FP.defaultFontFraction(1800, "QW410"), 1.5 / (1800 / 300 * 25.4), 1e-9);
        compare(FP.defaultFontFraction(0, ""), 0.045);
    }

    // Area 400 x 600: margin 40, bottom margin 20; gap 7 px of a 1000 px frame = 2.8 area px.
    function test_placeBoxes_data() {
        return [
            { tag: "defaults", qr: null, dt: null, q: [300, 520], t: [300 - 2.8 - 100, 580 - 20] },
            { tag: "QR preset only: text beside it", qr: { x: 0.5, y: 0.5, size: 0.2 }, dt: null, q: [200, 300], t: [200 - 2.8 - 100, 340] },
            { tag: "text preset by its centre", qr: null, dt: { x: 0.5, y: 0.1, fontSize: 0.03 }, q: [300, 520], t: [150, 50] },
            { tag: "presets clamped into the area", qr: { x: 0.95, y: -0.2, size: 0.2 }, dt: { x: 0.0, y: 1.0, fontSize: 0.03 }, q: [340, 0], t: [0, 580] },
        ];
    }
    function test_placeBoxes(d) {
        var b = FP.placeBoxes(400, 600, 1000, 60, 100, 20, d.qr, d.dt);
        fuzzyCompare(b.qr.x, d.q[0], 1e-9); fuzzyCompare(b.qr.y, d.q[1], 1e-9);
        fuzzyCompare(b.dt.x, d.t[0], 1e-9); fuzzyCompare(b.dt.y, d.t[1], 1e-9);
    }

    function test_presetsAndRanges() {
        verify(!FP.hasQrPreset({ qrDefault: { x: 0.1, y: 0.1, size: 0 } }));
        verify(FP.hasQrPreset({ qrDefault: { size: 0.1 } }));
        verify(!FP.hasDtPreset({}));
        compare(FP.qrRange(100, 400, 600), { from: 40, to: 160 });
        compare(FP.qrRange(300, 400, 600), { from: 120, to: 320 });   // 0.8 x short edge
        fuzzyCompare(FP.fontRange(0.1).to, 0.14, 1e-9);
        fuzzyCompare(FP.fontRange(0.01).to, 0.03, 1e-9);
    }

    // Saving and reopening lands both boxes where they were.
    function test_saveRoundTrip() {
        var v = FP.saveValues({ x: 120, y: 300, w: 80, h: 80 }, { x: 10, y: 40, w: 100, h: 20 }, 400, 600);
        var b = FP.placeBoxes(400, 600, 1000, Math.round(v.qrSize * 400), 100, 20,
                              { x: v.qrX, y: v.qrY, size: v.qrSize }, { x: v.dtX, y: v.dtY, fontSize: 0.03 });
        compare([b.qr.x, b.qr.y, b.qr.w, b.dt.x, b.dt.y], [120, 300, 80, 10, 40]);
    }
}
