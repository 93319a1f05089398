import QtQuick
import QtTest
import "qrc:/js/CaptureFlow.js" as Flow

// The capture screen's decisions as tables: slot count on entry, countdowns, the next slot, what a
// failed shot shows, retake resumption, hand-over lists and file names.
TestCase {
    name: "CaptureFlow"

    function test_entryPlan_data() {
        return [
            { tag: "no event data", ed: null, passed: 2, studio: false, total: 2, mode: 1 },
            { tag: "no event data, nothing passed", ed: {}, passed: 0, studio: false, total: 3, mode: 1 },
            { tag: "manual count wins", ed: { shootingMode: 1, manualPhotoCount: 6, layoutSlotCount: 4 }, passed: 2, studio: false, total: 6, mode: 1 },
            { tag: "manual 0 takes the frame", ed: { shootingMode: 1, manualPhotoCount: 0, layoutSlotCount: 4 }, passed: 2, studio: false, total: 4, mode: 1 },
            { tag: "auto takes the frame", ed: { shootingMode: 0, layoutSlotCount: 4 }, passed: 2, studio: false, total: 4, mode: 1 },
            { tag: "auto without slots keeps passed", ed: { shootingMode: 0, layoutSlotCount: 0 }, passed: 2, studio: false, total: 2, mode: 1 },
            { tag: "frame mode shoots the slots", ed: { shootingMode: 1, manualPhotoCount: 6, layoutSlotCount: 4, defaultDisplayMode: 2 }, passed: 2, studio: false, total: 4, mode: 2 },
            { tag: "studio ignores display mode", ed: { shootingMode: 1, manualPhotoCount: 6, layoutSlotCount: 4, defaultDisplayMode: 3 }, passed: 2, studio: true, total: 6, mode: 1 }
        ];
    }
    function test_entryPlan(d) {
        var p = Flow.entryPlan(d.ed, d.passed, d.studio);
        compare(p.total, d.total);
        compare(p.displayMode, d.mode);
    }

    function test_countdown_data() {
        return [
            { tag: "first", ed: { firstShotCountdown: 5, nextShotCountdown: 2 }, slot: 0, n: 5 },
            { tag: "next", ed: { firstShotCountdown: 5, nextShotCountdown: 2 }, slot: 2, n: 2 },
            { tag: "zero counts as 3", ed: { firstShotCountdown: 0, nextShotCountdown: 2 }, slot: 0, n: 3 },
            { tag: "missing counts as 3", ed: { shootingMode: 1 }, slot: 1, n: 3 },
            { tag: "no event data", ed: null, slot: 0, n: 3 }
        ];
    }
    function test_countdown(d) { compare(Flow.countdownFor(d.ed, d.slot), d.n); }

    function test_shotInterval() {
        compare(Flow.shotIntervalMs(null), 2000);
        compare(Flow.shotIntervalMs({ shootingMode: 1 }), 2000);
        compare(Flow.shotIntervalMs({ shotInterval: 500 }), 500);
        compare(Flow.shotIntervalMs({ shotInterval: 0 }), 0);
        compare(Flow.shotIntervalMs({ shotInterval: "x" }), 2000);
    }

    function test_nextSlot_data() {
        return [
            { tag: "current free", c: [true, false, false], cur: 1, want: 1 },
            { tag: "skip captured forward", c: [false, true, false], cur: 1, want: 2 },
            { tag: "wrap to the start", c: [false, true, true], cur: 1, want: 0 },
            { tag: "all done", c: [true, true, true], cur: 1, want: 3 },
            { tag: "past the end", c: [false, false], cur: 2, want: 2 }
        ];
    }
    function test_nextSlot(d) { compare(Flow.nextSlot(d.c, d.cur), d.want); }

    function test_failure_data() {
        return [
            { tag: "first, other", msg: "Máy ảnh không chụp được", n: 1, persistent: false, text: "Lỗi chụp ảnh! Thử lại. (1/3)" },
            { tag: "second, AF", msg: "AF failed", n: 2, persistent: false, text: "Không lấy nét! Thử lại. (2/3)" },
            { tag: "empty message", msg: "", n: 1, persistent: false, text: "Lỗi chụp ảnh! Thử lại. (1/3)" },
            { tag: "third", msg: "AF failed", n: 3, persistent: true, text: Flow.texts.tooManyFailures },
            { tag: "beyond", msg: "x", n: 5, persistent: true, text: Flow.texts.tooManyFailures }
        ];
    }
    function test_failure(d) {
        var o = Flow.failureOutcome(d.msg, d.n);
        compare(o.persistent, d.persistent);
        compare(o.text, d.text);
    }

    function test_skip_data() {
        return [
            { tag: "not last", idx: 0, total: 3, studio: true, got: 1, busy: false, action: "nextShot" },
            { tag: "last, studio with photo", idx: 2, total: 3, studio: true, got: 1, busy: false, action: "finish" },
            { tag: "last, studio without photo", idx: 2, total: 3, studio: true, got: 0, busy: false, action: "advance" },
            { tag: "last, studio busy", idx: 2, total: 3, studio: true, got: 2, busy: true, action: "advance" },
            { tag: "last, event mode", idx: 2, total: 3, studio: false, got: 2, busy: false, action: "advance" }
        ];
    }
    function test_skip(d) { compare(Flow.skipOutcome(d.idx, d.total, d.studio, d.got, d.busy).action, d.action); }

    function test_resume_data() {
        return [
            { tag: "none", c: [true, true, false], r: -1, index: -1, done: false, resume: false },
            { tag: "at free slot", c: [true, true, false], r: 2, index: 2, done: false, resume: true },
            { tag: "after captured", c: [true, true, false, false], r: 1, index: 2, done: false, resume: true },
            { tag: "all done after", c: [false, true, true], r: 1, index: 3, done: true, resume: true }
        ];
    }
    function test_resume(d) {
        var r = Flow.resumeAfterRetake(d.c, d.r);
        compare(r.index, d.index);
        compare(r.allDone, d.done);
        compare(r.resume, d.resume);
    }

    function test_files_data() {
        return [
            { tag: "unix", path: "/home/a/IMG 1.jpg", url: "file:///home/a/IMG 1.jpg", thumb: "file:///home/a/thumbs/IMG 1.tmb" },
            { tag: "windows", path: "C:\\Ev\\raw\\a.JPG", url: "file:///C:/Ev/raw/a.JPG", thumb: "file:///C:/Ev/raw/thumbs/a.tmb" },
            { tag: "already a url", path: "file:///x/y.jpg", url: "file:///x/y.jpg", thumb: "file:///x/thumbs/y.tmb" },
            { tag: "empty", path: "", url: "", thumb: "" }
        ];
    }
    function test_files(d) {
        compare(Flow.fileUrl(d.path), d.url);
        compare(Flow.thumbnailUrl(d.url), d.thumb);
    }
    function test_nativePath() {
        compare(Flow.nativePath("file:///home/a/b%20c.jpg"), "/home/a/b c.jpg");
        compare(Flow.nativePath("file:///C:/x.jpg"), "C:/x.jpg");
    }

    function test_uploadList() {
        compare(Flow.uploadList(["a", "b"], ["c", "a", "c"]), ["a", "b", "c"]);
        compare(Flow.uploadList([], []), []);
    }
    function test_secondsSetting() {
        compare(Flow.secondsSetting("90", 120), 90);
        compare(Flow.secondsSetting("0", 120), 120);
        compare(Flow.secondsSetting("abc", 60), 60);
        compare(Flow.secondsSetting("", 60), 60);
    }

    function test_continue_data() {
        return [
            { tag: "event, none", studio: false, got: 0, total: 3, saving: 0, tpl: false, visible: false, enabled: true },
            { tag: "event, first photo", studio: false, got: 1, total: 3, saving: 1, tpl: false, visible: true, enabled: true },
            { tag: "studio, not full", studio: true, got: 2, total: 3, saving: 0, tpl: false, visible: false, enabled: false },
            { tag: "studio, saving", studio: true, got: 3, total: 3, saving: 1, tpl: false, visible: true, enabled: false, label: "Đang lưu ảnh… (2/3)" },
            { tag: "studio, done", studio: true, got: 3, total: 3, saving: 0, tpl: false, visible: true, enabled: true, label: "Tiếp Tục ›" },
            { tag: "template, not full", studio: false, got: 1, total: 3, saving: 0, tpl: true, visible: false, enabled: false }
        ];
    }
    function test_continue(d) {
        var c = Flow.continueState(d.studio, 1, d.got, d.total, d.saving, d.tpl);
        compare(c.visible, d.visible);
        compare(c.enabled, d.enabled);
        if (d.label !== undefined) compare(c.label, d.label);
    }

    function test_cameraLine() {
        compare(Flow.cameraLine("1/125", "5.6", "400", true), "1/125   f/5.6   ISO 400   AF");
        compare(Flow.cameraLine("", undefined, "", false), "—   f/—   ISO —   MF");
    }

    function test_readSettings() {
        var stored = { liveview_freeze_adaptive: "false", manual_capture_enabled: "true", capture_session_countdown: "0",
                       capture_session_warning_seconds: "30s" };
        var r = Flow.readSettings(function(k, d) { return stored[k] !== undefined ? stored[k] : d; });
        compare(r.adaptiveFreeze, false);
        compare(r.manualCaptureEnabled, true);
        compare(r.sessionLimit, 120);
        compare(r.warningSeconds, 30);
        compare(r.timelapse, false);
        var defaults = Flow.readSettings(function(k, d) { return d; });
        compare(defaults.adaptiveFreeze, true);
        compare(defaults.manualCaptureEnabled, false);
    }

    // Display-mode changes: which ones start a fresh round of the frame's slots and which restore
    // the guest's own count.
    function test_displayModeChange_data() {
        return [
            { tag: "full to frame, other count", from: 1, to: 2, total: 6, slots: 4, manual: 6, action: "reset", count: 4 },
            { tag: "full to frame, same count", from: 1, to: 2, total: 4, slots: 4, manual: 0, action: "keep" },
            { tag: "full to frame, frame without slots", from: 1, to: 2, total: 3, slots: 0, manual: 0, action: "keep" },
            { tag: "frame to zoom", from: 2, to: 3, total: 4, slots: 4, manual: 6, action: "keep" },
            { tag: "zoom to full takes manual", from: 3, to: 1, total: 4, slots: 4, manual: 6, action: "resize", count: 6 },
            { tag: "zoom to full, manual 0 keeps slots", from: 3, to: 1, total: 4, slots: 4, manual: 0, action: "keep" },
            { tag: "zoom to full, smaller", from: 3, to: 1, total: 4, slots: 4, manual: 2, action: "resize", count: 2 }
        ];
    }
    function test_displayModeChange(d) {
        var c = Flow.displayModeChange(d.from, d.to, d.total, d.slots, d.manual);
        compare(c.action, d.action);
        if (d.count !== undefined) compare(c.count, d.count);
        compare(Flow.nextDisplayMode(3), 1);
        compare(Flow.nextDisplayMode(1), 2);
    }

    function test_shrinkTo_data() {
        return [
            { tag: "drops empty tail", c: [true, false, false, false], n: 2, left: 2 },
            { tag: "keeps captured past target", c: [true, false, true, false], n: 1, left: 3 },
            { tag: "nothing to drop", c: [true, true], n: 2, left: 2 }
        ];
    }
    function test_shrinkTo(d) { compare(Flow.shrinkTo(d.c, d.n), d.left); }

    // A 1000 x 1500 frame with two slots on a 1920 x 1080 screen.
    function frame() {
        return Flow.frameGeometry({ width: 1000, height: 1500, slots: [
            { x: 100, y: 100, width: 800, height: 600 }, { x: 100, y: 800, width: 800, height: 600 },
            { x: 0, y: 0, width: 0, height: 10 } ] });
    }
    function test_frameGeometry() {
        var g = frame();
        compare(g.slots.length, 2);               // a slot without area is dropped
        var none = Flow.frameGeometry({});
        compare([none.width, none.height], [2362, 3543]);
        compare(Flow.slotAt(g, 5).y, 800);        // past the slots: the last one
        compare(Flow.slotAt(none, 0), null);
    }
    function test_frameFitCentresTheFrame() {
        var fit = Flow.frameFit(frame(), 0, 0, 1920, 1080);
        fuzzyCompare(fit.scale, 0.72, 1e-9);
        fuzzyCompare(fit.x, (1920 - 720) / 2, 1e-9);
        compare(fit.y, 0);
        var r = Flow.mapSlot(fit, Flow.slotAt(frame(), 1));
        fuzzyCompare(r.x, 600 + 72, 1e-9);
        fuzzyCompare(r.y, 576, 1e-9);
        fuzzyCompare(r.width, 576, 1e-9);
    }
    function test_zoomCentresTheSlot() {
        var g = frame();
        var fit = Flow.zoomFit(g, Flow.slotAt(g, 1), 1920, 1080);
        var r = Flow.mapSlot(fit, Flow.slotAt(g, 1));
        var side = 1920 * 0.11;
        fuzzyCompare(r.x + r.width / 2, side + (1920 - side) / 2, 1e-6);
        fuzzyCompare(r.y + r.height / 2, 540, 1e-6);
        // The slot fills 88 % of the height (the tighter side here) and stays within the width.
        fuzzyCompare(r.height, 1080 * 0.88, 1e-6);
        verify(r.width <= (1920 - side) * 0.88 + 1e-6);
    }
    function test_containRect() {
        var r = Flow.containRect(800, 600, 1920, 900);
        compare([r.x, r.y, r.width, r.height], [360, 0, 1200, 900]);
    }
    function test_countdownPlacement() {
        compare(Flow.countdownPlacement(1, false), "centre");
        compare(Flow.countdownPlacement(1, true), "leftBand");
        compare(Flow.countdownPlacement(3, false), "sidebar");
    }

    function test_countChoices() {
        var c = Flow.countChoices(3, 2);
        compare(c.length, 10);
        compare(c[0].enabled, false);
        compare(c[1].enabled, true);               // equal to the photos taken is allowed
        compare(Flow.countChoices(12, 0).length, 12);
        compare(Flow.countNote(0), "");
        compare(Flow.countNote(2), "Đã chụp 2 ảnh — không thể chọn ít hơn");
    }
    function test_popupImageUrl() {
        compare(Flow.popupImageUrl("C:\\img\\done.png"), "file:///C:/img/done.png");
        compare(Flow.popupImageUrl("qrc:/x.png"), "qrc:/x.png");
        compare(Flow.popupImageUrl(""), "");
    }
}
