import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import "qrc:/components"
import "qrc:/js/BoothFlow.js" as Flow

// The guest pickers: the frame picker's arrows page through the frames and keep the current one in
// the middle, its title and background images; the pickers' circles hold still while another
// screen is on top; the selected card glows; backgrounds follow the window's theme colour; the
// voucher field's cursor blinks until a voucher is applied.
Item {
    id: host
    width: 1280; height: 720

    property var settings: ({})
    property int requests: 0
    QtObject {
        id: events
        signal layoutsReady(int eventId, var layouts)
        signal appSettingChanged(string key)
        function getAppSetting(k, d) { return host.settings[k] !== undefined ? host.settings[k] : d; }
        function requestLayouts(id) { host.requests++; }
    }
    function frames(n) {
        var out = [];
        for (var i = 0; i < n; ++i)
            out.push({ fileName: "f" + i + ".png", path: "file:///nowhere/f" + i + ".png",
                       metadata: { width: 1200, height: 1800, slot_count: 2 } });
        return out;
    }

    Component {
        id: pickerComponent
        Loader {
            width: 1280; height: 720
            source: "qrc:/pages/session/LayoutSelection.qml"
        }
    }
    Component {
        id: stackComponent
        StackView { width: 1280; height: 720 }
    }
    Component { id: coverPage; Rectangle { color: "black" } }
    Component {
        id: cardComponent
        Loader { width: 400; height: 300; source: "qrc:/components/ChoiceCard.qml" }
    }
    Component {
        id: themedWindow
        Window {
            property color appBgColor: "#336699"
            width: 400; height: 300
            property alias background: bg
            GuestBackground { id: bg }
        }
    }
    Component {
        id: voucherComponent
        Loader { width: 800; height: 600; source: "qrc:/components/payment/VoucherPanel.qml" }
    }

    TestCase {
        name: "GuestPickers"
        when: windowShown

        function init() { host.settings = {}; host.requests = 0; }

        function makePicker(count) {
            var holder = createTemporaryObject(pickerComponent, host);
            tryCompare(holder, "status", Loader.Ready, longWaitMs);
            var picker = holder.item;
            picker._events = events;
            picker.eventId = 4;
            host.requests = 0;
            picker.reload();
            compare(host.requests, 1);
            verify(picker.loading);
            events.layoutsReady(4, frames(count));
            verify(!picker.loading);
            return picker;
        }
        function centreOffset(picker) {
            var carousel = findChild(picker, "layoutCarousel");
            var item = carousel.currentItem;
            var p = item.mapToItem(carousel, item.width / 2, 0);
            return p.x - carousel.width / 2;
        }

        function test_arrowsPage() {
            var picker = makePicker(3);
            var prev = findChild(picker, "layoutPrev"), next = findChild(picker, "layoutNext");
            compare(picker.currentIndex, 0);
            tryCompare(prev, "opacity", 0.2, longWaitMs);              // nothing before the first frame
            tryCompare(next, "opacity", 1, longWaitMs);
            mouseClick(prev);
            compare(picker.currentIndex, 0);
            mouseClick(next);
            compare(picker.currentIndex, 1);
            tryVerify(function() { return Math.abs(centreOffset(picker)) < 2; }, longWaitMs, "the second frame moved to the middle");
            mouseClick(next);
            compare(picker.currentIndex, 2);
            tryCompare(next, "opacity", 0.2, longWaitMs);
            mouseClick(next);
            compare(picker.currentIndex, 2);
            tryVerify(function() { return Math.abs(centreOffset(picker)) < 2; }, longWaitMs, "the last frame is in the middle");
            mouseClick(prev);
            compare(picker.currentIndex, 1);
            fuzzyCompare(findChild(picker, "layoutContinue").width, 1280 * 0.18, 0.5);
        }

        function test_step_data() {
            return [
                { tag: "forward", i: 0, n: 3, d: 1, out: 1, fade: 1.0 },
                { tag: "back at the start", i: 0, n: 3, d: -1, out: 0, fade: 0.2 },
                { tag: "forward at the end", i: 2, n: 3, d: 1, out: 2, fade: 0.2 },
                { tag: "single frame", i: 0, n: 1, d: 1, out: 0, fade: 0.2 },
                { tag: "no frames", i: -1, n: 0, d: 1, out: -1, fade: 0.2 }
            ];
        }
        function test_step(d) {
            compare(Flow.stepFrame(d.i, d.n, d.d), d.out);
            compare(Flow.arrowOpacity(d.i, d.n, d.d), d.fade);
        }
        function test_tapOrFlick() {
            verify(Flow.isTap(0));
            verify(Flow.isTap(-9.5));
            verify(!Flow.isTap(10));
            verify(!Flow.isTap(-42));
        }

        function test_titleAndBackgroundImages() {
            var picker = makePicker(2);
            verify(!findChild(picker, "layoutTitleImage").visible);
            verify(findChild(picker, "layoutVignette").visible);
            compare(findChild(picker, "layoutBackground").imagePath, "");
            host.settings = { layout_title_bg_image: "C:\\art\\title.png", layout_selection_bg_image: "/srv/bg.jpg" };
            picker = makePicker(2);
            var title = findChild(picker, "layoutTitleImage");
            verify(title.visible);
            compare(title.source.toString(), "file:///C:/art/title.png");
            compare(findChild(picker, "layoutBackground").imagePath, "file:///srv/bg.jpg");
            verify(!findChild(picker, "layoutVignette").visible); // the vignette belongs to the plain background
        }

        // No frames: "↻" and "Tải lại", without the continue arrow, and a tap loads again.
        function test_reload() {
            var picker = makePicker(0);
            var button = findChild(picker, "layoutReload");
            verify(button.visible);
            var texts = [];
            var row = button.children[0];
            for (var i = 0; i < row.children.length; ++i)
                if (row.children[i].text !== undefined) texts.push(row.children[i].text);
            compare(texts, ["↻", "Tải lại"]);
            mouseClick(button);
            compare(host.requests, 2);
            verify(picker.loading);
        }

        // A picker's circles hold still while another screen covers it and drift again once it is back.
        function test_circlesPauseUnderAnotherScreen_data() {
            return [
                { tag: "frame type", url: "qrc:/pages/session/FrameTypePicker.qml" },
                { tag: "print quantity", url: "qrc:/pages/session/PrintQuantityScreen.qml" },
                { tag: "frame", url: "qrc:/pages/session/LayoutSelection.qml" },
                { tag: "collection", url: "qrc:/pages/session/CollectionPicker.qml" },
                { tag: "idle", url: "qrc:/pages/session/IdleScreen.qml" },
                { tag: "session mode", url: "qrc:/pages/session/SessionModePicker.qml" }
            ];
        }
        function test_circlesPauseUnderAnotherScreen(d) {
            var stack = createTemporaryObject(stackComponent, host);
            var page = stack.push(d.url, {}, StackView.Immediate);
            verify(page);
            var circles = findChild(page, "driftingCircles");
            verify(circles);
            tryCompare(circles, "running", true, longWaitMs);
            var cover = stack.push(coverPage, {}, StackView.Immediate);
            tryCompare(circles, "running", false, longWaitMs);
            // Covered, it keeps all its items: nothing is rebuilt while it waits.
            compare(findChild(page, "driftingCircles"), circles);
            stack.pop(StackView.Immediate);
            tryCompare(circles, "running", true, longWaitMs);
            // And the whole session covered by a page of the main window stops them too.
            stack.visible = false;
            tryCompare(circles, "running", false, longWaitMs);
            stack.visible = true;
            tryCompare(circles, "running", true, longWaitMs);
        }

        function test_selectedCardGlows() {
            var holder = createTemporaryObject(cardComponent, host);
            tryCompare(holder, "status", Loader.Ready, longWaitMs);
            var card = holder.item;
            var glow = findChild(card, "cardGlow");
            compare(glow.count, 0);
            compare(card.border.width, 2);
            card.selected = true;
            compare(glow.count, 5);
            compare(card.border.width, 3);
            verify(Qt.colorEqual(card.border.color, "white"));
            var outer = glow.itemAt(4);
            compare(outer.width, card.width + 10);           // 5 px outside the card on each side
        }

        function test_backgroundFollowsTheWindowTheme() {
            var w = createTemporaryObject(themedWindow, host);
            var bg = w.background;
            verify(Qt.colorEqual(bg.topColor, Qt.lighter("#336699", 1.08)));
            verify(Qt.colorEqual(bg.bottomColor, Qt.darker("#336699", 1.30)));
            w.appBgColor = "#804020";
            verify(Qt.colorEqual(bg.topColor, Qt.lighter("#804020", 1.08)));
            // A window without a theme colour: the guest screens' own.
            verify(Qt.colorEqual(Flow.themeColor(null), "#1a1d23"));
            verify(Qt.colorEqual(Flow.themeColor({}), "#1a1d23"));
        }

        function test_voucherCursorBlinksUntilApplied() {
            var holder = createTemporaryObject(voucherComponent, host);
            tryCompare(holder, "status", Loader.Ready, longWaitMs);
            var panel = holder.item;
            var cursor = findChild(panel, "voucherCursor");
            var code = findChild(panel, "voucherCode");
            var first = cursor.opacity;
            tryVerify(function() { return cursor.opacity !== first; }, longWaitMs, "the cursor blinks off");
            tryVerify(function() { return cursor.opacity === first; }, longWaitMs, "and on again");
            // Before the hint while empty, after the digits once typed.
            verify(cursor.x < code.x);
            panel.press("4");
            panel.press("2");
            compare(code.text, "42");
            tryVerify(function() { return cursor.x > code.x; }, longWaitMs);
            panel.locked = true;
            compare(cursor.opacity, 0);
            wait(1200);
            compare(cursor.opacity, 0);
        }
    }
}
