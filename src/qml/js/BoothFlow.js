.pragma library
// Decisions of the guest-session controller (pages/BoothSession.qml): run settings, which screen
// follows which, default print prices, payment outcomes, session completion and the idle
// time-out. Plain data in, plain data out; the page pushes screens and calls the managers.
//
// Page contract. Every guest screen is a page the controller pushes onto its stack; it gets the
// session state it needs as properties and reports with signals. The controller connects only to
// the signals listed here and calls a screen's functions only when the screen has them.
//   pages/session/IdleScreen.qml        in: paymentEnabled, eventData
//                                       out: tapped, homeClicked, settingsClicked, galleryClicked,
//                                            cameraSettingsClicked
//   pages/session/SessionModePicker.qml out: selfBoothChosen, razaduvivaChosen, backClicked
//   pages/session/FrameTypePicker.qml   out: frameTypeChosen(frameType "5x15"|"10x15"), backClicked
//   pages/session/CollectionPicker.qml  in: frameType   out: collectionChosen(name), closeClicked, backClicked
//   pages/session/LayoutSelection.qml   in: eventId, eventData, frameType ("" = all), collectionId,
//                                           showBackButton
//                                       out: layoutSelected(path, slotCount, printLabel, printPrice),
//                                            closeClicked, backClicked
//   pages/session/PrintQuantityScreen.qml in: layoutPath, slotCount, eventAutoCut
//                                       out: continueClicked(copies, totalPrice, isCut), closeClicked, backClicked
//   pages/session/CaptureScreen.qml     in: eventId, eventData, totalPhotos, sessionPath, sessionId,
//                                           _paymentEnabled
//                                       out: closeClicked, sessionFinished(photos, collagePath, uploadPhotos),
//                                            manualCaptureFinished(photos, uploadPhotos)
//                                       fn:  resetSessionCountdown(), retakePhoto(index)
//   pages/session/PhotoCompositionScreen.qml (exists) in: eventId, eventData, layoutPath, frameType,
//                                           collectionId, capturedPhotos, allSessionPhotos, _photosFlipped,
//                                           sessionId, newPhotoIndex, preAssignedPhotos
//                                       out: closeClicked, backClicked, retakeRequested(i),
//                                            sessionFinished(photos, collagePath, transforms), flipStateChanged(b)
//   pages/session/FilterScreen.qml      in: collagePath, layoutPath, eventId, eventData, photos, transforms,
//                                           sessionId, _previewLoading
//                                       out: closeClicked, backClicked, filterComplete(finalPath, filteredStrip)
//   pages/session/ResultScreen.qml      in: photos, collagePath, displayPath, _stripPending, eventId, eventData,
//                                           sessionId, hwid, prePaymentDone, prePaymentCopies, prePaymentCutMode
//                                       out: finished, backClicked, qrCodeClicked
//                                       fn:  updateDisplayPath(path); reads sessionId, uploadedUrl
//   pages/session/GalleryScreen.qml     in: eventId, eventData, hwid   out: backClicked
//   pages/session/PaymentHubScreen.qml  in: eventId, eventData, sessionId, totalPrice, printCopies, isCut,
//                                           voucherEnabled, cashEnabled, qrEnabled
//                                       out: backClicked, voucherDiscountApplied(code, type, value),
//                                            voucherFreeComplete(code), voucherPaidComplete(code, amount),
//                                            cashPaymentComplete(received), qrPaymentComplete
//   pages/session/QRScreen.qml          in: sessionId, eventId, hwid, uploadedUrl
//                                       out: nextSessionClicked, backClicked
//   pages/selfbooth/OptionTime.qml      out: timeSelected(minutes, price), backClicked
//   pages/selfbooth/LCaptureSelf.qml    in: selectedMinutes, presetSessionId   out: sessionDone(sid), cameraFailed
//   pages/selfbooth/QRCodeSelf.qml      in: sessionId   out: nextSession, backClicked
// A screen whose file does not exist yet is replaced by pages/session/StepPlaceholder.qml, which
// names the missing step and offers only the ways back (no made-up result).

var fadeMs = 200;
var resultPopDelayMs = 300;
var defaultPrintOptions = [{ qty: 1, price: 0 }, { qty: 2, price: 0 }, { qty: 3, price: 0 }];

