.pragma library
.import "BoothFlow.js" as Flow
.import "Payment.js" as Payment
.import "ResultFlow.js" as RF
// Decisions of the gallery screen (pages/session/GalleryScreen.qml): which photos a tab shows, the
// session of a photo, the file a reprint sends, the print dialog's options and sheets, the payment
// step, and what a printer outcome does. Plain data in, plain data out.

var loadDelayMs = 16;
var scanCloseMs = 1500;
var messageClearMs = 3500;

var texts = {
    back: "Quay Lại",
    title: "Thư Viện Ảnh",
    loading: "Đang tải ảnh...",
    empty: "Chưa có ảnh nào",
    emptyHint: "Hãy chụp ảnh đầu tiên của bạn!",
    list: "Danh Sách Ảnh",
    collageTitle: "🖼️  Ảnh Collage",
    originalTitle: "📷  Ảnh Gốc",
    print: "🖨️  In Ảnh Này",
    printing: "Đang in...",
    qrTitle: "📱 Mã QR Nhận Ảnh",
    qrFailed: "❌ Không tải được QR",
    qrMissing: "QR chưa có",
    qrNotUploaded: "(ảnh chưa upload)",
    samePhotos: "Ảnh cùng phiên",
    sent: "✅ Đã gửi lệnh in",
    failed: "❌ Chưa in được ảnh. Vui lòng gọi nhân viên hỗ trợ.",
    dialogTitle: "🖨️  Lựa Chọn In",
    cutMode: "Chế độ cắt",
    noCut: "Không cắt",
    cut: "Cắt ảnh",
    quantity: "Số lượng ảnh in",
    free: "Miễn phí",
    mustPay: "💳  Thanh toán bắt buộc",
    cancel: "Huỷ",
    payAndPrint: "Thanh Toán & In",
    printPhoto: "In Ảnh",
    wait: "Vui lòng chờ",
    checking: "Đang kiểm tra máy in...",
    scanning: "Đang quét máy in...",
    printingPhoto: "Đang in ảnh..."
};

var tabs = [{ key: "all", icon: "📋", label: "Tất Cả" },
            { key: "collage", icon: "🖼️", label: "Collage" },
            { key: "original", icon: "📸", label: "Ảnh Lẻ" }];

// ------------------------------------------------------------------ the list

function filterPhotos(all, filter) {
    var list = all || [];
    if (filter === "all")
        return list;
    return list.filter(function(p) { return p && p.type === filter; });
}

function tabCount(all, key) { return filterPhotos(all, key).length; }

// An image URL for a stored path or a URL the list already carries.
function displayUrl(path) {
    var p = String(path || "");
    if (p === "")
        return "";
    if (p.indexOf("file:") === 0)
        return p;
    return "file:///" + p.replace(/\\/g, "/").replace(/^\/+/, "");
}

// The local file of a list path, for printing.
function localPath(path) {
    var p = String(path || "");
    if (p.indexOf("file:///") === 0)
        p = "/" + p.substring(8);
    else if (p.indexOf("file:") >= 0)
        p = p.substring(p.indexOf("file:") + 5);
    try { return decodeURIComponent(p); } catch (e) { return p; }
}

// The photos of the selected photo's session, in list order; none without a session.
function sessionPhotos(all, selected) {
    var sid = selected ? String(selected.sessionId || "") : "";
    if (sid === "")
        return [];
    return (all || []).filter(function(p) { return p && p.sessionId === sid; });
}

// The gallery address of a photo's session, or "" when none can be made.
function qrLink(selected, hwid, eventId, buildUrl) {
    var sid = selected ? String(selected.sessionId || "") : "";
    if (sid === "" || String(hwid || "") === "" || eventId < 0 || !buildUrl)
        return "";
    return String(buildUrl(hwid, eventId, sid) || "");
}

function qrSource(link) { return link === "" ? "" : "image://qrgen/" + encodeURIComponent(link); }

// What a reprint sends: for a collage, the session's finished print (with its QR and date) when
// one was recorded; otherwise the photo itself. The list is newest first.
function printPath(all, selected) {
    if (!selected)
        return "";
    if (selected.type === "collage" && selected.sessionId) {
        var list = all || [];
        for (var i = 0; i < list.length; ++i) {
            if (list[i] && list[i].type === "printed" && list[i].sessionId === selected.sessionId)
                return localPath(list[i].filePath);
        }
    }
    return localPath(selected.filePath);
}

