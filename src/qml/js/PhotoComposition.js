.pragma library
// Decisions of the photo composition screen: paths, placement limits, gestures, slot
// assignment, the frame switcher, which background render may be used, and the step the screen
// takes on each gesture, answer and timer. The page binds and forwards; everything here is
// plain data in, plain data out.

var minScale = 1.0;
var maxScale = 3.0;
var renderDelayMs = 1500;         // the background render ("auto-save") after the last change
var finishRenderDelayMs = 80;
var stuckAfterMs = 15000;
var stuckCloseMs = 2500;
var wheelEndMs = 400;
var flipNoticeMs = 3000;
var newBadgeMs = 3000;
var newHighlightMs = 4000;
var frameFadeMs = 130;
var frameSwitchMs = 140;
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
    return { pending: [], calling: false, callingTag: -1, answered: false };
}

// Call around the request; a result emitted during the call (a failed preparation) is its own.
function beginRequest(tracker, tag) {
    tracker.calling = true;
    tracker.callingTag = tag;
    tracker.answered = false;
}

// answeredDuringCall may be left out: takeResult notes an answer that came during the call.
function endRequest(tracker, answeredDuringCall) {
    if (!answeredDuringCall && !tracker.answered)
        tracker.pending.push(tracker.callingTag);
    tracker.calling = false;
    tracker.callingTag = -1;
    tracker.answered = false;
}

// The tag of the request that a collageReady answers, or -1 when it answers none of ours.
function takeResult(tracker) {
    if (tracker.calling) {
        tracker.answered = true;
        return tracker.callingTag;
    }
    if (tracker.pending.length === 0)
        return -1;
    return tracker.pending.shift();
}

function isCurrent(resultTag, editTag) {
    return resultTag >= 0 && resultTag === editTag;
}

// ---------------------------------------------------------------- screen steps
// What the screen does on each event. A step reads the screen's state (the page, or in tests a
// plain object with the same fields) and never writes it; it returns what the page carries out,
// in this order: `set` (screen properties), `slotChanges` ([{index, values}] for slot entries),
// `timers` ({name: "restart" | "stop"}), then `effects` ([{kind, ...}]: calls to the manager,
// signals, animations, log lines). `result` is what the page's own function returns.

function Step(state) {
    this._state = state;
    this.set = {};
    this.slotChanges = [];
    this.timers = {};
    this.effects = [];
    this.result = undefined;
}

// The value after this step's changes so far.
Step.prototype.get = function (key) {
    return key in this.set ? this.set[key] : this._state[key];
};
Step.prototype.put = function (values) {
    for (var k in values)
        this.set[k] = values[k];
    return this;
};
// The slot after this step's changes so far.
Step.prototype.slotNow = function (i) {
    var src = this._state.slots[i];
    if (!src)
        return src;
    var out = {};
    for (var k in src)
        out[k] = src[k];
    for (var c = 0; c < this.slotChanges.length; ++c) {
        if (this.slotChanges[c].index !== i)
            continue;
        for (var v in this.slotChanges[c].values)
            out[v] = this.slotChanges[c].values[v];
    }
    return out;
};
Step.prototype.slot = function (index, values) {
    this.slotChanges.push({ index: index, values: values });
    return this;
};
Step.prototype.timer = function (name, action) {
    this.timers[name] = action;
    return this;
};
Step.prototype.effect = function (kind, args) {
    var e = { kind: kind };
    for (var k in args)
        e[k] = args[k];
    this.effects.push(e);
    return this;
};
Step.prototype.returns = function (value) {
    this.result = value;
    return this;
};
// Any change of what the collage would show: a render made before it is no longer usable.
Step.prototype.edited = function () {
    return this.put({ editTag: this.get("editTag") + 1, cachedCollage: "" });
};
Step.prototype.place = function (i, p) {
    return this.slot(i, { imgScale: p.scale, imgTx: p.tx, imgTy: p.ty }).edited();
};
// A new render after a quiet spell; none while the finish is waiting.
Step.prototype.scheduleRender = function () {
    if (this.get("processing"))
        return this;
    return this.edited().put({ renderInFlight: false }).timer("render", "restart");
};

function emptySlotValues(path) {
    return { assignedPath: path, imgScale: 1.0, imgTx: 0.0, imgTy: 0.0, photoNatW: 0, photoNatH: 0 };
}

