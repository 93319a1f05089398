import QtQuick
import QtTest
import "qrc:/js/PhotoComposition.js" as PC

// The screen's rules on their own: limits, clamps, gestures, paths, the switcher filter and
// the matching of background renders to edits.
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
