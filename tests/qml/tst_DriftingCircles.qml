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

    Component {
        id: shuttling
        Loader {
            width: 600; height: 400
            Component.onCompleted: setSource("qrc:/components/DriftingCircles.qml",
                                             { count: 8, mode: "shuttle", sizeBase: 1080, minSize: 40 / 1080, maxSize: 200 / 1080,
                                               minDuration: 60, maxDuration: 180, yFactor: 1.3, easingType: Easing.InOutSine })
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

        // The idle screen's circles: each goes back and forth between its own two points, the
        // vertical leg taking 1.3 times the horizontal one.
        function test_shuttlesBetweenTwoPoints() {
            var loader = createTemporaryObject(shuttling, root);
            tryCompare(loader, "status", Loader.Ready, longWaitMs);
            var list = dots(loader.item);
            compare(list.length, 8);
            var d = list[0];
            list.forEach(function(c) {
                verify(c.width >= 40 - 0.01 && c.width <= 200 + 0.01, "size " + c.width);
                verify(c.legMs >= 60 && c.legMs <= 180);
            });
            var xs = [], ys = [];
            for (var i = 0; i < 60; ++i) {
                wait(15);
                xs.push(d.fx);
                ys.push(d.fy);
            }
            function within(v, a, b) { return v >= Math.min(a, b) - 1e-6 && v <= Math.max(a, b) + 1e-6; }
            verify(xs.every(function(v) { return within(v, d.ax, d.bx); }), "x stays between its two points");
            verify(ys.every(function(v) { return within(v, d.ay, d.by); }), "y stays between its two points");
            // Both ends are reached and left again: x turns round at least once in 900 ms.
            var turns = 0;
            for (var k = 2; k < xs.length; ++k)
                if ((xs[k] - xs[k - 1]) * (xs[k - 1] - xs[k - 2]) < 0) ++turns;
            verify(turns >= 1, "x turned " + turns + " times");
            list.forEach(function(c) { verify(Math.abs(c.yLegMs - c.legMs * 1.3) <= 1); });
            compare(loader.item.easingType, Easing.InOutSine);

            loader.item.running = false;
            wait(20);
            var held = positions(list);
            wait(200);
            compare(positions(list), held);
        }

        function test_driftsOnAndStopsWhenHidden() {
            var loader = createTemporaryObject(circles, root);
            tryCompare(loader, "status", Loader.Ready, longWaitMs);
            var list = dots(loader.item);
            compare(list.length, 12);
            list.forEach(function(d) {
                verify(d.width >= 600 * 0.026 - 0.01 && d.width <= 600 * 0.126 + 0.01);
                compare(d.opacity, 0.06);
            });
            // Several segments later the circles are still moving, on both axes.
            // Sampled until seen, not for a fixed time: a starved machine draws fewer frames.
            var xs = {}, ys = {};
            tryVerify(function() {
                xs[list[0].fx.toFixed(4)] = true;
                ys[list[0].fy.toFixed(4)] = true;
                return Object.keys(xs).length >= 5 && Object.keys(ys).length >= 5;
            }, longWaitMs, "the circle moved on after its first segment, on both axes");

            loader.item.running = false;
            wait(20);
            var held = positions(list);
            wait(200);
            compare(positions(list), held);
            loader.item.running = true;
            tryVerify(function() { return positions(list) !== held; }, longWaitMs, "the circles drift again");
        }
    }
}
