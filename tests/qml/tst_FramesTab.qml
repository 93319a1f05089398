import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/js/FrameList.js" as FL

// The frames tab against a recording event manager: the list comes from layoutsReady for the
// page's event only, a press makes a frame the event's frame and toggles its action bar,
// selection mode deletes several frames at once, and renaming refuses an empty name.
Item {
    id: host
    width: 1400; height: 900

    QtObject {
        id: events
        property var frames: []
        property var calls: []
        property string selected: ""
        property var settings: ({})
        function getAppSetting(k, d) { return settings[k] !== undefined ? settings[k] : d; }
        function setAppSetting(k, v) { settings[k] = v; return true; }
        signal layoutsReady(int eventId, var layouts)
        signal layoutUploaded(int eventId)
        signal layoutUploadFailed(int eventId, string fileName, string reason)
        signal layoutRebuildFailed(int eventId, string fileName, string reason)
        property var failed: []
        function getFailedLayouts(id) { return failed; }
        function retryFailedLayouts(id) { calls.push(["retry", id]); }
        function requestLayouts(id) { calls.push(["request", id]); }
        function answer(id) { layoutsReady(id, frames); }
        function updateEventLayout(id, p) { calls.push(["select", id, p]); selected = p; return true; }
        function getEventDetails(id) { return { id: id, selectedLayout: selected }; }
        function deleteLayout(id, p) { calls.push(["delete", id, p]); frames = frames.filter(function(f) { return f.path !== p; }); return true; }
        function renameLayout(id, p, n) {
            calls.push(["rename", id, p, n]);
            frames = frames.map(function(f) {
                return f.path === p ? { fileName: n + ".png", path: "file:///e4/Layouts/" + n + ".png", metadata: f.metadata } : f;
            });
            return true;
        }
        property var meta: ({})
        property bool saveOk: true
        function loadLayoutMetadata(p) { return meta; }
        function saveLayoutDefaultPositions(p, qrOn, qx, qy, qs, dtOn, dx, dy, fs, color) {
            calls.push(["positions", p, qrOn, qx, qy, qs, dtOn, dx, dy, fs, color]);
            return saveOk;
        }
        function uploadLayout(id, u) { calls.push(["upload", id, u]); return true; }
    }
    QtObject {
        id: page
        property var eventData: ({ id: 4, selectedLayout: "" })
        property QtObject toast: QtObject {
            property var shown: []
            function show(t) { shown.push(t); } function showWarning(t) { shown.push(t); } function showError(t) { shown.push("error:" + t); }
        }
    }

    TestCase {
        name: "FramesTab"
        when: windowShown
        property var tab: null

        function init() {
            events.frames = ["a", "b", "c"].map(function(n) {
                return { fileName: n + ".png", path: "file:///e4/Layouts/" + n + ".png", metadata: { slot_count: 2 } };
            });
            events.calls = [];
            events.failed = [];
            events.settings = {};
            page.toast.shown = [];
            page.eventData = { id: 4, selectedLayout: "" };
            var c = Qt.createComponent("qrc:/pages/settings/FramesTab.qml");
            compare(c.status, Component.Ready, c.errorString());
            tab = c.createObject(host, { width: 1200, height: 800, _events: events, settingsPage: page });
            compare(events.calls[0], ["request", 4]);
            events.layoutsReady(9, [{ fileName: "x.png", path: "file:///x.png" }]);
            compare(tab.layouts.length, 0);
            events.answer(4);
            compare(tab.layouts.length, 3);
        }
        function cleanup() { tab.destroy(); tab = null; }

        function test_pressSelectsAndTogglesTheBar() {
            tab.pressFrame(tab.layouts[1].path, tab.layouts[1].fileName);
            compare(events.calls[events.calls.length - 1], ["select", 4, "file:///e4/Layouts/b.png"]);
            compare(page.eventData.selectedLayout, "file:///e4/Layouts/b.png");
            compare(tab.actionFrame.fileName, "b.png");
            verify(findChild(tab, "frameActionBar").visible);
            tab.pressFrame(tab.layouts[1].path, tab.layouts[1].fileName);
            compare(tab.actionFrame, null);
        }

        // A refused upload is said (notice and a line on the tab that stays until dismissed), for
        // the tab's event only; the same file again replaces its line.
        function test_refusedUploadIsSaid() {
            events.layoutUploadFailed(9, "other.png", "Thêm frame thất bại vì sai tỉ lệ FRAME.");
            compare(tab.refused.length, 0);
            events.layoutUploadFailed(4, "ghi-chu.png", "Không thể đọc file ảnh vừa chọn. Vui lòng kiểm tra lại file PNG.");
            events.layoutUploadFailed(4, "rong.png", "Thêm frame thất bại vì sai tỉ lệ FRAME.");
            compare(page.toast.shown[0], "error:Không thêm được khung \"ghi-chu.png\": Không thể đọc file ảnh vừa chọn. Vui lòng kiểm tra lại file PNG.");
            compare(tab.refused.length, 2);
            compare(tab.refused[0].fileName, "rong.png");
            var line = findChild(tab, "refusedText1");
            verify(line && line.visible);
            compare(line.text, "Không thêm được khung \"ghi-chu.png\": Không thể đọc file ảnh vừa chọn. Vui lòng kiểm tra lại file PNG.");
            events.layoutUploadFailed(4, "ghi-chu.png", "Không thể đọc file ảnh vừa chọn. Vui lòng kiểm tra lại file PNG.");
            compare(tab.refused.length, 2);
            compare(tab.refused[0].fileName, "ghi-chu.png");
            tab.dismissRefused(0);
            compare(tab.refused.length, 1);
            compare(tab.refused[0].fileName, "rong.png");
        }
        // Frames whose rebuild failed are listed apart with the reason; "Dựng lại" asks again.
        function test_failedRebuildsAreListed() {
            var panel = findChild(tab, "failedFramesPanel");
            verify(!panel.visible);
            events.failed = [{ fileName: "hong.png", path: "file:///e4/Layouts/hong.png",
                               reason: "Không dựng lại được khung theo độ phân giải mới: Khung không có ô trong suốt nào để ghép ảnh." }];
            events.layoutRebuildFailed(4, "hong.png", events.failed[0].reason);
            compare(tab.failedFrames.length, 1);
            verify(panel.visible);
            mouseClick(findChild(tab, "retryFailedFrames"));
            verify(events.calls.some(function(c) { return c[0] === "retry" && c[1] === 4; }));
        }

        function test_selectionDeletesSeveral() {
            tab.pressFrame(tab.layouts[0].path, "a.png");          // bar for a
            tab.setSelecting(true);
            tab.pressFrame(tab.layouts[0].path, "a.png");
            tab.pressFrame(tab.layouts[2].path, "c.png");
            tab.pressFrame(tab.layouts[2].path, "c.png");          // untick c
            tab.pressFrame(tab.layouts[1].path, "b.png");
            compare(tab.selected.length, 2);
            tab.deletePaths(tab.selected.slice());
            compare(events.calls.filter(function(c) { return c[0] === "delete"; }).length, 2);
            compare(tab.actionFrame, null);
            verify(!tab.selecting);
            events.answer(4);
            compare(tab.layouts.map(function(l) { return l.fileName; }), ["c.png"]);
        }

        function test_rename() {
            verify(!tab.rename(tab.layouts[0].path, "   "));
            verify(tab.rename(tab.layouts[0].path, "  Cuoi  "));
            compare(events.calls.filter(function(c) { return c[0] === "rename"; }), [["rename", 4, "file:///e4/Layouts/a.png", "Cuoi"]]);
        }
            function renamesOf() { return events.calls.filter(function(c) { return c[0] === "rename"; }).map(function(c) { return c[3]; }); }
        function frame(name) { return { fileName: name + ".png", path: "file:///e4/Layouts/" + name + ".png" }; }

        function test_categoryOf_data() {
            return [
                { tag: "prefixed", file: "Wedding__Party.png", cat: "Wedding" },
                { tag: "first separator", file: "A__b__c.png", cat: "A" },
                { tag: "plain", file: "Party.png", cat: "Khác" },
                { tag: "leading separator", file: "__Party.png", cat: "Khác" },
                { tag: "single underscore", file: "A_b.png", cat: "Khác" },
            ];
        }
        function test_categoryOf(d) { compare(FL.categoryOf(d.file), d.cat); }

        function test_newCategoryName_data() {
            return [
                { tag: "empty", cats: [], name: "Category 1" },
                { tag: "count plus one", cats: ["A", "B"], name: "Category 3" },
                { tag: "taken steps on", cats: ["Category 2", "Category 3"], name: "Category 4" },
            ];
        }
        function test_newCategoryName(d) { compare(FL.newCategoryName(d.cats), d.name); }

        function test_pendingAssignment_data() {
            return [
                { tag: "free", files: ["Party"], pending: { party: "Wedding" }, names: ["Wedding__Party"], left: [] },
                { tag: "taken gets _1", files: ["Party", "Wedding__Party"], pending: { party: "Wedding" }, names: ["Wedding__Party_1"], left: [] },
                { tag: "case ignored, _2", files: ["PARTY", "wedding__party", "Wedding__PARTY_1"], pending: { party: "Wedding" }, names: ["Wedding__PARTY_2"], left: [] },
                { tag: "Khác is dropped", files: ["Party"], pending: { party: "Khác" }, names: [], left: [] },
                { tag: "already categorised", files: ["Birthday__Party"], pending: { party: "Wedding" }, names: [], left: ["party"] },
                { tag: "not listed stays", files: ["Other"], pending: { party: "Wedding" }, names: [], left: ["party"] },
            ];
        }
        function test_pendingAssignment(d) {
            var r = FL.assignPending(d.files.map(frame), d.pending);
            compare(r.renames.map(function(x) { return x.name; }), d.names);
            compare(Object.keys(r.pending), d.left);
        }

        function test_renameCategoryRules() {
            compare(FL.renameCategory(["A", "B"], "A", "  ", []).skip, true);
            compare(FL.renameCategory(["A", "B"], "A", "A", []).skip, true);
            compare(FL.renameCategory(["A", "B"], "A", "B", []).error, "Tên nhóm đã tồn tại");
            verify(FL.renameCategory(["A", "B"], "A", "C|D", []).error !== undefined);
            verify(FL.renameCategory(["A", "B"], "A", "C__D", []).error !== undefined);
            compare(FL.renameCategory(["A", "B"], "A", "C_D", []).categories, ["C_D", "B"]);
        }

        // A category renamed A -> B takes its frames and its thumbnail along; other frames stay.
        function test_renameCategoryInTab() {
            events.frames = ["A__x", "A__y", "AB__z", "x"].map(frame);
            events.settings = { frame_category_enabled: "true", frame_categories: "A| C |", cate_thumb_A: "/t/a.png" };
            tab.destroy();
            tab = Qt.createComponent("qrc:/pages/settings/FramesTab.qml").createObject(host, { width: 1200, height: 800, _events: events, settingsPage: page });
            events.answer(4);
            compare(tab.categories, ["A", "C"]);
            verify(findChild(tab, "categoryView").visible);
            verify(!tab.renameCategory("A", "C"));
            compare(page.toast.shown, ["error:Tên nhóm đã tồn tại"]);
            verify(tab.renameCategory("A", " B "));
            compare(renamesOf(), ["B__x", "B__y"]);
            compare(events.settings.frame_categories, "B|C");
            compare(events.settings.cate_thumb_B, "/t/a.png");
            compare(events.settings.cate_thumb_A, "");
            events.answer(4);
            compare(FL.framesOf(tab.layouts, "B").map(function(l) { return l.fileName; }), ["B__x.png", "B__y.png"]);
            tab.deleteCategory("B");
            compare(events.settings.frame_categories, "C");
            compare(events.settings.cate_thumb_B, "");
        }

        // "+ Frame" uploads are renamed into their category once the list shows them.
        function test_uploadThroughCategory() {
            events.frames = ["Wedding__Party"].map(frame);
            tab.uploadToCategory("Wedding", ["file:///tmp/in/Party.png", "file:///tmp/in/Late.png"]);
            compare(events.calls.filter(function(c) { return c[0] === "upload"; }).length, 2);
            events.frames = ["Wedding__Party", "Party"].map(frame);
            events.answer(4);
            compare(renamesOf(), ["Wedding__Party_1"]);
            events.frames = events.frames.concat([frame("Late")]);
            events.answer(4);
            compare(renamesOf(), ["Wedding__Party_1", "Wedding__Late"]);
            events.answer(4);
            compare(renamesOf().length, 2);
        }

        function test_categorySwitchAndAdd() {
            tab.setCategoryMode(true);
            compare(events.settings.frame_category_enabled, "true");
            compare(page.toast.shown, ["Đã bật: Chọn theo nhóm"]);
            tab.addCategory();
            tab.addCategory();
            compare(events.settings.frame_categories, "Category 1|Category 2");
            tab.toggleTemplate("Category 1");
            compare(events.settings["cate_template_Category 1"], "true");
            compare(page.toast.shown[1], "Nhóm \"Category 1\": chụp theo mẫu");
            tab.setCategoryMode(false);
            compare(events.settings.frame_category_enabled, "false");
        }
            // The position editor opens on the presets, saves them back unchanged and stays open on failure.
        function test_positionEditorRoundTrip() {
            events.meta = { width: 1000, height: 1500, qrDefault: { x: 0.1, y: 0.2, size: 0.25 },
                            dateTimeDefault: { x: 0.5, y: 0.9, fontSize: 0.03, color: "#ffff00" } };
            tab.openPositions("qrc:/logo.png");
            var editor = findChild(tab, "positionEditor");
            var area = findChild(editor.contentItem, "positionArea");
            var qr = findChild(editor.contentItem, "qrBox");
            tryVerify(function() { return area.width > 0 && qr.x > 0; }, longWaitMs);
            fuzzyCompare(qr.x, 0.1 * area.width, 1);
            fuzzyCompare(qr.y, 0.2 * area.height, 1);
            compare(editor.textColor, "#ffff00");
            events.saveOk = false;
            verify(!editor.save());
            verify(editor.opened);
            compare(page.toast.shown, ["error:Lưu vị trí mặc định thất bại"]);
            events.saveOk = true;
            verify(editor.save());
            var c = events.calls[events.calls.length - 1];
            compare([c[0], c[1], c[2], c[6], c[9], c[10]], ["positions", "qrc:/logo.png", true, true, 0.03, "#ffff00"]);
            fuzzyCompare(c[3], 0.1, 0.01); fuzzyCompare(c[4], 0.2, 0.01); fuzzyCompare(c[5], 0.25, 0.01);
            fuzzyCompare(c[7], 0.5, 0.01); fuzzyCompare(c[8], 0.9, 0.01);
            tryVerify(function() { return !editor.visible; }, longWaitMs);
        }
    }
}
