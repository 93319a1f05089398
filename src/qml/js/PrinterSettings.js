.pragma library

// Decisions of the printer settings tab, kept out of the page so tests can reach them.

var resolutionEntries = ["300 dpi — Tiêu chuẩn", "600 dpi — Nét cao"];
var colourEntries = ["Màu - Full RGB", "Đen trắng - Grayscale"];
var paperEntries = ["6x4 inch (PC)", "6x8 inch (A5)", "5x7 inch (2L)", "5x3.5 inch (L)"];
var downloadEntries = ["Theo máy in — như hiện tại (~9MP)",
                       "Cao — gấp đôi mật độ in (~33MP, file ~10MB)",
                       "Bằng ảnh gốc — ô ảnh giữ nguyên độ phân giải máy chụp"];

// Toast texts of the saved settings, by the settings object's change signal.
var saveLabels = {
    selectedPrinter: "Đã lưu: Máy in",
    resolution: "Đã lưu: Độ phân giải",
    printMode: "Đã lưu: Chế độ in",
    cutMode: "Đã lưu: Chế độ cắt",
    printCopies: "Đã lưu: Số bản in",
    cutShift: "Đã lưu: Bù vị trí cắt"
};

// The tab's header: the printer prints go to, and the same mark as the printer box when the
// machine has no queue of that name.
function connectionLine(printers, selected, loaded) {
    if (missingPrinter(printers, selected, loaded) !== "")
        return "Kết nối: ⚠ " + selected + " (không có trên máy)";
    return "Kết nối: " + (selected && selected.length > 0 ? selected : "DNP DS-RX1");
}

// What the toast says once a save has answered: the label only when the save worked.
function saveToast(label, success, message) {
    if (success)
        return { kind: "success", text: label };
    return { kind: "error", text: "⚠ Lưu thất bại: " + (message || "") };
}

// Position the list shows after a new printer list: the selected printer, else the first.
function listIndex(printers, selected) {
    if (!printers || printers.length === 0)
        return -1;
    var i = printers.indexOf(selected);
    return i >= 0 ? i : 0;
}

// The configured printer when the machine has no queue of that name; empty while the list is
// not loaded, or when nothing is configured or the printer exists.
function missingPrinter(printers, selected, loaded) {
    if (!loaded || !selected)
        return "";
    return (printers || []).indexOf(selected) >= 0 ? "" : selected;
}

function missingText(name, printerCount) {
    return "Máy in đã cấu hình “" + name + "” không có trên máy này. "
        + (printerCount > 0 ? "Chọn một máy in có sẵn:" : "Máy chưa cài máy in nào — hãy cài driver máy in rồi bấm 🔄 Làm mới.");
}

// What the printer box shows: the configured printer by name, marked when the machine has no
// such queue; the list's state when nothing is configured.
function printerBoxText(printers, selected, loaded) {
    if (!loaded)
        return "Đang tải...";
    if (selected)
        return missingPrinter(printers, selected, loaded) === "" ? selected : "⚠ " + selected + " (không có trên máy)";
    return (printers || []).length > 0 ? "(Chưa chọn máy in)" : "(Không có máy in)";
}

// Whether an explicit pick of `name` should switch printers.
function shouldSwitch(name, selected) {
    return !!name && name !== selected;
}

function resolutionIndex(value) {
    return value === "300dpi" ? 0 : 1;
}

function resolutionValue(index) {
    return index === 0 ? "300dpi" : "600dpi";
}

function resolutionNote(selectedPrinter, value) {
    var name = selectedPrinter || "";
    if (name.indexOf("QW410") >= 0 || name.indexOf("QW-410") >= 0)
        return "Máy QW410 luôn in ở 300 dpi — ảnh ghép xuất ra 1200 × 1800 px.";
    if (value === "300dpi")
        return "Máy in nhận lệnh ở 300 dpi — in nhanh hơn. Ảnh ghép vẫn giữ nguyên độ nét tối đa (2362 × 3543 px khổ 10×15), không đổi theo cài đặt này.";
    return "Máy in nhận lệnh ở 600 dpi — bản in mịn hơn, in chậm hơn một chút. Ảnh ghép xuất ra 2362 × 3543 px (khổ 10×15).";
}

