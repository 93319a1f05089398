import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/js/HolePunch.js" as HP

// The hole-punch editor and its queue against an event manager stand-in that keeps regions per
// session and, on commit, gives the frame as many slots as regions were punched: taps and drags
// land as fractions of the frame, the letterbox is ignored, commits close the editor and move to
// the next queued frame, a failed commit keeps it open with the message.
Item {
    id: host
    width: 1500; height: 1000

    QtObject {
        id: events
        property string session: ""
        property var regions: []
        property var seeds: []
        property var rects: []
        property int nextId: 1
        property bool failCommit: false
        property var slots: ({})
        property var commits: []
        // Frames on disk still without holes, as a restart finds them.
        property var awaiting: []
        function getLayoutsAwaitingHolePunch(id) { return id === 4 ? awaiting : []; }
        signal holePunchPreviewUpdated()
        signal holePunchCommitFinished(bool success, string pngPath, string errorMessage)
        signal layoutNeedsHolePunch(int eventId, string pngPath, string jsonPath)
        function startHolePunchSession(p) { session = p; regions = []; return true; }
        function getHolePunchRegions() { return regions; }
        function _add(x, y, w, h) {
            var r = regions.slice();
            r.push({ id: nextId++, x: Math.round(x * 400), y: Math.round(y * 600), width: Math.round(w * 400), height: Math.round(h * 600) });
            regions = r;
            holePunchPreviewUpdated();
            return r[r.length - 1].id;
        }
        function addHolePunchSeed(x, y, tol) { seeds.push([x, y, tol]); return _add(x - 0.1, y - 0.1, 0.2, 0.2); }
        function addHolePunchRect(x, y, w, h) { rects.push([x, y, w, h]); return _add(x, y, w, h); }
        function removeHolePunchRegion(id) { regions = regions.filter(function(r) { return r.id !== id; }); holePunchPreviewUpdated(); return true; }
        function mergeHolePunchRegions(ids) { regions = regions.filter(function(r) { return ids.indexOf(r.id) < 0; }).concat([{ id: nextId++, x: 0, y: 0, width: 400, height: 600 }]); holePunchPreviewUpdated(); return true; }
        function resetHolePunchSession() { regions = []; holePunchPreviewUpdated(); }
        function cancelHolePunchSession() { session = ""; }
        function commitHolePunchSession(eventId) { commits.push([eventId, session, regions.length]); }
        // What the background commit answers later.
        function finishCommit() {
            var path = session;
            if (failCommit) { holePunchCommitFinished(false, path, "Không ghi được khung"); return; }
            var s = Object.assign({}, slots); s[path] = regions.length; slots = s;
            session = "";
            holePunchCommitFinished(true, path, "");
        }
    }

    TestCase {
        name: "HolePunchEditor"
        when: windowShown
        property var queue: null
        property var editor: null

        function init() {
            events.awaiting = [];
            events.seeds = []; events.rects = []; events.commits = []; events.slots = {}; events.failCommit = false;
            var c = Qt.createComponent("qrc:/components/FramePunchQueue.qml");
            compare(c.status, Component.Ready, c.errorString());
            queue = c.createObject(host, { width: 1400, events: events, eventId: 4 });
            editor = queue.editor;
            editor.frameSize = Qt.size(400, 600);
        }
        function cleanup() { editor.close(); queue.destroy(); queue = null; }
        function view() { return findChild(editor.contentItem, "holePunchView"); }

        function test_geometry_data() {
            var r = HP.fitRect(1000, 600, 400, 600);    // 400x600 fitted into 1000x600: bands of 300 px
            return [
                { tag: "fit", got: [r.x, r.y, r.width, r.height], want: [300, 0, 400, 600] },
                { tag: "tap in the middle", got: HP.tapFraction(500, 300, r), want: { x: 0.5, y: 0.5 } },
                { tag: "tap on the band", got: HP.tapFraction(100, 300, r), want: null },
                { tag: "drag past the edge clamps", got: HP.dragFraction(600, 300, 900, 700, r), want: { x: 0.75, y: 0.5, width: 0.25, height: 0.5 } },
                { tag: "tiny drag ignored", got: HP.dragFraction(500, 300, 501, 400, r), want: null },
                { tag: "zoom capped", got: HP.zoomBy(3.9, 0.5), want: 4 },
                { tag: "plain path", got: HP.plainPath("file:///tmp/a b.png"), want: "/tmp/a b.png" },
                { tag: "windows url", got: HP.plainPath("file:///C:/f.png"), want: "C:/f.png" }
            ];
        }
        function test_geometry(d) { compare(d.got, d.want); }

        // After a restart the frames still waiting are read back from the folder: the bar lists
        // them (the editor waits for a tap), and a new upload joins them once.
        function test_queueSurvivesRestart() {
            events.awaiting = [{ fileName: "x.png", pngPath: "/e4/Layouts/x.png" }, { fileName: "y.png", pngPath: "/e4/Layouts/y.png" }];
            var c = Qt.createComponent("qrc:/components/FramePunchQueue.qml");
            var restarted = c.createObject(host, { width: 1400, events: events, eventId: 4 });
            compare(restarted.queue.map(function(q) { return q.fileName; }), ["x.png", "y.png"]);
            verify(restarted.visible);
            verify(!restarted.editor.opened);
            events.layoutNeedsHolePunch(4, "/e4/Layouts/x.png", "");
            compare(restarted.queue.length, 2);
            restarted.eventId = 9;          // another event's page: nothing of event 4 shown
            compare(restarted.queue.length, 0);
            restarted.editor.close();
            restarted.destroy();
        }

        // Three opaque uploads: the editor opens on the first and the bar lists all three.
        function test_queueOpensFirstThenNext() {
            events.layoutNeedsHolePunch(9, "/e9/Layouts/other.png", "");      // another event: ignored
            compare(queue.queue.length, 0);
            ["a", "b", "c", "a"].forEach(function(n) { events.layoutNeedsHolePunch(4, "/e4/Layouts/" + n + ".png", ""); });
            compare(queue.queue.map(function(q) { return q.fileName; }), ["a.png", "b.png", "c.png"]);
            tryVerify(function() { return editor.opened; }, longWaitMs);
            compare(events.session, "/e4/Layouts/a.png");
            verify(queue.visible);

            // A wand tap in the frame and one on the letterbox band.
            var r = editor._fit;
            verify(editor.tapAt(r.x + r.width / 2, r.y + r.height / 4));
            verify(!editor.tapAt(r.x - 5, r.y + 10));
            compare(events.seeds.length, 1);
            fuzzyCompare(events.seeds[0][0], 0.5, 0.001);
            fuzzyCompare(events.seeds[0][1], 0.25, 0.001);
            compare(events.seeds[0][2], 15);
            compare(editor._regions.length, 1);

            // Rect mode: a drag that ends outside the image punches up to its edge.
            editor.selectMode = "rect";
            verify(editor.dragged(r.x + r.width / 2, r.y + r.height / 2, r.x + r.width + 200, r.y + r.height + 200));
            compare(events.rects[0].map(function(v) { return Math.round(v * 1000) / 1000; }), [0.5, 0.5, 0.5, 0.5]);
            compare(editor._regions.length, 2);

            editor.commit();
            verify(editor._busy);
            compare(events.commits[0], [4, "/e4/Layouts/a.png", 2]);
            events.finishCommit();
            compare(events.slots["/e4/Layouts/a.png"], 2);
            compare(queue.queue.map(function(q) { return q.fileName; }), ["b.png", "c.png"]);
            tryVerify(function() { return editor.opened && events.session === "/e4/Layouts/b.png"; }, longWaitMs);
            compare(editor._regions.length, 0);
            compare(editor._busy, false);
        }

        function test_failedCommitStaysOpen() {
            events.layoutNeedsHolePunch(4, "file:///e4/Layouts/x.png", "");
            tryVerify(function() { return editor.opened; }, longWaitMs);
            compare(editor.pngPath, "/e4/Layouts/x.png");
            editor.commit();                    // nothing punched yet: not sent
            compare(events.commits.length, 0);
            editor.dragged(editor._fit.x, editor._fit.y, editor._fit.x + 100, editor._fit.y + 100);
            events.failCommit = true;
            editor.commit();
            events.finishCommit();
            verify(editor.opened);
            compare(editor._busy, false);
            compare(findChild(editor.contentItem, "holePunchError").text, "Không ghi được khung");
            compare(queue.queue.length, 1);
        }

        function test_mergeAndCancel() {
            editor.openForPng(4, "/e4/Layouts/m.png");
            tryVerify(function() { return editor.opened; }, longWaitMs);
            editor.dragged(editor._fit.x, editor._fit.y, editor._fit.x + 50, editor._fit.y + 50);
            editor.dragged(editor._fit.x + 60, editor._fit.y, editor._fit.x + 110, editor._fit.y + 50);
            editor.toggleMerge(editor._regions[0].id);
            editor.toggleMerge(editor._regions[1].id);
            editor.mergeTicked();
            compare(editor._regions.length, 1);
            compare(editor._mergeSelection, []);
            editor.cancel();
            verify(!editor.visible);
            compare(events.session, "");
        }
    }
}
