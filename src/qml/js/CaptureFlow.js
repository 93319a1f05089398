.pragma library
// Decisions of the capture screen (pages/session/CaptureScreen.qml): how many slots to shoot, the
// countdown of each shot, which slot comes next, what a failed shot shows, where a retake resumes
// and what is handed over at the end. Plain data in, plain data out; the page owns the timers.

var maxRetries = 3;
var defaultCountdown = 3;
var defaultShotIntervalMs = 2000;
var waitPhotoMs = 10000;
var pendingCompletionMs = 8000;

var texts = {
    cameraTrouble: "Máy ảnh đang gặp sự cố. Vui lòng chờ giây lát rồi bấm \"Thử lại\", hoặc gọi nhân viên hỗ trợ.",
    tooManyFailures: "Máy ảnh chưa chụp được. Vui lòng đứng lùi ra một chút rồi bấm \"Thử lại\", hoặc gọi nhân viên hỗ trợ.",
    focusFailed: "Không lấy nét! Thử lại. (",
    shotFailed: "Lỗi chụp ảnh! Thử lại. (",
    savingWait: "Đang lưu ảnh, vui lòng đợi trong giây lát…",
    collageTooSlow: "Ghép ảnh mất quá lâu. Vui lòng bấm \"Tiếp Tục\" để thử lại.",
    processingPending: "Vui lòng chờ, đang lưu ảnh...",
    processing: "Tạo Khoảnh Khắc Của Bạn"
};

function _int(v) {
    var n = parseInt(v, 10);
    return isNaN(n) ? 0 : n;
}
function hasEventData(eventData) {
    return !!eventData && typeof eventData === "object" && Object.keys(eventData).length > 0;
}

// Slot count and display mode on entry.
function entryPlan(eventData, passedTotal, paymentEnabled) {
    var total = passedTotal > 0 ? passedTotal : 3;
    var mode = 1;
    if (!hasEventData(eventData))
        return { total: total, displayMode: mode };
    var slots = _int(eventData.layoutSlotCount);
    if (_int(eventData.shootingMode) === 1) {
        var manual = _int(eventData.manualPhotoCount);
        total = manual > 0 ? manual : slots;
    } else if (slots !== 0) {
        total = slots;
    }
    var dm = _int(eventData.defaultDisplayMode);
    if (!paymentEnabled && dm > 1 && dm <= 3) {
        mode = dm;
        if (slots > 0)
            total = slots;
    }
    return { total: Math.max(1, total), displayMode: mode };
}

// Seconds counted before the shot of a slot; 0 or a missing value counts as 3.
function countdownFor(eventData, slotIndex) {
    if (!hasEventData(eventData))
        return defaultCountdown;
    var v = _int(slotIndex === 0 ? eventData.firstShotCountdown : eventData.nextShotCountdown);
    return v > 0 ? v : defaultCountdown;
}
function shotIntervalMs(eventData) {
    if (!hasEventData(eventData) || eventData.shotInterval === undefined || eventData.shotInterval === null)
        return defaultShotIntervalMs;
    var v = parseInt(eventData.shotInterval, 10);
    return isNaN(v) || v < 0 ? defaultShotIntervalMs : v;
}

// The slot the next countdown is for: the current one when free, else the first free slot from
// there to the end, then from the start. `captured` is one bool per slot. Returns captured.length
// when every slot is done.
function nextSlot(captured, current) {
    var n = captured.length;
    if (current >= n)
        return n;
    if (!captured[current])
        return current;
    for (var i = current; i < n; ++i)
        if (!captured[i]) return i;
    for (var j = 0; j < current; ++j)
        if (!captured[j]) return j;
    return n;
}

// What a failed shot shows: `count` is the failures in a row including this one.
function failureOutcome(message, count) {
    if (count >= maxRetries)
        return { persistent: true, text: texts.tooManyFailures, retry: false };
    var lead = String(message || "").indexOf("AF") >= 0 ? texts.focusFailed : texts.shotFailed;
    return { persistent: false, text: lead + count + "/" + maxRetries + ")", retry: true };
}

// "Bỏ qua" on the persistent failure toast.
function skipOutcome(capturingIndex, total, studio, capturedCount, processing) {
    if (capturingIndex < total - 1)
        return { action: "nextShot" };
    return { action: (studio && capturedCount > 0 && !processing) ? "finish" : "advance" };
}

// Where the loop goes on once a retaken slot has its file: `resumeIndex` -1 means nowhere.
function resumeAfterRetake(captured, resumeIndex) {
    var n = captured.length;
    if (resumeIndex < 0 || resumeIndex >= n)
        return { index: -1, allDone: false, resume: false };
    for (var i = resumeIndex; i < n; ++i)
        if (!captured[i]) return { index: i, allDone: false, resume: true };
    return { index: n, allDone: true, resume: true };
}

// File URL of a native path; backslashes become slashes and a Unix root is not doubled.
function fileUrl(path) {
    var p = String(path || "").replace(/\\/g, "/");
    if (p === "")
        return "";
    if (p.indexOf("file:") === 0)
        return p;
    return "file:///" + p.replace(/^\/+/, "");
}
function nativePath(url) {
    var s = String(url || "");
    if (s.indexOf("file:///") !== 0)
        return s;
    var rest = decodeURIComponent(s.substring(8));
    return /^[A-Za-z]:/.test(rest) ? rest : "/" + rest;
}

// The small picture made beside a photo: <folder>/thumbs/<name>.tmb
function thumbnailUrl(url) {
    var s = String(url || "");
    var slash = s.lastIndexOf("/");
    if (slash < 0)
        return "";
    var name = s.substring(slash + 1);
    var dot = name.lastIndexOf(".");
    return s.substring(0, slash) + "/thumbs/" + (dot > 0 ? name.substring(0, dot) : name) + ".tmb";
}

// The photos handed over: slot order, then every replaced photo once.
function uploadList(photos, retaken) {
    var out = photos.slice();
    for (var i = 0; i < retaken.length; ++i)
        if (out.indexOf(retaken[i]) < 0) out.push(retaken[i]);
    return out;
}

// Session time limit settings: unparsable or 0 gives the default.
function secondsSetting(text, def) {
    var v = parseInt(text, 10);
    return isNaN(v) || v <= 0 ? def : v;
}

// What the Continue area offers.
function continueState(studio, displayMode, capturedCount, total, savingCount, template) {
    if (template || studio) {
        var full = capturedCount >= total;
        if (studio && !template && full && savingCount > 0)
            return { visible: true, enabled: false, label: "Đang lưu ảnh… (" + (capturedCount - savingCount) + "/" + capturedCount + ")" };
        return { visible: full, enabled: full, label: "Tiếp Tục ›" };
    }
    return { visible: capturedCount > 0, enabled: true, label: "Tiếp tục" };
}

// The camera line: shutter speed, aperture, ISO and focus mode.
function cameraLine(shutter, aperture, iso, af) {
    function v(x) { return x === undefined || x === null || String(x) === "" ? "—" : String(x); }
    return v(shutter) + "   f/" + v(aperture) + "   ISO " + v(iso) + "   " + (af ? "AF" : "MF");
}
