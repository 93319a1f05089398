.pragma library
// Decisions of the touch picker of image files (components/ImageFilePicker.qml): what a tap on an
// entry does, what the picker says, and what it hands back. The folder listing itself is the
// imageFolders model (C++).

// A tap on an entry: a folder opens; a file is chosen or unchosen. With one file allowed, a tap
// on another file replaces the choice.
function tap(selected, entry, multiple) {
    if (!entry)
        return { open: "", selected: selected };
    if (entry.isFolder)
        return { open: entry.path, selected: selected };
    var at = selected.indexOf(entry.url);
    if (at >= 0)
        return { open: "", selected: selected.slice(0, at).concat(selected.slice(at + 1)) };
    return { open: "", selected: multiple ? selected.concat([entry.url]) : [entry.url] };
}

function isChosen(selected, url) { return selected.indexOf(url) >= 0; }

// The colour of a place's folder sign: removable media stand out from the home folders.
function placeTint(kind) {
    return kind === "media" ? "#4fc3f7" : "#f0b429";
}

// The line above the grid while it has nothing to show; empty when it has.
function emptyText(loading, error, count, placesCount) {
    if (placesCount === 0 && !loading)
        return "Không tìm thấy thư mục ảnh hay USB nào";
    if (loading && count === 0)
        return "Đang tải...";
    if (error !== "")
        return error;
    if (count === 0 && !loading)
        return "Không có ảnh nào trong thư mục này";
    return "";
}

function selectionCaption(count, multiple) {
    if (count === 0)
        return multiple ? "Chạm vào ảnh để chọn (chọn được nhiều ảnh)" : "Chạm vào ảnh để chọn";
    return "Đã chọn " + count + " ảnh";
}

function confirmText(count, multiple) {
    return multiple && count > 0 ? "Chọn (" + count + ")" : "Chọn";
}
