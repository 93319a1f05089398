.pragma library
.import "HolePunch.js" as HP
// Decisions of the frames tab: cell texts, the current frame, selection and the confirmation text.

function slotText(metadata) {
    return metadata && metadata.slot_count !== undefined ? metadata.slot_count + " slots" : "...";
}
function samePath(a, b) { return a !== "" && b !== "" && HP.plainPath(a) === HP.plainPath(b); }
function baseName(fileName) { return String(fileName).replace(/\.png$/i, ""); }
function renameValid(text) { return String(text || "").trim().length > 0; }

function toggle(selected, path) {
    var s = selected.slice();
    var i = s.indexOf(path);
    if (i >= 0) s.splice(i, 1); else s.push(path);
    return s;
}
function deleteTitle(count) { return count === 1 ? "Xóa khung hình này?" : "Xóa " + count + " khung hình?"; }
function toolbarCaption(selecting, count) {
    if (!selecting)
        return "Quản lý khung hình";
    return count > 0 ? count + " đã chọn" : "Chọn khung hình";
}