var pages = {
    idle: "qrc:/pages/session/IdleScreen.qml",
    sessionMode: "qrc:/pages/session/SessionModePicker.qml",
    frameType: "qrc:/pages/session/FrameTypePicker.qml",
    collection: "qrc:/pages/session/CollectionPicker.qml",
    layout: "qrc:/pages/session/LayoutSelection.qml",
    quantity: "qrc:/pages/session/PrintQuantityScreen.qml",
    capture: "qrc:/pages/session/CaptureScreen.qml",
    composition: "qrc:/pages/session/PhotoCompositionScreen.qml",
    filter: "qrc:/pages/session/FilterScreen.qml",
    result: "qrc:/pages/session/ResultScreen.qml",
    gallery: "qrc:/pages/session/GalleryScreen.qml",
    payment: "qrc:/pages/session/PaymentHubScreen.qml",
    qr: "qrc:/pages/session/QRScreen.qml",
    optionTime: "qrc:/pages/selfbooth/OptionTime.qml",
    selfCapture: "qrc:/pages/selfbooth/LCaptureSelf.qml",
    selfQr: "qrc:/pages/selfbooth/QRCodeSelf.qml",
    placeholder: "qrc:/pages/session/StepPlaceholder.qml"
};

// What a placeholder says for a step whose screen is not there yet.
var stepTitles = {
    capture: "Chụp ảnh",
    filter: "Bộ lọc màu",
    result: "Kết quả và in ảnh",
    gallery: "Thư viện ảnh",
    payment: "Thanh toán",
    collection: "Chọn bộ sưu tập",
    quantity: "Số lượng ảnh in",
    optionTime: "Chọn thời gian chụp",
    selfCapture: "Tự chụp",
    selfQr: "Mã QR tự chụp"
};

// ---------------------------------------------------------------- settings

function isTrue(text) { return text === "true"; }

// A decimal integer at the start of the text, or the fallback.
function intOr(text, fallback) {
    var n = parseInt(String(text === undefined || text === null ? "" : text), 10);
    return isNaN(n) ? fallback : n;
}

// Settings the controller reads once at launch; get(key, default) reads an app setting.
function readRunSettings(get) {
    var payment = isTrue(get("payment_enabled", "false"));
    var voucher = isTrue(get("voucher_enabled", "false"));
    var cash = isTrue(get("cash_payment_enabled", "false"));
    var qr = isTrue(get("bank_transfer_enabled", "true"));
    var qty = intOr(get("default_print_qty", "1"), 0);
    return {
        paymentEnabled: payment,
        voucherEnabled: voucher,
        selfBoothEnabled: payment && isTrue(get("selfbooth_enabled", "false")),
        mergeFrameTypeEnabled: payment && isTrue(get("merge_frametype_enabled", "false")),
        defaultPrintQtyEnabled: payment && isTrue(get("default_print_qty_enabled", "false")),
        defaultPrintQty: qty > 0 ? qty : 1,
        idleTimeoutMs: intOr(get("idle_timeout_seconds", "180"), 0) * 1000,
        cashPayEnabled: cash,
        qrPayEnabled: qr || (!cash && !voucher)
    };
}

// Every way into a guest session (the dashboard, the console's "Khởi Chạy") asks this first: a
// guest could pick no frame in an event without one. What the operator reads; empty when the
// event can be launched. `frameCount` is the event's frames guests may use; `framesTab`, the
// console's frames tab by its title when the operator is already in the console.
function launchRefusal(frameCount, framesTab) {
    if (frameCount > 0)
        return "";
    return framesTab ? "⚠ Chưa có khung hình — thêm khung ở tab “" + framesTab + "” rồi mới khởi chạy được"
                     : "⚠ Chưa có khung hình — thêm khung trong Cài Đặt rồi mới khởi chạy được";
}
function frameCountOf(events, eventId) {
    return events && eventId >= 0 ? (events.getLayouts(eventId) || []).length : 0;
}

// The idle screen's prompt: the event's start-screen message, or the booth's own.
var defaultStartMessage = "Chạm để bắt đầu";
function startMessage(eventData) {
    var m = eventData && eventData.startScreenMessage ? String(eventData.startScreenMessage).trim() : "";
    return m !== "" ? m : defaultStartMessage;
}

// An image path from a setting as an address: http, file: and qrc: stay, anything else is a file.
function imageUrl(path) {
    if (!path)
        return "";
    var p = String(path);
    if (p.indexOf("http") === 0 || p.indexOf("file:") === 0 || p.indexOf("qrc:") === 0)
        return p;
    return "file:///" + p.replace(/\\/g, "/").replace(/^\/+/, "");
}

// The guest screens' theme colour: the main window's, "#1a1d23" for a window without one.
function themeColor(window) {
    return window && window.appBgColor !== undefined ? window.appBgColor : "#1a1d23";
}

