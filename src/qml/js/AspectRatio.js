.pragma library
// Design-canvas rules of the main window: every page is laid out on a fixed
// canvas that is scaled uniformly into the window, with bars where the
// proportions differ.

var designWidth = 1920;
var presetKeys = ["auto", "16:9", "16:10", "4:3", "3:2", "21:9"];
var _presets = {
    "16:9": [1920, 1080],
    "16:10": [1920, 1200],
    "4:3": [1920, 1440],
    "3:2": [1920, 1280],
    "21:9": [1920, 823]
};

// "W:H" with two numbers above 0, else null.
function parseRatio(key) {
    var m = /^\s*([0-9]+(?:\.[0-9]+)?)\s*:\s*([0-9]+(?:\.[0-9]+)?)\s*$/.exec(String(key));
    if (!m)
        return null;
    var w = Number(m[1]), h = Number(m[2]);
    if (!(w > 0) || !(h > 0))
        return null;
    return { w: w, h: h };
}

function ratioDesignSize(key, windowWidth, windowHeight) {
    if (key === "auto")
        return { w: Math.max(1, Math.round(windowWidth || 0)), h: Math.max(1, Math.round(windowHeight || 0)) };
    if (_presets.hasOwnProperty(key))
        return { w: _presets[key][0], h: _presets[key][1] };
    var r = parseRatio(key);
    if (r)
        return { w: designWidth, h: Math.round(designWidth * r.h / r.w) };
    return { w: 1920, h: 1080 };
}

// Nearest of the common screen shapes; ties go to the earlier candidate.
function detectScreenRatio(screenWidth, screenHeight) {
    var candidates = [["21:9", 21 / 9], ["16:9", 16 / 9], ["16:10", 16 / 10], ["3:2", 3 / 2], ["4:3", 4 / 3]];
    if (!(screenWidth > 0) || !(screenHeight > 0))
        return "16:9";
    var r = screenWidth / screenHeight;
    var best = candidates[0][0], bestDiff = Math.abs(r - candidates[0][1]);
    for (var i = 1; i < candidates.length; ++i) {
        var d = Math.abs(r - candidates[i][1]);
        if (d < bestDiff) {
            bestDiff = d;
            best = candidates[i][0];
        }
    }
    return best;
}

function contentScale(windowWidth, windowHeight, designW, designH) {
    return Math.min(windowWidth / Math.max(1, designW), windowHeight / Math.max(1, designH));
}

// Offset of the scaled canvas inside the window along one axis.
function canvasOffset(windowSize, designSize, scale) {
    return Math.round((windowSize - designSize * scale) / 2);
}

// Window size for a windowed ratio change; null for "auto" (the window keeps its size).
function windowSizeFor(key) {
    if (key === "auto")
        return null;
    var d = ratioDesignSize(key, 0, 0);
    return { w: Math.round(900 * d.w / d.h), h: 900 };
}

function centredPosition(screenWidth, screenHeight, windowWidth, windowHeight) {
    return { x: Math.max(0, Math.floor((screenWidth - windowWidth) / 2)),
             y: Math.max(0, Math.floor((screenHeight - windowHeight) / 2)) };
}

function isPresetKey(key) {
    return presetKeys.indexOf(key) >= 0;
}

// Key for the custom row, or "" while a field is empty or not above 0.
function customKey(widthText, heightText) {
    var w = parseInt(widthText, 10), h = parseInt(heightText, 10);
    if (!(w > 0) || !(h > 0))
        return "";
    return w + ":" + h;
}

function customPreview(widthText, heightText) {
    var w = parseInt(widthText, 10), h = parseInt(heightText, 10);
    if (!(w > 0) || !(h > 0))
        return "nhập chiều rộng : chiều cao";
    return "→ thiết kế 1920 × " + Math.round(1920 * h / w) + " px";
}

function readout(screenWidth, screenHeight, designW, designH, scale) {
    return "Màn hình: " + screenWidth + "×" + screenHeight
        + "  |  Thiết kế: " + designW + "×" + designH
        + "  |  Tỉ lệ hiển thị: " + Math.round(scale * 100) + "%"
        + (scale < 0.999 ? "  (có letterbox)" : "  (khít màn hình)");
}
