.pragma library
// Decisions of the events dashboard: name rule, texts, side-panel state and image sources.

var nameRuleText = "Chỉ dùng a-z, A-Z, 0-9, khoảng trắng, - và _  (không dấu)";

// Event names: at least 2 characters after trimming, ASCII letters, digits, blanks, "-" and "_" only.
function isValidEventName(name) {
    var n = String(name === undefined || name === null ? "" : name).trim();
    return n.length >= 2 && /^[A-Za-z0-9 _-]+$/.test(n);
}

// An empty field is not marked; only a typed name that breaks the rule is.
function nameMarkedInvalid(name) {
    return String(name || "").length > 0 && !isValidEventName(name);
}

function title(paymentEnabledSetting) {
    return paymentEnabledSetting === "true" ? "Marquelan Studio" : "Marquelan Sự Kiện";
}

// A path as an image source: URLs unchanged, anything else as a local file.
function imageSource(path) {
    var p = String(path === undefined || path === null ? "" : path);
    if (p === "")
        return "";
    if (p.indexOf("http") === 0 || p.indexOf("file:") === 0 || p.indexOf("qrc:") === 0)
        return p;
    p = p.replace(/\\/g, "/");
    return "file://" + (p.charAt(0) === "/" ? "" : "/") + encodeURI(p).replace(/#/g, "%23").replace(/\?/g, "%3F");
}

// "+ Mới" toggles the new-event panel.
function toggledNewMode(mode) {
    return mode === "new" ? "none" : "new";
}

function deleteTitle(name) {
    return "Xoá \"" + (name ? name : "Sự kiện này") + "\"?";
}

function detailName(name) {
    return name ? name : "Sự kiện";
}

function captureMode(mode) {
    if (mode === "video")
        return { icon: "🎥", label: "Quay video" };
    if (mode === "boomerang")
        return { icon: "🔄", label: "Boomerang" };
    return { icon: "📷", label: "Chụp ảnh" };
}

// A count from the details map; 0 when absent or not a number.
function count(map, key) {
    var v = map ? Number(map[key]) : 0;
    return isFinite(v) && v > 0 ? Math.floor(v) : 0;
}

function pad2(n) {
    return (n < 10 ? "0" : "") + n;
}

function parseDate(value) {
    if (value instanceof Date)
        return isNaN(value.getTime()) ? null : value;
    var s = String(value === undefined || value === null ? "" : value).trim();
    var m = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2}))?)?/.exec(s);
    if (!m)
        return null;
    var d = new Date(+m[1], +m[2] - 1, +m[3], m[4] ? +m[4] : 0, m[5] ? +m[5] : 0, m[6] ? +m[6] : 0);
    // Reject dates that JavaScript rolled over (2026-02-31).
    if (d.getFullYear() !== +m[1] || d.getMonth() !== +m[2] - 1 || d.getDate() !== +m[3])
        return null;
    return d;
}

// The event date in the Vietnamese form dd/MM/yyyy, or the raw text when it cannot be read.
function displayDate(text) {
    var d = parseDate(text);
    if (!d)
        return String(text === undefined || text === null ? "" : text);
    return pad2(d.getDate()) + "/" + pad2(d.getMonth() + 1) + "/" + d.getFullYear();
}

// Local time as ISO-8601 text without zone (yyyy-MM-ddTHH:mm:ss).
function isoNow(now) {
    var d = now || new Date();
    return d.getFullYear() + "-" + pad2(d.getMonth() + 1) + "-" + pad2(d.getDate()) + "T" +
           pad2(d.getHours()) + ":" + pad2(d.getMinutes()) + ":" + pad2(d.getSeconds());
}

// The card caption: how long ago the event was last changed.
function updatedCaption(updatedAt, now) {
    var d = parseDate(updatedAt);
    if (!d)
        return "";
    var mins = Math.floor(((now || new Date()).getTime() - d.getTime()) / 60000);
    if (mins < 1)
        return "Vừa xong";
    if (mins < 60)
        return mins + " phút trước";
    if (mins < 24 * 60)
        return Math.floor(mins / 60) + " giờ trước";
    var days = Math.floor(mins / (24 * 60));
    if (days < 30)
        return days + " ngày trước";
    return pad2(d.getDate()) + "/" + pad2(d.getMonth() + 1) + "/" + d.getFullYear();
}

// Statistics refresh while the detail panel is visible with a saved event.
function shouldPollStats(visible, eventId) {
    return visible === true && eventId > 0;
}
