.pragma library
// Decisions of the events dashboard: name rule, texts, side-panel state and image sources.

var nameRuleText = "Chỉ dùng a-z, A-Z, 0-9, khoảng trắng, - và _  (không dấu)";

// Event names: 2 to 100 characters after trimming (the event manager keeps no longer name),
// ASCII letters, digits, blanks, "-" and "_" only.
var maxNameLength = 100;
function isValidEventName(name) {
    var raw = String(name === undefined || name === null ? "" : name);
    var n = raw.trim();
    return n.length >= 2 && raw.length <= maxNameLength && /^[A-Za-z0-9 _-]+$/.test(n);
}

// An empty field is not marked; only a typed name that breaks the rule is.
function nameMarkedInvalid(name) {
    return String(name || "").length > 0 && !isValidEventName(name);
}

// What the dashboard shows when the event manager refused a save the operator asked for: why
// (another program holds the database: its notice; else the manager's error), and that the typed
// name stays, to be sent again.
function saveRefusedText(busyNotice, error) {
    var why = busyNotice ? busyNotice : error ? "Chưa lưu được: " + error : "Chưa lưu được.";
    return why + "\nTên vừa nhập vẫn được giữ — bấm lại để thử lần nữa.";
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

// Where a deleted event's photos stay: deleting takes the event off the list and out of the
// database, never its files. The event's own folder when its originals and finals sit in it (as
// made), else each folder the operator pointed them to.
function keptFolders(rawPath, finalPath) {
    function clean(p) { return String(p === undefined || p === null ? "" : p).replace(/\\/g, "/").replace(/\/+$/, ""); }
    function parent(p) { var i = p.lastIndexOf("/"); return i > 0 ? p.slice(0, i) : ""; }
    var raw = clean(rawPath), fin = clean(finalPath);
    if (raw !== "" && fin !== "" && parent(raw) !== "" && parent(raw) === parent(fin))
        return [parent(raw)];
    var out = [];
    [raw, fin].forEach(function(p) { if (p !== "" && out.indexOf(p) < 0) out.push(p); });
    return out;
}

// The confirmation's line on what goes and what stays.
function deleteKeptText(folders) {
    var text = "Sự kiện sẽ bị xoá khỏi danh sách. Ảnh và file của sự kiện không bị xoá";
    return folders && folders.length > 0 ? text + ", vẫn giữ trên máy tại:\n" + folders.join("\n") : text + ".";
}

// The notice once the event is gone, or why it is not.
function deletedNotice(name, folders, ok) {
    var n = "\"" + (name ? name : "Sự kiện này") + "\"";
    if (!ok)
        return "Không xoá được sự kiện " + n + " — sự kiện vẫn còn trong danh sách.";
    var text = "Đã xoá sự kiện " + n + " khỏi danh sách.";
    return folders && folders.length > 0 ? text + " Thư mục ảnh vẫn giữ trên máy: " + folders.join(", ") : text;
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

// Date filters of the filter bar.
var periods = [
    { key: "all", label: "Tất cả" },
    { key: "today", label: "Hôm nay" },
    { key: "week", label: "Tuần này" },
    { key: "month", label: "Tháng này" }
];

function startOfDay(d) {
    return new Date(d.getFullYear(), d.getMonth(), d.getDate());
}

// Whether an event dated `value` falls in the period around `now`; weeks start on Monday.
// An event without a readable date only shows under "all".
function inPeriod(value, period, now) {
    if (!period || period === "all")
        return true;
    var d = parseDate(value);
    if (!d)
        return false;
    var n = now || new Date();
    if (period === "today")
        return startOfDay(d).getTime() === startOfDay(n).getTime();
    if (period === "month")
        return d.getFullYear() === n.getFullYear() && d.getMonth() === n.getMonth();
    if (period === "week") {
        var monday = startOfDay(n);
        monday.setDate(monday.getDate() - (monday.getDay() + 6) % 7);
        var nextMonday = new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + 7);
        return d.getTime() >= monday.getTime() && d.getTime() < nextMonday.getTime();
    }
    return true;
}

// The rows to show, in display order. Rows are {index, row, name, date}: index is the row's
// current place, row its place in the source model; the result lists the indexes to show.
function visibleOrder(rows, period, sortByName, now) {
    var kept = [];
    for (var i = 0; i < rows.length; ++i) {
        if (inPeriod(rows[i].date, period, now))
            kept.push(rows[i]);
    }
    kept.sort(function(a, b) {
        if (sortByName) {
            var an = String(a.name || "").toLowerCase(), bn = String(b.name || "").toLowerCase();
            if (an !== bn)
                return an < bn ? -1 : 1;
        }
        return a.row - b.row;
    });
    return kept.map(function(r) { return r.index; });
}
