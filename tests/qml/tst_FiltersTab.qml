import QtQuick
import QtTest
import "qrc:/js/FilterSettings.js" as FS

// The "Bộ Lọc Màu" settings tab over recording libraries: dialog answers become plain paths in
// one call, lists refresh from the change signals, deletes act at once, renames keep the text as
// typed, and a replaced thumbnail is read afresh.
Item {
id: host
width: 1280; height: 900
TestCase {
    id: tc
    name: "FiltersTab"
    when: windowShown

    property var calls: []
    property var tab: null

    QtObject {
        id: fakeFilters
        signal filtersChanged()
        signal filterImportFailed(string path, string reason)
        property var list: []
        function getFilters() { return list; }
        function importFilters(paths) { tc.calls.push(["import", paths]); return true; }
        function deleteFilter(id) { tc.calls.push(["delete", id]); return true; }
        function renameFilter(id, name) { tc.calls.push(["rename", id, name]); return true; }
        function setFilterThumbnail(id, p) { tc.calls.push(["thumbnail", id, p]); return true; }
        function replaceFilterFile(id, p) { tc.calls.push(["replace", id, p]); return true; }
        function toggleFilterFavorite(id) { tc.calls.push(["favorite", id]); return true; }
    }
    QtObject {
        id: fakeStickers
        signal stickersChanged()
        signal stickerImportFailed(string path, string reason)
        property var list: []
        function getStickers() { return list; }
        function importStickers(paths) { tc.calls.push(["stickers", paths]); return true; }
        function renameSticker(id, name) { tc.calls.push(["renameSticker", id, name]); return true; }
        function deleteSticker(id) { tc.calls.push(["deleteSticker", id]); return true; }
    }

    function make() {
        calls = [];
        var c = Qt.createComponent("qrc:/pages/settings/FiltersTab.qml");
        verify(c.status === Component.Ready, c.errorString());
        tab = createTemporaryObject(c, host, { width: 1200, height: 880, filters: fakeFilters, stickers: fakeStickers });
        return tab;
    }
    function child(name) { return findChild(tab, name); }
    function cleanup() { fakeFilters.list = []; fakeStickers.list = []; }

    function test_dialogPaths_data() {
        return [
            { tag: "unix url", url: "file:///home/op/LUTs/Warm%20Film.cube", win: false, want: "/home/op/LUTs/Warm Film.cube" },
            { tag: "windows url", url: "file:///C:/LUTs/a%23b.cube", win: true, want: "C:/LUTs/a#b.cube" },
            { tag: "plain path", url: "/tmp/x.cube", win: false, want: "/tmp/x.cube" },
            { tag: "stray percent", url: "file:///tmp/100%.cube", win: false, want: "/tmp/100%.cube" }
        ];
    }
    function test_dialogPaths(row) { compare(FS.dialogPath(row.url, row.win), row.want); }

    function test_cardsFollowTheLibrary() {
        make();
        verify(child("noFilters").visible);
        verify(child("noStickers").visible);
        tab.filtersChosen(["file:///l/a.cube", "file:///l/b.cube", "file:///l/c.cube"]);
        compare(calls, [["import", ["/l/a.cube", "/l/b.cube", "/l/c.cube"]]]);
        tab.filtersChosen([]);
        compare(calls.length, 1);  // a cancelled dialog calls nothing
        fakeFilters.list = [{ id: "aaaa0001", name: "A", cubePath: "/lib/aaaa0001/filter.cube", thumbnailPath: "" },
                            { id: "aaaa0002", name: "B", cubePath: "C:\\lib\\aaaa0002\\filter.cube", thumbnailPath: "/lib/t.png", favorite: true },
                            { id: "aaaa0003", name: "C", cubePath: "", thumbnailPath: "" }];
        compare(tab.filterList.length, 0);
        fakeFilters.filtersChanged();
        compare(tab.filterList.length, 3);
        verify(!child("noFilters").visible);
        var second = child("filterCard_1");
        compare(findChild(second, "favorite").text, "⭐");
        compare(FS.fileName(fakeFilters.list[1].cubePath), "filter.cube");
        var thumb = findChild(second, "thumbnail");
        var before = String(thumb.source);
        verify(/^file:\/\/\/lib\/t\.png\?t=\d+$/.test(before), before);
        wait(5);
        fakeFilters.filtersChanged();
        verify(String(findChild(child("filterCard_1"), "thumbnail").source) !== before);

        mouseClick(findChild(child("filterCard_0"), "deleteButton"));
        compare(calls[calls.length - 1], ["delete", "aaaa0001"]);
        mouseClick(findChild(child("filterCard_2"), "favorite"));
        compare(calls[calls.length - 1], ["favorite", "aaaa0003"]);
        mouseClick(findChild(child("filterCard_1"), "thumbnailButton"));
        tab.thumbnailChosen("file:///pics/new%20one.jpg");
        compare(calls[calls.length - 1], ["thumbnail", "aaaa0002", "/pics/new one.jpg"]);
        tab._actingId = "aaaa0003";
        tab.cubeChosen("file:///l/d.cube");
        compare(calls[calls.length - 1], ["replace", "aaaa0003", "/l/d.cube"]);
        tab.thumbnailChosen("");
        compare(calls[calls.length - 1], ["replace", "aaaa0003", "/l/d.cube"]);
    }

    function test_renameKeepsTheTextAsTyped() {
        fakeFilters.list = [{ id: "aaaa0001", name: "Warm", cubePath: "/x/filter.cube" }];
        make();
        mouseClick(findChild(child("filterCard_0"), "rename"));
        var popup = child("renamePopup");
        tryVerify(function() { return popup.opened; }, longWaitMs);
        var field = child("renameField");
        compare(field.text, "Warm");
        field.text = "";
        mouseClick(child("renameSave"));
        compare(calls[calls.length - 1], ["rename", "aaaa0001", ""]);
        tryVerify(function() { return !popup.visible; }, longWaitMs);
    }

    QtObject {
        id: fakeSettings
        property var store: ({ text_overlay_enabled: "true" })
        function getAppSetting(k, d) { return store[k] !== undefined ? store[k] : d; }
        function setAppSetting(k, v) { var s = store; s[k] = v; store = s; tc.calls.push(["set", k, v]); }
    }
    QtObject { id: fakeToast; property string last: ""; function show(t) { last = t; } }

    function test_textOverlayCardFlipsTheSetting() {
        calls = [];
        var c = Qt.createComponent("qrc:/components/filter/TextOverlayCard.qml");
        verify(c.status === Component.Ready, c.errorString());
        var card = createTemporaryObject(c, host, { width: 600, events: fakeSettings, toast: fakeToast });
        verify(card.enabledNow);
        mouseClick(findChild(card, "textOverlayCard"));
        compare(calls, [["set", "text_overlay_enabled", "false"]]);
        compare(fakeToast.last, "Đã tắt: Thêm chữ & Ký tên");
        mouseClick(findChild(card, "textOverlayCard"));
        compare(calls[1], ["set", "text_overlay_enabled", "true"]);
        compare(fakeToast.last, "Đã bật: Thêm chữ & Ký tên");
    }

    QtObject {
        id: fakePage
        property QtObject toast: QtObject { property string error: ""; function showError(t) { error = t; } function show(t) {} }
    }

    // A refused import reaches the operator as an error toast naming the file; the refusals of
    // one import are told together.
    function test_refusedImportsAreShown() {
        make();
        tab.settingsPage = fakePage;
        fakeStickers.stickerImportFailed("/home/op/note.png", "không phải file ảnh");
        tryCompare(fakePage.toast, "error", "Không thêm được sticker \"note.png\": không phải file ảnh", longWaitMs);
        fakeFilters.filterImportFailed("C:\\LUTs\\bad.cube", "Not a 3D LUT");
        tryCompare(fakePage.toast, "error", "Không thêm được bộ lọc \"bad.cube\": file .cube không hợp lệ hoặc quá lớn", longWaitMs);
        fakeStickers.stickerImportFailed("/home/op/link.png", "không phải file thường");
        fakeStickers.stickerImportFailed("/home/op/note.png", "không phải file ảnh");
        tryCompare(fakePage.toast, "error", "Không thêm được 2 sticker: \"link.png\", \"note.png\"", longWaitMs);
        fakeStickers.stickerImportFailed("", "không ghi được danh sách sticker");
        tryCompare(fakePage.toast, "error", "Không lưu được danh sách sticker — chưa thêm gì", longWaitMs);
    }

    function test_stickers() {
        fakeStickers.list = [{ id: "bbbb0001", name: "A very long sticker name indeed", path: "/s/bbbb0001/sticker.png" }];
        make();
        verify(!child("noStickers").visible);
        tab.stickersChosen(["file:///p/heart.png", "file:///p/star.png"]);
        compare(calls[0], ["stickers", ["/p/heart.png", "/p/star.png"]]);
        mouseClick(findChild(child("stickerCard_0"), "stickerDelete"));
        compare(calls[1], ["deleteSticker", "bbbb0001"]);
        fakeStickers.list = [];
        fakeStickers.stickersChanged();
        verify(child("noStickers").visible);
    }
}
}
