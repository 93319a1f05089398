.pragma library
.import "BoothFlow.js" as Flow
// Decisions of the self-booth screens (pages/selfbooth/): time packages, the capture clock, when
// a shot may be taken, what a delivered photo does, camera reconnection and the gallery address.
// Capture state is a plain object the screen owns; each step returns what the screen must do.

var defaultMinutes = [5, 10, 15];
var cardColors = ["#1e6eea", "#7c3aed", "#059669"];
var maxReconnectAttempts = 5;
var reconnectIntervalMs = 3000;
var inFlightTimeoutMs = 5000;
var savingNoticeMs = 1000;
var errorNoticeMs = 3500;
var closingDelayMs = 3000;
// The web gallery of the uploads (the cloud library's gallery base) with the self-booth path.
var defaultGalleryBase = "https://gallery.razaduviva.vn/selfbooth";

// Sizes scale with the shorter side of a 1080 design.
function scale(width, height) { return Math.max(0.1, Math.min(width, height) / 1080); }

// The three packages: minutes from selfbooth_timeN (text that does not start with a number, or
// reads as 0, gives the default), price from selfbooth_priceN (unreadable = 0).
function packages(get) {
    var out = [];
    for (var i = 0; i < 3; ++i) {
        var m = Flow.intOr(get("selfbooth_time" + (i + 1), String(defaultMinutes[i])), 0);
        out.push({ minutes: m > 0 ? m : defaultMinutes[i],
                   price: Flow.intOr(get("selfbooth_price" + (i + 1), "0"), 0),
                   color: cardColors[i] });
    }
    return out;
}

// "30.000 ₫" above 0, nothing otherwise.
function priceLabel(price) { return price > 0 ? Flow.formatPrice(price) : ""; }

// ---------------------------------------------------------------- capture

function newCapture(minutes) {
    return { remaining: Math.max(0, minutes) * 60, count: 0, closing: false, inFlight: false,
             attempts: 0, reconnecting: false };
}

// One second of the session clock. Returns "close" when time just ran out.
function tick(s) {
    if (s.closing)
        return "";
    s.remaining = Math.max(0, s.remaining - 1);
    if (s.remaining === 0) {
        s.closing = true;
        return "close";
    }
    return "";
}

// A touch, a key or the shutter button: whether a picture is taken now. Holding a key repeats
// it; a second press while a file is on its way would queue captures in a busy camera.
function shoot(s, connected, autoRepeat) {
    if (s.closing || s.inFlight || !connected || autoRepeat)
        return false;
    s.inFlight = true;
    return true;
}

// The flash follows the shutter, not the file.
function flashOnCapture(s) { return !s.closing && s.inFlight; }

// A delivered file. Counted only before closing; uploaded whenever it is ours, also late, since
// the guest paid for every shot that reached the camera.
function photoArrived(s, hwid, path) {
    s.inFlight = false;
    var step = Flow.selfBoothPhotoStep(s.closing, hwid, path);
    if (step.count)
        s.count += 1;
    return step;
}

// A camera error clears the in-flight mark so the guest can try again; returns whether to show it.
function cameraError(s) {
    if (s.closing)
        return false;
    s.inFlight = false;
    return true;
}

// Connection lost: whether the reconnect sequence starts (and the clock stops).
function disconnected(s) {
    if (s.closing || s.reconnecting)
        return false;
    s.reconnecting = true;
    s.attempts = 0;
    return true;
}

// The reconnect timer fired: "retry" (try and wait again), "giveUp" (open the dialog) or "".
function reconnectTick(s) {
    if (!s.reconnecting)
        return "";
    s.attempts += 1;
    if (s.attempts >= maxReconnectAttempts) {
        s.reconnecting = false;
        return "giveUp";
    }
    return "retry";
}

// Back online: whether the clock runs again.
function reconnected(s) {
    s.reconnecting = false;
    s.attempts = 0;
    return !s.closing;
}

// "04:05"
function clock(seconds) {
    var sec = Math.max(0, Math.floor(seconds));
    var m = Math.floor(sec / 60), r = sec % 60;
    return (m < 10 ? "0" : "") + m + ":" + (r < 10 ? "0" : "") + r;
}

// Badge colour of the remaining time.
function clockColor(seconds) {
    if (seconds <= 60) return "#e53935";
    if (seconds <= 180) return "#fb8c00";
    return "#b8000000";
}

// Colour of reconnect dot i (0-based): red for attempts made, yellow for the one under way.
function dotColor(i, attempts, reconnecting) {
    if (i < attempts) return "#e53935";
    if (i === attempts && reconnecting) return "#fdd835";
    return "#555555";
}

function reconnectText(attempts) {
    return attempts === 0 ? "Đang chờ kết nối lại..."
                          : "Đang thử kết nối lại... (" + attempts + "/" + maxReconnectAttempts + ")";
}

// ---------------------------------------------------------------- QR

// Gallery base from the setting, trailing slashes dropped; the built-in one when empty.
function galleryBase(setting) {
    var b = String(setting || "").trim().replace(/\/+$/, "");
    return b !== "" ? b : defaultGalleryBase;
}

function galleryUrl(base, hwid, sessionId) {
    return hwid && sessionId ? galleryBase(base) + "/" + hwid + "/" + sessionId : "";
}

// The self-booth session a late file belongs to: its folder's name, when that is one of the
// sessions just ended; else "".
function lateOwner(path, endedIds) {
    var parts = Flow.uploadPath(path).split("/");
    var folder = parts.length > 1 ? parts[parts.length - 2] : "";
    return folder !== "" && (endedIds || []).indexOf(folder) >= 0 ? folder : "";
}

function newSessionId() { return Flow.selfBoothSessionId(new Date()); }
