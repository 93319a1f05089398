import QtQuick
import QtTest
import "qrc:/js/PhotoComposition.js" as PC
import "qrc:/pages/session"

// The composition page against a scripted event manager, with generated shots and frames.
Item {
    id: top
    width: 1920
    height: 1080

    readonly property string dir: fixtureDir
    readonly property string frameA: dir + "/frame_a.png"
    readonly property string frameB: dir + "/frame_b.png"
    readonly property string wide: dir + "/shot_landscape.jpg"
    readonly property string tall: dir + "/shot_portrait.jpg"
    readonly property string square: dir + "/shot_square.png"

    QtObject {
        id: fake
        signal collageReady(string collagePath)
        signal photosFlipped(bool ok)
        signal layoutsReady(int eventId, var layouts)

        property var settings: ({})
        property var metas: ({})
        property var renderCalls: []
        property var recordCalls: []
        property var flipCalls: []
        property var layoutUpdates: []
        property int layoutRequests: 0
        // When set, the render answers inside the call, as a failed preparation does.
        property bool answerInsideCall: false

        function reset() {
            settings = {};
            renderCalls = [];
            recordCalls = [];
            flipCalls = [];
            layoutUpdates = [];
            layoutRequests = 0;
            answerInsideCall = false;
            metas = {};
            metas[top.frameA] = { width: 600, height: 400, slots: [
                { id: 1, x: 40, y: 40, width: 240, height: 320 },
                { id: 2, x: 320, y: 40, width: 240, height: 320 } ] };
            metas[top.frameB] = { width: 400, height: 600, slots: [
                { id: 1, x: 40, y: 40, width: 320, height: 240 } ] };
        }
        function getAppSetting(key, def) { return settings[key] !== undefined ? settings[key] : def; }
        function loadLayoutMetadata(path) { return metas[PC.cleanPath(path, false)] || {}; }
        function requestLayouts(eventId) { layoutRequests++; }
        function updateEventLayout(eventId, path) { layoutUpdates.push(path); return true; }
        function processCollageWithTransformsAsync(eventId, paths, transforms, sessionId, saveToDb) {
            renderCalls.push({ eventId: eventId, paths: paths, transforms: transforms,
                               sessionId: sessionId, saveToDb: saveToDb });
            if (answerInsideCall)
                collageReady("");
        }
        function recordCollage(eventId, path, sessionId) {
            recordCalls.push({ eventId: eventId, path: path, sessionId: sessionId });
        }
        function flipPhotosAsync(paths) { flipCalls.push(paths); }
    }

    Component {
        id: pageComponent
        PhotoCompositionScreen {
            manager: fake
            renderDelayMs: 150
            finishRenderDelayMs: 20
            stuckAfterMs: 3000
            stuckCloseMs: 150
        }
    }

    SignalSpy { id: finishedSpy; signalName: "sessionFinished" }
    SignalSpy { id: flipStateSpy; signalName: "flipStateChanged" }
    SignalSpy { id: retakeSpy; signalName: "retakeRequested" }

    TestCase {
        id: tc
        name: "PhotoCompositionScreen"
        when: windowShown

        property var page: null

        function open(props) {
            var p = { eventId: 7, sessionId: "session_x", layoutPath: top.frameA,
                      capturedPhotos: [top.wide, top.tall, top.square] };
            for (var k in props)
                p[k] = props[k];
            page = createTemporaryObject(pageComponent, top, p);
            verify(page);
            finishedSpy.target = page;
            flipStateSpy.target = page;
            retakeSpy.target = page;
            finishedSpy.clear();
            flipStateSpy.clear();
            retakeSpy.clear();
            return page;
        }

        function init() { fake.reset(); }

        function fillBoth() {
            page.tapShot(0);
            page.tapShot(1);
        }

        function test_opening() {
            open({});
            compare(page.slots.length, 2);
            compare(page.frameW, 600);
            verify(page.frameSizeKnown);
            compare(fake.layoutRequests, 1);
            verify(!page.canConfirm);
        }

        function test_templateFillsSlotsWithoutRender() {
            open({ preAssignedPhotos: ["file://" + top.tall, "", top.square] });
            compare(page.slots[0].assignedPath, top.tall);
            compare(page.slots[1].assignedPath, "");
            wait(300);
            compare(fake.renderCalls.length, 0);
        }

        function test_frameSizeFromPngWithoutSidecarSize() {
            fake.metas[top.frameA] = { slots: [{ id: 1, x: 40, y: 40, width: 240, height: 320 }] };
            open({});
            tryVerify(function() { return page.frameSizeKnown; }, longWaitMs);
            compare(page.frameW, 600);
            compare(page.frameH, 400);
        }

        function test_assigning() {
            open({});
            compare(page.tapShot(2), 0);
            compare(page.tapShot(2), 1); // the same shot may fill several slots
            compare(page.tapShot(0), -1); // all full
            compare(page.previewPath, top.wide);
            page.clearSlot(0);
            compare(page.selectedSlot, 0);
            verify(!page.canConfirm);
            compare(page.tapShot(1), 0);
            compare(page.selectedSlot, -1);
            verify(page.canConfirm);
            // a tapped empty slot takes the next shot
            page.clearSlot(1);
            page.clearSelection();
            page.tapSlot(1);
            compare(page.selectedSlot, 1);
            compare(page.tapShot(0), 1);
            compare(page.slots[1].assignedPath, top.wide);
        }

        function test_delayedRenderAfterLastEdit() {
            open({ renderDelayMs: 800 });
            fillBoth();
            wait(400);
            page.wheelSlot(0, 120); // an edit restarts the delay
            var edited = Date.now();
            wait(400);
            // Only while the delay has not run out since the edit (a starved machine stretches waits).
            if (Date.now() - edited < 800)
                compare(fake.renderCalls.length, 0);
            tryCompare(fake.renderCalls, "length", 1, longWaitMs);
            var call = fake.renderCalls[0];
            compare(call.eventId, 7);
            compare(call.sessionId, "session_x");
            compare(call.saveToDb, false);
            compare(call.paths, [top.wide, top.tall]);
            fuzzyCompare(call.transforms[0].scale, 1.1, 1e-9);
            compare(call.transforms[1].scale, 1);
        }

        function test_finishUsesFinishedRender() {
            open({});
            fillBoth();
            tryCompare(fake.renderCalls, "length", 1, longWaitMs);
            fake.collageReady("file:///out/collage_1.jpg");
            compare(page.cachedCollage, "file:///out/collage_1.jpg");
            verify(page.finish());
            verify(!page.processing);
            compare(finishedSpy.count, 1);
            compare(finishedSpy.signalArguments[0][1], "file:///out/collage_1.jpg");
            compare(finishedSpy.signalArguments[0][2].length, 2);
            compare(fake.recordCalls.length, 1);
            compare(fake.recordCalls[0].path, "/out/collage_1.jpg");
            compare(fake.recordCalls[0].sessionId, "session_x");
        }

        function test_finishWaitsForRenderInFlight() {
            open({});
            fillBoth();
            tryCompare(fake.renderCalls, "length", 1, longWaitMs);
            page.finish();
            verify(page.processing);
            verify(findChild(page, "processingOverlay").visible);
            wait(60);
            compare(fake.renderCalls.length, 1); // no second render
            fake.collageReady("file:///out/c.jpg");
            verify(!page.processing);
            compare(finishedSpy.count, 1);
            compare(finishedSpy.signalArguments[0][0], [top.wide, top.tall]);
        }

        function test_finishWithoutRenderStartsOne() {
            open({});
            fillBoth();
            page.finish(); // before the delay ran out
            verify(page.processing);
            tryCompare(fake.renderCalls, "length", 1, longWaitMs);
            fake.collageReady("file:///out/d.jpg");
            compare(finishedSpy.count, 1);
            wait(250);
            compare(fake.renderCalls.length, 1); // the background timer was stopped
        }

        // A render that finishes after a newer edit is dropped: the collage handed on always shows
        // the arrangement the guest last saw.
        function test_staleRenderDropped() {
            open({});
            fillBoth();
            tryVerify(function() { return page.slots[0].photoNatW > 0; }, longWaitMs);
            tryCompare(fake.renderCalls, "length", 1, longWaitMs);
            page.dragStart(0);
            page.dragMove(0, 40, 0, 200, 260);
            page.gestureEnd(0);
            fake.collageReady("file:///out/old.jpg"); // made for the old placement
            compare(page.cachedCollage, "");
            page.finish();
            verify(page.processing);
            tryCompare(fake.renderCalls, "length", 2, longWaitMs);
            var placed = fake.renderCalls[1].transforms[0];
            fuzzyCompare(placed.tx, 0.2, 1e-9);
            fake.collageReady("file:///out/new.jpg");
            compare(finishedSpy.count, 1);
            compare(finishedSpy.signalArguments[0][1], "file:///out/new.jpg");
            compare(finishedSpy.signalArguments[0][2][0].tx, placed.tx);
        }

        function test_failureInsideCallIsNotMistakenForAnOlderRender() {
            open({});
            fillBoth();
            tryCompare(fake.renderCalls, "length", 1, longWaitMs); // render 1 in flight
            page.wheelSlot(1, 120);
            fake.answerInsideCall = true;
            page.finish();
            tryCompare(fake.renderCalls, "length", 2, longWaitMs); // answered "" at once
            // the empty answer ends the wait with a message; nothing is handed on
            compare(finishedSpy.count, 0);
            verify(page.stuckMessage.length > 0);
            fake.collageReady("file:///out/render1.jpg"); // the older render, finally
            compare(page.cachedCollage, "");
            tryCompare(page, "processing", false, longWaitMs);
            compare(finishedSpy.count, 0);
        }

        function test_stuckRenderReleasesScreen() {
            open({ stuckAfterMs: 300 });
            fillBoth();
            page.finish();
            verify(page.processing);
            tryCompare(page, "stuckMessage", "Ghép ảnh mất quá lâu. Vui lòng thử lại.", longWaitMs);
            verify(page.processing);
            tryCompare(page, "processing", false, longWaitMs);
            verify(!page.finishPending);
            compare(finishedSpy.count, 0);
        }

        function test_dragWithMouseClamps() {
            open({});
            page.tapShot(0); // 3:2 shot in a 3:4 slot: sideways room only
            tryVerify(function() { return page.slots[0].photoNatW > 0; }, longWaitMs);
            var item = findChild(page, "slot0");
            verify(item);
            mouseDrag(item, item.width / 2, item.height / 2, item.width * 0.2, 60);
            var s = page.slots[0];
            verify(s.imgTx > 0.15 && s.imgTx < 0.25, "tx " + s.imgTx);
            compare(s.imgTy, 0);
            compare(page.editingSlot, -1);
            mouseDrag(item, item.width / 2, item.height / 2, item.width * 0.9, 0);
            fuzzyCompare(page.slots[0].imgTx, 0.5, 1e-9); // (1.5 / 0.75 - 1) / 2
        }

        function test_wheelAndPinchZoom() {
            open({});
            page.tapShot(2); // square shot, 3:4 slot
            tryVerify(function() { return page.slots[0].photoNatW > 0; }, longWaitMs);
            var item = findChild(page, "slot0");
            mouseWheel(item, item.width / 2, item.height / 2, 0, 120);
            fuzzyCompare(page.slots[0].imgScale, 1.1, 1e-9);
            compare(page.editingSlot, 0);
            tryCompare(page, "editingSlot", -1, longWaitMs);
            page.pinchStart(0);
            page.pinchUpdate(0, 10);
            compare(page.slots[0].imgScale, 3);
            page.gestureEnd(0);
            page.dragStart(0);
            page.dragMove(0, 1000, 1000, 100, 100);
            page.gestureEnd(0);
            var s = page.slots[0];
            fuzzyCompare(s.imgTx, (1 / 0.75 - 1) / 2 + 1, 1e-9);
            fuzzyCompare(s.imgTy, 1, 1e-9);
            // zooming back to 1 pulls the offsets inside the smaller limits
            page.pinchStart(0);
            page.pinchUpdate(0, 0.1);
            page.gestureEnd(0);
            s = page.slots[0];
            compare(s.imgScale, 1);
            fuzzyCompare(s.imgTx, (1 / 0.75 - 1) / 2, 1e-9);
            compare(s.imgTy, 0);
        }

        // Sized by its page (1440 lines at 4:3), the screen uses all of it; the flip button sits
        // below the side panel, clear of the status line and the preview.
        function test_fillsItsPageAndFlipButtonClearsThePanel() {
            fake.settings = { "flip_photo_enabled": "true" };
            open({});
            page.width = 1920;
            page.height = 1440;
            var flip = findChild(page, "flipAllButton");
            verify(flip.visible);
            fuzzyCompare(flip.y + flip.height, 1440 * 0.98, 0.5);
            var frame = findChild(page, "frameLayer");
            var confirm = findChild(page, "confirmButton");
            // The frame area takes the page down to the row of "Tiếp Theo ▶", never under it.
            verify(frame.parent.y + frame.parent.height <= confirm.y, "frame area ends at " + (frame.parent.y + frame.parent.height) + ", button at " + confirm.y);
            verify(frame.parent.height > 1200, "frame area " + frame.parent.height);
            var grid = findChild(page, "shotGrid");
            var panel = grid.parent;
            verify(panel.y + panel.height <= flip.y, "side panel ends at " + (panel.y + panel.height) + ", button at " + flip.y);
            // The last line of the panel (its status) lies inside the panel.
            var last = panel.children[panel.children.length - 1];
            verify(last.y + last.height <= panel.height, "status line at " + last.y);
            page.height = 1080;
        }

        function test_flipAllMirrorsEachFileOnce() {
            fake.settings = { "flip_photo_enabled": "true" };
            open({});
            page.tapShot(1);
            page.tapShot(1);
            verify(findChild(page, "flipAllButton").visible);
            verify(page.flipAll());
            compare(fake.flipCalls.length, 1);
            compare(fake.flipCalls[0], [top.tall]);
            verify(!page.canConfirm);
            fake.photosFlipped(true);
            verify(!page.flipBusy);
            compare(flipStateSpy.count, 1);
            compare(flipStateSpy.signalArguments[0][0], true);
            tryCompare(fake.renderCalls, "length", 1, longWaitMs);
            // one slot: no change of the session's mirrored state
            page.flipSlot(0);
            fake.photosFlipped(false);
            compare(flipStateSpy.count, 1);
            verify(page.flipFailed);
        }

        function test_frameSwitchEmptiesSlots() {
            open({ preAssignedPhotos: [top.wide, top.tall] });
            var list = [
                { fileName: "frame_a.png", path: "file://" + top.frameA, metadata: { width: 600, height: 400 } },
                { fileName: "frame_b.png", path: "file://" + top.frameB, metadata: { width: 400, height: 600 } },
                { fileName: "strip.png", path: "file:///x/strip.png", metadata: { width: 300, height: 900 } }
            ];
            fake.layoutsReady(99, list); // another event
            compare(page.frames.length, 0);
            page.frameType = "10x15";
            fake.layoutsReady(7, list);
            compare(page.frames.length, 2);
            compare(page.frameIndex, 0);
            compare(findChild(page, "framePageIndicator").text, "1 / 2");
            verify(page.switchFrame(1));
            verify(!page.switchFrame(1)); // ignored while fading
            tryCompare(page, "frameIndex", 1, longWaitMs);
            compare(fake.layoutUpdates, ["file://" + top.frameB]);
            compare(page.slots.length, 1);
            compare(page.slots[0].assignedPath, "");
            compare(page.frameW, 400);
            tryCompare(findChild(page, "frameLayer"), "opacity", 1, longWaitMs);
            verify(page.switchFrame(1)); // wraps round
            tryCompare(page, "frameIndex", 0, longWaitMs);
        }

        function test_retakeAndClose() {
            open({});
            page.tapShot(1);
            page.tapSlot(0);
            verify(page.previewFromSlot);
            page.openFullView();
            verify(page.fullViewOpen);
            page.retakePreviewed();
            compare(retakeSpy.count, 1);
            compare(retakeSpy.signalArguments[0][0], 1);
            verify(findChild(page, "closeButton").visible);
            page.destroy();
            fake.settings = { "payment_enabled": "true" };
            open({});
            verify(!findChild(page, "closeButton").visible);
            verify(!findChild(page, "retakeButton").visible);
        }
    }
}
