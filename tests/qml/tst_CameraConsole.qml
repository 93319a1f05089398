import QtQuick
import QtTest
import "qrc:/components"
import "qrc:/js/CameraConsole.js" as Console

// The camera console's rules and its stepper: it shows the camera's value, asks for neighbours
// and never moves by itself; values the mode dial keeps are greyed out.
Item {
    width: 600
    height: 400

    CameraSettingSlider { id: stepper; width: 400; label: "Cài đặt tốc độ chụp" }
    SignalSpy { id: picked; target: stepper; signalName: "valueSelected" }

    TestCase {
        name: "CameraConsole"
        when: windowShown

        function init() {
            picked.clear();
            stepper.held = false;
            stepper.invertDirection = false;
        }

        // No figure is shown as a rate of nought before the first five seconds are measured.
        function test_fpsText_data() {
            return [{ tag: "unmeasured", fps: 0, text: "Đang đo FPS..." }, { tag: "measured", fps: 28, text: "28 FPS" }];
        }
        function test_fpsText(d) { compare(Console.fpsText(d.fps), d.text); }

        function test_stepper_data() {
            return [
                { tag: "follows the value", model: ["1/60", "1/125", "1/250"], cur: "1/125", shown: "1/125", minus: true, plus: true, plusTo: "1/250", minusTo: "1/60" },
                { tag: "missing value shows the first", model: ["1/60", "1/125"], cur: "1/4000", shown: "1/60", minus: false, plus: true, plusTo: "1/125", minusTo: null },
                { tag: "loose compare", model: [100, 200, 400], cur: "400", shown: "400", minus: true, plus: false, plusTo: null, minusTo: 200 },
                { tag: "empty list", model: [], cur: "100", shown: "—", minus: false, plus: false, plusTo: null, minusTo: null },
                { tag: "objects with value", model: [{ value: "A" }, { value: "B" }], cur: "B", shown: "B", minus: true, plus: false, plusTo: null, minusTo: "A" }
            ];
        }
        function test_stepper(d) {
            stepper.model = d.model;
            stepper.currentValue = d.cur;
            compare(stepper.shownText, d.shown);
            compare(stepper.canDecrease, d.minus);
            compare(stepper.canIncrease, d.plus);
            stepper.step(1);
            compare(picked.count, d.plusTo === null ? 0 : 1);
            if (d.plusTo !== null) compare(picked.signalArguments[0][0], d.plusTo);
            picked.clear();
            stepper.step(-1);
            compare(picked.count, d.minusTo === null ? 0 : 1);
            if (d.minusTo !== null) compare(picked.signalArguments[0][0], d.minusTo);
            // The stepper waits for the camera: its value has not moved.
            compare(stepper.shownText, d.shown);
        }
        function test_inverted() {
            stepper.model = ["a", "b", "c"];
            stepper.currentValue = "b";
            stepper.invertDirection = true;
            stepper.step(1);
            compare(picked.signalArguments[0][0], "a");
        }
        function test_heldByDialGreysOut() {
            stepper.model = ["1/60", "1/125", "1/250"];
            stepper.currentValue = "1/125";
            stepper.held = true;
            verify(!stepper.canDecrease && !stepper.canIncrease);
            stepper.step(1);
            compare(picked.count, 0);
            compare(stepper.shownText, "1/125");
            verify(stepper.opacity < 1);
        }

        function test_dial_data() {
            return [
                { tag: "M", type: "Canon", mode: 3, iso: false, av: false, tv: false },
                { tag: "Tv", type: "Canon", mode: 1, iso: false, av: true, tv: false },
                { tag: "Av", type: "Canon", mode: 2, iso: false, av: false, tv: true },
                { tag: "P", type: "Canon", mode: 0, iso: false, av: true, tv: true },
                { tag: "AUTO", type: "Canon", mode: 9, iso: true, av: true, tv: true },
                { tag: "unknown code", type: "Canon", mode: 0x55, iso: false, av: false, tv: false },
                { tag: "not read yet", type: "Canon", mode: -1, iso: false, av: false, tv: false },
                { tag: "other brand", type: "Sony", mode: 0, iso: false, av: false, tv: false }
            ];
        }
        function test_dial(d) {
            var h = Console.heldByDial(d.type, d.mode);
            compare(h.iso, d.iso);
            compare(h.aperture, d.av);
            compare(h.shutter, d.tv);
        }

        function test_sources() {
            compare(Console.sourceLabel("Canon"), "Canon Camera (EDSDK)");
            compare(Console.sourceLabel("Leica"), "Leica");
            compare(Console.statusName("Leica"), "Canon EDSDK");
            compare(Console.notice("Nikon"), "Nikon camera controlled via MAID SDK. Set camera USB to PC Remote Shooting, then connect.");
            compare(Console.sourceIndex(["Canon", "Webcam"], "Webcam"), 1);
            compare(Console.sourceIndex(["Canon", "Webcam"], "Fuji"), 0);
        }

        function test_pause_data() {
            return [
                { tag: "none", ms: 0, ev: true, count: 0, label: "0" },
                { tag: "half", ms: 500, ev: true, count: 1, label: "0.5" },
                { tag: "two and a half", ms: 2500, ev: true, count: 5, label: "2.5" },
                { tag: "no event", ms: 9000, ev: false, count: 4, label: "2" },
                { tag: "beyond 30 s", ms: 99000, ev: true, count: 60, label: "30" }
            ];
        }
        function test_pause(d) {
            var c = Console.pauseCount(d.ms, d.ev);
            compare(c, d.count);
            compare(Console.pauseLabel(c), d.label);
        }
        function test_numbers() {
            compare(Console.countdownShown(0), 3);
            compare(Console.countdownShown(7), 7);
            compare(Console.storedSeconds("abc", 120, 30, 600), 120);
            compare(Console.storedSeconds("5", 120, 30, 600), 30);
        }
        function test_wbShift() {
            compare(Console.shiftFromTap(107, 107, 214, 214), { ba: 0, mg: 0 });
            compare(Console.shiftFromTap(214, 0, 214, 214), { ba: 9, mg: 9 });
            compare(Console.shiftFromTap(-50, 400, 214, 214), { ba: -9, mg: -9 });
            compare(Console.shiftBadge(0, 0), "0 0");
            compare(Console.shiftBadge(-3, 2), "B3 G2");
            compare(Console.shiftBadge(4, -1), "A4 M1");
        }
    }
}
