.pragma library
// Decisions of the "Bộ Lọc Màu" settings tab (pages/settings/FiltersTab.qml): what a file dialog's
// answer becomes before it reaches the libraries, and what a card shows. Plain data in and out.

var texts = {
    filtersTitle: "Bộ Lọc Màu",
    filtersLine: "Quản lý các bộ lọc màu .cube để áp dụng lên ảnh.",
    addFilter: "＋ Thêm bộ lọc",
    chooseCube: "Chọn file bộ lọc màu (.cube)",
    cubeFilter: "Cube LUT Files (*.cube *.CUBE)",
    rename: "✏️ Đổi tên",
    chooseImage: "🖼️ Chọn ảnh",
    thumbnailTitle: "Chọn ảnh thumbnail",
    imageFilter: "Image Files (*.jpg *.jpeg *.png *.bmp *.webp)",
    replaceCube: "🔄 Thay cube",
    replaceTitle: "Thay thế file .cube",
    remove: "🗑️ Xoá",
    noFilters: "Chưa có bộ lọc nào",
    noFiltersLine: "Bấm \"Thêm bộ lọc\" để tải file .cube lên",
    renameFilterTitle: "Đổi tên bộ lọc",
    renameStickerTitle: "Đổi tên sticker",
    cancel: "Huỷ",
    save: "Lưu",
    stickersTitle: "Sticker",
    stickersLine: "Thư viện sticker (PNG trong suốt) để dán lên ảnh ở trang chọn bộ lọc.",
    addSticker: "＋ Tải sticker",
    chooseStickers: "Chọn file sticker (PNG trong suốt)",
    pngFilter: "PNG Images (*.png)",
    stickerEdit: "Sửa",
    stickerRemove: "Xóa",
    noStickers: "Chưa có sticker. Bấm \"Tải sticker\" để thêm PNG.",
    beautyTitle: "Làm Mịn Da",
    beautyLine: "Chụp ảnh test, chọn bộ lọc màu và căn chỉnh làm mịn da",
    open: "Mở  ›"
};

// A chosen file's address as the plain local path the libraries take.
function dialogPath(url, isWindows) {
    var p = String(url === undefined || url === null ? "" : url);
    if (isWindows === undefined)
        isWindows = Qt.platform.os === "windows";
    if (isWindows) {
        if (p.indexOf("file:///") === 0)
            p = p.substring(8);
        else if (p.indexOf("file:") >= 0)
            p = p.replace("file:", "");
    } else if (p.indexOf("file://") === 0) {
        p = p.substring(7);
    }
    try {
        return decodeURIComponent(p);
    } catch (e) {
        return p;  // a stray "%" is part of the name
    }
}
function dialogPaths(urls, isWindows) {
    var out = [];
    for (var i = 0; i < (urls || []).length; ++i)
        out.push(dialogPath(urls[i], isWindows));
    return out;
}

// What the operator reads when a library refused files of one import. kind is "filter" or
// "sticker"; failures are {path, reason}, and an empty path means the library's index could not
// be written (nothing was added). A sticker's reason is already in Vietnamese; a filter's is
// technical and stays in the log.
function importFailedText(kind, failures) {
    var what = kind === "sticker" ? "sticker" : "bộ lọc";
    var files = [];
    for (var i = 0; i < failures.length; ++i) {
        if (!failures[i].path)
            return "Không lưu được danh sách " + what + " — chưa thêm gì";
        files.push("\"" + fileName(failures[i].path) + "\"");
    }
    if (files.length > 1)
        return "Không thêm được " + files.length + " " + what + ": " + files.join(", ");
    var text = "Không thêm được " + what + " " + files[0];
    if (kind === "sticker" && failures[0].reason)
        return text + ": " + failures[0].reason;
    return text + ": file .cube không hợp lệ hoặc quá lớn";
}

// The table's file name: the last part of its path.
function fileName(path) {
    var p = String(path || "");
    return p.substring(Math.max(p.lastIndexOf("/"), p.lastIndexOf("\\")) + 1);
}

// A thumbnail read afresh (a replaced file keeps its name).
function thumbnailSource(path, nowMs) {
    if (!path)
        return "";
    var p = String(path);
    var url = /^(file:|qrc:)/.test(p) ? p : "file:///" + p.replace(/\\/g, "/").replace(/^\/+/, "");
    return url + "?t=" + nowMs;
}
