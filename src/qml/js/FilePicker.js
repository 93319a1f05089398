.pragma library
// Decisions of the touch picker of files (components/ImageFilePicker.qml): what a tap on an
// entry does, what the picker says, and what it hands back. The folder listing itself is the
// imageFolders model (C++).

// A tap on an entry: a folder opens; a file is chosen or unchosen. With one file allowed, a tap
// on another file replaces the choice.
// A file that does not decode is not chosen: the tap says why (refusal) instead.
function tap(selected, entry, multiple) {
    if (!entry)
        return { open: "", selected: selected, refusal: "" };
    if (entry.isFolder)
        return { open: entry.path, selected: selected, refusal: "" };
    var at = selected.indexOf(entry.url);
    if (at >= 0)
        return { open: "", selected: selected.slice(0, at).concat(selected.slice(at + 1)), refusal: "" };
    if (entry.unreadable)
        return { open: "", selected: selected, refusal: unreadableText(entry.name) };
    return { open: "", selected: multiple ? selected.concat([entry.url]) : [entry.url], refusal: "" };
}

// The mark on the tile of a picture that cannot be read, and what a tap on it says.
var unreadableMark = "Không đọc được";
function unreadableText(name) {
    return "Không đọc được \"" + String(name || "") + "\" — file hỏng hoặc không phải ảnh, không chọn được";
}

function isChosen(selected, url) { return selected.indexOf(url) >= 0; }

// The colour of a place's folder sign: removable media stand out from the home folders.
function placeTint(kind) {
    return kind === "media" ? "#4fc3f7" : "#f0b429";
}

// Whether the filters ask for pictures; a picker of text, CSV, colour profiles or lookup tables
// speaks of files instead.
function picturesOnly(filters) {
    var list = patterns(filters || []);
    if (list.length === 0)
        return true;
    return list.every(function(f) { return /\.(png|jpe?g|bmp|webp|gif)$/i.test(String(f)); });
}

// The line above the grid while it has nothing to show; empty when it has.
function emptyText(loading, error, count, placesCount, pictures) {
    if (placesCount === 0 && !loading)
        return "Không tìm thấy thư mục ảnh hay USB nào";
    if (loading && count === 0)
        return "Đang tải...";
    if (error !== "")
        return error;
    if (count === 0 && !loading)
        return pictures === false ? "Không có file phù hợp trong thư mục này" : "Không có ảnh nào trong thư mục này";
    return "";
}

function selectionCaption(count, multiple, pictures) {
    if (pictures === false)
        return count === 0 ? (multiple ? "Chạm vào file để chọn (chọn được nhiều file)" : "Chạm vào file để chọn")
                           : "Đã chọn " + count + " file";
    if (count === 0)
        return multiple ? "Chạm vào ảnh để chọn (chọn được nhiều ảnh)" : "Chạm vào ảnh để chọn";
    return "Đã chọn " + count + " ảnh";
}

function confirmText(count, multiple) {
    return multiple && count > 0 ? "Chọn (" + count + ")" : "Chọn";
}

// The folder mode's caption: where the chosen folder is.
function folderCaption(location) {
    return location ? "Thư mục: " + location : "Mở thư mục cần chọn";
}

// Name patterns for the folder model from the picker's filters, which may be plain patterns
// ("*.png") or dialog-style entries ("Tệp màu ICC (*.icc *.icm)"); "*" and "*.*" mean every file.
function patterns(filters) {
    var out = [];
    (filters || []).forEach(function(f) {
        var text = String(f);
        var inside = text.match(/\(([^)]*)\)/);
        (inside ? inside[1] : text).split(/\s+/).forEach(function(p) {
            if (p === "")
                return;
            if (p === "*.*")
                p = "*";
            if (out.indexOf(p) < 0)
                out.push(p);
        });
    });
    return out;
}

var imageSuffixes = ["png", "jpg", "jpeg", "bmp", "gif", "webp"];
function suffixOf(name) {
    var n = String(name || "");
    var dot = n.lastIndexOf(".");
    return dot > 0 ? n.slice(dot + 1).toLowerCase() : "";
}
function isImage(name) { return imageSuffixes.indexOf(suffixOf(name)) >= 0; }
// The label of a file that is not an image: its kind in capitals ("ICC", "CUBE").
function kindLabel(name) {
    var s = suffixOf(name);
    return s !== "" ? s.toUpperCase() : "FILE";
}

// The file name to save under: trimmed, without folder parts, with the default suffix when the
// operator typed none; "" when nothing usable was typed.
function saveName(text, defaultSuffix) {
    var n = String(text === undefined || text === null ? "" : text).trim();
    if (n === "" || n === "." || n === ".." || n.indexOf("/") >= 0 || n.indexOf("\\") >= 0)
        return "";
    if (defaultSuffix && suffixOf(n) === "")
        n += "." + defaultSuffix;
    return n;
}

// A file URL for a folder (and a name inside it).
function fileUrl(folder, name) {
    var path = String(folder);
    if (name)
        path = path.replace(/\/+$/, "") + "/" + name;
    var encoded = path.split("/").map(function(part) { return encodeURIComponent(part); }).join("/");
    return "file://" + (encoded.charAt(0) === "/" ? "" : "/") + encoded;
}
