import QtQuick
import QtTest
import "qrc:/js/PhotoComposition.js" as PC

// The screen's rules on their own: limits, clamps, gestures, paths, the switcher filter, the
// matching of background renders to edits, and the steps the page carries out for each event.
TestCase {
    name: "PhotoCompositionRules"

    function slot(w, h, natW, natH) {
        return { w: w, h: h, photoNatW: natW, photoNatH: natH };
    }

    function test_shiftLimits_data() {
        return [
            // slot 1:1, photo 3:2: only sideways room at scale 1
            { tag: "wide photo", w: 100, h: 100, nw: 300, nh: 200, s: 1, tx: 0.25, ty: 0 },
            { tag: "wide photo zoom 2", w: 100, h: 100, nw: 300, nh: 200, s: 2, tx: 0.75, ty: 0.5 },
            { tag: "tall photo", w: 100, h: 100, nw: 200, nh: 400, s: 1, tx: 0, ty: 0.5 },
            { tag: "exact aspect", w: 240, h: 320, nw: 300, nh: 400, s: 1, tx: 0, ty: 0 },
            { tag: "exact aspect zoom 3", w: 240, h: 320, nw: 300, nh: 400, s: 3, tx: 1, ty: 1 },
            { tag: "unknown photo size", w: 300, h: 100, nw: 0, nh: 0, s: 1.5, tx: 0.25, ty: 0.25 },
            { tag: "zero height slot", w: 100, h: 0, nw: 100, nh: 100, s: 1, tx: 0, ty: 0 }
        ];
    }
    function test_shiftLimits(d) {
        var lim = PC.shiftLimits(d.w, d.h, d.nw, d.nh, d.s);
        fuzzyCompare(lim.maxTx, d.tx, 1e-9);
        fuzzyCompare(lim.maxTy, d.ty, 1e-9);
    }

    function test_clampPlacement() {
        var s = slot(100, 100, 300, 200);
        var p = PC.clampPlacement(s, 2.0, 0.7, -0.5);
        compare(p.scale, 2.0);
        fuzzyCompare(p.tx, 0.7, 1e-9);
        fuzzyCompare(p.ty, -0.5, 1e-9);
        // zooming out from 2 to 1 pulls the offsets back inside the smaller limits
        p = PC.clampPlacement(s, 1.0, p.tx, p.ty);
        fuzzyCompare(p.tx, 0.25, 1e-9);
        compare(p.ty, 0);
        compare(PC.clampPlacement(s, 5, 0, 0).scale, 3);
        compare(PC.clampPlacement(s, 0.2, 0, 0).scale, 1);
        compare(PC.clampPlacement(s, NaN, NaN, 0).tx, 0);
    }

    function test_gestures() {
        var s = slot(200, 100, 200, 100); // exact aspect: no shift at scale 1
        var start = { scale: 1, tx: 0, ty: 0 };
        var p = PC.dragPlacement(s, start, 150, 80, 200, 100);
        compare(p.tx, 0);
        compare(p.ty, 0);
        p = PC.dragPlacement(s, { scale: 2, tx: 0, ty: 0 }, 50, -30, 200, 100);
        fuzzyCompare(p.tx, 0.25, 1e-9);
        fuzzyCompare(p.ty, -0.3, 1e-9);
        p = PC.dragPlacement(s, { scale: 2, tx: 0, ty: 0 }, 400, 400, 200, 100);
        fuzzyCompare(p.tx, 0.5, 1e-9);
        fuzzyCompare(p.ty, 0.5, 1e-9);

        fuzzyCompare(PC.wheelPlacement(s, start, 120).scale, 1.1, 1e-9);
        fuzzyCompare(PC.wheelPlacement(s, { scale: 2, tx: 0, ty: 0 }, -240).scale, 2 / 1.21, 1e-9);
        compare(PC.wheelPlacement(s, start, -120).scale, 1);
        compare(PC.wheelPlacement(s, { scale: 2.9, tx: 0, ty: 0 }, 360).scale, 3);
        // pinch: the offsets follow the limits of the new scale
        p = PC.pinchPlacement(s, { scale: 2, tx: 0.5, ty: 0 }, 0.5, 0.5, -0.5);
        compare(p.scale, 1);
        compare(p.tx, 0);
        compare(p.ty, 0);

        verify(!PC.dragStarted(2, -2));
        verify(PC.dragStarted(0, 3));
    }

    function test_photoRect() {
        // a 2:1 photo in a 100x100 slot covers it at 200x100, centred
        var r = PC.photoRect(100, 100, 200, 100, 1, 0, 0);
        compare(r.width, 200);
        compare(r.height, 100);
        compare(r.x, -50);
        compare(r.y, 0);
        r = PC.photoRect(100, 100, 200, 100, 2, 0.25, 0);
        compare(r.width, 400);
        compare(r.x, -150 + 25);
    }

    function test_cleanPath_data() {
        return [
            { tag: "win url", p: "file:///C:/ev/a.jpg", win: true, out: "C:/ev/a.jpg" },
            { tag: "win two slashes", p: "file://C:/ev/a.jpg", win: true, out: "C:/ev/a.jpg" },
            { tag: "win drive slash", p: "/C:/ev/a.jpg", win: true, out: "C:/ev/a.jpg" },
            { tag: "win plain", p: "C:/ev/a.jpg", win: true, out: "C:/ev/a.jpg" },
            { tag: "unix url", p: "file:///tmp/a.jpg", win: false, out: "/tmp/a.jpg" },
            { tag: "unix plain", p: "/tmp/a.jpg", win: false, out: "/tmp/a.jpg" },
            { tag: "empty", p: undefined, win: false, out: "" }
        ];
    }
    function test_cleanPath(d) {
        compare(PC.cleanPath(d.p, d.win), d.out);
    }

    function test_urls() {
        compare(PC.displayUrl("/tmp/a.jpg"), "file:///tmp/a.jpg");
        compare(PC.displayUrl("C:/a.jpg"), "file:///C:/a.jpg");
        compare(PC.displayUrl("file:///x.png"), "file:///x.png");
        compare(PC.displayUrl(""), "");
        compare(PC.backgroundUrl("C:\\bg\\a.png"), "file:///C:/bg/a.png");
        compare(PC.backgroundUrl("http://h/a.png"), "http://h/a.png");
        compare(PC.backgroundUrl("qrc:/a.png"), "qrc:/a.png");
        compare(PC.backgroundUrl(""), "");
    }

    function test_slots() {
        var slots = PC.slotsFromMetadata({ slots: [{ id: 1, x: 1, y: 2, width: 30, height: 40 }, { id: 2 }] });
        compare(slots.length, 2);
        compare(slots[0].w, 30);
        compare(slots[0].imgScale, 1);
        compare(slots[1].assignedPath, "");
        compare(PC.slotsFromMetadata({ width: 10 }), null);
        compare(PC.slotsFromMetadata(null), null);
        compare(PC.metadataSize({ width: 10 }), null);

        compare(PC.assignTarget(slots, -1), 0);
        compare(PC.assignTarget(slots, 1), 1);
        slots[0].assignedPath = "/a.jpg";
        compare(PC.assignTarget(slots, -1), 1);
        verify(!PC.allFilled(slots));
        slots[1].assignedPath = "/A.JPG";
        compare(PC.assignTarget(slots, -1), -1);
        verify(PC.canFinish(slots, false));
        verify(!PC.canFinish(slots, true));
        verify(!PC.allFilled([]));
        compare(PC.distinctPaths(slots), ["/a.jpg"]);
        var c = PC.collect(slots);
        compare(c.paths.length, 2);
        compare(c.transforms[1].scale, 1);
    }

    function test_frameFilter_data() {
        return [
            { tag: "5x15 keeps 0.38", type: "5x15", w: 380, h: 1000, keep: true },
            { tag: "5x15 drops 0.39", type: "5x15", w: 390, h: 1000, keep: false },
            { tag: "10x15 drops 0.38", type: "10x15", w: 380, h: 1000, keep: false },
            { tag: "10x15 keeps 0.39", type: "10x15", w: 390, h: 1000, keep: true },
            { tag: "no size is 0.72", type: "10x15", w: 0, h: 0, keep: true },
            { tag: "no filter", type: "", w: 100, h: 1000, keep: true }
        ];
    }
    function test_frameFilter(d) {
        var f = { fileName: "x.png", path: "/x.png", metadata: { width: d.w, height: d.h } };
        compare(PC.filterFrames([f], d.type, "").length, d.keep ? 1 : 0);
    }

    function test_frameCategory() {
        compare(PC.frameCategory("Wedding__gold.png"), "Wedding");
        compare(PC.frameCategory("__odd.PNG"), "__odd");
        compare(PC.frameCategory("plain.png"), "plain");
        compare(PC.frameCategory(".png"), "Khác");
        var frames = [{ fileName: "A__1.png", path: "file:///f/A__1.png", metadata: {} },
                      { fileName: "B__1.png", path: "file:///f/B__1.png", metadata: {} }];
        compare(PC.filterFrames(frames, "", "B").length, 1);
        compare(PC.frameIndexOf(frames, "/f/B__1.png", false), 1);
        compare(PC.wrapIndex(-1, 3), 2);
        compare(PC.wrapIndex(3, 3), 0);
        compare(PC.swipeDirection(-81), 1);
        compare(PC.swipeDirection(81), -1);
        compare(PC.swipeDirection(80), 0);
    }

    function test_renderTracker() {
        var t = PC.newRenderTracker();
        compare(PC.takeResult(t), -1); // nothing asked: not ours
        PC.beginRequest(t, 1);
        PC.endRequest(t, false);
        PC.beginRequest(t, 2);
        PC.endRequest(t, false);
        // results come back in request order
        compare(PC.takeResult(t), 1);
        verify(!PC.isCurrent(1, 2));
        compare(PC.takeResult(t), 2);
        verify(PC.isCurrent(2, 2));
        // a preparation failure answers during the call and is not queued
        PC.beginRequest(t, 3);
        compare(PC.takeResult(t), 3);
        PC.endRequest(t, true);
        compare(t.pending.length, 0);
        // the tracker notes an answer during the call on its own
        PC.beginRequest(t, 4);
        compare(PC.takeResult(t), 4);
        PC.endRequest(t);
        compare(t.pending.length, 0);
        PC.beginRequest(t, 5);
        PC.endRequest(t);
        compare(t.pending, [5]);
    }

    // ------------------------------------------------------------ screen steps

    // A screen as the steps see it: two slots, the first filled, nothing under way.
    function screenState(over) {
        var st = {
            eventId: 7, sessionId: "s1", manager: {}, _isWindows: false, layoutPath: "/f/a.png",
            preAssignedPhotos: [], capturedPhotos: ["file:///shots/1.jpg", "/shots/2.jpg"],
            slots: [{ slotId: 1, w: 100, h: 100, assignedPath: "/shots/1.jpg", imgScale: 1, imgTx: 0, imgTy: 0, photoNatW: 0, photoNatH: 0 },
                    { slotId: 2, w: 100, h: 100, assignedPath: "", imgScale: 1, imgTx: 0, imgTy: 0, photoNatW: 0, photoNatH: 0 }],
            selectedSlot: -1, editingSlot: -1, previewPath: "", editTag: 5, cachedCollage: "",
            processing: false, finishPending: false, renderInFlight: false, canConfirm: false,
            flipBusy: false, flipSingle: false, _photosFlipped: false, _gestureStart: null,
            _renderLists: { paths: ["/r/1.jpg"], transforms: [{ scale: 1, tx: 0, ty: 0 }] },
            frames: [], frameIndex: -1, frameType: "", collectionId: "", _sizeFromMeta: false, newPhotoIndex: -1
        };
        for (var k in over)
            st[k] = over[k];
        return st;
    }
    function full(over) {
        var st = screenState(over);
        st.slots[1].assignedPath = "/shots/2.jpg";
        return st;
    }
    function kinds(step) {
        return step.effects.map(function (e) { return e.kind; });
    }
    function effect(step, kind) {
        return step.effects.filter(function (e) { return e.kind === kind; })[0];
    }

    function test_finish_data() {
        return [
            { tag: "not all filled", over: { canConfirm: false }, result: false, set: {}, timers: {}, effects: [] },
            { tag: "already waiting", over: { canConfirm: true, processing: true }, result: false, set: {}, timers: {}, effects: [] },
            { tag: "finished render", over: { canConfirm: true, cachedCollage: "file:///out/c.jpg" }, result: true,
              set: {}, timers: { render: "stop" }, effects: ["record", "finished"] },
            { tag: "render running", over: { canConfirm: true, renderInFlight: true }, result: true,
              set: { processing: true, finishPending: true }, timers: { render: "stop", stuck: "restart" }, effects: [] },
            { tag: "no render yet", over: { canConfirm: true }, result: true,
              set: { processing: true, finishPending: true },
              timers: { render: "stop", stuck: "restart", finishDelay: "restart" }, effects: [] }
        ];
    }
    function test_finish(d) {
        var step = PC.finish(full(d.over));
        compare(step.result, d.result);
        compare(step.set, d.set);
        compare(step.timers, d.timers);
        compare(kinds(step), d.effects);
    }

    function test_finishHandsOnTheFinishedRender() {
        var step = PC.finish(full({ canConfirm: true, cachedCollage: "file:///out/c.jpg" }));
        compare(effect(step, "record").path, "/out/c.jpg");
        compare(effect(step, "record").sessionId, "s1");
        var done = effect(step, "finished");
        compare(done.collage, "file:///out/c.jpg");
        compare(done.paths, ["/shots/1.jpg", "/shots/2.jpg"]);
        compare(done.transforms.length, 2);
        // without a manager nothing is recorded, but the guest still moves on
        step = PC.finish(full({ canConfirm: true, cachedCollage: "/out/c.jpg", manager: null }));
        compare(kinds(step), ["finished"]);
    }

    function test_collageArrived_data() {
        return [
            { tag: "older edit", resultTag: 4, path: "/out/a.jpg", over: { finishPending: true, processing: true },
              set: {}, timers: {}, effects: ["log"] },
            { tag: "none of ours", resultTag: -1, path: "/out/a.jpg", over: {}, set: {}, timers: {}, effects: ["log"] },
            { tag: "background render", resultTag: 5, path: "/out/a.jpg", over: { renderInFlight: true },
              set: { renderInFlight: false, cachedCollage: "/out/a.jpg" }, timers: {}, effects: [] },
            { tag: "failed background render", resultTag: 5, path: "", over: { renderInFlight: true },
              set: { renderInFlight: false }, timers: {}, effects: [] },
            { tag: "awaited render", resultTag: 5, path: "/out/a.jpg", over: { finishPending: true, processing: true },
              set: { renderInFlight: false, cachedCollage: "/out/a.jpg", finishPending: false, processing: false },
              timers: { stuck: "stop" }, effects: ["record", "finished"] },
            { tag: "awaited render failed", resultTag: 5, path: "", over: { finishPending: true, processing: true },
              set: { renderInFlight: false, finishPending: false, processing: true,
                     stuckMessage: "Ghép ảnh không thành công. Vui lòng thử lại." },
              timers: { stuck: "stop", stuckClose: "restart" }, effects: [] }
        ];
    }
    function test_collageArrived(d) {
        var step = PC.collageArrived(full(d.over), d.resultTag, d.path);
        compare(step.set, d.set);
        compare(step.timers, d.timers);
        compare(kinds(step), d.effects);
    }

    function test_blankSlotsAreShownAndNeverHandedOn() {
        var told = PC.emptySlotsReported(full({}), "file:///out/b.jpg", [1]);
        compare(told.set.blankCollage, "file:///out/b.jpg");
        verify(told.set.emptySlotsMessage.indexOf("ô 2") >= 0);
        var over = { finishPending: true, processing: true, blankCollage: "file:///out/b.jpg",
                     emptySlotsMessage: told.set.emptySlotsMessage };
        var step = PC.collageArrived(full(over), 5, "file:///out/b.jpg");
        compare(kinds(step), []);
        compare(step.set.cachedCollage, undefined);
        compare(step.set.stuckMessage, told.set.emptySlotsMessage);
        // A later complete collage clears the warning.
        step = PC.collageArrived(full({ blankCollage: "file:///out/b.jpg", emptySlotsMessage: "x" }), 5,
                                 "file:///out/c.jpg");
        compare(step.set.emptySlotsMessage, "");
        compare(step.set.cachedCollage, "file:///out/c.jpg");
    }

    function test_awaitedRenderHandsOnWhatWasRendered() {
        var step = PC.collageArrived(full({ finishPending: true, processing: true }), 5, "file:///out/a.jpg");
        var done = effect(step, "finished");
        compare(done.paths, ["/r/1.jpg"]); // the lists the render was asked with
        compare(done.collage, "file:///out/a.jpg");
        compare(effect(step, "record").path, "/out/a.jpg");
    }

    function test_stuck() {
        var idle = PC.stuckElapsed(full({ finishPending: false, processing: false }));
        compare(idle.set, {});
        compare(idle.timers, {});
        var stuck = PC.stuckElapsed(full({ finishPending: true, processing: true }));
        compare(stuck.set, { stuckMessage: "Ghép ảnh mất quá lâu. Vui lòng thử lại." });
        compare(stuck.timers, { stuckClose: "restart" });
        compare(PC.stuckClosed(full({})).set,
                { finishPending: false, renderInFlight: false, processing: false, stuckMessage: "" });
    }

    function test_startRender() {
        var half = PC.startRender(screenState({}));
        compare(half.result, false);
        compare(half.effects.length, 0);
        compare(half.set, {});
        var noManager = PC.startRender(full({ manager: null }));
        compare(noManager.result, false);
        verify(noManager.set.renderInFlight);
        compare(noManager.effects.length, 0);
        var step = PC.startRender(full({}));
        compare(step.result, true);
        var r = effect(step, "render");
        compare(r.tag, 5);
        compare(r.paths, ["/shots/1.jpg", "/shots/2.jpg"]);
        compare(r.sessionId, "s1");
        compare(step.set._renderLists.paths, r.paths);
    }

    // Every edit makes older renders unusable and restarts the wait, except while the finish waits.
    function test_scheduleRender() {
        var step = PC.scheduleRender(full({ cachedCollage: "/out/c.jpg", renderInFlight: true }));
        compare(step.set, { editTag: 6, cachedCollage: "", renderInFlight: false });
        compare(step.timers, { render: "restart" });
        step = PC.scheduleRender(full({ processing: true }));
        compare(step.set, {});
        compare(step.timers, {});
    }

    function test_flipStart_data() {
        return [
            { tag: "all", all: true, over: {}, result: true, paths: ["/shots/1.jpg"], single: false },
            { tag: "one slot", all: false, index: 0, over: {}, result: true, paths: ["/shots/1.jpg"], single: true },
            { tag: "empty slot", all: false, index: 1, over: {}, result: false },
            { tag: "no photos", all: true, over: { slots: [] }, result: false },
            { tag: "busy", all: true, over: { flipBusy: true }, result: false },
            { tag: "no manager", all: true, over: { manager: null }, result: false }
        ];
    }
    function test_flipStart(d) {
        var s = screenState(d.over);
        var step = d.all ? PC.flipAll(s) : PC.flipSlot(s, d.index);
        compare(step.result, d.result);
        if (!d.result) {
            compare(step.effects.length, 0);
            compare(step.set, {});
            return;
        }
        compare(effect(step, "flip").paths, d.paths);
        compare(step.set.flipBusy, true);
        compare(step.set.flipSingle, d.single);
        compare(step.set.editTag, 6);
        compare(step.timers, { render: "stop" });
    }

    function test_flipped_data() {
        return [
            { tag: "all ok", single: false, ok: true, mirrored: true, failed: false },
            { tag: "all failed", single: false, ok: false, mirrored: true, failed: true },
            { tag: "one ok", single: true, ok: true, mirrored: false, failed: false },
            { tag: "one failed", single: true, ok: false, mirrored: false, failed: true }
        ];
    }
    function test_flipped(d) {
        var step = PC.flipped(full({ flipBusy: true, flipSingle: d.single }), d.ok);
        compare(step.set.flipBusy, false);
        compare(step.set._imagesReloading, true);
        compare(step.set._photosFlipped === true, d.mirrored);
        compare(effect(step, "flipState") !== undefined, !d.single);
        compare(step.set.flipFailed === true, d.failed);
        compare(step.timers.flipNotice === "restart", d.failed);
        compare(step.timers.render, "restart");
        // an answer nobody waits for changes nothing
        compare(PC.flipped(full({ flipBusy: false }), d.ok).set, {});
    }

    function test_assigning() {
        var step = PC.tapShot(screenState({}), 0);
        compare(step.result, 1); // the first empty slot
        compare(step.set.previewPath, "/shots/1.jpg");
        compare(step.slotChanges, [{ index: 1, values: { assignedPath: "/shots/1.jpg", imgScale: 1, imgTx: 0,
                                                         imgTy: 0, photoNatW: 0, photoNatH: 0 } }]);
        compare(step.timers, { render: "restart" });
        step = PC.tapShot(full({}), 1);
        compare(step.result, -1);
        compare(step.slotChanges.length, 0);
        compare(step.set.previewGridIndex, 1);

        step = PC.tapSlot(screenState({}), 0);
        compare(step.set, { previewPath: "/shots/1.jpg", previewFromSlot: true, previewGridIndex: 0 });
        compare(PC.tapSlot(screenState({ editingSlot: 0 }), 1).set, { editingSlot: -1, selectedSlot: 1 });

        step = PC.clearSlot(full({ renderInFlight: true }), 0);
        compare(step.slotChanges[0].values.assignedPath, "");
        compare(step.set.selectedSlot, 0);
        compare(step.set.renderInFlight, false);
        compare(step.timers, { render: "stop" });
    }

    function test_photoLoaded() {
        // 3:2 photo in a square slot, shifted past the limit made for an unknown (square) photo
        var s = screenState({});
        s.slots[0].imgTx = 0.4;
        s.slots[0].imgTy = 0.3;
        var step = PC.photoLoaded(s, 0, 300, 200);
        compare(step.slotChanges[0].values, { photoNatW: 300, photoNatH: 200 });
        fuzzyCompare(step.slotChanges[1].values.imgTx, 0.25, 1e-9);
        compare(step.slotChanges[1].values.imgTy, 0);
        compare(step.set.editTag, 6);
        // inside the limits: only the size is noted, and the same size again changes nothing
        step = PC.photoLoaded(screenState({}), 0, 300, 200);
        compare(step.slotChanges.length, 1);
        s = screenState({});
        s.slots[0].photoNatW = 300;
        s.slots[0].photoNatH = 200;
        compare(PC.photoLoaded(s, 0, 300, 200).slotChanges.length, 0);
    }

    function test_gestureSteps() {
        var s = screenState({ selectedSlot: 1 });
        compare(PC.dragMove(s, 0, 10, 0, 100, 100).slotChanges.length, 0); // no gesture started
        var start = PC.gestureStart(s, 0);
        compare(start.set, { editingSlot: 0, selectedSlot: -1, _gestureStart: { scale: 1, tx: 0, ty: 0 } });
        s._gestureStart = { scale: 2, tx: 0, ty: 0 };
        var move = PC.dragMove(s, 0, 20, 0, 100, 100);
        fuzzyCompare(move.slotChanges[0].values.imgTx, 0.2, 1e-9);
        compare(move.timers, {});
        fuzzyCompare(PC.pinchUpdate(s, 0, 1.5).slotChanges[0].values.imgScale, 3, 1e-9);
        var end = PC.gestureEnd(s, 0);
        compare(end.set._gestureStart, null);
        compare(end.set.editingSlot, -1);
        compare(end.timers, { render: "restart" });
        var wheel = PC.wheelSlot(s, 0, 120);
        compare(wheel.timers, { render: "restart", wheelEnd: "restart" });
        compare(wheel.set.editingSlot, 0);
        compare(PC.wheelSlot(s, 1, 120).slotChanges.length, 0); // nothing to zoom
    }

    function test_frameSize_data() {
        return [
            { tag: "sidecar", meta: { width: 600, height: 400 }, iw: 900, ih: 900, w: 600, h: 400, known: true, fromMeta: true },
            { tag: "image", meta: { slots: [] }, iw: 900, ih: 300, w: 900, h: 300, known: true, fromMeta: false },
            { tag: "nothing yet", meta: null, iw: 0, ih: 0, w: 1800, h: 1200, known: false, fromMeta: false }
        ];
    }
    function test_frameSize(d) {
        compare(PC.frameSize(d.meta, d.iw, d.ih),
                { frameW: d.w, frameH: d.h, frameSizeKnown: d.known, _sizeFromMeta: d.fromMeta });
    }

    function test_frameLoading() {
        var meta = { width: 600, height: 400, slots: [{ id: 1, x: 1, y: 2, width: 3, height: 4 }, { id: 2 }] };
        var step = PC.layoutLoaded(screenState({ preAssignedPhotos: ["file:///t/1.jpg"] }), meta, true, 0, 0);
        var list = effect(step, "replaceSlots").slots;
        compare(list.length, 2);
        compare(list[0].assignedPath, "/t/1.jpg");
        compare(list[1].assignedPath, "");
        compare(step.set.frameW, 600);
        step = PC.layoutLoaded(screenState({ preAssignedPhotos: ["/t/1.jpg"] }), meta, false, 0, 0);
        compare(effect(step, "replaceSlots").slots[0].assignedPath, "");
        compare(kinds(PC.layoutLoaded(screenState({}), { width: 5 }, true, 0, 0)), ["log"]);

        compare(PC.frameImageLoaded(screenState({ _sizeFromMeta: true }), 900, 300).set, {});
        compare(PC.frameImageLoaded(screenState({}), 0, 0).set, {});
        compare(PC.frameImageLoaded(screenState({}), 900, 300).set, { frameW: 900, frameH: 300, frameSizeKnown: true });
    }

    function test_opening() {
        var settings = PC.screenSettings(function (key, def) {
            return { payment_enabled: "true", flip_photo_enabled: "yes" }[key] || def;
        });
        compare(settings, { _paymentEnabled: true, _bgImage: "", _flipEnabled: false });
        var step = PC.opened(screenState({ newPhotoIndex: 2 }), settings);
        compare(step.set, settings);
        compare(kinds(step), ["loadLayout", "requestLayouts"]);
        compare(effect(step, "loadLayout").path, "/f/a.png");
        compare(step.timers, { newBadge: "restart", newHighlight: "restart" });
        step = PC.opened(screenState({ eventId: -1, layoutPath: "" }), settings);
        compare(kinds(step), ["log"]);
        compare(step.timers, {});
    }

    function test_timerElapsed_data() {
        return [
            { tag: "wheelEnd", set: { editingSlot: -1 } },
            { tag: "reload", set: { _imagesReloading: false } },
            { tag: "flipNotice", set: { flipFailed: false } },
            { tag: "newBadge", set: { newBadgeVisible: false } },
            { tag: "newHighlight", set: { newHighlight: false } },
            { tag: "unknown", set: {} }
        ];
    }
    function test_timerElapsed(d) {
        compare(PC.timerElapsed(screenState({}), d.tag).set, d.set);
    }

    function test_switchFrame_data() {
        var three = [{ path: "/f/a.png" }, { path: "/f/b.png" }, { path: "/f/c.png" }];
        return [
            { tag: "next", frames: three, index: 0, dir: 1, opacity: 1, switching: false, next: 1 },
            { tag: "previous wraps", frames: three, index: 0, dir: -1, opacity: 1, switching: false, next: 2 },
            { tag: "current unknown", frames: three, index: -1, dir: 1, opacity: 1, switching: false, next: 1 },
            { tag: "one frame", frames: [three[0]], index: 0, dir: 1, opacity: 1, switching: false, next: -1 },
            { tag: "fading", frames: three, index: 0, dir: 1, opacity: 0.5, switching: false, next: -1 },
            { tag: "switching", frames: three, index: 0, dir: 1, opacity: 1, switching: true, next: -1 }
        ];
    }
    function test_switchFrame(d) {
        var step = PC.switchFrame(screenState({ frames: d.frames, frameIndex: d.index }), d.dir, d.opacity, d.switching);
        compare(step.result, d.next >= 0);
        if (d.next < 0) {
            compare(step.effects.length, 0);
            return;
        }
        compare(step.set._nextFrameIndex, d.next);
        compare(kinds(step), ["fadeOut"]);
        compare(step.timers, { "switch": "restart" });
    }

    function test_applyFrame() {
        var s = full({ frames: [{ path: "/f/a.png" }, { path: "/f/b.png" }], frameIndex: 0, selectedSlot: 1 });
        var step = PC.applyFrame(s, 1);
        compare(step.set.layoutPath, "/f/b.png");
        compare(step.set.frameIndex, 1);
        compare(step.set.selectedSlot, -1);
        compare(step.set.editTag, 6);
        compare(kinds(step), ["updateLayout", "replaceSlots", "loadLayout", "fadeIn"]);
        compare(effect(step, "loadLayout"), { kind: "loadLayout", path: "/f/b.png", withTemplate: false });
        compare(effect(step, "replaceSlots").slots, []);
        compare(step.timers, { render: "stop" });
        s.manager = null;
        compare(kinds(PC.applyFrame(s, 1)), ["replaceSlots", "loadLayout", "fadeIn"]);
    }

    function test_layoutsArrived() {
        var list = [{ fileName: "a.png", path: "file:///f/a.png", metadata: {} },
                    { fileName: "b.png", path: "file:///f/b.png", metadata: {} }];
        compare(PC.layoutsArrived(screenState({}), 8, list).set, {});
        var step = PC.layoutsArrived(screenState({}), 7, list);
        compare(step.set.frames.length, 2);
        compare(step.set.frameIndex, 0);
    }

    function test_fullView() {
        compare(PC.openFullView(screenState({})).set, {});
        compare(PC.openFullView(screenState({ previewPath: "/shots/2.jpg" })).set, { fullViewOpen: true });
        var step = PC.retakePreviewed(screenState({ previewPath: "file:///shots/2.jpg", fullViewOpen: true }));
        compare(step.set, { fullViewOpen: false });
        compare(effect(step, "retake").gridIndex, 1);
        compare(kinds(PC.retakePreviewed(screenState({ previewPath: "/elsewhere.jpg" }))), ["warn"]);
    }

    function test_texts() {
        var slots = [{ slotId: 4, assignedPath: "" }];
        compare(PC.headerText(-1, slots), "Chạm vào ảnh bên dưới để gán vào layout");
        compare(PC.headerText(0, slots), "Chọn ảnh để gán vào ô 4");
        compare(PC.gridHint(0, slots), "👆 Chạm ảnh để gán vào ô 4");
        compare(PC.previewStatus("", 0, slots), "Chưa có ảnh được chọn");
        compare(PC.previewStatus("/a", 0, slots), "✅ Đã gán vào ô 4");
        compare(PC.previewStatus("/a", -1, slots), "Đang xem trước ảnh");
        compare(PC.flipAllLabel(true, true), "Đang lật...");
        compare(PC.flipAllLabel(false, true), "↔ Bỏ Lật Tất Cả");
        compare(PC.flipAllLabel(false, false), "↔ Lật Tất Cả");
        compare(PC.renderDelayMs, 1500);
    }
}
