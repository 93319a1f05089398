.pragma library
.import "BoothFlow.js" as Booth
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

function _int(v) { return Booth.intOr(v, 0); }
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
    var v = Booth.intOr(eventData.shotInterval, -1);
    return v < 0 ? defaultShotIntervalMs : v;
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

// What a failed shot shows: `count` is the failures in a row including this one, `limit` the
// failures that stop the session (maxRetries when not given).
function failureOutcome(message, count, limit) {
    var max = limit > 0 ? limit : maxRetries;
    if (count >= max)
        return { persistent: true, text: texts.tooManyFailures, retry: false };
    var lead = String(message || "").indexOf("AF") >= 0 ? texts.focusFailed : texts.shotFailed;
    return { persistent: false, text: lead + count + "/" + max + ")", retry: true };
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
    var v = Booth.intOr(text, 0);
    return v > 0 ? v : def;
}

// App settings the screen reads once at creation; get(key, default) reads an app setting.
function readSettings(get) {
    return {
        adaptiveFreeze: Booth.isTrue(get("liveview_freeze_adaptive", "true")),
        manualCaptureEnabled: Booth.isTrue(get("manual_capture_enabled", "false")),
        sessionLimit: secondsSetting(get("capture_session_countdown", "120"), 120),
        warningSeconds: secondsSetting(get("capture_session_warning_seconds", "60"), 60),
        timelapse: Booth.isTrue(get("timelapse_enabled", "false"))
    };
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

// ------------------------------------------------------------------ display modes and frame geometry

var modeNames = { 1: "Full", 2: "Frame", 3: "Zoom" };
// Canvas of a frame whose metadata lacks its size (10x15 cm at 600 dpi).
var defaultCanvas = { width: 2362, height: 3543 };
var zoomSidebarShare = 0.11;
var zoomSlotShare = 0.88;

function nextDisplayMode(mode) { return mode >= 3 ? 1 : mode + 1; }

// What a display-mode change does to the slots. Leaving Full for a frame mode with another slot
// count starts a fresh round of the frame's slots; going back to Full restores the guest's count.
//   { action: "reset", count } | { action: "resize", count } | { action: "keep" }
function displayModeChange(from, to, total, layoutSlotCount, manualPhotoCount) {
    var slots = _int(layoutSlotCount);
    if (from === 1 && to > 1) {
        if (slots > 0 && total !== slots)
            return { action: "reset", count: slots };
        return { action: "keep" };
    }
    if (from > 1 && to === 1) {
        var manual = _int(manualPhotoCount);
        var target = manual > 0 ? manual : slots;
        if (target > 0 && target !== total)
            return { action: "resize", count: target };
    }
    return { action: "keep" };
}

// Slots to drop from the end when shrinking to `target`: only uncaptured ones, never below target.
// `captured` is one bool per slot; returns the slot count left.
function shrinkTo(captured, target) {
    var n = captured.length;
    while (n > target && !captured[n - 1])
        --n;
    return n;
}

// Frame size and slot rectangles from the frame's metadata (frame pixels).
function frameGeometry(meta) {
    var m = meta || {};
    var w = Number(m.width) > 0 ? Number(m.width) : defaultCanvas.width;
    var h = Number(m.height) > 0 ? Number(m.height) : defaultCanvas.height;
    var slots = [];
    var raw = m.slots || [];
    for (var i = 0; i < raw.length; ++i) {
        var r = raw[i] || {};
        if (Number(r.width) > 0 && Number(r.height) > 0)
            slots.push({ x: Number(r.x) || 0, y: Number(r.y) || 0, width: Number(r.width), height: Number(r.height) });
    }
    return { width: w, height: h, slots: slots };
}

// The slot a screen index stands for: the last slot for an index past the frame's slots.
function slotAt(geometry, index) {
    var slots = geometry ? geometry.slots : [];
    if (!slots || slots.length === 0)
        return null;
    return slots[Math.max(0, Math.min(index, slots.length - 1))];
}

// The frame drawn whole in an area of the screen (left, top, width, height), aspect kept and
// centred: { scale, x, y } with x, y the frame's top left corner on the screen.
function frameFit(geometry, left, top, areaW, areaH) {
    var scale = Math.min(areaW / geometry.width, areaH / geometry.height);
    return { scale: scale, x: left + (areaW - geometry.width * scale) / 2, y: top + (areaH - geometry.height * scale) / 2 };
}

// Zoom mode: a sidebar takes 11 % of the width; the frame is scaled so that the current slot fits
// 88 % of the rest and placed so that the slot is centred in it.
function zoomFit(geometry, slot, screenW, screenH) {
    var side = screenW * zoomSidebarShare;
    var areaW = screenW - side;
    if (!slot)
        return { scale: Math.min(areaW / geometry.width, screenH / geometry.height), x: side, y: 0, sidebar: side };
    var scale = Math.min(areaW * zoomSlotShare / slot.width, screenH * zoomSlotShare / slot.height);
    var cx = side + areaW / 2;
    var cy = screenH / 2;
    return { scale: scale, x: cx - (slot.x + slot.width / 2) * scale, y: cy - (slot.y + slot.height / 2) * scale, sidebar: side };
}

// A slot's rectangle on the screen under a fit.
function mapSlot(fit, slot) {
    if (!slot)
        return { x: 0, y: 0, width: 0, height: 0 };
    return { x: fit.x + slot.x * fit.scale, y: fit.y + slot.y * fit.scale,
             width: slot.width * fit.scale, height: slot.height * fit.scale };
}

// The pose guide: the slot's shape contained in the screen, centred.
function containRect(w, h, screenW, screenH) {
    if (!(w > 0 && h > 0))
        return { x: 0, y: 0, width: screenW, height: screenH };
    var s = Math.min(screenW / w, screenH / h);
    return { x: (screenW - w * s) / 2, y: (screenH - h * s) / 2, width: w * s, height: h * s };
}

// Where the countdown number sits: "centre", "leftBand" (Template in Full: the band left of the
// frame, 120 to 280 px wide) or "sidebar" (just right of the Zoom/Frame sidebar).
function countdownPlacement(displayMode, template) {
    if (displayMode > 1)
        return "sidebar";
    return template ? "leftBand" : "centre";
}

// ------------------------------------------------------------------ photo-count picker

// Choices of the picker: 1 up to the larger of 10 and the current total; fewer than the photos
// already taken cannot be chosen.
function countChoices(total, capturedCount) {
    var out = [];
    var top = Math.max(10, total);
    for (var n = 1; n <= top; ++n)
        out.push({ n: n, enabled: n >= capturedCount });
    return out;
}
function countNote(capturedCount) {
    return capturedCount > 0 ? "Đã chụp " + capturedCount + " ảnh — không thể chọn ít hơn" : "";
}

// The Studio picture shown once the last slot is shot: http, file: and qrc: stay, a path becomes a file.
function popupImageUrl(path) { return Booth.imageUrl(path); }
