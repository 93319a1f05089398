.pragma library
.import "BoothFlow.js" as Flow
.import "PhotoComposition.js" as PC
// Decisions of the guest filter screen (pages/session/FilterScreen.qml): the event's defaults,
// when a filter request is worth sending and with which arguments, what its answer shows, the
// final hand-off and the watchdogs. Plain data in, plain data out; the page owns the timers.

var filterDebounceMs = 350;
var beautyDebounceMs = 400;
var finalWatchdogMs = 60000;
var previewWatchdogMs = 15000;
var applyWatchdogMs = 45000;
var maxSkinColors = 4;
var workFloor = 0.005;

var texts = {
    title: "Chọn Bộ Lọc Màu",
    original: "Gốc",
    favoritesOnly: "⭐ Chỉ hiển thị filter yêu thích",
    noFilters: "Chưa có bộ lọc nào.",
    strength: "Độ phủ:",
    applying: "Đang áp dụng...",
    preparing: "Đang chuẩn bị ảnh xem trước…",
    next: "Tiếp tục ▶",
    processing: "Đang xử lý...",
    back: "◀ Quay lại",
    reset: "↺ Về mặc định",
    applyFailed: "Áp dụng bộ lọc thất bại. Vui lòng thử lại.",
    finalFailed: "Không thể tạo ảnh cuối. Vui lòng thử lại.",
    finalTimeout: "Xử lý ảnh mất quá lâu. Vui lòng bấm \"Tiếp tục\" để thử lại.",
    applyTimeout: "Áp dụng bộ lọc mất quá lâu. Vui lòng thử lại.",
    zoomHint: "Nhấp đúp để về 1:1",
    skinSwitch: "✨ Làm mịn da:",
    pickSkin: "👆 Chọn vùng da mặt",
    pickSkinLine: "để bật tính năng làm mịn da",
    waitingSkin: "✋ Đang chờ — chạm vào vùng da mặt",
    waitingSkinLine: "trên ảnh preview bên phải →",
    intensity: "Mức độ:",
    sharpness: "Nét cạnh:",
    repick: "Chọn lại màu da",
    brightness: "☀ Độ sáng:",
    darker: "◐ Tối",
    resetBrightness: "↺ Gốc",
    lighter: "☀ Sáng"
};

var tabs = [{ icon: "✨", title: "Làm Mịn Da" }, { icon: "🎨", title: "Sticker" }, { icon: "📝", title: "Chữ & Ký" }];

function _num(v, def) {
    var n = Number(v);
    return v === undefined || v === null || v === "" || isNaN(n) ? def : n;
}

// App settings read once at creation.
function readSettings(get) {
    return {
        paymentEnabled: Flow.isTrue(get("payment_enabled", "false")),
        stickersOn: Flow.isTrue(get("filter_enabled", "false")),
        textOn: Flow.isTrue(get("text_overlay_enabled", "false")),
        beautyRealtime: get("beauty_realtime", "0") === "1"
    };
}

// The event's defaults for the screen's state.
function defaultsFrom(eventData) {
    var e = eventData || {};
    var tone = e.defaultSkinTone ? String(e.defaultSkinTone) : "";
    return {
        beautyEnabled: e.beautyFilter === true || e.beautyFilter === "true" || e.beautyFilter === 1,
        beautyIntensity: _num(e.beautyIntensity, 0.7),
        beautySharpness: _num(e.beautySharpness, 0.5),
        filterId: e.defaultFilterId ? String(e.defaultFilterId) : "",
        skinColors: tone !== "" ? [tone] : []
    };
}

// Whether opening the screen shows the defaults without a tap.
function requestOnOpen(d) {
    return d.filterId !== "" || (d.beautyEnabled && d.beautyIntensity > workFloor);
}

// The grid: favourites alone when there are any.
function gridFilters(favorites, all) {
    var fav = favorites || [];
    return fav.length > 0 ? { list: fav, favoritesOnly: true } : { list: all || [], favoritesOnly: false };
}

function tileSize(panelWidth) {
    var w = (panelWidth - 36) / 3;
    return { width: w, height: w * 78 / 64 };
}

// A debounce that fires: whether anything is worth composing.
function filterDebounceWanted(pendingFilterId, beautyEnabled, pendingBrightness) {
    return !!pendingFilterId || beautyEnabled || Math.abs(pendingBrightness) > workFloor;
}
function beautyDebounceWanted(beautyEnabled, filterId, brightness) {
    return beautyEnabled || !!filterId || Math.abs(brightness) > workFloor;
}

// The 14 arguments of applyFilterToCompositionAsync; the screen never brightens or whitens skin.
function requestArgs(st, filterId, strength, brightness, printerName) {
    return [st.photos || [], filterId || "", st.layoutPath || "", st.transforms || [],
            st.eventData ? st.eventData.autoCut === true || st.eventData.autoCut === "true" : false,
            printerName || "", strength, st.beautyEnabled, st.beautyIntensity, brightness,
            st.skinColors || [], 0, 0, st.beautySharpness];
}

// What an answer of the filter manager shows.
function applyResult(success, outputPath, nowMs) {
    if (!success)
        return { preview: null, error: texts.applyFailed };
    return { preview: Flow.imageUrl(outputPath) + "?t=" + nowMs, error: "" };
}