// Settings read once when the screen opens.
function screenSettings(getSetting) {
    return {
        _paymentEnabled: String(getSetting("payment_enabled", "false")) === "true",
        _bgImage: String(getSetting("photo_composition_bg_image", "")),
        _flipEnabled: String(getSetting("flip_photo_enabled", "false")) === "true"
    };
}

function opened(s, settings) {
    var st = new Step(s).put(settings).loadLayout(true);
    if (s.eventId > 0 && s.manager)
        st.effect("requestLayouts", { eventId: s.eventId });
    if (s.newPhotoIndex >= 0)
        st.timer("newBadge", "restart").timer("newHighlight", "restart");
    return st;
}

// Timers that only put a flag back.
var timerResets = {
    wheelEnd: { editingSlot: -1 },
    reload: { _imagesReloading: false },
    flipNotice: { flipFailed: false },
    newBadge: { newBadgeVisible: false },
    newHighlight: { newHighlight: false }
};

function timerElapsed(s, name) {
    return new Step(s).put(timerResets[name] || {});
}

// ---- frame and slots

// The slot entries of a frame, with the template's photos when asked; null when it has no slots.
function layoutSlots(meta, preAssigned, withTemplate, isWindows) {
    var list = slotsFromMetadata(meta);
    if (list === null || !withTemplate)
        return list;
    var pre = preAssigned || [];
    for (var k = 0; k < pre.length && k < list.length; ++k) {
        if (pre[k])
            list[k].assignedPath = cleanPath(pre[k], isWindows);
    }
    return list;
}

// The drawing size: the sidecar's, else the loaded frame image's, else a default until it loads.
function frameSize(meta, imageW, imageH) {
    var size = metadataSize(meta);
    if (size)
        return { frameW: size.width, frameH: size.height, frameSizeKnown: true, _sizeFromMeta: true };
    if (imageW > 0 && imageH > 0)
        return { frameW: imageW, frameH: imageH, frameSizeKnown: true, _sizeFromMeta: false };
    return { frameW: defaultFrameWidth, frameH: defaultFrameHeight, frameSizeKnown: false, _sizeFromMeta: false };
}

// Reads the frame's sidecar (the page answers with layoutLoaded); without a frame nothing changes.
Step.prototype.loadLayout = function (withTemplate) {
    var path = this.get("layoutPath");
    if (!path)
        return this.effect("log", { text: "no frame path; slots left as they are" });
    return this.effect("loadLayout", { path: path, withTemplate: withTemplate });
};

// The frame's sidecar (null when there is none) and the frame image's size so far (0 before it loads).
function layoutLoaded(s, meta, withTemplate, imageW, imageH) {
    var st = new Step(s);
    var list = layoutSlots(meta, s.preAssignedPhotos, withTemplate, s._isWindows);
    if (list === null)
        return st.effect("log", { text: "frame metadata has no slot list: " + s.layoutPath });
    return st.put(frameSize(meta, imageW, imageH)).effect("replaceSlots", { slots: list });
}

// The frame image loaded: its size counts unless the sidecar gave one.
function frameImageLoaded(s, w, h) {
    var st = new Step(s);
    if (s._sizeFromMeta || !(w > 0) || !(h > 0))
        return st;
    return st.put({ frameW: w, frameH: h, frameSizeKnown: true });
}

function layoutsArrived(s, evId, layouts) {
    var st = new Step(s);
    if (evId !== s.eventId)
        return st;
    var frames = filterFrames(layouts, s.frameType, s.collectionId);
    return st.put({ frames: frames, frameIndex: frameIndexOf(frames, s.layoutPath, s._isWindows) });
}

// Fade out, then change frame; ignored while a change is under way.
function switchFrame(s, direction, layerOpacity, switching) {
    var st = new Step(s).returns(false);
    if (s.frames.length < 2 || layerOpacity < 0.9 || switching)
        return st;
    var next = wrapIndex((s.frameIndex < 0 ? 0 : s.frameIndex) + direction, s.frames.length);
    return st.put({ _nextFrameIndex: next }).effect("fadeOut").timer("switch", "restart").returns(true);
}

// A new frame starts empty.
function applyFrame(s, index) {
    var path = s.frames[index].path;
    var st = new Step(s).put({ frameIndex: index, layoutPath: path, selectedSlot: -1, editingSlot: -1 })
                        .timer("render", "stop").edited();
    if (s.manager)
        st.effect("updateLayout", { eventId: s.eventId, path: path });
    return st.effect("replaceSlots", { slots: [] }).loadLayout(false).effect("fadeIn");
}

// ---- assigning

