.pragma library
// Exposure values as the camera reports them ("1/125", "0\"5", "f/5.6", "400") turned into numbers,
// and the idle screen's brightness buttons, which step exposure compensation, shutter speed and
// ISO in turn. Stateless: the camera front is passed in.

// The slowest shutter speed an automatic brightening step may pick before it tries ISO: slower
// than this blurs a moving guest.
var SHUTTER_SLOWEST_SECONDS = 1 / 100;

// Seconds of a shutter text: "a/b", a"b (long exposures, a + b/10) or a decimal; -1 when unreadable.
function parseShutterToSeconds(text) {
    var s = String(text === undefined || text === null ? "" : text).trim();
    if (s === "")
        return -1;
    var m = /^(\d+)\s*\/\s*(\d+)$/.exec(s);
    if (m)
        return Number(m[2]) > 0 ? Number(m[1]) / Number(m[2]) : -1;
    m = /^(\d+)"(\d*)$/.exec(s);
    if (m)
        return Number(m[1]) + (m[2] === "" ? 0 : Number(m[2]) / 10);
    return /^\d*\.?\d+$/.test(s) ? Number(s) : -1;
}

function _stripF(text) {
    return String(text === undefined || text === null ? "" : text).trim().replace(/^[fF]\/?\s*/, "");
}

// F-number of an aperture text ("f/5.6", "F8", "5.6"); -1 when unreadable.
function parseApertureToFnum(text) {
    var s = _stripF(text);
    return /^\d*\.?\d+$/.test(s) ? Number(s) : -1;
}

function parseISOToNumber(text) {
    var s = String(text === undefined || text === null ? "" : text).trim();
    return /^\d+$/.test(s) ? Number(s) : -1;
}

// The shutter list as {value, seconds}, fastest (darkest) first; unreadable entries dropped.
function buildShutterIndex(list) {
    var out = [];
    for (var i = 0; i < (list ? list.length : 0); ++i) {
        var sec = parseShutterToSeconds(list[i]);
        if (sec > 0)
            out.push({ value: String(list[i]), seconds: sec, order: i });
    }
    out.sort(function(a, b) { return a.seconds - b.seconds || a.order - b.order; });
    return out.map(function(e) { return { value: e.value, seconds: e.seconds }; });
}

// Index of the current value in a sorted list: the same text, the text without an f-prefix, else
// the entry nearest by number (the first on ties); -1 when nothing fits.
function findInSorted(sorted, current, parse, key) {
    var text = String(current === undefined || current === null ? "" : current).trim();
    if (text === "" || !sorted || sorted.length === 0)
        return -1;
    var i;
    for (i = 0; i < sorted.length; ++i)
        if (sorted[i].value === text) return i;
    var bare = _stripF(text);
    for (i = 0; i < sorted.length; ++i)
        if (sorted[i].value === bare) return i;
    var n = parse(text);
    if (!(n > 0))
        return -1;
    var best = -1;
    var bestGap = Infinity;
    for (i = 0; i < sorted.length; ++i) {
        var gap = Math.abs(sorted[i][key] - n);
        if (gap < bestGap) { best = i; bestGap = gap; }
    }
    return best;
}

// ------------------------------------------------------------------ brightness buttons

function _list(v) {
    if (!v) return [];
    var out = [];
    for (var i = 0; i < v.length; ++i) out.push(String(v[i]));
    return out;
}
function _indexOrMiddle(list, value) {
    var i = list.indexOf(String(value === undefined || value === null ? "" : value));
    return i >= 0 ? i : Math.floor(list.length / 2);
}

// One shutter step (direction +1 slower/brighter, -1 faster/darker); the toast text, or "" when
// the step is not possible or the camera refuses it.
function _stepShutter(camera, direction, limited, label) {
    var raw = _list(camera.shutterSpeedList);
    if (raw.length <= 1)
        return "";
    var sorted = buildShutterIndex(raw);
    var index = findInSorted(sorted, camera.shutterSpeed, parseShutterToSeconds, "seconds");
    console.log("[Exposure] shutter step", direction, "from", camera.shutterSpeed, "index", index, "of", raw.length,
                "first", raw[0], "last", raw[raw.length - 1]);
    if (index < 0 || sorted.length <= 1)
        return "";
    var next = index + direction;
    if (next < 0 || next >= sorted.length)
        return "";
    // A small tolerance: 1/100 itself is allowed.
    if (limited && sorted[next].seconds > SHUTTER_SLOWEST_SECONDS * 1.0001)
        return "";
    if (!camera.setShutterSpeed(sorted[next].value))
        return "";
    return label + "  Tv " + sorted[next].value;
}

// One press of "Tăng sáng" (+1) or "Giảm sáng" (-1): exposure compensation first, then (brighter
// only) a shutter down to 1/100 s, then ISO, then the shutter without limit. Returns the toast.
function adjustBrightness(camera, direction) {
    var brighter = direction > 0;
    var label = brighter ? "Tăng sáng" : "Giảm sáng";
    if (!camera || !camera.isConnected)
        return "Camera chưa kết nối";
    var ev = _list(camera.exposureCompensationList);
    if (ev.length > 1) {
        var e = _indexOrMiddle(ev, camera.exposureCompensation) + direction;
        if (e < 0)
            return "EV: Đã ở mức tối nhất";
        if (e >= ev.length)
            return "EV: Đã ở mức sáng nhất";
        if (camera.setExposureCompensation(ev[e]))
            return label + "  EV " + ev[e];
    }
    var t;
    if (brighter && (t = _stepShutter(camera, 1, true, label)) !== "")
        return t;
    var iso = _list(camera.isoList);
    if (iso.length > 1) {
        var k = _indexOrMiddle(iso, camera.iso) + direction;
        if (k >= iso.length)
            return "ISO: Đã ở mức cao nhất";
        if (k >= 0 && camera.setIso(iso[k]))
            return label + "  ISO " + iso[k];
    }
    if ((t = _stepShutter(camera, direction, false, label)) !== "")
        return t;
    return brighter ? "Đã ở mức sáng nhất" : "Đã ở mức tối nhất";
}
