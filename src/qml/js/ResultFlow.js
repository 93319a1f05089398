.pragma library
.import "BoothFlow.js" as Flow
// Decisions of the result screen (pages/session/ResultScreen.qml) and its print flow: settings,
// the print dialog's counts, which buttons show and what they read, when a Studio print starts,
// what a printer result shows, and what the countdown does. Plain data in, plain data out.

var failureRecoveryMs = 2600;
var statusClearMs = 3000;
var searchPopupCloseMs = 1500;
var autoPrintFallbackMs = 5000;
var overlayWatchdogMs = 12000;
var stripWatchdogMs = 25000;

var texts = {
    title: "Sẵn Sàng In Ảnh?",
    loading: "Đang xử lý ảnh...",
    loadError: "Không thể tải ảnh kết quả",
    print: "🖨️ In Ảnh",
    printing: "⏳ Đang in...",
    printed: "✓ Đã gửi in",
    scanQr: "📱 Quét QR để xem ảnh",
    uploading: "⏳ Đang tải ảnh lên...",
    uploadPending: "Ảnh đang chờ tải lên — quét để xem khi có mạng",
    makingQr: "Đang tạo QR...",
    sent: "Đã gửi lệnh in ✓",
    callStaff: "Chưa in được ảnh. Vui lòng gọi nhân viên hỗ trợ.",
    emptyImage: "Image path is empty",
    processing: "Processing...",
    notReady: "Không thể in ảnh (ảnh chưa sẵn sàng).\nĐang kết thúc lượt chụp...",
    dialogTitle: "Lựa Chọn In",
    searchWait: "Vui lòng chờ",
    searchChecking: "Đang kiểm tra máy in...",
    searchScanning: "Đang quét máy in...",
    searchPrinting: "Đang in ảnh...",
    qrShow: "Ẩn QR",
    qrAdd: "Thêm QR",
    dtHide: "Ẩn giờ",
    dtAdd: "Ngày giờ",
    dtStyle: "Tùy chỉnh màu & kiểu"
};

var isTrue = Flow.isTrue;

// Seconds of the Studio countdown: "0", "" or not a number give 30.
function countdownSeconds(text) {
    var n = Flow.intOr(text, 0);
    return n > 0 ? n : 30;
}

// Settings the screen reads once at creation; get(key, default) reads an app setting.
function readSettings(get) {
    return {
        paymentEnabled: isTrue(get("payment_enabled", "false")),
        printImmediately: isTrue(get("print_immediately_enabled", "false")),
        showDateTime: isTrue(get("datetime_overlay_enabled", "false")),
        background: get("result_bg_image", ""),
        countdown: countdownSeconds(get("result_screen_countdown", "30"))
    };
}

// The overlay area's QW410 flag (only the model names).
function isQW410(printerName) {
    var p = String(printerName || "");
    return p.indexOf("QW410") >= 0 || p.indexOf("QW-410") >= 0;
}

// Photos on one sheet in cut mode: 3 on a QW410 (any name with "410"), else 2.
function photosPerSheet(printerName) {
    var p = String(printerName || "").toUpperCase();
    return p.indexOf("QW410") >= 0 || p.indexOf("QW-410") >= 0 || p.indexOf("410") >= 0 ? 3 : 2;
}

// ------------------------------------------------------------------ print dialog

function dialogOpen(eventData, perSheet) {
    var cut = !!(eventData && eventData.autoCut);
    return { cut: cut, photos: cut ? perSheet : 1 };
}

function dialogStep(cut, perSheet) { return cut ? perSheet : 1; }
function dialogMax(cut, perSheet) { return cut ? 4 * perSheet : 4; }
function canDecrease(photos, cut, perSheet) { return photos > dialogStep(cut, perSheet); }
function canIncrease(photos, cut, perSheet) { return photos < dialogMax(cut, perSheet); }

// Sheets the printer gets for a number of photos.
function sheetsFor(photos, cut, perSheet) { return cut ? Math.ceil(photos / perSheet) : photos; }

function cutLabel(cut, perSheet) {
    return cut ? "Cắt thành " + perSheet + " ảnh / tờ" : "In nguyên tờ không cắt";
}

// ------------------------------------------------------------------ sending

// Print quality: the leading integer of "300dpi" / "600dpi", else 600.
function printQuality(resolution) {
    var n = parseInt(String(resolution || ""), 10);
    return isNaN(n) || n <= 0 ? 600 : n;
}