// Whether a guest screen's background animations run: only while it is the active page of its
// stack and shown (a screen pushed over the whole session hides it).
function screenAnimates(activeInStack, visible) { return !!activeInStack && !!visible; }

// ---------------------------------------------------------------- transitions

// The screen after a tap on the idle screen, or after the photo-booth card of the mode picker.
function afterIdleTap(run) {
    if (run.paymentEnabled && !run.mergeFrameTypeEnabled)
        return "frameType";
    return "layout";
}

// The screen after a print size was chosen.
function afterFrameType(get) {
    var cats = splitCollections(get("frame_categories", ""));
    return isTrue(get("frame_category_enabled", "false")) && cats.length > 0 ? "collection" : "layout";
}

function splitCollections(text) {
    return String(text || "").split("|").map(function(s) { return s.trim(); })
        .filter(function(s) { return s.length > 0; });
}

// The size filter the frame picker gets: only in Studio mode without merged sizes.
function layoutFrameType(run, frameType) {
    return run.paymentEnabled && !run.mergeFrameTypeEnabled ? frameType : "";
}

// The step after a frame was chosen: "capture" (Event mode, above the picker), "studioCapture"
// (pop to root, then capture), "payment" or "quantity". price is the resolved default price.
function afterLayoutSelected(run, price) {
    if (!run.paymentEnabled)
        return "capture";
    if (run.defaultPrintQtyEnabled)
        return price > 0 ? "payment" : "studioCapture";
    return "quantity";
}

function afterQuantity(total) { return total > 0 ? "payment" : "studioCapture"; }

// Price of the default quantity from the print options of the cut mode.
function resolveDefaultPrintPrice(get, qty, cut) {
    var options = printOptions(get, cut);
    for (var i = 0; i < options.length; ++i) {
        if (options[i].qty === qty)
            return { copies: qty, total: options[i].price, cutMode: cut ? 1 : 0, matched: true };
    }
    return { copies: qty, total: 0, cutMode: cut ? 1 : 0, matched: false };
}

// Collection shooting mode: 2 (template) when "cate_template_<name>" is "true", else 1.
function collectionShootingMode(get, name) {
    return isTrue(get("cate_template_" + name, "false")) ? 2 : 1;
}

// Photos for the strip after a manual capture: the photos, then earlier-mode photos not among them.
function stripPhotos(photos, uploadPhotos) {
    var out = (photos || []).slice();
    (uploadPhotos || []).forEach(function(p) {
        if (p && out.indexOf(p) < 0)
            out.push(p);
    });
    return out;
}

// The idle time-out: whether a firing timer returns to the root.
function idleTimeoutFires(depth, busy) { return depth > 1 && !busy; }

// Whether the idle timer runs at this stack depth.
function idleTimerRuns(timeoutMs, depth) { return timeoutMs > 0 && depth > 1; }

// "selfbooth_yyyyMMdd_HHmmss" in local time.
function selfBoothSessionId(date) {
    function two(n) { return (n < 10 ? "0" : "") + n; }
    var d = date || new Date();
    return "selfbooth_" + d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) + "_"
            + two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds());
}

// ---------------------------------------------------------------- payment outcomes

var overpaidNote = "Tien du ngoai phien (may da nuot, can tra lai khach bang tay): ";

// A fresh payment of one guest. settled turns true at the first completion signal; any further
// completion of the same payment (a double signal from the hub) changes nothing.
function newPayment(copies, total, cutMode) {
    return { copies: copies, total: total, cutMode: cutMode, voucher: "", settled: false };
}

