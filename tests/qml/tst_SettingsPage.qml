import QtQuick
import QtQuick.Controls
import QtTest

Item {
    id: root
    width: 1920
    height: 1080

    Component {
        id: pageComponent
        Loader { source: "qrc:/pages/SettingsPage.qml"; width: 1920; height: 1080 }
    }

    TestCase {
        name: "SettingsPage"
        when: windowShown
        property var loader: null
        property var page: null

        function init() {
            loader = createTemporaryObject(pageComponent, root);
            tryCompare(loader, "status", Loader.Ready, longWaitMs);
            page = loader.item;
        }

        function findByName(item, name) {
            if (!item)
                return null;
            if (item.objectName === name)
                return item;
            var kids = item.children || [];
            for (var i = 0; i < kids.length; ++i) {
                var found = findByName(kids[i], name);
                if (found)
                    return found;
            }
            if (item.resources) {
                for (var j = 0; j < item.resources.length; ++j) {
                    if (item.resources[j].objectName === name)
                        return item.resources[j];
                }
            }
            return null;
        }

        function test_elevenTabs() {
            compare(page.tabs.length, 11);
            compare(page.tabs[0].name, "Cài Đặt Chung");
            compare(page.tabs[10].name, "Doanh Thu");
            compare(page.currentTab, 0);
            compare(page._comPorts.length, 1);
            compare(page._comPorts[0], "(Không tìm thấy cổng COM)");
        }

        // Tabs whose page is not part of the build show their title and log nothing.
        function test_everyTabOpensWithoutWarnings() {
            failOnWarning(/.*/);
            for (var i = 0; i < page.tabs.length; ++i) {
                page.currentTab = i;
                wait(0);
            }
            page.currentTab = 0;
        }

        function test_lockedTabOpensDialog() {
            page._lockedTabs = [1, 3];
            verify(page._isTabLocked(3));
            page._requestTab(3);
            var dialog = findByName(page, "staffLockDialog");
            verify(dialog);
            tryCompare(dialog, "opened", true, longWaitMs);
            compare(dialog.pendingTab, 3);
            compare(page.currentTab, 0, "the tab stays until unlocked");
            dialog.close();
            tryCompare(dialog, "visible", false, longWaitMs);
            page._requestTab(2);
            compare(page.currentTab, 2);
            dialog.unlocked(3);
            compare(page.currentTab, 3);
        }

        function test_colourChangesAreDebounced() {
            var timer = findByName(page, "colorApplyTimer");
            verify(timer);
            var spy = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: \"triggered\" }", root);
            spy.target = timer;
            var chosen = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: \"themeColorsChosen\" }", root);
            chosen.target = page;
            page.pendingBgColor = "#111111";
            wait(150);
            page.pendingTextColor = "#eeeeee";
            wait(150);
            page.pendingBgColor = "#222222";
            var lastChange = Date.now();
            wait(400);
            // Only while the settle time has not run out since the last change (a starved machine
            // can stretch the wait past it).
            if (Date.now() - lastChange < timer.interval)
                compare(spy.count, 0, "still settling after the last change");
            tryCompare(spy, "count", 1, longWaitMs);
            // Nothing more comes: a check that something does not happen watches for a while.
            wait(700);
            compare(spy.count, 1, "three quick changes apply once");
            compare(chosen.count, 1);
            compare(String(chosen.signalArguments[0][0]), "#222222");
            compare(String(chosen.signalArguments[0][1]), "#eeeeee");
            var toast = findByName(page, "settingsToast");
            compare(toast.text, "Màu giao diện đã được cập nhật");
        }

        // Frames waiting for the hole punch: their bar takes its own place under the tab, whose
        // content (scrolled to its end or not) ends above it on every tab.
        function test_punchQueueBarHasItsOwnPlace_data() {
            return [{ tag: "general", tab: 0 }, { tag: "camera", tab: 1 }, { tag: "account", tab: 6 }];
        }
        function test_punchQueueBarHasItsOwnPlace(d) {
            page.currentTab = d.tab;
            var tabLoader = findByName(page, "settingsTabLoader");
            tryCompare(tabLoader, "status", Loader.Ready, longWaitMs);
            var bar = page.punchQueue;
            compare(tabLoader.item.mapToItem(page, 0, tabLoader.item.height).y, page.height - 40);
            bar.queue = [{ eventId: 1, pngPath: "/tmp/khung-a.png", fileName: "khung-a.png" }];
            verify(bar.visible);
            var barTop = bar.mapToItem(page, 0, 0).y;
            compare(barTop, page.height - bar.height);
            verify(tabLoader.item.mapToItem(page, 0, tabLoader.item.height).y <= barTop - 40);
            bar.queue = [];
            compare(tabLoader.item.mapToItem(page, 0, tabLoader.item.height).y, page.height - 40);
        }

        // "Khởi Chạy" on an event without a frame, from inside the console: the refusal names the
        // frames tab (not "Cài Đặt", where the operator already is) and stays long enough to read.
        function test_launchRefusalNamesTheFramesTabAndStays() {
            var launched = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: \"launchClicked\" }", root);
            launched.target = page;
            var toast = findByName(page, "settingsToast");
            page.launch();
            var shown = Date.now();
            compare(launched.count, 0);
            verify(toast.opened || toast.visible);
            compare(toast.kind, "error");
            verify(toast.text.indexOf("“" + page.tabs[5].name + "”") > 0, toast.text);
            verify(toast.text.indexOf("Cài Đặt") < 0, toast.text);
            wait(toast.duration + 500);
            // Meaningful only while the refusal's time has not run out (a starved machine can
            // stretch the wait).
            if (Date.now() - shown < toast.refusalMs)
                verify(toast.visible, "the refusal went away with the usual notice time");
            tryCompare(toast, "visible", false, longWaitMs);
        }
    }
}
