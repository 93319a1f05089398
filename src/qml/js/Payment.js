.pragma library
// Decisions of the payment screens (hub, transfer fallback) and of the payment settings tab.

var QR_SERVICE = "https://img.vietqr.io";

// Vietnamese grouping: 10000 -> "10.000".
function formatVnd(amount) {
    var n = Math.round(Number(amount) || 0);
    var sign = n < 0 ? "-" : "";
    var digits = String(Math.abs(n));
    var out = "";
    for (var i = 0; i < digits.length; ++i) {
        if (i > 0 && (digits.length - i) % 3 === 0)
            out += ".";
        out += digits[i];
    }
    return sign + out;
}

function toInt(text) {
    var n = parseInt(String(text).trim(), 10);
    return isNaN(n) ? 0 : n;
}

// The highest price the console accepts, in đồng.
var maxPrice = 100000000;

// A price as the operator typed it: whole đồng from 0 to maxPrice, digits only, optionally grouped
// in threes with "." "," or spaces ("50.000"). Returns { ok, value } or { ok: false, error } with
// what was refused, in the operator's words; nothing is rounded, clamped or guessed.
function parsePrice(text) {
    var raw = String(text === undefined || text === null ? "" : text).trim();
    if (raw === "")
        return { ok: false, error: "Chưa nhập giá (nhập 0 nếu miễn phí)" };
    if (/^-/.test(raw))
        return { ok: false, error: "Giá không được âm: \"" + raw + "\"" };
    var digits;
    if (/^\d+$/.test(raw))
        digits = raw;
    else if (/^\d{1,3}(([.]\d{3})+|([,]\d{3})+|([ ]\d{3})+)$/.test(raw))
        digits = raw.replace(/[., ]/g, "");
    else
        return { ok: false, error: "Giá chỉ gồm chữ số, tính bằng đồng: \"" + raw + "\"" };
    digits = digits.replace(/^0+(?=\d)/, "");
    if (digits.length > String(maxPrice).length || Number(digits) > maxPrice)
        return { ok: false, error: "Giá tối đa là " + formatVnd(maxPrice) + " ₫: \"" + raw + "\"" };
    return { ok: true, value: Number(digits) };
}

// The notice for a refused price.
function priceRefused(error) { return "Không lưu giá — " + error; }

// The most copies one print option may sell.
var maxQuantity = 99;

// A print option's number of copies as the operator typed it: a whole number from 1 to
// maxQuantity, digits only. Returns { ok, value } or { ok: false, error }.
function parseQuantity(text) {
    var raw = String(text === undefined || text === null ? "" : text).trim();
    if (!/^\d+$/.test(raw))
        return { ok: false, error: "Số lượng chỉ gồm chữ số: \"" + raw + "\"" };
    var n = Number(raw.replace(/^0+(?=\d)/, ""));
    if (raw.length > 3 || n < 1 || n > maxQuantity)
        return { ok: false, error: "Số lượng từ 1 đến " + maxQuantity + ": \"" + raw + "\"" };
    return { ok: true, value: n };
}

// The notice for a refused number of copies.
function quantityRefused(error) { return "Không lưu số lượng — " + error; }

// Print options that a paying guest would get for nothing: enabled rows (the fourth only while
// its switch is on) whose price is 0. Returns their row numbers, from 1.
function freeOptions(options, fourthOn) {
    var out = [];
    for (var i = 0; i < options.length; ++i) {
        if (i === 3 && !fourthOn)
            continue;
        if (options[i] && toInt(options[i].price) === 0)
            out.push(i + 1);
    }
    return out;
}
function freeOptionsWarning(rows) {
    if (rows.length === 0)
        return "";
    return "⚠ Lựa chọn " + rows.join(", ") + " đang để 0 ₫ — ở chế độ Studio khách sẽ được in miễn phí.";
}

// Receiving account from the settings; `get(key, default)` reads one app setting.
function bankSettings(get) {
    var s = {
        bankId: String(get("payment_bank_id", "")).trim(),
        accountNo: String(get("payment_account_no", "")).trim(),
        accountName: String(get("payment_account_name", "")).trim(),
        key: String(get("payment_sepay_key", "")).trim(),
        usesVa: false
    };
    var va = String(get("payment_va_account_no", "")).trim();
    if (get("payment_va_enabled", "false") === "true" && va !== "") {
        s.accountNo = va;
        s.usesVa = true;
    }
    s.configured = s.bankId !== "" && s.accountNo !== "" && s.key !== "";
    return s;
}

// Tabs: 0 voucher, 1 cash, 2 transfer. Transfer stands in when nothing is enabled.
function enabledTabs(voucher, cash, qr) {
    var tabs = [];
    if (voucher) tabs.push(0);
    if (cash) tabs.push(1);
    if (qr || tabs.length === 0) tabs.push(2);
    return tabs;
}

function qrImageUrl(bankId, accountNo, amount, reference, accountName) {
    if (!bankId || !accountNo)
        return "";
    var url = QR_SERVICE + "/image/" + bankId + "-" + accountNo + "-qr_only.png?amount=" + Math.max(0, Math.round(amount))
        + "&addInfo=" + encodeURIComponent(reference);
    if (accountName)
        url += "&accountName=" + encodeURIComponent(accountName);
    return url;
}

