.pragma library
// Date-time picker state {y, m (0-11), d, h, mi} and the rules the popup follows.

function pad2(n) { return (n < 10 ? "0" : "") + n; }

function daysInMonth(y, m) { return new Date(y, m + 1, 0).getDate(); }

function fromDate(dt) {
    return { y: dt.getFullYear(), m: dt.getMonth(), d: dt.getDate(), h: dt.getHours(), mi: dt.getMinutes() };
}

// "yyyy-MM-dd", "yyyy-MM-dd HH:mm[:ss]" or with "T"; anything else (or an empty text) gives `now`.
function parse(text, now) {
    var t = String(text || "").trim().replace("T", " ");
    var m = /^(\d{4})-(\d{2})-(\d{2})(?: (\d{2}):(\d{2})(?::\d{2})?)?$/.exec(t);
    if (!m)
        return fromDate(now);
    var y = +m[1], mo = +m[2] - 1, d = +m[3];
    var h = m[4] !== undefined ? +m[4] : 0, mi = m[5] !== undefined ? +m[5] : 0;
    if (mo < 0 || mo > 11 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59)
        return fromDate(now);
    return { y: y, m: mo, d: d, h: h, mi: mi };
}

// One month forward or back across year ends; the day is clamped to the new month.
function shiftMonth(s, delta) {
    var total = s.y * 12 + s.m + delta;
    var y = Math.floor(total / 12), m = total - y * 12;
    return { y: y, m: m, d: Math.min(s.d, daysInMonth(y, m)), h: s.h, mi: s.mi };
}

function dateText(s) { return s.y + "-" + pad2(s.m + 1) + "-" + pad2(s.d); }
function isoText(s, dateOnly) { return dateText(s) + (dateOnly ? "" : "T" + pad2(s.h) + ":" + pad2(s.mi) + ":00"); }
function displayText(s, dateOnly) { return dateText(s) + (dateOnly ? "" : " " + pad2(s.h) + ":" + pad2(s.mi)); }
function monthTitle(s) { return "Tháng %1".arg(s.m + 1) + " " + s.y; }

// 42 cells (6 weeks starting on Monday): the day number, or 0 outside the month.
function gridCells(y, m) {
    var lead = (new Date(y, m, 1).getDay() + 6) % 7;
    var n = daysInMonth(y, m);
    var cells = [];
    for (var i = 0; i < 42; ++i) {
        var day = i - lead + 1;
        cells.push(day >= 1 && day <= n ? day : 0);
    }
    return cells;
}

// Wheel step with wrap-around over 0..count-1.
function wrap(value, count) { return ((value % count) + count) % count; }

// A typed wheel value clamped to 0..count-1; a non-number keeps `old`.
function typedValue(text, old, count) {
    var t = String(text).trim();
    if (!/^\d+$/.test(t))
        return old;
    return Math.max(0, Math.min(count - 1, parseInt(t, 10)));
}
