.pragma library
// Decisions of the frame's default-position editor: where the QR code and the date-time text sit
// on a print, in the editor's preview area (aw x ah, the painted frame) and as frame fractions.

var COLORS = ["#000000", "#ffffff", "#ffff00", "#ffa500", "#ff4444", "#44ff88", "#44ddff", "#ff44cc", "#aaaaaa", "#ff88cc"];

// Print resolution: the QW-410 prints at 300 dpi, the others at 600.
function dpi(printerName) { return /QW-?410/.test(String(printerName || "")) ? 300 : 600; }

// A 9 mm code as a fraction of the frame's short edge, at least 60 frame pixels.
function defaultQrFraction(fw, fh, printerName) {
    var s = Math.min(fw, fh);
    if (!(s > 0))
        return 0.16;
    var frac = 9 / (s / dpi(printerName) * 25.4);
    return Math.max(Math.round(frac * s), 60) / s;
}
// A 1.5 mm text height as a fraction of the frame height.
function defaultFontFraction(fh, printerName) {
    return fh > 0 ? 1.5 / (fh / dpi(printerName) * 25.4) : 0.045;
}
function qrSide(fraction, aw, ah) { return Math.max(40, Math.round(fraction * Math.min(aw, ah))); }

function clamp(box, aw, ah) {
    return { x: Math.min(Math.max(box.x, 0), Math.max(0, aw - box.w)),
             y: Math.min(Math.max(box.y, 0), Math.max(0, ah - box.h)), w: box.w, h: box.h };
}
// Both boxes ({x, y, w, h}): a preset places its box (QR by its top-left, the text by its centre);
// a box without one sits at the default place (QR bottom right, the text to the QR's left).
function placeBoxes(aw, ah, fw, side, dtw, dth, qrPreset, dtPreset) {
    var m = Math.max(Math.round(Math.min(aw, ah) * 0.06), 40);
    var bottom = Math.max(m - 20, 12);
    var qr = qrPreset ? { x: qrPreset.x * aw, y: qrPreset.y * ah, w: side, h: side }
                      : { x: aw - side - m, y: ah - side - bottom, w: side, h: side };
    qr = clamp(qr, aw, ah);
    // The text's default place follows the QR box, wherever that is.
    var gap = fw > 0 ? 7 / fw * aw : 10;
    var dt = { x: qr.x - gap - dtw, y: qr.y + side - dth, w: dtw, h: dth };
    if (dtPreset)
        dt = { x: dtPreset.x * aw - dtw / 2, y: dtPreset.y * ah - dth / 2, w: dtw, h: dth };
    return { qr: clamp(qr, aw, ah), dt: clamp(dt, aw, ah) };
}
function hasQrPreset(meta) { return !!(meta && meta.qrDefault && meta.qrDefault.size > 0); }
function hasDtPreset(meta) { return !!(meta && meta.dateTimeDefault && meta.dateTimeDefault.fontSize > 0); }

// Slider ranges centred on the value shown when the editor opened.
function qrRange(centre, aw, ah) {
    var s = Math.min(aw, ah);
    return { from: Math.max(40, centre * 0.4), to: Math.min(Math.max(41, 0.8 * s), Math.max(centre * 1.6, 41), s) };
}
function fontRange(centre) {
    return { from: Math.max(0.01, centre * 0.4), to: Math.min(0.14, Math.max(centre * 1.6, 0.03)) };
}
// What "Lưu" stores: QR top-left and size, the text's centre, as fractions of the area.
function saveValues(qr, dt, aw, ah) {
    return { qrX: qr.x / aw, qrY: qr.y / ah, qrSize: qr.w / Math.min(aw, ah),
             dtX: (dt.x + dt.w / 2) / aw, dtY: (dt.y + dt.h / 2) / ah };
}
