.pragma library
// Decisions of the photo composition screen: paths, placement limits, gestures, slot
// assignment, the frame switcher and which background render may be used. The page binds
// and forwards; everything here is plain data in, plain data out.

var minScale = 1.0;
var maxScale = 3.0;
var renderDelayMs = 1500;
var finishRenderDelayMs = 80;
var stuckAfterMs = 15000;
var stuckCloseMs = 2500;
var dragThreshold = 3;
var swipeThreshold = 80;
var defaultFrameWidth = 1800;
var defaultFrameHeight = 1200;
var defaultFrameAspect = 0.72;
var stripMaxAspect = 0.38;

// ---------------------------------------------------------------- paths

// A stored path: on Windows "file:///" or else "file://" removed and "/C:/..." made "C:/...";
// elsewhere the "file://" scheme is removed so that absolute paths keep their leading "/".
function cleanPath(path, isWindows) {
    var p = path === undefined || path === null ? "" : String(path);
    if (isWindows === undefined)
        isWindows = Qt.platform.os === "windows";
    if (!isWindows)
        return p.indexOf("file://") === 0 ? p.substring(7) : p;
    if (p.indexOf("file:///") === 0)
        p = p.substring(8);
    else if (p.indexOf("file://") === 0)
        p = p.substring(7);
    if (/^\/[A-Za-z]:/.test(p))
        p = p.substring(1);
    return p;
}

// An address an Image can load.
function displayUrl(path) {
    var p = path === undefined || path === null ? "" : String(path);
    if (p.length === 0)
        return "";
    if (/^(file:|qrc:|http|image:)/.test(p))
        return p;
    return p.charAt(0) === "/" ? "file://" + p : "file:///" + p;
}

// Background setting: a plain path becomes a file address with forward slashes.
function backgroundUrl(setting) {
    var s = setting === undefined || setting === null ? "" : String(setting);
    if (s.length === 0)
        return "";
    if (s.indexOf("http") === 0 || s.indexOf("file:") === 0 || s.indexOf("qrc:") === 0)
        return s;
    s = s.replace(/\\/g, "/");
    return s.charAt(0) === "/" ? "file://" + s : "file:///" + s;
}

// ---------------------------------------------------------------- placement

function clampScale(s) {
    if (!(s >= minScale))
        return minScale;
    return Math.min(maxScale, s);
}

// How far the photo's centre may move (fractions of the slot) while still covering the slot.
function shiftLimits(slotW, slotH, natW, natH, scale) {
    var as = slotH > 0 ? slotW / slotH : 1.0;
    var ap = (natW > 0 && natH > 0) ? natW / natH : as;
    var extra = (scale - 1) / 2;
    var maxTx = ap > as ? (ap / as - 1) / 2 + extra : extra;
    var maxTy = ap < as ? (as / ap - 1) / 2 + extra : extra;
    return { maxTx: Math.max(0, maxTx), maxTy: Math.max(0, maxTy) };
}

function _clamp(v, limit) {
    if (!(v === v)) // NaN
        return 0;
    return Math.max(-limit, Math.min(limit, v));
}

// {scale, tx, ty} brought inside the limits of its (clamped) scale.
function clampPlacement(slot, scale, tx, ty) {
    var s = clampScale(scale);
    var lim = shiftLimits(slot.w, slot.h, slot.photoNatW, slot.photoNatH, s);
    return { scale: s, tx: _clamp(tx, lim.maxTx), ty: _clamp(ty, lim.maxTy) };
}

// A drag of (dx, dy) display pixels over a slot shown at dispW x dispH.
function dragPlacement(slot, start, dx, dy, dispW, dispH) {
    var tx = start.tx + (dispW > 0 ? dx / dispW : 0);
    var ty = start.ty + (dispH > 0 ? dy / dispH : 0);
    return clampPlacement(slot, start.scale, tx, ty);
}

function pinchPlacement(slot, start, factor, tx, ty) {
    return clampPlacement(slot, start.scale * factor, tx, ty);
}

