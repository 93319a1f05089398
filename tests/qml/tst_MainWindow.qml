import QtQuick
import QtQuick.Window
import QtTest

TestCase {
    name: "MainWindow"
    property var window: null

    function initTestCase() {
        var component = Qt.createComponent("qrc:/main.qml");
        compare(component.status, Component.Ready, component.errorString());
        window = component.createObject(null);
        verify(window);
    }
    function cleanupTestCase() {
        if (window)
            window.destroy();
    }

    function test_startsOnModePicker() {
        compare(window.title, "Marquelan");
        compare(window.pageStack.depth, 1);
        compare(window.minimumWidth, 1024);
        compare(window.minimumHeight, 640);
    }

    function test_windowedRatioResizes() {
        window.applyAspectRatio("16:10");
        compare(window.screenAspectRatio, "16:10");
        compare(window.height, 900);
        compare(window.width, 1440);
        compare(window._designW, 1920);
        compare(window._designH, 1200);
        // The new geometry reaches the bindings with the platform's resize.
        tryCompare(window.contentItem, "width", 1440, longWaitMs);
        fuzzyCompare(window._contentScale, 0.75, 0.0001);
        window.applyAspectRatio("5:4");
        compare(window._designH, 1536);
        compare(window.width, Math.round(900 * 1920 / 1536));
    }

    function test_autoFollowsTheWindow() {
        window.applyAspectRatio("auto");
        compare(window._designW, window.width);
        compare(window._designH, window.height);
        compare(window._contentScale, 1);
    }

    function test_modePickerLeadsToDashboard() {
        var card = findChild(window.contentItem, "eventCard");
        verify(card);
        card.clicked();
        tryCompare(window.pageStack, "depth", 2, longWaitMs);
        // Settings from the dashboard while security is off (no stored setting): straight in.
        window._onSettingsClicked(-1);
        tryCompare(window.pageStack, "depth", 3, longWaitMs);
        window.pageStack.currentItem.changeModeRequested();
        tryCompare(window.pageStack, "depth", 1, longWaitMs);
    }

    // The console's notice as drawn in the window, with the page scaled below 1 into it (the
    // popup lives in the window's unscaled overlay): centred on the page, its top 90 page pixels
    // above the page's bottom.
    function test_settingsToastOnScaledPage_data() {
        return [{ tag: "16:10 in 1440x900", ratio: "16:10", scale: 0.75 },
                { tag: "4:3 in 1200x900", ratio: "4:3", scale: 0.625 }];
    }
    function test_settingsToastOnScaledPage(d) {
        window.applyAspectRatio(d.ratio);
        tryVerify(function() { return Math.abs(window._contentScale - d.scale) < 0.0001; }, longWaitMs);
        window._openSettings(-1);
        // The window as the other cases expect it, also after a failed check.
        try {
            tryCompare(window.pageStack, "busy", false, longWaitMs);
            var page = window.pageStack.currentItem;
            var toast = page.toast;
            toast.showError("Khung chưa có ô ảnh nào");
            tryCompare(toast, "opened", true, longWaitMs);
            var pageTopLeft = page.mapToItem(null, 0, 0);
            var pageBottomRight = page.mapToItem(null, page.width, page.height);
            var box = toast.background;
            var topLeft = box.mapToItem(null, 0, 0);
            var bottomRight = box.mapToItem(null, box.width, box.height);
            var s = d.scale;
            fuzzyCompare((topLeft.x + bottomRight.x) / 2, (pageTopLeft.x + pageBottomRight.x) / 2, 1);
            fuzzyCompare(topLeft.y, pageBottomRight.y - 90 * s, 1);
            // Drawn at the page's scale: as wide and as high on the page as at full size.
            fuzzyCompare(bottomRight.x - topLeft.x, toast.width * s, 1);
            fuzzyCompare(bottomRight.y - topLeft.y, 50 * s, 1);
            toast.close();
        } finally {
            window.pageStack.pop(null);
            window.applyAspectRatio("16:9");
        }
        tryCompare(window.pageStack, "depth", 1, longWaitMs);
    }

    // The theme background is the dashboard's, all of it: where the event list leaves the page
    // empty the guest sees the chosen colour, not the panel's own.
    function test_dashboardTakesTheThemeBackground() {
        window.applyAspectRatio("16:9");
        window.applyThemeColors("#1a2320", "#333333");
        var card = findChild(window.contentItem, "eventCard");
        verify(card);
        card.clicked();
        tryCompare(window.pageStack, "depth", 2, longWaitMs);
        var dashboard = findChild(window.contentItem, "dashboard");
        verify(dashboard);
        var loader = null;
        for (var i = 0; i < dashboard.children.length; ++i)
            if (dashboard.children[i].source !== undefined && String(dashboard.children[i].source).indexOf("EventListPanel") >= 0)
                loader = dashboard.children[i];
        verify(loader);
        tryCompare(loader, "status", Loader.Ready, longWaitMs);
        tryCompare(window.pageStack, "busy", false, longWaitMs);
        compare(String(loader.item.fallbackBgColor), "#1a2320");
        // A point low on the left of the page, below the event grid's first row.
        var img = grabImage(window.contentItem);
        var c = img.pixel(40, window.contentItem.height - 40);
        verify(Math.abs(c.r * 255 - 0x1a) < 3 && Math.abs(c.g * 255 - 0x23) < 3 && Math.abs(c.b * 255 - 0x20) < 3,
               "shown " + c);
        window.applyThemeColors("#0D0D14", "#333333");
        compare(String(loader.item.fallbackBgColor), "#0d0d14");
        window.pageStack.pop(null);
        tryCompare(window.pageStack, "depth", 1, longWaitMs);
    }
}