function tapShot(s, gridIndex) {
    var path = cleanPath(s.capturedPhotos[gridIndex], s._isWindows);
    var st = new Step(s).put({ previewPath: path, previewFromSlot: false, previewGridIndex: gridIndex });
    var target = assignTarget(s.slots, s.selectedSlot);
    if (target < 0)
        return st.returns(-1);
    return st.slot(target, emptySlotValues(path)).put({ selectedSlot: -1 }).scheduleRender().returns(target);
}

// A slot with a photo shows it in the preview; an empty one is selected for the next shot.
function tapSlot(s, i) {
    var st = new Step(s);
    var path = s.slots[i].assignedPath;
    if (path)
        return st.put({ previewPath: path, previewFromSlot: true,
                        previewGridIndex: gridIndexOf(s.capturedPhotos, path, s._isWindows) });
    return st.put({ editingSlot: -1, selectedSlot: i });
}

function clearSelection(s) {
    return new Step(s).put({ selectedSlot: -1 });
}

function clearSlot(s, i) {
    return new Step(s).slot(i, emptySlotValues("")).edited()
                      .put({ selectedSlot: i, editingSlot: -1, renderInFlight: false })
                      .timer("render", "stop");
}

// A photo loaded: its aspect sets the limits, so the placement is brought inside them.
function photoLoaded(s, i, w, h) {
    var st = new Step(s);
    var slot = s.slots[i];
    if (!slot || (slot.photoNatW === w && slot.photoNatH === h))
        return st;
    st.slot(i, { photoNatW: w, photoNatH: h });
    var now = st.slotNow(i);
    var p = clampPlacement(now, now.imgScale, now.imgTx, now.imgTy);
    if (p.scale !== now.imgScale || p.tx !== now.imgTx || p.ty !== now.imgTy)
        st.place(i, p);
    return st;
}

// ---- gestures

function gestureStart(s, i) {
    return new Step(s).put({ editingSlot: i, selectedSlot: -1, _gestureStart: placementOf(s.slots[i]) });
}

function dragMove(s, i, dx, dy, dispW, dispH) {
    var st = new Step(s);
    if (!s._gestureStart)
        return st;
    return st.place(i, dragPlacement(s.slots[i], s._gestureStart, dx, dy, dispW, dispH));
}

function pinchUpdate(s, i, factor) {
    var st = new Step(s);
    if (!s._gestureStart)
        return st;
    var slot = s.slots[i];
    return st.place(i, pinchPlacement(slot, s._gestureStart, factor, slot.imgTx, slot.imgTy));
}

function gestureEnd(s, i) {
    var slot = s.slots[i];
    return new Step(s).place(i, clampPlacement(slot, slot.imgScale, slot.imgTx, slot.imgTy))
                      .put({ _gestureStart: null, editingSlot: -1 }).scheduleRender();
}

function wheelSlot(s, i, angleDeltaY) {
    var st = new Step(s);
    var slot = s.slots[i];
    if (!slot.assignedPath)
        return st;
    return st.put({ editingSlot: i, selectedSlot: -1 })
             .place(i, wheelPlacement(slot, placementOf(slot), angleDeltaY))
             .scheduleRender().timer("wheelEnd", "restart");
}

// ---- background render and finish

function scheduleRender(s) {
    return new Step(s).scheduleRender();
}

// Only a full frame is rendered; the request carries the edit it was made for.
function startRender(s) {
    var st = new Step(s).returns(false);
    if (!allFilled(s.slots))
        return st;
    var lists = collect(s.slots);
    st.put({ _renderLists: lists, renderInFlight: true });
    if (!s.manager)
        return st;
    return st.effect("render", { eventId: s.eventId, tag: s.editTag, paths: lists.paths,
                                 transforms: lists.transforms, sessionId: s.sessionId }).returns(true);
}

// The collage is stored with the session as a plain path; the guest flow gets it as it came.
Step.prototype.record = function (path) {
    if (!this._state.manager)
        return this;
    return this.effect("record", { eventId: this._state.eventId, path: cleanPath(path, this._state._isWindows),
                                   sessionId: this._state.sessionId });
};

Step.prototype.completeFinish = function (path) {
    this.timer("stuck", "stop").put({ finishPending: false, processing: false });
    if (!path) {
        // A failed render: nothing usable to hand on; the guest can try again.
        return this.put({ stuckMessage: "Ghép ảnh không thành công. Vui lòng thử lại.", processing: true })
                   .timer("stuckClose", "restart");
    }
    var lists = this.get("_renderLists");
    return this.record(path)
               .effect("finished", { paths: lists.paths, collage: path, transforms: lists.transforms });
};