// About 10 % per wheel notch of 120 units.
function wheelPlacement(slot, current, angleDeltaY) {
    var s = current.scale * Math.pow(1.1, angleDeltaY / 120);
    return clampPlacement(slot, s, current.tx, current.ty);
}

function dragStarted(dx, dy) {
    return Math.abs(dx) >= dragThreshold || Math.abs(dy) >= dragThreshold;
}

// Where the photo is drawn inside a slot shown at sw x sh: cover size, zoom about the centre,
// then the shift in slot fractions.
function photoRect(sw, sh, natW, natH, scale, tx, ty) {
    var ap = (natW > 0 && natH > 0) ? natW / natH : (sh > 0 ? sw / sh : 1);
    var cw = Math.max(sw, sh * ap);
    var ch = cw / ap;
    var w = cw * scale, h = ch * scale;
    return { x: (sw - w) / 2 + tx * sw, y: (sh - h) / 2 + ty * sh, width: w, height: h };
}

// ---------------------------------------------------------------- slots

function makeSlot(meta) {
    return {
        slotId: meta.id !== undefined ? Number(meta.id) : 0,
        xPos: Number(meta.x) || 0,
        yPos: Number(meta.y) || 0,
        w: Number(meta.width) || 0,
        h: Number(meta.height) || 0,
        assignedPath: "",
        imgScale: 1.0,
        imgTx: 0.0,
        imgTy: 0.0,
        photoNatW: 0,
        photoNatH: 0
    };
}

// Slot entries of a sidecar map, or null when it has no slot list.
function slotsFromMetadata(meta) {
    if (!meta || !meta.slots || meta.slots.length === undefined)
        return null;
    var out = [];
    for (var i = 0; i < meta.slots.length; ++i)
        out.push(makeSlot(meta.slots[i]));
    return out;
}

// The drawing size from a sidecar, or null when it gives none.
function metadataSize(meta) {
    if (!meta)
        return null;
    var w = Number(meta.width), h = Number(meta.height);
    return (w > 0 && h > 0) ? { width: w, height: h } : null;
}

// Slot that a tapped shot goes to: the selected one, else the first empty one, else -1.
function assignTarget(slots, selectedIndex) {
    if (selectedIndex >= 0 && selectedIndex < slots.length)
        return selectedIndex;
    for (var i = 0; i < slots.length; ++i) {
        if (!slots[i].assignedPath)
            return i;
    }
    return -1;
}

function allFilled(slots) {
    if (!slots || slots.length === 0)
        return false;
    for (var i = 0; i < slots.length; ++i) {
        if (!slots[i].assignedPath)
            return false;
    }
    return true;
}

function canFinish(slots, flipBusy) {
    return allFilled(slots) && !flipBusy;
}

function placementOf(slot) {
    return { scale: slot.imgScale, tx: slot.imgTx, ty: slot.imgTy };
}

// Paths and placements in slot order.
function collect(slots) {
    var paths = [], transforms = [];
    for (var i = 0; i < slots.length; ++i) {
        paths.push(slots[i].assignedPath);
        transforms.push(placementOf(slots[i]));
    }
    return { paths: paths, transforms: transforms };
}

// The slots' photo files, each once (compared without regard to case).
function distinctPaths(slots) {
    var seen = {}, out = [];
    for (var i = 0; i < slots.length; ++i) {
        var p = slots[i].assignedPath;
        if (!p)
            continue;
        var key = String(p).toLowerCase();
        if (seen[key])
            continue;
        seen[key] = true;
        out.push(p);
    }
    return out;
}

function isAssigned(slots, path, isWindows) {
    var c = cleanPath(path, isWindows);
    for (var i = 0; i < slots.length; ++i) {
        if (slots[i].assignedPath && slots[i].assignedPath === c)
            return true;
    }
    return false;
}

