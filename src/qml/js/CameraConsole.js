.pragma library
// Decisions of the camera and capture tabs of the settings console: source names and notices,
// which exposure values the mode dial holds, the stepper's position and the pause display; and
// the general tab's live-view choices.

var sources = {
    "Canon": { label: "Canon Camera (EDSDK)", status: "Canon EDSDK",
               notice: "Canon camera controlled via EDSDK. Connect via USB, then press Connect." },
    "Sony": { label: "Sony Camera (CRSDK)", status: "Sony CRSDK",
              notice: "Sony camera controlled via Camera Remote SDK. Connect via USB, then press Connect." },
    "Nikon": { label: "Nikon Camera (MAID)", status: "Nikon MAID",
               notice: "Nikon camera controlled via MAID SDK. Set camera USB to PC Remote Shooting, then connect." },
    "Fuji": { label: "Fujifilm Camera (XSDK)", status: "Fujifilm XSDK",
              notice: "Máy Fujifilm điều khiển qua XSDK. Trên thân máy đặt CONNECTION SETTING → USB MODE = USB TETHER SHOOTING FIXED, và tắt AUTO POWER OFF, rồi bấm Connect." },
    "Webcam": { label: "Webcam / Cam laptop", status: "Webcam / Cam laptop",
                notice: "Webcam / cam laptop làm nguồn CHỤP (qua Qt Multimedia). Chọn thiết bị bên dưới, bấm 'Dò lại' nếu chưa thấy, rồi Connect." }
};
function sourceLabel(key) { return sources[key] ? sources[key].label : String(key); }
function statusName(key) { return (sources[key] || sources.Canon).status; }
function notice(key) { return (sources[key] || sources.Canon).notice; }
function sourceIndex(keys, current) { var i = (keys || []).indexOf(current); return i < 0 ? 0 : i; }

// Exposure values the Canon mode dial keeps for itself (AE mode codes): Tv holds the aperture,
// Av the shutter speed, P both; the fully automatic and scene modes hold ISO too. M holds none.
function heldByDial(cameraType, aeMode) {
    var none = { iso: false, aperture: false, shutter: false };
    if (cameraType !== "Canon" || aeMode === undefined || aeMode === null || aeMode < 0)
        return none;
    switch (aeMode) {
    case 0x03: return none;
    case 0x01: return { iso: false, aperture: true, shutter: false };
    case 0x02: return { iso: false, aperture: false, shutter: true };
    case 0x00: return { iso: false, aperture: true, shutter: true };
    case 0x09: case 0x19: case 0x16: return { iso: true, aperture: true, shutter: true };
    default: return none;
    }
}

// The stepper: the first entry equal (loosely) to the current value, else 0.
function defaultExtract(entry) {
    return entry !== null && typeof entry === "object" && entry.value !== undefined ? entry.value : entry;
}
function stepperIndex(model, current, extract) {
    var list = model || [];
    var f = extract || defaultExtract;
    for (var i = 0; i < list.length; ++i)
        if (String(f(list[i])) == String(current)) return i;
    return 0;
}
// The neighbour a "−" (dir -1) or "+" (dir +1) press asks for; null at either end.
function stepTarget(model, index, dir, invert, extract) {
    var list = model || [];
    var f = extract || defaultExtract;
    var to = index + (invert ? -dir : dir);
    if (list.length === 0 || to < 0 || to >= list.length)
        return null;
    return f(list[to]);
}

// Pause between shots, counted in half seconds: "2", "2.5".
function pauseLabel(halfSeconds) { return halfSeconds % 2 === 0 ? String(halfSeconds / 2) : (halfSeconds / 2).toFixed(1); }
function pauseCount(shotIntervalMs, hasEvent) {
    if (!hasEvent) return 4;
    var v = parseInt(shotIntervalMs, 10);
    return isNaN(v) ? 4 : Math.max(0, Math.min(60, Math.round(v / 500)));
}
// A countdown stored as 0 shows 3.
function countdownShown(v) { var n = parseInt(v, 10); return isNaN(n) || n <= 0 ? 3 : Math.min(30, n); }
// A stored number of seconds, or its default when it does not parse; kept inside the range.
function storedSeconds(text, def, lo, hi) {
    var n = parseInt(text, 10);
    if (isNaN(n)) n = def;
    return Math.max(lo, Math.min(hi, n));
}

// White-balance shift: grid tap to (ba, mg) and the badge.
function clampShift(v) { return Math.max(-9, Math.min(9, v)); }
function shiftFromTap(x, y, w, h) {
    return { ba: clampShift(Math.round((x - w / 2) * 18 / (w - 14))), mg: clampShift(-Math.round((y - h / 2) * 18 / (h - 14))) };
}
// Two lines: amber/blue above green/magenta.
function shiftBadge(ba, mg) {
    return (ba === 0 ? "0" : (ba < 0 ? "B" : "A") + Math.abs(ba)) + "\n" + (mg === 0 ? "0" : (mg > 0 ? "G" : "M") + Math.abs(mg));
}
// An arrow key moves the dot one cell: up is green, right is amber. null for any other key.
function shiftFromKey(ba, mg, key) {
    var d = { "up": [0, 1], "down": [0, -1], "left": [-1, 0], "right": [1, 0] }[key];
    return d ? { ba: clampShift(ba + d[0]), mg: clampShift(mg + d[1]) } : null;
}
// The grid belongs to Canon: only its layer takes a white-balance shift.
function hasShiftGrid(cameraType) { return cameraType === "Canon"; }

// The general tab's live-view choices: label and stored value.
var liveViewWidths = [
    { label: "Hiệu năng mượt (640p)", value: "640" },
    { label: "Cân bằng (960p)", value: "960" },
    { label: "Chất lượng cao (1280p)", value: "1280" },
    { label: "Gốc - Nặng (không giới hạn)", value: "4000" }
];
var liveViewRates = [
    { label: "Tối đa (30 FPS)", value: "30" },
    { label: "Cân bằng (20 FPS)", value: "20" },
    { label: "Tiết kiệm (15 FPS)", value: "15" },
    { label: "Tối thiểu (10 FPS)", value: "10" }
];
// The entry equal to the stored value, else the first; the stored value is left as it is.
function choiceIndex(entries, stored) {
    for (var i = 0; i < entries.length; ++i)
        if (entries[i].value === String(stored)) return i;
    return 0;
}
function manualCaptureToast(on) { return on ? "Đã bật: Chụp thủ công" : "Đã tắt: Chụp thủ công"; }

// The live-view rate beside the status: a measured figure, or that it is being measured.
function fpsText(fps) {
    return fps > 0 ? fps + " FPS" : "Đang đo FPS...";
}
