import QtQuick
import QtQuick.Controls
import QtTest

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
        signal layoutsReady(int eventId, var layouts)
        signal layoutUploaded(int eventId)
        function requestLayouts(id) { calls.push(["request", id]); }
        function answer(id) { layoutsReady(id, frames); }
        function updateEventLayout(id, p) { calls.push(["select", id, p]); selected = p; return true; }
        function getEventDetails(id) { return { id: id, selectedLayout: selected }; }
        function deleteLayout(id, p) { calls.push(["delete", id, p]); frames = frames.filter(function(f) { return f.path !== p; }); return true; }
        function renameLayout(id, p, n) { calls.push(["rename", id, p, n]); return true; }
        function uploadLayout(id, u) { calls.push(["upload", id, u]); return true; }
    }
    QtObject {
        id: page
        property var eventData: ({ id: 4, selectedLayout: "" })
        property QtObject toast: QtObject { function show(t) {} function showWarning(t) {} }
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
    }
}