function twoDigits(n) { return (n < 10 ? "0" : "") + n; }

// "dd/MM HH:mm", "dd/MM/yyyy  HH:mm:ss" or "HH:mm:ss" of a date.
function formatTime(value, form) {
    var d = value instanceof Date ? value : new Date(value);
    if (isNaN(d.getTime()))
        return "";
    var dm = twoDigits(d.getDate()) + "/" + twoDigits(d.getMonth() + 1);
    var hm = twoDigits(d.getHours()) + ":" + twoDigits(d.getMinutes());
    var hms = hm + ":" + twoDigits(d.getSeconds());
    if (form === "short")
        return dm + " " + hm;
    if (form === "long")
        return dm + "/" + d.getFullYear() + "  " + hms;
    return hms;
}

// ------------------------------------------------------------------ the print dialog

// [{qty, price}] for a cut mode; get(key, default) reads an app setting.
function printOptions(get, cut) {
    var defaults = Payment.defaultPrintOptions(cut);
    var list = null;
    try { list = JSON.parse(get(cut ? "print_options_cut" : "print_options_nocut", JSON.stringify(defaults))); }
    catch (e) { list = null; }
    if (!Array.isArray(list) || list.length === 0)
        list = defaults;
    var options = list.slice(0, 3);
    if (Flow.isTrue(get(cut ? "print_option4_cut_enabled" : "print_option4_nocut_enabled", "false")) && list.length >= 4)
        options.push(list[3]);
    return options.map(function(o) {
        o = o || {};
        return { qty: Payment.toInt(o.qty), price: Payment.toInt(o.price) };
    });
}

// Photos, price and sheets of the chosen option; a cut sheet carries two photos.
function choice(options, index, cut) {
    var o = options && options.length > 0 ? options[Math.max(0, Math.min(index, options.length - 1))] : null;
    var photos = o ? o.qty : (cut ? 2 : 1);
    var price = o ? o.price : 0;
    return { photos: photos, price: price, sheets: cut ? Math.floor((photos + 1) / 2) : photos, total: price };
}

function priceText(amount) { return Payment.formatVnd(Math.max(0, amount)) + " ₫"; }

function optionLabel(option, paymentEnabled) {
    var s = option.qty + " ảnh";
    if (paymentEnabled)
        s += "  " + (option.price === 0 ? texts.free : priceText(option.price));
    return s;
}

function mustPay(paymentEnabled, total) { return paymentEnabled && total > 0; }

// The payment screen's methods; bank transfer when everything else is off.
function paymentMethods(get) {
    var voucher = Flow.isTrue(get("voucher_enabled", "false"));
    var cash = Flow.isTrue(get("cash_payment_enabled", "false"));
    var qr = Flow.isTrue(get("bank_transfer_enabled", "true"));
    return { voucher: voucher, cash: cash, qr: qr || (!voucher && !cash) };
}

// ------------------------------------------------------------------ payment and printing

// A reprint's payment, carried from the dialog through the payment screen to the printer.
function newPayment(sheets, total, cut) { return Flow.newPayment(sheets, total, cut); }

// One signal of the payment screen. The print then sends payment.copies sheets: the dialog's
// choice plus the sheets a print voucher added, exactly what the revenue row records. overpaid:
// the bill acceptor's pot of money taken outside a payment, named in a cash record as in a session.
function paymentStep(payment, signal, args, overpaid) {
    return Flow.studioPaymentStep(payment, signal, args, overpaid || 0);
}

// Leading integer of "600dpi", else 600.
function quality(resolution) { return RF.printQuality(resolution); }

// What a printFinished of the printer manager does. s: { printing, scanning, jobId }: the
// gallery's job in flight. An outcome of another job (another screen's print, a print the gallery
// no longer waits for) is ignored.
// Returns "ignore", "scan" (the first attempt failed: try the other printers), "done" or "failed".
function printOutcome(s, success, jobId) {
    if (!s.printing || jobId !== s.jobId)
        return "ignore";
    if (!success && !s.scanning)
        return "scan";
    return success ? "done" : "failed";
}

function outcomeText(success) { return success ? texts.sent : texts.failed; }
function messageIsSuccess(message) { return String(message || "").indexOf("✅") === 0; }
