import QtQuick
import QtTest
import "qrc:/components"
import "qrc:/js/KeyboardLayout.js" as KeyboardLayout

Item {
    id: layer
    width: 1920
    height: 1080

    Rectangle {
        id: panel
        x: 560
        y: 700
        width: 800
        height: 380
        z: 5
        visible: false
    }

    KeyboardCloseButton {
        id: closeButton
        keyboardPanel: panel
    }

    TestCase {
        name: "KeyboardCloseButton"
        when: windowShown

        function test_geometry() {
            // side = min(8 % of 800, 5.5 % of 1080) = 59.4; right of the panel, just below its top
            // (above the panel the keys' accent pop-ups open).
            compare(closeButton.parent, layer);
            fuzzyCompare(closeButton.width, 59.4, 0.001);
            fuzzyCompare(closeButton.x, 560 + 800 + 15, 0.001);
            fuzzyCompare(closeButton.y, 700 + 15, 0.001);
            compare(closeButton.z, 6);
        }

        // Beside the panel where there is room, never over the strip above it; above the corner
        // only when the panel leaves neither side room.
        function test_side_data() {
            return [
                { tag: "room on the right", px: 100, pw: 1000, x: 1100 + 15, y: 715 },
                { tag: "room on the left only", px: 800, pw: 1080, x: 800 - 15 - 59.4, y: 715 },
                { tag: "no room either side", px: 20, pw: 1880, x: 20 + 1880 - 59.4, y: 700 - 1.15 * 59.4 }
            ];
        }
        function test_side(d) {
            var g = KeyboardLayout.closeButtonGeometry(d.px, 700, d.pw, 1920, 1080);
            fuzzyCompare(g.side, 59.4, 0.001);
            fuzzyCompare(g.x, d.x, 0.001);
            fuzzyCompare(g.y, d.y, 0.001);
        }

        function test_followsPanel() {
            verify(!closeButton.visible);
            panel.visible = true;
            verify(closeButton.visible);
            panel.width = 400;
            fuzzyCompare(closeButton.width, 32, 0.001);
            panel.visible = false;
            verify(!closeButton.visible);
            panel.width = 800;
        }

        function test_panelWidth() {
            compare(KeyboardLayout.panelWidth(1000, 0.42), 420);
            compare(KeyboardLayout.panelWidth(1000, 1.5), 920, "never wider than 92 %");
        }
    }
}
