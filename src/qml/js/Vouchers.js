.pragma library
.import "DateTimePick.js" as Pick
.import "Revenue.js" as Revenue
// Decisions of the voucher tab: shifts, the validity a shift fills in, creation input, row value
// and status texts, and the TXT exports.

var DEFAULT_SHIFTS = [
    { name: "Ca 1", start: "00:00", end: "00:00" },
    { name: "Ca 2", start: "00:00", end: "00:00" },
    { name: "Ca 3", start: "00:00", end: "00:00" }
];

function pad2(n) { return Pick.pad2(n); }
function dateText(dt) { return Pick.dateText(Pick.fromDate(dt)); }
function minuteText(dt) { return Pick.displayText(Pick.fromDate(dt), false); }

function _copy(list) { return list.map(function(s) { return { name: s.name, start: s.start, end: s.end }; }); }

// The "voucher_shifts" setting; an unreadable or empty value gives the default three shifts.
function parseShifts(text) {
    try {
        var v = JSON.parse(text);
        if (Array.isArray(v)) {
            var out = v.filter(function(s) { return s && typeof s === "object"; }).map(function(s) {
                return { name: String(s.name || ""), start: String(s.start || "00:00"), end: String(s.end || "00:00") };
            });
            if (out.length > 0)
                return out;
        }
    } catch (e) {}
    return _copy(DEFAULT_SHIFTS);
}

function shiftLabel(s) { return s ? s.name + "  (" + s.start + " – " + s.end + ")" : "— Chọn ca —"; }

function normTime(t) { t = String(t || ""); return t.length === 5 ? t : "00:00"; }

// The validity a chosen shift fills in ("yyyy-MM-dd HH:mm"), starting today. An end not after the
// start lies on the next day; "00:00"-"00:00" therefore covers the whole day.
function shiftValidity(shift, now) {
    var start = normTime(shift.start), end = normTime(shift.end);
    var today = dateText(now);
    var next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
    return { from: today + " " + start, until: (end > start ? today : dateText(next)) + " " + end };
}

// Adds (index < 0) or edits a shift: the name trimmed, an empty name keeps the old one (edit) or
// becomes "Ca N" (add); an empty time becomes "00:00". Returns { shifts, index, name, added }.
function saveShift(shifts, index, name, start, end) {
    var list = _copy(shifts);
    var n = String(name || "").trim();
    var s = String(start || "").trim() || "00:00", e = String(end || "").trim() || "00:00";
    if (index >= 0 && index < list.length) {
        list[index] = { name: n || list[index].name, start: s, end: e };
        return { shifts: list, index: index, name: list[index].name, added: false };
    }
    list.push({ name: n || "Ca " + (list.length + 1), start: s, end: e });
    return { shifts: list, index: list.length - 1, name: list[list.length - 1].name, added: true };
}

function removeShift(shifts, index) {
    var list = _copy(shifts);
    if (list.length > 1 && index >= 0 && index < list.length)
        list.splice(index, 1);
    return list;
}

// A positive whole number from a field; anything else is 0.
function positiveInt(text) {
    var t = String(text).trim();
    return /^\d+$/.test(t) ? parseInt(t, 10) : 0;
}

// A local date-time from "yyyy-MM-dd[ T]HH:mm[:ss]" or "yyyy-MM-dd"; null when unreadable.
function parseLocal(text) {
    var m = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2}))?)?$/.exec(String(text || "").trim());
    if (!m)
        return null;
    var dt = new Date(+m[1], +m[2] - 1, +m[3], m[4] ? +m[4] : 0, m[5] ? +m[5] : 0, m[6] ? +m[6] : 0);
    return dt.getMonth() === +m[2] - 1 && dt.getDate() === +m[3] ? dt : null;
}

// A picker text as "yyyy-MM-ddTHH:mm:ss"; empty or unreadable gives "".
function toIso(text) {
    var dt = parseLocal(text);
    return dt ? dateText(dt) + "T" + pad2(dt.getHours()) + ":" + pad2(dt.getMinutes()) + ":" + pad2(dt.getSeconds()) : "";
}

function isPrint(row) { return row && row.type === "print"; }

function valueText(row) { return isPrint(row) ? "+" + (row.value || 0) + " tờ" : Revenue.group(row.value || 0) + "₫"; }

function statusText(row, now) {
    var from = parseLocal(row.valid_from), until = parseLocal(row.valid_until);
    if (from && from > now)
        return "Chưa hiệu lực";
    // "expired" is the booth's own check (whole-day windows, the machine-wide expiry date).
    if ((until && until < now) || row.expired)
        return "Hết hạn";
    if (row.is_reusable) {
        var max = row.max_uses || 0, uses = row.uses_count || 0;
        if (max > 0)
            return uses >= max ? "Hết lượt" : "VIP · còn " + (max - uses) + "/" + max;
        return "VIP · đã dùng " + uses + " · ♾";
    }
    return row.used ? "Đã dùng" : "Chưa dùng";
}

// Only single-use vouchers not used yet can be selected for deletion.
function selectable(row) { return !row.used; }

function splitByKind(rows) {
    var out = { money: [], print: [] };
    (rows || []).forEach(function(r) { (isPrint(r) ? out.print : out.money).push(r); });
    return out;
}

// The text of a freshly made batch.
function batchText(type, value, fromText, untilText, codes, now) {
    var print = type === "print";
    return [print ? "# RazadUviva Vouchers - Thêm in" : "# RazadUviva Vouchers - Giảm tiền",
            print ? "# Type: print" : "# Type: discount",
            print ? "# Value: +" + value + " tờ" : "# Value: " + value + "₫",
            "# Hiệu lực: " + (fromText || "—") + " -> " + (untilText || "không giới hạn"),
            "# Generated: " + minuteText(now),
            "# Count: " + codes.length,
            ""].concat(codes).join("\n");
}

function listText(print, filter, codes, now) {
    return ["# RazadUviva Vouchers Export",
            "# Loại: " + (print ? "print (thêm in)" : "discount (giảm tiền)"),
            "# Filter: " + filter,
            "# Date: " + dateText(now),
            "# Count: " + codes.length,
            ""].concat(codes).join("\n");
}

function userLabel(isAdmin, loggedIn, name) { return isAdmin ? "Admin" : loggedIn ? "NV: " + name : "Chưa đăng nhập"; }