// The preview's address without the cache-busting suffix, and its local path.
function stripStamp(url) { return String(url || "").replace(/\?t=\d+$/, ""); }
function localPath(url, isWindows) { return PC.cleanPath(stripStamp(url), isWindows); }

function percent(v) { return Math.round(v * 100) + "%"; }
function brightnessLabel(v) {
    var p = Math.round(v * 100);
    return p === 0 ? texts.original : (p > 0 ? "+" + p + "%" : p + "%");
}
function sharpnessLabel(v) {
    return v < 0.25 ? "Mịn nhiều" : (v >= 0.75 ? "Nét cao" : percent(v));
}
function stepBrightness(v, delta) {
    return Math.max(-1, Math.min(1, Math.round((v + delta) * 100) / 100));
}

// A tap on the preview in skin-tap mode as fractions of the painted image; null outside it.
function tapFractions(x, y, painted) {
    if (!painted || painted.width <= 0 || painted.height <= 0)
        return null;
    var fx = (x - painted.x) / painted.width, fy = (y - painted.y) / painted.height;
    return fx < 0 || fx > 1 || fy < 0 || fy > 1 ? null : { x: fx, y: fy };
}

// The rectangle an image of that source size takes when fitted into the area (aspect kept).
function paintedRect(areaW, areaH, srcW, srcH) {
    if (!(srcW > 0 && srcH > 0 && areaW > 0 && areaH > 0))
        return { x: 0, y: 0, width: areaW, height: areaH };
    var s = Math.min(areaW / srcW, areaH / srcH);
    var w = srcW * s, h = srcH * s;
    return { x: (areaW - w) / 2, y: (areaH - h) / 2, width: w, height: h };
}

// A skin colour sampled from the preview joins the list (at most four).
function addSkinColor(colors, name) {
    var out = (colors || []).slice();
    if (name && out.length < maxSkinColors)
        out.push(name);
    return out;
}
function removeSkinColor(colors, index) {
    var out = (colors || []).slice();
    if (index >= 0 && index < out.length)
        out.splice(index, 1);
    return out;
}
// After the skin colours changed: whether the beauty debounce starts.
function skinChangeRequests(beautyEnabled, beautyRealtime, filterId) {
    return beautyEnabled || beautyRealtime || !!filterId;
}

// Everything the final request needs, fixed at the press of "Tiếp tục ▶".
// st: filterId, brightness, beautyEnabled, beautyIntensity, baked, previewPath, collagePath,
//     originalCollagePath, autoCut, stickers, texts (lists already empty when their tab is off)
function finalPlan(st, nowMs, random) {
    var hasBrightness = Math.abs(st.brightness) > workFloor;
    var previewCarries = !!st.filterId || hasBrightness || (st.beautyEnabled && st.baked);
    var base = previewCarries ? stripStamp(st.previewPath) : (st.autoCut ? st.collagePath : st.originalCollagePath);
    var stickers = st.stickers || [], overlays = st.texts || [];
    return {
        base: base,
        useOriginal: !st.filterId && !st.beautyEnabled && stickers.length === 0 && overlays.length === 0 && !hasBrightness,
        stickers: stickers,
        texts: overlays,
        beautyAmount: st.beautyEnabled && !st.baked && st.beautyIntensity > workFloor ? st.beautyIntensity : 0,
        autoCut: st.autoCut === true,
        requestId: "fin_" + nowMs + "_" + Math.floor((random === undefined ? Math.random() : random) * 100000)
    };
}

// A stripFinalized answer: null when it is not ours; else what the screen reports.
function finalAnswer(mine, requestId, useOriginal, originalCollagePath, finalPath, filteredStrip) {
    if (!requestId || requestId !== mine)
        return null;
    var path = useOriginal && finalPath ? Flow.imageUrl(originalCollagePath) : (finalPath || "");
    return path ? { finalPath: path, filteredStrip: filteredStrip || "", error: "" }
                : { finalPath: "", filteredStrip: "", error: texts.finalFailed };
}

// "Tiếp tục ▶" is pressable.
function canContinue(isApplying, isProcessingFinal, previewLoading) {
    return !isApplying && !isProcessingFinal && !previewLoading;
}

// Brightness feedback over the painted preview while a request is out.
function brightnessVeil(isApplying, brightness) {
    if (!isApplying || Math.abs(brightness) <= 0.01)
        return { visible: false, color: "white", opacity: 0 };
    return { visible: true, color: brightness > 0 ? "white" : "black", opacity: Math.abs(brightness) * 0.5 };
}

// Zoom of the preview: wheel steps and pinches stay in 1..5, keeping the anchor point in place.
function clampZoom(z) { return Math.max(1, Math.min(5, z)); }
function zoomAbout(zoom, panX, panY, newZoom, anchorX, anchorY) {
    var z = clampZoom(newZoom);
    var k = z / zoom;
    return { zoom: z, panX: anchorX - (anchorX - panX) * k, panY: anchorY - (anchorY - panY) * k };
}

// A library thumbnail as an address Image reads.
function thumbnailUrl(path) { return Flow.imageUrl(path); }