// Applies one hub signal to a payment. Returns { payment, revenue, redeem, next }: revenue is a
// logRevenue argument map or null, redeem {code, amount} or null, next the step after a completed
// payment ("capture", or "selfCapture" for a self-booth package) or "".
// selfBoothMinutes is given for a self-booth package: no prints, no cut mode, notes name the package.
function paymentStep(payment, signal, args, overpaid, selfBoothMinutes) {
    var p = Object.assign({}, payment);
    var out = { payment: p, revenue: null, redeem: null, next: "" };
    if (p.settled)
        return out;
    var self = selfBoothMinutes !== undefined;
    var base = self ? "Self Booth " + selfBoothMinutes + " phút" : "";
    function revenue(cash, transfer, change, method, text) {
        return { copies: self ? 0 : p.copies, required: p.total, cash: cash, transfer: transfer, change: change,
                 method: method, note: text, cutMode: self ? -1 : p.cutMode };
    }
    switch (signal) {
    case "voucherDiscountApplied":
        // A self-booth package only takes discounts; the Studio remembers any voucher.
        if (!self || args[1] === "discount")
            p.voucher = args[0];
        if (args[1] === "discount")
            p.total = Math.max(0, p.total - intOr(args[2], 0));
        else if (args[1] === "print" && !self)
            p.copies = p.copies + intOr(args[2], 0);
        else if (self)
            console.log("[PAYMENT] self booth ignores voucher type", args[1]);
        return out;
    case "voucherFreeComplete":
        out.redeem = { code: args[0], amount: 0 };
        break;
    case "voucherPaidComplete":
        out.revenue = revenue(0, 0, 0, "voucher", self ? "Self Booth " + selfBoothMinutes + " phút | Voucher: " + args[0]
                                                       : "Voucher: " + args[0]);
        out.redeem = { code: args[0], amount: intOr(args[1], 0) };
        break;
    case "cashPaymentComplete": {
        var received = intOr(args[0], 0);
        var over = Math.max(0, intOr(overpaid, 0));
        var cashNote = self ? base + (over > 0 ? " | Tien du ngoai phien (may da nuot, can tra lai khach bang tay): " + over : "")
                            : (over > 0 ? overpaidNote + over : "");
        out.revenue = revenue(received + over, 0, Math.max(0, received - p.total) + over, "cash", cashNote);
        break;
    }
    case "qrPaymentComplete":
        out.revenue = revenue(0, p.total, 0, "transfer", base);
        break;
    default:
        return out;
    }
    if (!out.redeem && p.voucher)
        out.redeem = { code: p.voucher, amount: 0 };
    p.voucher = "";
    p.settled = true;
    out.next = self ? "selfCapture" : "capture";
    return out;
}

function studioPaymentStep(payment, signal, args, overpaid) {
    return paymentStep(payment, signal, args, overpaid);
}

function selfBoothPaymentStep(payment, signal, args, overpaid, minutes) {
    return paymentStep(payment, signal, args, overpaid, minutes);
}

// ---------------------------------------------------------------- session completion

// What the end of a guest session starts. s: { eventId, sessionId, uploadPhotos, allCapturedPhotos,
// autoCut }, photos: the screen's photos. Returns the photos to save (or null: nothing saved),
// the video to remember (or null), whether to start the time-lapse, and the next step with uploads.
function completionPlan(get, s, photos) {
    var hasSession = s.eventId > 0 && !!s.sessionId;
    var save = (s.uploadPhotos && s.uploadPhotos.length) ? s.uploadPhotos
             : (s.allCapturedPhotos && s.allCapturedPhotos.length) ? s.allCapturedPhotos : (photos || []);
    var videoPhotos = (s.allCapturedPhotos && s.allCapturedPhotos.length) ? s.allCapturedPhotos : (photos || []);
    var res = intOr(get("video_resolution", "1920"), 1920);
    var filter = isTrue(get("filter_enabled", "false"));
    return {
        savePhotos: hasSession ? save : null,
        // A video waits for its own save; with no save started no answer would come for it.
        video: hasSession && isTrue(get("video_enabled", "true")) && videoPhotos.length > 0
               ? { eventId: s.eventId, sessionId: s.sessionId, photos: videoPhotos, res: res > 0 ? res : 1920 }
               : null,
        timelapse: hasSession && isTrue(get("timelapse_enabled", "false")),
        next: filter ? "filter" : "result",
        stripForFilter: filter && !!s.autoCut,
        uploadCollage: !filter && !s.autoCut,
        uploadCollageSheet: !filter && !!s.autoCut
    };
}

// Each finished save answers once, in order; the oldest remembered video is the one it frees.
// Returns { start: video or null, queue: the rest }. Keeping a queue (not one slot) means a
// guest who finishes while the previous guest's photos are still being saved no longer
// replaces that guest's video.
function takeVideoForSavedPhotos(queue) {
    var q = (queue || []).slice();
    var v = q.length ? q.shift() : null;
    return { start: v, queue: q };
}

// The result step: display path, whether the strip is awaited.
function resultStep(autoCut, collagePath, stripHint) {
    return { displayPath: stripHint ? stripHint : collagePath, stripPending: !!autoCut && !stripHint };
}

// A file URL or path as the local path the uploader takes.
function uploadPath(path) {
    var p = String(path || "");
    if (p.indexOf("file://") === 0)
        p = p.substring(7); // keeps the root slash of "file:///..."
    else if (p.indexOf("file:") === 0)
        p = p.substring(5);
    try { p = decodeURIComponent(p); } catch (e) {}
    return p;
}

