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

    // Only the Canon layer takes a shift; another brand refuses it, as the real front does.
    QtObject {
        id: camera
        property string cameraType: "Canon"
        property bool isConnected: true
        property int cameraAEMode: 3
        property string exposureModeHint: ""
        property var pictureStyleList: []
        property string pictureStyleLabel: "Picture Style"
        property var isoList: []
        property var apertureList: []
        property var shutterSpeedList: []
        property var whiteBalanceList: []
        property var colorTemperatureList: []
        property string iso: ""
        property string aperture: ""
        property string shutterSpeed: ""
        property string whiteBalance: ""
        property string colorTemperature: ""
        property string pictureStyleName: ""
        property bool afEnabled: true
        property int wbShiftBa: 0
        property int wbShiftMg: 0
        property int calls: 0
        function setWBShift(ba, mg) {
            calls++;
            if (cameraType !== "Canon" || !isConnected) return false;
            wbShiftBa = ba; wbShiftMg = mg;
            return true;
        }
    }
    ExposureCard { id: exposure; x: 0; y: 0; width: 600; height: 400; _camera: camera; currentTab: 1 }
    WebcamAdjustSlider { id: adjust; y: 420; width: 520; label: "Độ sáng" }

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
            compare(Console.shiftBadge(0, 0), "0\n0");
            compare(Console.shiftBadge(-3, 2), "B3\nG2");
            compare(Console.shiftBadge(4, -1), "A4\nM1");
            compare(Console.shiftFromKey(9, -9, "right"), { ba: 9, mg: -9 });
            compare(Console.shiftFromKey(9, -9, "down"), { ba: 9, mg: -9 });
            compare(Console.shiftFromKey(0, 0, "left"), { ba: -1, mg: 0 });
            compare(Console.shiftFromKey(0, 0, "space"), null);
        }

        function shiftGrid() { return findChild(exposure, "wbShiftGrid"); }
        function badge() { return findChild(exposure, "wbShiftBadge"); }
        function resetShift() {
            camera.cameraType = "Canon"; camera.isConnected = true;
            camera.wbShiftBa = 0; camera.wbShiftMg = 0; camera.calls = 0;
        }
        function test_shiftGridKeys() {
            resetShift();
            var g = shiftGrid();
            verify(g && g.visible);
            mouseClick(g, g.width / 2, g.height / 2);
            verify(g.activeFocus);
            keyClick(Qt.Key_Up); keyClick(Qt.Key_Up); keyClick(Qt.Key_Right);
            compare(camera.wbShiftBa, 1);
            compare(camera.wbShiftMg, 2);
            compare(badge().text, "A1\nG2");
            // Amber/blue on the first line, above green/magenta.
            keyClick(Qt.Key_Left); keyClick(Qt.Key_Left); keyClick(Qt.Key_Down); keyClick(Qt.Key_Down); keyClick(Qt.Key_Down);
            compare(badge().text, "B1\nM1");
            verify(badge().contentHeight > badge().font.pixelSize * 1.5);
        }
        function test_shiftGridNeedsAConnectedCanon() {
            resetShift();
            var g = shiftGrid();
            g.forceActiveFocus();
            camera.isConnected = false;
            keyClick(Qt.Key_Up);
            mouseClick(g, g.width - 5, 5);
            compare(camera.calls, 0);
            compare(badge().text, "0\n0");
            camera.isConnected = true;
            camera.cameraType = "Sony";
            verify(!g.visible);
            mouseClick(exposure, g.width - 5, g.y + 60);
            compare(camera.calls, 0);
            camera.cameraType = "Canon";
        }

        // The coloured part of the bar runs from the centre mark to the handle, on either side.
        function test_adjustSliderFillsFromTheCentre_data() {
            return [ { tag: "positive", value: 50 }, { tag: "negative", value: -60 }, { tag: "zero", value: 0 } ];
        }
        function test_adjustSliderFillsFromTheCentre(d) {
            adjust.value = d.value;
            var fill = findChild(adjust, "adjustFill");
            var mark = findChild(adjust, "centreMark");
            var slider = fill.parent.parent;
            var handle = slider.handle;
            var centre = mark.mapToItem(adjust, mark.width / 2, 0).x;
            var handleCentre = handle.mapToItem(adjust, handle.width / 2, 0).x;
            var left = fill.mapToItem(adjust, 0, 0).x;
            var right = fill.mapToItem(adjust, fill.width, 0).x;
            fuzzyCompare(centre, slider.mapToItem(adjust, slider.leftPadding + slider.availableWidth / 2, 0).x, 1);
            fuzzyCompare(Math.min(left, right), Math.min(centre, handleCentre), 1);
            fuzzyCompare(Math.max(left, right), Math.max(centre, handleCentre), 1);
        }
    }
}
