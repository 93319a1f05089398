.pragma library
.import "DateTimePick.js" as Pick
// Decisions of the revenue tab: the date filter, the summary over the shown rows and the cell texts.

function dateText(dt) { return Pick.dateText(Pick.fromDate(dt)); }
function dayText(dt) { return Pick.pad2(dt.getDate()) + "/" + Pick.pad2(dt.getMonth() + 1) + "/" + dt.getFullYear(); }

// "D/M/YYYY" (day and month of one or two digits) or "YYYY-MM-DD" as "YYYY-MM-DD"; "" otherwise.
function parseFilterDate(text) {
    var t = String(text || "").trim();
    var m = /^(\d{1,2})\/(\d{1,2})\/(\d{4})$/.exec(t);
    var y, mo, d;
    if (m) {
        d = +m[1]; mo = +m[2]; y = +m[3];
    } else if ((m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(t))) {
        y = +m[1]; mo = +m[2]; d = +m[3];
    } else {
        return "";
    }
    var dt = new Date(y, mo - 1, d);
    if (dt.getFullYear() !== y || dt.getMonth() !== mo - 1 || dt.getDate() !== d)
        return "";
    return Pick.dateText({ y: y, m: mo - 1, d: d });
}

// The employee argument of getRevenueRecords: an administrator's choice, else -2 (own rows only).
function employeeArg(isAdmin, empFilterId) { return isAdmin ? empFilterId : -2; }

function filterRows(rows, mode, filterDate, now) {
    if (mode === "all")
        return rows || [];
    var day = mode === "custom" ? filterDate : dateText(now);
    return (rows || []).filter(function(r) { return String(r.recorded_at || "").indexOf(day) === 0; });
}

function summary(rows) {
    var s = { total_revenue: 0, total_cash: 0, total_transfer: 0, total_voucher: 0, total_change: 0,
              total_received: 0, record_count: 0 };
    (rows || []).forEach(function(r) {
        s.total_revenue += r.amount_required || 0;
        s.total_cash += r.cash_received || 0;
        s.total_transfer += r.transfer_amount || 0;
        if (r.payment_method === "voucher")
            s.total_voucher += r.received_amount || 0;
        s.total_change += r.change_amount || 0;
        s.total_received += r.received_amount || 0;
        s.record_count += 1;
    });
    return s;
}

function group(n) {
    var v = Math.round(Number(n) || 0);
    var digits = String(Math.abs(v)), out = "";
    for (var i = 0; i < digits.length; ++i)
        out += (i > 0 && (digits.length - i) % 3 === 0 ? "." : "") + digits.charAt(i);
    return (v < 0 ? "-" : "") + out;
}
function money(n) { return group(n) + " ₫"; }
function cellAmount(n) { return (Number(n) || 0) === 0 ? "-" : group(n); }
function voucherAmount(r) { return r.payment_method === "voucher" ? (r.received_amount || 0) : 0; }

// "dd/MM/yyyy HH:mm:ss" from an ISO text; the text unchanged when it cannot be read.
function timeText(iso) {
    var m = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2})/.exec(String(iso || ""));
    return m ? m[3] + "/" + m[2] + "/" + m[1] + " " + m[4] + ":" + m[5] + ":" + m[6] : String(iso || "");
}

function employeeText(id, names) {
    if (!id)
        return "—";
    return names && names[id] ? names[id] : "NV#" + id;
}
function sourceText(source) {
    if (source === "reprint") return "🔁 In lại";
    // Cash a guest left on the payment screen without paying in full: to be handed back.
    if (source === "cash_left") return "💵 Tiền bỏ lại";
    return "🆕 Phiên mới";
}
function methodText(m) {
    switch (m) {
    case "cash": return "💵 Tiền Mặt";
    case "transfer": return "🏦 Chuyển KH";
    case "voucher": return "🎫 Voucher";
    default: return "🆓 Miễn Phí";
    }
}
function orDash(t) { return t ? String(t) : "—"; }

// Which money columns show for a sort choice.
function showCash(sortBy) { return sortBy !== "transfer"; }
function showTransfer(sortBy) { return sortBy !== "cash"; }

function emptyText(mode) { return mode === "today" ? "Hôm nay chưa có giao dịch nào" : "Chưa có dữ liệu doanh thu"; }