// What the cash tab shows for the money counted so far.
function cashState(received, total, sessionActive) {
    var done = sessionActive && total > 0 && received >= total;
    return {
        remaining: Math.max(0, total - received),
        done: done,
        change: received - total,
        progress: total > 0 ? Math.min(1, received / total) : 0
    };
}

// Leaving the cash tab or the screen with money in the validator and the amount not reached
// is asked first: that money is not taken off another method's amount, and once the guest
// leaves it becomes a record of its own for staff to hand back.
function cashLeaveNeedsConfirm(sessionActive, received, done) {
    return !!sessionActive && received > 0 && !done;
}

// The payment hub keeps the guest once money has been taken: leaving before the screen has
// reported the payment would lose its record and the way on to capture.
function hubLocked(cashDone, transferPaid) {
    return !!cashDone || !!transferPaid;
}

// Text shown to the guest for a bill-validator error; "" shows nothing.
function cashErrorText(message, reconnecting) {
    if (reconnecting)
        return "";
    var m = String(message);
    if (m.indexOf("kẹt") >= 0 || m.indexOf("khay") >= 0 || m.indexOf("Khay") >= 0 || m.indexOf("tờ tiền") >= 0)
        return m;
    return "Máy nhận tiền đang gặp sự cố. Vui lòng gọi nhân viên hỗ trợ.";
}

// Amount due on the transfer fallback screen.
function fallbackAmount(directTotalPrice, directPrice, printCopies, isCut, priceCut, priceNocut) {
    if (directTotalPrice >= 0)
        return directTotalPrice;
    var unit = directPrice >= 0 ? directPrice : toInt(isCut ? priceCut : priceNocut);
    return unit * Math.max(1, printCopies);
}

function skipReasons(paymentEnabled, price, bank) {
    var r = [];
    if (!paymentEnabled) r.push("payment_enabled=false");
    if (price <= 0) r.push("price=0");
    if (!bank.accountNo) r.push("account_no empty");
    if (!bank.bankId) r.push("bank_id empty");
    if (!bank.key) r.push("sepay_key empty");
    return r;
}

// ---- payment settings ----

function defaultPrintOptions(cut) {
    return cut ? [{ qty: 2, price: 0 }, { qty: 4, price: 0 }, { qty: 6, price: 0 }]
               : [{ qty: 1, price: 0 }, { qty: 2, price: 0 }, { qty: 3, price: 0 }];
}

function evenQty(qty) {
    if (qty < 2) return 2;
    return qty % 2 === 1 ? qty + 1 : qty;
}

// The four options of a kind from their stored text; `changed` when a cut quantity was corrected.
function loadPrintOptions(text, cut) {
    var defaults = defaultPrintOptions(cut);
    var parsed;
    try { parsed = JSON.parse(text); } catch (e) { parsed = null; }
    if (!Array.isArray(parsed))
        parsed = defaults;
    var out = [];
    var changed = false;
    for (var i = 0; i < 4; ++i) {
        var o = i < parsed.length ? parsed[i] : (i < defaults.length ? defaults[i] : { qty: 1, price: 0 });
        var qty = toInt(o && o.qty), price = toInt(o && o.price);
        if (cut) {
            var even = evenQty(qty);
            changed = changed || even !== qty;
            qty = even;
        }
        out.push({ qty: qty, price: price });
    }
    return { options: out, changed: changed };
}

// Turning a method off while the other is off switches vouchers on.
function toggleMethod(isCash, on, otherOn, voucherOn) {
    if (!on && !otherOn && !voucherOn)
        return { enableVoucher: true,
                 notice: isCash ? "Đã tắt thanh toán tiền mặt — tự bật Voucher (cần ít nhất 1 phương thức)"
                                : "Đã tắt thanh toán chuyển khoản — tự bật Voucher (cần ít nhất 1 phương thức)" };
    if (isCash)
        return { enableVoucher: false, notice: on ? "Đã bật thanh toán tiền mặt" : "Đã tắt thanh toán tiền mặt" };
    return { enableVoucher: false, notice: on ? "Đã bật thanh toán chuyển khoản" : "Đã tắt thanh toán chuyển khoản" };
}

// A stored secret as the settings show it: dots and its last four characters.
function maskedSecret(secret) {
    var s = String(secret || "");
    if (s === "") return "";
    return "••••" + s.slice(-4);
}

// The payment test stores the bank fields as typed before it runs; an empty key field keeps the
// stored key (the field is write-only). Returns the [{ key, value }] that differ from what is stored.
function fieldsToStore(bankText, accountText, keyText, get) {
    var out = [];
    var fields = [["payment_bank_id", bankText, false], ["payment_account_no", accountText, false],
                  ["payment_sepay_key", keyText, true]];
    for (var i = 0; i < fields.length; ++i) {
        var value = String(fields[i][1] === undefined ? "" : fields[i][1]).trim();
        if (fields[i][2] && value === "")
            continue;
        if (value !== String(get(fields[i][0], "")))
            out.push({ key: fields[i][0], value: value });
    }
    return out;
}

function testLineText(line) {
    return (line.ok ? "✅  " : "❌  ") + line.text;
}