// The local path of the image sent to the printer: a file URL loses its scheme and its percent
// escapes; a plain path is kept as it is (a "%" there is part of the name).
function localPrintPath(path) {
    var p = String(path || "");
    if (!/^file:/i.test(p))
        return p;
    p = p.replace(/^file:(\/\/)?/i, "");
    // "file:///C:/x" is a Windows drive path; "file:///home/x" keeps its leading "/".
    if (/^\/[A-Za-z]:\//.test(p))
        p = p.substring(1);
    try {
        return decodeURIComponent(p);
    } catch (e) {
        return p;
    }
}

function paperSize(eventData) {
    return eventData && eventData.paperSize ? String(eventData.paperSize) : "6x4";
}

// QR overlay mode and whether the event id goes along: the first layout flag that holds.
function qrOverlayMode(flags) {
    if (flags.isQW410Cut) return { mode: "qw410cut", withEvent: true, useStrip: true };
    if (flags.isRX1HCut) return { mode: "2v", withEvent: false, useStrip: false };
    if (flags.isTwoQR) return { mode: "2h", withEvent: false, useStrip: false };
    return { mode: "single", withEvent: false, useStrip: false };
}

// The image to go on with after a QR overlay answered: its result; after a failure on the single
// strip (the QW410 cut path, where the strip may be gone), the collage, which is always there.
function afterQrOverlay(success, resultPath, sentImage, collagePath) {
    if (success)
        return resultPath;
    return sentImage !== collagePath && collagePath !== "" ? collagePath : resultPath;
}

// ------------------------------------------------------------------ editing the QR box and the stamp

var stampColors = ["#000000", "#ffffff", "#ffff00", "#ffa500", "#ff4444", "#44ff88", "#44ddff", "#ff44cc",
                   "#aaaaaa", "#ff88cc"];
var stampSeparators = [{ sep: "/", label: "30/01/2026" }, { sep: ".", label: "30.01.2026" }];

// A corner handle follows the larger of the two movements since the press, with its sign.
function handleMovement(dx, dy) { return Math.abs(dx) >= Math.abs(dy) ? dx : dy; }

// The QR box's new side: clamped to [minSize, maxSize] and kept inside the strip from (x, y).
function resizeQr(start, dx, dy, minSize, maxSize, sw, H, x, y) {
    var s = Math.round(start + handleMovement(dx, dy));
    s = Math.max(minSize, Math.min(maxSize, s));
    return Math.max(0, Math.min(s, sw - x, H - y));
}

// The stamp's new font (a fraction of the height): within [0.02, 0.14] and small enough for the
// box (now w x h at font `current`) to stay inside the strip from (x, y).
function resizeStampFont(start, dx, dy, H, sw, x, y, current, w, h) {
    var f = Math.max(0.02, Math.min(0.14, start + handleMovement(dx, dy) / H));
    if (w > 0 && current > 0) f = Math.min(f, current * (sw - x) / w);
    if (h > 0 && current > 0) f = Math.min(f, current * (H - y) / h);
    return f;
}

function stampText(t, sep) { return t.time + " - " + t.day + sep + t.month + sep + t.year; }
function stampStrings(now) {
    return { time: Qt.formatTime(now, "HH'h'mm"), day: Qt.formatDate(now, "dd"), month: Qt.formatDate(now, "MM"),
             year: Qt.formatDate(now, "yyyy") };
}
function stampColorForLuma(luma) { return luma > 0.55 ? "#000000" : "#ffffff"; }

// Where the stamp box (dw x dh) goes in a strip sw x H: at the frame's preset centre, else left of
// a placed QR box with its bottom on the QR's bottom, else low on the left; always inside.
function placeStamp(sw, H, dw, dh, preset, qr, gap) {
    var x, y;
    if (preset && Number(preset.fontSize) > 0) {
        x = Number(preset.x) * sw - dw / 2;
        y = Number(preset.y) * H - dh / 2;
    } else if (qr && qr.size > 0) {
        x = qr.x - gap - dw;
        y = qr.y + qr.size - dh;
    } else {
        x = 0.05 * sw;
        y = 0.86 * H;
    }
    return { x: Math.max(0, Math.min(x, sw - dw)), y: Math.max(0, Math.min(y, H - dh)) };
}

// The date-time stamp's repetition on a canvas of several strips.
function dateTimeStrips(flags) {
    if (flags.isQW410Cut) return { n: 3, vertical: true };
    if (flags.isRX1HCut) return { n: 2, vertical: true };
    if (flags.isTwoQR) return { n: 2, vertical: false };
    return { n: 1, vertical: false };
}

// ------------------------------------------------------------------ Studio flow

// What the screen does on creation: "autoPrint", "countdown" or "none".
function startAction(s) {
    if (!s.paymentEnabled) return "none";
    return s.printImmediately ? "autoPrint" : "countdown";
}

// An automatic Studio print: "skip" (already started), "wait" (the QR box has no size yet),
// "recover" (no image) or "print".
function autoPrintDecision(st, force) {
    if (st.autoPrinted) return "skip";
    if (!force && st.showQr && st.qrUrl !== "" && !st.qrBoxPlaced) return "wait";
    return st.collagePath === "" ? "recover" : "print";
}

// The Studio print button and the new-session print.
// A print the guest asked for is being made ready (overlays drawn, the strip awaited) and is not
// with the print recorder yet. The guest pressed print: the screen stays until the job is handed
// over (a second or so), and a screen that goes all the same drops the print's record, so that it
// never comes out at the next start.
function printBeingSent(st) { return !!(st.awaitingQr || st.awaitingDateTime || st.queuedForStrip); }

function canPrintPaid(st) { return !st.autoPrinted && !st.isPrinting && st.collagePath !== ""; }
function printThenFinish(st) { return !!st.prePaymentDone && canPrintPaid(st); }

// One countdown tick: the seconds left and "none", "autoPrint" or "finish".
function countdownTick(secondsLeft, st) {
    var left = secondsLeft - 1;
    if (left > 0) return { left: left, action: "none" };
    if (st.prePaymentDone && !st.autoPrinted) return { left: 0, action: "autoPrint" };
    return { left: 0, action: "finish" };
}

function printButtonText(isPrinting, autoPrinted) {
    if (isPrinting) return texts.printing;
    return autoPrinted ? texts.printed : texts.print;
}

function printButtonEnabled(st) { return canPrintPaid(st); }

// ------------------------------------------------------------------ results

// What a guest reads for a printer result; technical text stays in the log.
function customerMessage(success, message) {
    if (success) return texts.sent;
    var m = String(message || "");
    // Written for the guest: money, paper, and a print the printer has not finished.
    if (m.indexOf("Tiền") >= 0 || m.indexOf("giấy") >= 0 || m.indexOf("hết") >= 0 || m.indexOf("bản in trước") >= 0)
        return m;
    return texts.callStaff;
}

// The screen's state after a settled print result.
function resultState(success, message) {
    return {
        isPrinting: false,
        printStatus: success ? texts.sent : "",
        printError: success ? "" : customerMessage(false, message)
    };
}

// What a printer status error (the status library, a port) does to this screen's print:
// "ignore" when no print is in progress; "wait" while the spooler job runs, since its own result
// settles it (ending now would report a failure for a page that may still come out, and a second
// press would be refused while the job runs); else "end" the print at once.
function printerErrorAction(isPrinting, jobRunning) {
    if (!isPrinting) return "ignore";
    return jobRunning ? "wait" : "end";
}

// Which Event-mode buttons show.
function eventButtons(prePaymentDone) {
    return { printDialog: !prePaymentDone, qrScreen: !prePaymentDone, back: !prePaymentDone, newSession: true };
}

// ------------------------------------------------------------------ QR box placement

// The QR box in display pixels on one strip of width sw and the area height H. preset is the
// frame's qrDefault ({x, y, size} fractions) or null; q9mm is a 9 mm code as a fraction of the
// short edge (0 when the frame size is unknown); minSize / maxSize bound a preset's size.
function placeQrBox(sw, H, flags, preset, q9mm, minSize, maxSize) {
    if (!(sw > 0) || !(H > 0))
        return null;
    var S = Math.min(sw, H);
    var em = Math.max(Math.round(0.06 * S), 40);
    var eb = Math.max(em - 20, 12);
    var size, x, y;
    if (preset && preset.size > 0) {
        size = Math.round(preset.size * S);
        size = Math.min(Math.max(size, minSize), maxSize);
        size = Math.min(size, sw, H);
        x = Math.min(Math.max(Math.round((preset.x || 0) * sw), 0), sw - size);
        y = Math.min(Math.max(Math.round((preset.y || 0) * H), 0), H - size);
        return { size: size, x: x, y: y };
    }
    var q = q9mm > 0 ? Math.round(q9mm * S) : 0;
    function Q(f) { return q !== 0 ? q : Math.round(f * S); }
    size = Math.max(Q(flags.isQW4105x15 ? 0.15 : 0.16), 60);
    var upper = flags.isRX1HCut ? H - 2 * em : sw - 2 * em;
    size = Math.min(size, Math.max(upper, 1));
    x = Math.max(0, sw - size - em);
    y = flags.isQW4105x15 ? Math.max(0, Math.round(0.88 * H) - size - eb) : Math.max(0, H - size - eb);
    return { size: size, x: x, y: y };
}
