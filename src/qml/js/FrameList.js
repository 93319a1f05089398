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

// --- categories. A frame's category is the part of its file name before the first "__" (not at
// the very start); other frames belong to "Khác", which the category view does not show.
var OTHER = "Khác";

function joinCategories(list) { return list.join("|"); }
function categoryOf(fileName) {
    var i = String(fileName).indexOf("__");
    return i > 0 ? String(fileName).substring(0, i) : OTHER;
}
function framesOf(layouts, category) {
    return (layouts || []).filter(function(l) { return categoryOf(l.fileName) === category; });
}
// "Category n", n = count + 1, raised until the name is free.
function newCategoryName(categories) {
    var n = categories.length + 1;
    while (categories.indexOf("Category " + n) >= 0)
        ++n;
    return "Category " + n;
}
// What renaming a category does: {skip} for an empty or unchanged name, {error} for a taken one,
// else {categories, renames: [{path, name}]} where each name is without ".png".
function renameCategory(categories, oldName, newName, layouts) {
    var name = String(newName || "").trim();
    if (name.length === 0 || name === oldName)
        return { skip: true };
    if (categories.indexOf(name) >= 0)
        return { error: "Tên nhóm đã tồn tại" };
    // "|" separates the stored list and "__" ends the category in a file name.
    if (name.indexOf("|") >= 0 || name.indexOf("__") >= 0)
        return { error: "Tên nhóm không được chứa \"|\" hoặc \"__\"" };
    var cats = categories.map(function(c) { return c === oldName ? name : c; });
    var renames = framesOf(layouts, oldName).map(function(l) {
        var base = baseName(l.fileName);
        return { path: l.path, name: name + base.substring(base.indexOf("__")) };
    });
    return { categories: cats, renames: renames };
}
// The first of category__base, category__base_1, ... not among the file names (case ignored).
function freeName(category, base, fileNames) {
    var taken = fileNames.map(function(f) { return String(f).toLowerCase(); });
    var stem = category + "__" + base;
    var name = stem;
    for (var i = 1; taken.indexOf((name + ".png").toLowerCase()) >= 0; ++i)
        name = stem + "_" + i;
    return name;
}
// Applies the pending assignments (lower-case base name -> category) to a fresh list:
// {renames: [{path, name}], pending} with the handled entries dropped.
function assignPending(layouts, pending) {
    var left = Object.assign({}, pending);
    var names = (layouts || []).map(function(l) { return l.fileName; });
    var renames = [];
    (layouts || []).forEach(function(l) {
        if (categoryOf(l.fileName) !== OTHER)
            return;
        var base = baseName(l.fileName);
        var key = base.toLowerCase();
        if (!left.hasOwnProperty(key))
            return;
        var cat = left[key];
        delete left[key];
        if (cat === OTHER)
            return;
        var name = freeName(cat, base, names);
        names.push(name + ".png");
        renames.push({ path: l.path, name: name });
    });
    return { renames: renames, pending: left };
}

// ---- refused uploads and failed rebuilds

// What the operator reads about an upload the library refused.
function refusalText(fileName, reason) {
    return "Không thêm được khung \"" + fileName + "\": " + String(reason || "file không dùng được.");
}
// The refusals kept on the tab, newest first, at most five; the same file again replaces its line.
function addRefusal(list, fileName, reason) {
    var out = [{ fileName: fileName, reason: reason }];
    for (var i = 0; i < list.length && out.length < 5; ++i)
        if (list[i].fileName !== fileName)
            out.push(list[i]);
    return out;
}
function failedHeading(count) {
    return "⚠ " + count + " khung không dựng lại được theo độ phân giải mới — khách sẽ không thấy cho tới khi sửa "
        + "(bấm \"Dựng lại\", hoặc xóa rồi tải lên lại):";
}
