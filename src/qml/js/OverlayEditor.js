.pragma library
// Decisions of the sticker, text and signature editor of the filter screen
// (components/filter/): items are placed relative to the image (centre and width as fractions,
// text size as a fraction of the height, rotation in degrees clockwise), so the final step
// paints them where the guest saw them. Lists are copied, never changed in place.

var defaultStyle = { fontFamily: "Arial", fontSize: 0.06, colorHex: "#ffffff", bold: false, italic: false };
var swatches = ["#ffffff", "#000000", "#ff4757", "#ffa502", "#2ed573", "#1e90ff", "#ff6b81", "#f9ca24"];
var stickerWidth = { initial: 0.25, min: 0.05, max: 1.5 };
var fontSize = { min: 0.02, max: 0.25, sliderMin: 0.03, sliderMax: 0.18, step: 0.005 };

var texts = {
    stickerTitle: "Sticker (chạm để thêm)",
    noStickers: "Hiện chưa có sticker.",
    selectedSticker: "Sticker đang chọn",
    resetSize: "↺ Đặt lại",
    remove: "✕ Xóa",
    textOffTitle: "Tính năng Thêm Chữ chưa bật",
    textOffLine: "Vào Cài Đặt để kích hoạt tính năng Thêm Chữ.",
    textTitle: "Thêm chữ & Ký tên",
    placeholder: "Nhập chữ vào đây...",
    editing: "Đang chỉnh sửa...",
    size: "Cỡ chữ:",
    done: "✓ Xong",
    sign: "✍ Ký tên",
    padLine: "Ký tên bằng ngón tay hoặc chuột",
    padClear: "Xóa lại",
    padCancel: "Hủy",
    padDone: "Xong ✓"
};

function _clamp(v, lo, hi) { return Math.max(lo, Math.min(hi, v)); }

function newSticker(path) {
    return { path: path, xN: 0.5, yN: 0.5, wN: stickerWidth.initial, rot: 0.0 };
}

// A new text in the pending style; null when the text is blank.
function newText(text, style) {
    var t = String(text || "").trim();
    if (t.length === 0)
        return null;
    var s = style || defaultStyle;
    return { text: t, fontFamily: s.fontFamily, fontSize: s.fontSize, colorHex: s.colorHex,
             xN: 0.5, yN: 0.5, rot: 0.0, bold: s.bold, italic: s.italic };
}

function appended(list, item) {
    var out = (list || []).slice();
    out.push(item);
    return out;
}

// The list without entry index; null when the index is out of range.
function removedAt(list, index) {
    if (!list || index < 0 || index >= list.length)
        return null;
    var out = list.slice();
    out.splice(index, 1);
    return out;
}

// The list with one field of one entry changed.
function withField(list, index, key, value) {
    if (!list || index < 0 || index >= list.length)
        return list;
    var out = list.slice();
    var item = {};
    for (var k in out[index])
        item[k] = out[index][k];
    item[key] = value;
    out[index] = item;
    return out;
}

// A dragged centre stays on the image.
function movedCentre(xN, yN, dxPixels, dyPixels, layerW, layerH) {
    return { xN: _clamp(xN + (layerW > 0 ? dxPixels / layerW : 0), 0, 1),
             yN: _clamp(yN + (layerH > 0 ? dyPixels / layerH : 0), 0, 1) };
}

function pinchedWidth(startW, scale) { return _clamp(startW * scale, stickerWidth.min, stickerWidth.max); }
function pinchedFontSize(startSize, scale) { return _clamp(startSize * scale, fontSize.min, fontSize.max); }
// The resize handle: the size follows the distance from the item's centre.
function handleScale(startDistance, distance) { return distance / Math.max(1, startDistance); }

function textPixelSize(size, layerHeight) { return Math.max(8, Math.round(size * layerHeight)); }

// A change of the text input: "edit" the selected text, "add" a new one, or "none".
function inputChange(guard, selectedIndex, count, content) {
    if (guard)
        return "none";
    if (selectedIndex >= 0 && selectedIndex < count)
        return "edit";
    return String(content || "").trim().length > 0 ? "add" : "none";
}

// The lists the final step paints; empty when their tab is off.
function handOff(stickerTabOn, stickers, textTabOn, overlays) {
    var s = [], t = [];
    if (stickerTabOn)
        for (var i = 0; i < (stickers || []).length; ++i) {
            var p = stickers[i];
            s.push({ path: p.path, xNorm: p.xN, yNorm: p.yN, wNorm: p.wN, rotDeg: p.rot });
        }
    if (textTabOn)
        for (var j = 0; j < (overlays || []).length; ++j) {
            var o = overlays[j];
            t.push({ text: o.text, fontFamily: o.fontFamily, fontSize: o.fontSize, colorHex: o.colorHex,
                     xNorm: o.xN, yNorm: o.yN, rotDeg: o.rot, bold: o.bold, italic: o.italic });
        }
    return { stickers: s, texts: t };
}

// The font list's starting entry: the pending font, or the first family when it is missing.
function fontIndex(families, family) {
    var i = (families || []).indexOf(family);
    return i >= 0 ? i : 0;
}

// Stacking: texts just below stickers; a selected item above all the rest.
function stickerZ(index, selected) { return index === selected ? 1000 : 500 + index; }
function textZ(index, selected) { return index === selected ? 999 : 100 + index; }

// A stroke of the signature pad is kept with at least two points.
function keepStroke(points) { return (points || []).length >= 2; }

// A library path or file address as an address Image reads.
function fileUrl(path) {
    var p = String(path || "");
    if (p === "" || /^(file:|qrc:|http|image:)/.test(p))
        return p;
    return "file:///" + p.replace(/\\/g, "/").replace(/^\/+/, "");
}
