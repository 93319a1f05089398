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
}
