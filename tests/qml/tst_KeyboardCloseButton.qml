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
            // side = min(8 % of 800, 5.5 % of 1080) = 59.4
            compare(closeButton.parent, layer);
            fuzzyCompare(closeButton.width, 59.4, 0.001);
            fuzzyCompare(closeButton.x, 560 + 800 - 59.4, 0.001);
            fuzzyCompare(closeButton.y, 700 - 1.15 * 59.4, 0.001);
            compare(closeButton.z, 6);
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
