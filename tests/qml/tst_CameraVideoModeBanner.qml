import QtQuick
import QtTest
import "qrc:/js/ModeDial.js" as ModeDial

// The video-mode banner against a stand-in camera front: it opens and closes with the video mode,
// centres and marks the dial's current mode (red off M), always marks M as the goal, marks nothing
// for a mode the strip lacks, and counts down to the camera's next retry.
Item {
    id: host
    width: 1280; height: 720

    QtObject {
        id: camera
        property bool cameraInVideoMode: false
        property int cameraAEMode: 3
        property bool isConnecting: false
    }
    Component {
        id: bannerComponent
        Loader { source: "qrc:/components/CameraVideoModeBanner.qml" }
    }

    TestCase {
        name: "CameraVideoModeBanner"
        when: windowShown

        function init() {
            camera.cameraInVideoMode = false;
            camera.cameraAEMode = 3;
            camera.isConnecting = false;
        }
        function makeBanner() {
            var holder = createTemporaryObject(bannerComponent, host);
            tryCompare(holder, "status", Loader.Ready, longWaitMs);
            holder.item._camera = camera;
            return holder.item;
        }
        function cell(banner, label) { return findChild(banner.contentItem, "mode_" + label); }
        function centreOffset(banner, label) {
            var strip = findChild(banner.contentItem, "modeStrip");
            var c = cell(banner, label);
            var p = c.mapToItem(strip, c.width / 2, 0);
            return p.x - strip.width / 2;
        }
        function marks(banner) {
            return ModeDial.modes.map(function(m) { return cell(banner, m.label).mark; });
        }

        function test_table() {
            compare(ModeDial.modes.map(function(m) { return m.label; }),
                    ["AUTO", "SCN", "P", "Av", "Tv", "M", "Fv", "VIDEO", "MOVIE"]);
            compare(ModeDial.currentIndex(0x14), 7);
            compare(ModeDial.currentIndex(0x00), 2);
            compare(ModeDial.currentIndex(0x07), -1);
        }

        function test_followsTheDial() {
            var banner = makeBanner();
            verify(!banner.visible);
            camera.cameraAEMode = 0x14;
            camera.cameraInVideoMode = true;
            tryCompare(banner, "opened", true, longWaitMs);
            compare(cell(banner, "VIDEO").mark, "current-wrong");
            verify(Qt.colorEqual(cell(banner, "VIDEO").color, "#e53935"));
            compare(cell(banner, "M").mark, "target");
            compare(marks(banner).filter(function(m) { return m !== ""; }).length, 2);
            tryVerify(function() { return Math.abs(centreOffset(banner, "VIDEO")) < 1; }, longWaitMs, "the current mode is centred");

            // The guest turns the dial on while the banner shows: the strip follows.
            camera.cameraAEMode = 0x02;
            compare(cell(banner, "Av").mark, "current-wrong");
            compare(cell(banner, "VIDEO").mark, "");
            tryVerify(function() { return Math.abs(centreOffset(banner, "Av")) < 1; }, longWaitMs);

            // Back on M: the camera front leaves video mode and the banner goes.
            camera.cameraAEMode = 3;
            compare(cell(banner, "M").mark, "current-ok");
            camera.cameraInVideoMode = false;
            tryCompare(banner, "opened", false, longWaitMs);
        }

        function test_unknownModeMarksNothingCurrent() {
            var banner = makeBanner();
            camera.cameraAEMode = 0x07;
            camera.cameraInVideoMode = true;
            tryCompare(banner, "opened", true, longWaitMs);
            var m = marks(banner);
            verify(m.indexOf("current-wrong") < 0 && m.indexOf("current-ok") < 0);
            compare(cell(banner, "M").mark, "target");
            // With no current mode the goal sits in the middle.
            tryVerify(function() { return Math.abs(centreOffset(banner, "M")) < 1; }, longWaitMs);
        }

        function test_closeHoldsUntilTheNextChange() {
            var banner = makeBanner();
            camera.cameraAEMode = 0x15;
            camera.cameraInVideoMode = true;
            tryCompare(banner, "opened", true, longWaitMs);
            var close = findChild(banner.contentItem, "videoModeClose");
            mouseClick(close);
            tryCompare(banner, "opened", false, longWaitMs);
            camera.cameraAEMode = 0x14;        // a turn within the video modes keeps it closed
            wait(50);
            verify(!banner.opened);
            camera.cameraInVideoMode = false;
            camera.cameraInVideoMode = true;
            tryCompare(banner, "opened", true, longWaitMs);
        }

        // A banner made while the camera already sits off M shows at once.
        function test_opensForAModeSetBeforeIt() {
            camera.cameraAEMode = 0x09;
            camera.cameraInVideoMode = true;
            var banner = makeBanner();
            tryCompare(banner, "opened", true, longWaitMs);
            compare(cell(banner, "AUTO").mark, "current-wrong");
        }

        function test_countdown_data() {
            return [{ tag: "5", s: 5, next: 4 }, { tag: "2", s: 2, next: 1 }, { tag: "1 starts again", s: 1, next: 5 }];
        }
        function test_countdown(d) { compare(ModeDial.nextSecond(d.s), d.next); }

        function test_retryLine() {
            var banner = makeBanner();
            camera.cameraAEMode = 0x14;
            camera.cameraInVideoMode = true;
            tryCompare(banner, "opened", true, longWaitMs);
            compare(banner.statusText, "Thử lại sau  5  giây...");
            tryCompare(banner, "secondsLeft", 4, longWaitMs);
            camera.isConnecting = true;
            compare(banner.statusText, "Đang kết nối lại...");
            var held = banner.secondsLeft;
            wait(1300);
            compare(banner.secondsLeft, held);   // no counting while the camera front connects
            camera.isConnecting = false;
            compare(banner.secondsLeft, 5);
        }
    }
}