// Grid index of a shot, by cleaned path; -1 when it is not in the grid.
function gridIndexOf(grid, path, isWindows) {
    var c = cleanPath(path, isWindows);
    for (var i = 0; i < grid.length; ++i) {
        if (cleanPath(grid[i], isWindows) === c)
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------- frame switcher

function frameAspect(meta) {
    var w = meta ? Number(meta.width) : 0, h = meta ? Number(meta.height) : 0;
    return (w > 0 && h > 0) ? w / h : defaultFrameAspect;
}

// Category of a frame file: the name without ".png", cut before a "__" that is not at the start.
function frameCategory(fileName) {
    var n = String(fileName || "").replace(/\.png$/i, "");
    var cut = n.indexOf("__");
    if (cut > 0)
        return n.substring(0, cut);
    return n.length > 0 ? n : "Khác";
}

function frameMatches(frame, frameType, collectionId) {
    var a = frameAspect(frame.metadata);
    if (frameType === "5x15" && a > stripMaxAspect)
        return false;
    if (frameType === "10x15" && a <= stripMaxAspect)
        return false;
    if (collectionId && frameCategory(frame.fileName) !== collectionId)
        return false;
    return true;
}

function filterFrames(list, frameType, collectionId) {
    var out = [];
    for (var i = 0; i < (list ? list.length : 0); ++i) {
        if (frameMatches(list[i], frameType, collectionId))
            out.push(list[i]);
    }
    return out;
}

function frameIndexOf(frames, layoutPath, isWindows) {
    var c = cleanPath(layoutPath, isWindows);
    for (var i = 0; i < frames.length; ++i) {
        if (cleanPath(frames[i].path, isWindows) === c)
            return i;
    }
    return -1;
}

function wrapIndex(index, count) {
    if (count <= 0)
        return -1;
    return ((index % count) + count) % count;
}

// Horizontal swipe: +1 (next, right to left), -1 (previous) or 0.
function swipeDirection(dx) {
    if (dx < -swipeThreshold)
        return 1;
    if (dx > swipeThreshold)
        return -1;
    return 0;
}

// ---------------------------------------------------------------- background renders
// collageReady carries only a path, so each request is tagged with the edit it was made for and
// results are matched to requests in order (the composition pool runs one task at a time in
// submission order). A result for a request that an edit has overtaken is dropped.

function newRenderTracker() {
    return { pending: [], calling: false, callingTag: -1 };
}

// Call around the request; a result emitted during the call (a failed preparation) is its own.
function beginRequest(tracker, tag) {
    tracker.calling = true;
    tracker.callingTag = tag;
}

function endRequest(tracker, answeredDuringCall) {
    if (!answeredDuringCall)
        tracker.pending.push(tracker.callingTag);
    tracker.calling = false;
    tracker.callingTag = -1;
}

// The tag of the request that a collageReady answers, or -1 when it answers none of ours.
function takeResult(tracker) {
    if (tracker.calling)
        return tracker.callingTag;
    if (tracker.pending.length === 0)
        return -1;
    return tracker.pending.shift();
}

function isCurrent(resultTag, editTag) {
    return resultTag >= 0 && resultTag === editTag;
}

// ---------------------------------------------------------------- texts

function headerText(selectedIndex, slots) {
    if (selectedIndex >= 0 && selectedIndex < slots.length)
        return "Chọn ảnh để gán vào ô " + slots[selectedIndex].slotId;
    return "Chạm vào ảnh bên dưới để gán vào layout";
}

function gridHint(selectedIndex, slots) {
    if (selectedIndex >= 0 && selectedIndex < slots.length)
        return "👆 Chạm ảnh để gán vào ô " + slots[selectedIndex].slotId;
    return "👆 Chạm ảnh để gán vào ô trống tiếp theo";
}

function previewStatus(previewPath, selectedIndex, slots) {
    if (!previewPath)
        return "Chưa có ảnh được chọn";
    if (selectedIndex >= 0 && selectedIndex < slots.length)
        return "✅ Đã gán vào ô " + slots[selectedIndex].slotId;
    return "Đang xem trước ảnh";
}

function flipAllLabel(busy, mirrored) {
    if (busy)
        return "Đang lật...";
    return mirrored ? "↔ Bỏ Lật Tất Cả" : "↔ Lật Tất Cả";
}