function colourIndex(mode) {
    return mode === "BlackWhite" ? 1 : 0;
}

// A margin after one step of `delta` mm: multiples of 0.1 within 0..10.
function stepMargin(value, delta) {
    var v = Math.round((value + delta) * 10) / 10;
    return Math.max(0, Math.min(10, v));
}

function marginText(value) {
    return value.toFixed(1) + " mm";
}

function gammaDown(g) { return Math.max(1.0, g - 0.05); }
function gammaUp(g) { return Math.min(1.6, g + 0.05); }
function gammaText(g) { return g <= 1.001 ? "Không bù" : "Gamma " + g.toFixed(2); }

function shiftDown(s) { return Math.max(-240, s - 2); }
function shiftUp(s) { return Math.min(240, s + 2); }
function shiftMmText(s) { return (s > 0 ? "+" : "") + (s / 24).toFixed(2) + " mm"; }

function copiesDown(n) { return Math.max(1, n - 1); }
function copiesUp(n) { return Math.min(10, n + 1); }

function iccWarning(iccEnabled, blackPoint, gamma) {
    if (!iccEnabled || !blackPoint || gamma <= 1.001)
        return "";
    return "Đang bật cả “Bù tông vùng tối” (" + gamma.toFixed(2) + ") lẫn “Bù điểm đen”. Hai mục này cùng làm sáng vùng tối nên ảnh in ra "
        + "dễ bị bạc màu. Nên đặt Bù tông vùng tối về 1.00 và để ICC lo phần này.";
}

// The log line of the test print: resolution text, copies, first word of the paper, cut flag.
function testPrintLine(resolutionText, copies, paperText, cutChecked) {
    return "In Test - Độ Phân Giải: " + resolutionText + " | Số bản: " + copies + " | Khổ: "
        + String(paperText).split(" ")[0] + " | Cắt: " + (cutChecked ? 0 : 1);
}

// Printer paper of the test print, as the print request names it.
function testPaperSize(paperText) {
    var first = String(paperText).split(" ")[0];
    return first === "6x8" ? "6x8" : (first === "5x7" ? "5x7" : "6x4");
}

// ---- the advanced printer tools page ----

var toolSizeEntries = ["4x6 ", "6x8 "];

// Page size handed to printImage for the chosen entry.
function toolPageSize(index) {
    return index === 1 ? "6x8" : "4x6";
}

// Cutter mode sent when the "Không cắt" box changes: 1 = no cut.
function cutterModeFor(noCutChecked) {
    return noCutChecked ? 1 : 0;
}

// The image a drop brings: the first dropped URL, else what was shown before.
function droppedImage(urls, current) {
    return urls && urls.length > 0 ? String(urls[0]) : current;
}

function canPrintNow(imageUrl) {
    return !!imageUrl && String(imageUrl).length > 0;
}

// The manager's status texts are Vietnamese; the frame follows the connection instead.
function toolStatus(connected, status) {
    return { ready: !!connected, text: status && status.length > 0 ? status : (connected ? "Sẵn sàng" : "Không có kết nối") };
}

// The printer card's model line: what the spooler reports for the chosen queue, never a guess,
// and nothing of a queue the machine no longer has.
function modelText(selectedPrinter, driver, missing) {
    if (!selectedPrinter)
        return "Chưa chọn máy in";
    if (missing)
        return selectedPrinter + " (không có trên máy)";
    if (driver)
        return driver;
    return selectedPrinter + " (hệ thống không báo model)";
}
// The card's connection line, from the queue's port as the spooler names it ("USB001",
// "IP_192.168.1.20") and whether the printer answers.
function connectionText(ready, port) {
    if (!ready)
        return "Không có kết nối";
    var p = String(port || "");
    if (p.indexOf("USB") === 0)
        return "Đang kết nối qua USB (" + p + ")";
    if (p.indexOf("IP_") === 0)
        return "Đang kết nối qua mạng (" + p.slice(3) + ")";
    return p !== "" ? "Đang kết nối (" + p + ")" : "Đang kết nối";
}