// A self-booth photo: counted only before closing; uploaded whenever it belongs to the session,
// also when it arrives late, because the guest paid for every shot that reached the camera.
function selfBoothPhotoStep(closing, hwid, path) {
    var local = uploadPath(path);
    var name = local.split("/").pop();
    return { count: !closing, upload: !!hwid && name.length > 0, path: local };
}

// ---------------------------------------------------------------- frame and quantity pickers

// A frame's collection: its file name without ".png" up to the first "__" (after the first
// character), else "Khác".
function layoutCollection(fileName) {
    var base = String(fileName || "").replace(/\.png$/i, "");
    var at = base.indexOf("__");
    return at > 0 ? base.substring(0, at) : "Khác";
}

// Whether a frame of that size passes the print-size filter ("" keeps all).
function layoutFitsFrameType(width, height, frameType) {
    var aspect = width > 0 && height > 0 ? width / height : 0.72;
    if (frameType === "5x15")
        return aspect <= 0.38;
    if (frameType === "10x15")
        return aspect > 0.38;
    return true;
}

// The frames of one layoutsReady answer that pass both filters, as the picker shows them.
function filterLayouts(list, frameType, collectionId) {
    var out = [];
    (list || []).forEach(function(l) {
        var meta = l.metadata || {};
        var w = intOr(meta.width, 0), h = intOr(meta.height, 0);
        if (!layoutFitsFrameType(w, h, frameType))
            return;
        if (collectionId && layoutCollection(l.fileName) !== collectionId)
            return;
        var slots = intOr(meta.slot_count, 0) || (meta.slots ? meta.slots.length : 0) || 3;
        out.push({ fileName: l.fileName, path: l.path, slotCount: slots, width: w, height: h });
    });
    return out;
}

// The quantity buttons: [{qty, price}] as the print-quantity screen offers them.
function printOptions(get, cut) {
    var key = cut ? "print_options_cut" : "print_options_nocut";
    var list = null;
    try { list = JSON.parse(get(key, JSON.stringify(defaultPrintOptions))); } catch (e) { list = null; }
    if (!Array.isArray(list) || list.length === 0)
        list = defaultPrintOptions;
    var options = list.slice(0, 3);
    if (isTrue(get(cut ? "print_option4_cut_enabled" : "print_option4_nocut_enabled", "false")) && list.length >= 4)
        options.push(list[3]);
    return options.map(function(o) { o = o || {}; return { qty: intOr(o.qty, 0), price: intOr(o.price, 0) }; });
}

// "35.000 ₫"
function formatPrice(amount) {
    var digits = String(Math.abs(Math.round(amount)));
    var out = "";
    for (var i = 0; i < digits.length; ++i) {
        if (i > 0 && (digits.length - i) % 3 === 0)
            out += ".";
        out += digits[i];
    }
    return (amount < 0 ? "-" : "") + out + " ₫";
}

// The frame carousel's measures for layout_preview_count n in a carousel of width x height:
// each slot's width, the spacing between slots and how many slots the current frame may span.
function carouselSizing(n, width, height) {
    var count = Math.max(0, intOr(n, 0));
    if (count === 0)
        return { slotWidth: Math.min(height * 0.62, width * 0.34), spacing: width * 0.047, cap: 2.4 };
    var row = count <= 3 ? { s: 0.047, cap: 1.5 } : count <= 5 ? { s: 0.047, cap: 2.0 } : count <= 7 ? { s: 0.047, cap: 2.4 }
            : count <= 11 ? { s: 0.025, cap: 3.2 } : count <= 13 ? { s: 0.015, cap: 3.8 } : { s: 0.015, cap: 4.4 };
    var spacing = width * row.s;
    return { slotWidth: Math.min((width - spacing * (count - 1)) / count, height * 0.62), spacing: spacing, cap: row.cap };
}

// The carousel's arrows: the frame one step on (-1 or +1), held at the ends; an arrow that leads
// nowhere fades to 20 %.
function stepFrame(index, count, direction) {
    if (count <= 0)
        return -1;
    return Math.max(0, Math.min(count - 1, index + direction));
}
function arrowOpacity(index, count, direction) { return stepFrame(index, count, direction) === index ? 0.2 : 1.0; }
// A press and release that moved less than 10 px sideways is a tap on a frame; more is a flick.
var tapSlopPx = 10;
function isTap(dx) { return Math.abs(dx) < tapSlopPx; }

// Width of one frame in the carousel: its height times its aspect, at most cap slots (1 for others).
function carouselFrameWidth(sizing, frameHeight, aspect, current) {
    return Math.min(frameHeight * aspect, sizing.slotWidth * (current ? sizing.cap : 1));
}
