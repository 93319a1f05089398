.pragma library
// Decisions of the hole-punch editor: where the frame is painted in the view, taps and drags
// as fractions of the frame, zoom steps, region texts, and which commit answer is the editor's.

var COLORS = ["#ff5252", "#40c4ff", "#69f0ae", "#ffd740", "#e040fb", "#ff9100"];
var MIN_ZOOM = 1.0;
var MAX_ZOOM = 4.0;

// A path or file URL without its "file://" scheme (and, on Windows, the slash before the drive).
function plainPath(p) {
    var s = String(p || "");
    if (/^file:\/\/\/[A-Za-z]:/.test(s))
        return s.substring(8);
    return s.indexOf("file://") === 0 ? s.substring(7) : s;
}

// The rectangle an image of imgW x imgH occupies when fitted (aspect kept) into viewW x viewH.
function fitRect(viewW, viewH, imgW, imgH) {
    if (viewW <= 0 || viewH <= 0 || imgW <= 0 || imgH <= 0)
        return { x: 0, y: 0, width: 0, height: 0 };
    var scale = Math.min(viewW / imgW, viewH / imgH);
    var w = imgW * scale, h = imgH * scale;
    return { x: (viewW - w) / 2, y: (viewH - h) / 2, width: w, height: h };
}

// A tap as fractions of the painted image; null on the letterbox bands.
function tapFraction(px, py, r) {
    if (r.width <= 0 || r.height <= 0 || px < r.x || py < r.y || px > r.x + r.width || py > r.y + r.height)
        return null;
    return { x: (px - r.x) / r.width, y: (py - r.y) / r.height };
}

function _clamp(v, lo, hi) { return Math.max(lo, Math.min(hi, v)); }

// A drag clamped to the painted image, as fractions {x, y, width, height}; null when the clamped
// box is under 2 screen pixels wide or high.
function dragFraction(x0, y0, x1, y1, r) {
    var left = _clamp(Math.min(x0, x1), r.x, r.x + r.width), right = _clamp(Math.max(x0, x1), r.x, r.x + r.width);
    var top = _clamp(Math.min(y0, y1), r.y, r.y + r.height), bottom = _clamp(Math.max(y0, y1), r.y, r.y + r.height);
    if (right - left < 2 || bottom - top < 2)
        return null;
    return { x: (left - r.x) / r.width, y: (top - r.y) / r.height,
             width: (right - left) / r.width, height: (bottom - top) / r.height };
}

function zoomBy(zoom, delta) { return _clamp(Math.round((zoom + delta) * 100) / 100, MIN_ZOOM, MAX_ZOOM); }

function regionColor(i) { return COLORS[((i % COLORS.length) + COLORS.length) % COLORS.length]; }

function regionText(region, index) {
    return "Slot " + (index + 1) + "  (#" + region.id + ", " + region.width + "×" + region.height + " px)";
}

// A region in frame pixels placed over the painted image.
function regionOnScreen(region, r, imgW, imgH) {
    if (imgW <= 0 || imgH <= 0)
        return { x: 0, y: 0, width: 0, height: 0 };
    var sx = r.width / imgW, sy = r.height / imgH;
    return { x: r.x + region.x * sx, y: r.y + region.y * sy, width: region.width * sx, height: region.height * sy };
}

// Ticked region ids that still exist, in list order.
function mergeable(regions, ticked) {
    return regions.filter(function(g) { return ticked.indexOf(g.id) >= 0; }).map(function(g) { return g.id; });
}

// The queue of frames waiting to be punched: appended once per PNG path.
function enqueue(queue, eventId, pngPath) {
    var key = plainPath(pngPath);
    if (queue.some(function(q) { return plainPath(q.pngPath) === key; }))
        return queue;
    var name = key.substring(key.lastIndexOf("/") + 1);
    return queue.concat([{ eventId: eventId, pngPath: pngPath, fileName: name }]);
}
function dequeue(queue, pngPath) {
    var key = plainPath(pngPath);
    return queue.filter(function(q) { return plainPath(q.pngPath) !== key; });
}