// A collage arrived for the request with tag `tag` (-1: none of ours).
function collageArrived(s, tag, path) {
    var st = new Step(s);
    if (!isCurrent(tag, s.editTag))
        return st.effect("log", { text: "dropping a collage made before the last edit: " + path });
    var p = path ? String(path) : "";
    // A collage written with blank slots is never handed on; emptySlotsReported said which.
    var blank = p.length > 0 && p === s.blankCollage;
    if (blank)
        p = "";
    st.put({ renderInFlight: false });
    if (p.length > 0)
        st.put({ cachedCollage: p });
    if (p.length > 0 && s.emptySlotsMessage)
        st.put({ emptySlotsMessage: "" });
    if (s.finishPending) {
        st.completeFinish(p);
        if (blank)
            st.put({ stuckMessage: s.emptySlotsMessage });
    }
    return st;
}

// The composition wrote `path` with these 0-based slots blank (their photos could not be read).
function emptySlotsReported(s, path, slots) {
    var numbers = [];
    for (var i = 0; i < slots.length; ++i)
        numbers.push(Number(slots[i]) + 1);
    return new Step(s)
        .put({ blankCollage: String(path),
               emptySlotsMessage: "Không đọc được ảnh ở ô " + numbers.join(", ") + ". Vui lòng chọn ảnh khác." })
        .effect("warn", { text: "collage has empty slots: " + numbers.join(", ") });
}

// Hand on at once with a finished render; else wait for one, starting it when none is running.
function finish(s) {
    var st = new Step(s).returns(false);
    if (!s.canConfirm || s.processing)
        return st;
    st.timer("render", "stop").returns(true);
    if (s.cachedCollage) {
        var lists = collect(s.slots);
        return st.record(s.cachedCollage)
                 .effect("finished", { paths: lists.paths, collage: s.cachedCollage, transforms: lists.transforms });
    }
    st.put({ processing: true, finishPending: true }).timer("stuck", "restart");
    if (!s.renderInFlight)
        st.timer("finishDelay", "restart");
    return st;
}

// The render takes too long: say so, then give the screen back.
function stuckElapsed(s) {
    var st = new Step(s);
    if (!s.finishPending)
        return st;
    return st.put({ stuckMessage: "Ghép ảnh mất quá lâu. Vui lòng thử lại." }).timer("stuckClose", "restart");
}

function stuckClosed(s) {
    return new Step(s).put({ finishPending: false, renderInFlight: false, processing: false, stuckMessage: "" });
}

// ---- mirroring

function _startFlip(s, paths, single) {
    var st = new Step(s).returns(false);
    if (paths.length === 0 || s.flipBusy || !s.manager)
        return st;
    return st.timer("render", "stop").put({ renderInFlight: false }).edited()
             .put({ flipBusy: true, flipSingle: single }).effect("flip", { paths: paths }).returns(true);
}

function flipAll(s) {
    return _startFlip(s, distinctPaths(s.slots), false);
}

function flipSlot(s, i) {
    var p = s.slots[i] ? s.slots[i].assignedPath : "";
    return _startFlip(s, p ? [p] : [], true);
}

// Mirrored files are reloaded; only mirroring all of them changes the session's mirrored state.
function flipped(s, ok) {
    var st = new Step(s);
    if (!s.flipBusy)
        return st;
    st.put({ flipBusy: false });
    if (!s.flipSingle)
        st.put({ _photosFlipped: !s._photosFlipped }).effect("flipState", { flipped: !s._photosFlipped });
    st.put({ _imagesReloading: true }).timer("reload", "restart");
    if (!ok)
        st.put({ flipFailed: true }).timer("flipNotice", "restart");
    return st.scheduleRender();
}

// ---- preview and retake

function openFullView(s) {
    return new Step(s).put(s.previewPath ? { fullViewOpen: true } : {});
}

function closeFullView(s) {
    return new Step(s).put({ fullViewOpen: false });
}

function retakePreviewed(s) {
    var st = new Step(s).put({ fullViewOpen: false });
    var idx = gridIndexOf(s.capturedPhotos, s.previewPath, s._isWindows);
    if (idx < 0)
        return st.effect("warn", { text: "retake: shot not in the grid: " + s.previewPath });
    return st.effect("retake", { gridIndex: idx });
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
