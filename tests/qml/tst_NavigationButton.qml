import QtQuick
import QtQuick.Window
import QtTest

// The guest screens' back, close and continue button: sizes from its height, colours by state.
Item {
    id: root
    width: 800
    height: 600

    Component { id: button; Loader { source: "qrc:/components/NavigationButton.qml" } }

    TestCase {
        name: "NavigationButton"
        when: windowShown

        function make(props) {
            var loader = createTemporaryObject(button, root);
            tryCompare(loader, "status", Loader.Ready, longWaitMs);
            for (var k in props)
                loader.item[k] = props[k];
            loader.item.x = 50;
            loader.item.y = 50;
            return loader.item;
        }
        function labelOf(b) {
            for (var i = 0; i < b.children.length; ++i)
                if (b.children[i].spacing !== undefined) return b.children[i];
            return null;
        }

        function test_sizesFollowTheHeight_data() {
            return [
                { tag: "back", type: "back", border: 2 },
                { tag: "continue", type: "continue", border: 0 }
            ];
        }
        function test_sizesFollowTheHeight(d) {
            var b = make({ type: d.type, height: 135 });
            var row = labelOf(b);
            compare(row.spacing, 21);
            compare(row.children[1].font.pixelSize, 40);
            compare(row.children[1].text, d.type === "back" ? "Quay lại" : "Tiếp tục");
            compare(b.width, row.implicitWidth + 135 * 0.667);
            compare(b.border.width, d.border);
            compare(b.radius, 67.5);
            // Without a height: an eighth of the screen's.
            compare(make({ type: d.type }).height, Math.round(Screen.height * 0.125));
        }

        function test_closeIsACircle() {
            var b = make({ type: "close", size: 90 });
            compare(b.width, 90);
            compare(b.height, 90);
            compare(b.border.width, 3);
            compare(make({ type: "close" }).width, Math.round(Screen.height * 0.0833));
        }

        function test_colours_data() {
            return [
                { tag: "back", type: "back", base: "#2a2d35", hover: "#1e7eea", pressed: "#15324a" },
                { tag: "continue", type: "continue", base: "#1e7eea", hover: "#3a93f5", pressed: "#1565c0" },
                { tag: "close", type: "close", base: "#2a2d35", hover: "#ff4757", pressed: "#ff4757" }
            ];
        }
        function test_colours(d) {
            var b = make({ type: d.type, size: 80 });
            var clicks = 0;
            b.clicked.connect(function() { clicks++; });
            tryCompare(b, "color", Qt.color(d.base), longWaitMs);
            mouseMove(b, b.width / 2, b.height / 2);
            tryCompare(b, "color", Qt.color(d.hover), longWaitMs);
            if (d.type === "close")
                compare(String(b.border.color), "#ff4757");
            mousePress(b, b.width / 2, b.height / 2);
            tryCompare(b, "color", Qt.color(d.pressed), longWaitMs);
            mouseRelease(b, b.width / 2, b.height / 2);
            compare(clicks, 1);
            mouseMove(root, 5, 5);
            tryCompare(b, "color", Qt.color(d.base), longWaitMs);
        }
    }
}
