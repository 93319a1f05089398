import QtQuick
import QtTest
import "qrc:/js/PrinterSettings.js" as PS

TestCase {
    name: "PrinterSettings"

    function test_listIndex_data() {
        return [
            { tag: "selected listed", list: ["A", "DS-RX1"], sel: "DS-RX1", index: 1 },
            { tag: "selected missing: first", list: ["A", "B"], sel: "DS-RX1", index: 0 },
            { tag: "empty list", list: [], sel: "A", index: -1 }
        ];
    }
    function test_listIndex(data) {
        compare(PS.listIndex(data.list, data.sel), data.index);
    }

    // A fresh install names "DS-RX1"; the machine may have other queues, or none.
    function test_missingPrinter_data() {
        return [
            { tag: "not loaded yet", list: [], sel: "DS-RX1", loaded: false, out: "" },
            { tag: "missing", list: ["Canon_SELPHY"], sel: "DS-RX1", loaded: true, out: "DS-RX1" },
            { tag: "no queue at all", list: [], sel: "DS-RX1", loaded: true, out: "DS-RX1" },
            { tag: "present", list: ["A", "DS-RX1"], sel: "DS-RX1", loaded: true, out: "" },
            { tag: "nothing configured", list: ["A"], sel: "", loaded: true, out: "" }
        ];
    }
    function test_missingPrinter(data) {
        compare(PS.missingPrinter(data.list, data.sel, data.loaded), data.out);
    }
    // The box names the configured printer, marked when missing, never another queue instead.
    function test_printerBoxText_data() {
        return [
            { tag: "loading", list: [], sel: "DS-RX1", loaded: false, out: "Đang tải..." },
            { tag: "listed", list: ["Marquelan_PDF", "DS-RX1"], sel: "DS-RX1", loaded: true, out: "DS-RX1" },
            { tag: "missing", list: ["Marquelan_PDF"], sel: "DS-RX1", loaded: true, out: "⚠ DS-RX1 (không có trên máy)" },
            { tag: "missing, no queues", list: [], sel: "DS-RX1", loaded: true, out: "⚠ DS-RX1 (không có trên máy)" },
            { tag: "none configured", list: ["A"], sel: "", loaded: true, out: "(Chưa chọn máy in)" },
            { tag: "nothing at all", list: [], sel: "", loaded: true, out: "(Không có máy in)" }
        ];
    }
    function test_printerBoxText(data) {
        compare(PS.printerBoxText(data.list, data.sel, data.loaded), data.out);
    }
    // The header tells the same truth as the box.
    function test_connectionLine_data() {
        return [
            { tag: "loading", list: [], sel: "DS-RX1", loaded: false, out: "Kết nối: DS-RX1" },
            { tag: "listed", list: ["Marquelan_PDF", "DS-RX1"], sel: "DS-RX1", loaded: true, out: "Kết nối: DS-RX1" },
            { tag: "missing", list: ["Marquelan_PDF"], sel: "DS-RX1", loaded: true, out: "Kết nối: ⚠ DS-RX1 (không có trên máy)" },
            { tag: "missing, no queues", list: [], sel: "DS-RX1", loaded: true, out: "Kết nối: ⚠ DS-RX1 (không có trên máy)" }
        ];
    }
    function test_connectionLine(data) {
        compare(PS.connectionLine(data.list, data.sel, data.loaded), data.out);
    }
    function test_missingText() {
        compare(PS.missingText("DS-RX1", 1), "Máy in đã cấu hình “DS-RX1” không có trên máy này. Chọn một máy in có sẵn:");
        verify(PS.missingText("DS-RX1", 0).indexOf("chưa cài máy in nào") > 0);
    }

    function test_switchOnlyOnAnotherPrinter() {
        verify(!PS.shouldSwitch("DS-RX1", "DS-RX1"));
        verify(PS.shouldSwitch("HiTi", "DS-RX1"));
        verify(!PS.shouldSwitch("", "DS-RX1"));
    }

    function test_saveToastFollowsTheSaveResult() {
        compare(PS.saveToast("Đã lưu: Máy in", true, "ok").text, "Đã lưu: Máy in");
        const failed = PS.saveToast("Đã lưu: Máy in", false, "disk full");
        compare(failed.kind, "error");
        verify(failed.text.indexOf("disk full") >= 0);
        verify(failed.text.indexOf("Đã lưu") < 0);
    }

    function test_margins_data() {
        return [
            { tag: "up", v: 1.7, d: 0.1, out: 1.8 },
            { tag: "stops at 10", v: 9.95, d: 0.1, out: 10 },
            { tag: "stops at 0", v: 0.04, d: -0.1, out: 0 },
            { tag: "rounded to 0.1", v: 1.234, d: 0.1, out: 1.3 }
        ];
    }
    function test_margins(data) {
        compare(PS.stepMargin(data.v, data.d), data.out);
    }

    function test_resolution() {
        compare(PS.resolutionIndex("300dpi"), 0);
        compare(PS.resolutionIndex("600dpi"), 1);
        compare(PS.resolutionIndex("1200dpi"), 1);
        verify(PS.resolutionNote("DNP QW410", "600dpi").indexOf("QW410 luôn in ở 300 dpi") >= 0);
        verify(PS.resolutionNote("DS-RX1", "300dpi").indexOf("in nhanh hơn") >= 0);
    }

    function test_gammaAndShift() {
        compare(PS.gammaText(1.0), "Không bù");
        compare(PS.gammaText(1.05), "Gamma 1.05");
        compare(PS.gammaUp(1.58), 1.6);
        compare(PS.gammaDown(1.02), 1.0);
        compare(PS.shiftUp(239), 240);
        compare(PS.shiftDown(-239), -240);
        compare(PS.shiftMmText(24), "+1.00 mm");
        compare(PS.iccWarning(true, true, 1.05).indexOf("(1.05)") > 0, true);
        compare(PS.iccWarning(true, false, 1.05), "");
    }

    function test_testPrint() {
        compare(PS.testPrintLine("300 dpi — Tiêu chuẩn", 2, "6x8 inch (A5)", true),
                "In Test - Độ Phân Giải: 300 dpi — Tiêu chuẩn | Số bản: 2 | Khổ: 6x8 | Cắt: 0");
        compare(PS.testPaperSize("6x4 inch (PC)"), "6x4");
        compare(PS.testPaperSize("6x8 inch (A5)"), "6x8");
    }

    // The cut shift reads its millimetres with the pixels on a line under them, both inside the
    // value box at the widest values.
    function test_cutShiftLines_data() {
        return [{ tag: "+240", shift: 240, mm: "+10.00 mm", px: "240 px" },
                { tag: "-240", shift: -240, mm: "-10.00 mm", px: "-240 px" },
                { tag: "0", shift: 0, mm: "0.00 mm", px: "0 px" }];
    }
    function test_cutShiftLines(d) {
        var cfg = { cutMode: true, cutShift: d.shift, cutShiftDefault: 0, printGamma: 1.0, resolution: "300dpi",
                    iccEnabled: false, iccBlackPoint: false, iccIntent: 0, iccProfileName: "" };
        var card = createTemporaryObject(Qt.createComponent("qrc:/components/printer/PrinterPaperCard.qml"), this,
                                         { width: 900, tab: { cfg: cfg, em: null, settingsPage: null } });
        verify(card);
        var step = findChild(card, "cutShiftStep");
        var value = findChild(step, "stepValue"), sub = findChild(step, "stepSubValue");
        compare(value.text, d.mm);
        compare(sub.text, d.px);
        var box = value.parent.parent;
        var v = value.mapToItem(box, 0, 0), p = sub.mapToItem(box, 0, 0);
        verify(p.y >= v.y + value.height, "the pixels sit under the millimetres");
        verify(v.x >= 0 && v.x + value.width <= box.width && p.x >= 0 && p.x + sub.width <= box.width);
        verify(v.y >= 0 && p.y + sub.height <= box.height);
    }
}
