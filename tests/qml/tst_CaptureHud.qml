import QtQuick
import QtTest
import "qrc:/components/capture"

// The countdown digit over the live view reads on any scene: grabbed over a white and a black
// scene, the digit's box holds both dark and light pixels in good measure.
Item {
id: host
width: 1280; height: 720
TestCase {
    id: tc
    name: "CaptureHud"
    when: windowShown
    width: 1280; height: 720

    QtObject {
        id: fakeCapture
        property bool isCountingDown: true
        property int countdownValue: 3
        property bool _manualCaptureMode: false
        property int _displayMode: 1
        property bool _template: false
        property bool _paymentEnabled: false
        property int sessionRemainingTime: 0
        property int _warningSeconds: 10
        property bool isProcessing: false
        property var _continue: ({ label: "", visible: false, enabled: false })
    }
    Component {
        id: scene
        Rectangle {
            width: 1280; height: 720
            property alias hud: hudItem
            CaptureHud { id: hudItem; anchors.fill: parent; host: fakeCapture }
        }
    }

    function luma(c) { return 0.299 * c.r * 255 + 0.587 * c.g * 255 + 0.114 * c.b * 255; }

    function test_digitReadsOnAnyScene_data() {
        return [{ tag: "white wall", wall: "#ffffff" }, { tag: "black wall", wall: "#000000" },
                { tag: "grey wall", wall: "#9a9a9a" }];
    }
    function test_digitReadsOnAnyScene(d) {
        var s = createTemporaryObject(scene, host, { color: d.wall });
        verify(s);
        var digit = findChild(s.hud, "countdownNumber");
        verify(digit && digit.visible);
        waitForRendering(s, longWaitMs);
        var img = grabImage(s);
        var box = digit.mapToItem(s, 0, 0, digit.width, digit.height);
        var dark = 0, light = 0, all = 0;
        for (var y = Math.ceil(box.y); y < box.y + box.height; y += 3) {
            for (var x = Math.ceil(box.x); x < box.x + box.width; x += 3) {
                var l = luma(img.pixel(x, y));
                if (l < 80) ++dark;
                if (l > 200) ++light;
                ++all;
            }
        }
        verify(all > 100, "sampled " + all);
        verify(dark / all > 0.3, "dark share " + (dark / all).toFixed(2));
        verify(light / all > 0.05, "light share " + (light / all).toFixed(2));
    }
}
}
