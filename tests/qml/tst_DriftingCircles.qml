import QtQuick
import QtTest

// The picker and payment backgrounds' circles: they keep drifting to new points on both axes,
// and hold still while the screen is not the active page.
Item {
    id: root
    width: 600
    height: 400

    Component {
        id: circles
        Loader {
            width: 600; height: 400
            Component.onCompleted: setSource("qrc:/components/DriftingCircles.qml", { minDuration: 40, maxDuration: 80 })
        }
    }

    TestCase {
        name: "DriftingCircles"
        when: windowShown

        function dots(item) {
            var out = [];
            for (var i = 0; i < item.children.length; ++i)
                if (item.children[i].fx !== undefined) out.push(item.children[i]);
            return out;
        }
        function positions(list) { return list.map(function(d) { return d.fx.toFixed(4) + "," + d.fy.toFixed(4); }).join(";"); }

        function test_driftsOnAndStopsWhenHidden() {
            var loader = createTemporaryObject(circles, root);
            tryCompare(loader, "status", Loader.Ready);
            var list = dots(loader.item);
            compare(list.length, 12);
            list.forEach(function(d) {
                verify(d.width >= 600 * 0.026 - 0.01 && d.width <= 600 * 0.126 + 0.01);
                compare(d.opacity, 0.06);
            });
            // Several segments later the circles are still moving, on both axes.
            var xs = {}, ys = {};
            for (var round = 0; round < 8; ++round) {
                wait(60);
                xs[list[0].fx.toFixed(4)] = true;
                ys[list[0].fy.toFixed(4)] = true;
            }
            verify(Object.keys(xs).length >= 5, "x moved on after its first segment");
            verify(Object.keys(ys).length >= 5, "y moved on after its first segment");

            loader.item.running = false;
            wait(20);
            var held = positions(list);
            wait(200);
            compare(positions(list), held);
            loader.item.running = true;
            wait(200);
            verify(positions(list) !== held);
        }
    }
}
