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
        tryCompare(window.contentItem, "width", 1440);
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
        tryCompare(window.pageStack, "depth", 2);
        // Settings from the dashboard while security is off (no stored setting): straight in.
        window._onSettingsClicked(-1);
        tryCompare(window.pageStack, "depth", 3);
        window.pageStack.currentItem.changeModeRequested();
        tryCompare(window.pageStack, "depth", 1);
    }
}
