import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/js/BeautyTest.js" as BT

// The beauty test screen of the settings console over recording stand-ins for the camera, the
// filter and the event managers: only its own capture counts, a filter goes on top of the smoothed
// shot, a failed smoothing keeps the preview, and nothing is saved until a save button is pressed.
Item {
id: host
width: 1280; height: 720
TestCase {
    id: tc
    name: "BeautyTestScreen"
    when: windowShown

    property var calls: []
    property var page: null
    property int eventCount: 3

    QtObject {
        id: fakeCamera
        signal imageCaptured(string path)
        signal error(string message)
        property bool isConnected: true
        property int viewers: 0
        function addLiveViewViewer() { viewers++; }
        function removeLiveViewViewer() { viewers--; }
        function setSessionStoragePath(p) { tc.calls.push(["storage", p]); }
        function setCurrentSessionId(id) { tc.calls.push(["session", id]); }
        function takePicture() { tc.calls.push(["take"]); }
    }
    QtObject {
        id: fakeFilters
        signal filterApplyComplete(bool success, string outputPath)
        function getFilters() { return [{ id: "aaaa0001", name: "Warm" }]; }
        function applyFilterAsync(path, id, layout) { tc.calls.push(["filter", path, id, layout]); }
    }
    QtObject {
        id: fakeEvents
        signal beautyPreviewReady(string resultPath)
        function getBeautyTestStorageDir() { return "/data/beauty_test"; }
        function sampleImageColor(p, x, y) { return "#c08a70"; }
        function applyBeautyPreviewAsync(p, i, colors, brighten, whiten, sharp) { tc.calls.push(["beauty", p, colors, brighten, whiten]); }
        function updateBeautyDefaults(id, f, skin, on, i, s) { tc.calls.push(["saveEvent", id, f, skin, on]); return true; }
        function updateBeautyDefaultsForAllEvents(f, skin, on, i, s) { tc.calls.push(["saveAll", f, skin, on]); return tc.eventCount; }
    }

    function make(eventData) {
        calls = [];
        var c = Qt.createComponent("qrc:/pages/settings/BeautyFilterTestScreen.qml");
        verify(c.status === Component.Ready, c.errorString());
        page = createTemporaryObject(c, host, { width: 1280, height: 720, eventData: eventData, camera: fakeCamera,
                                                filters: fakeFilters, events: fakeEvents });
        return page;
    }
    function child(name) { return findChild(page, name); }
    function names() { return calls.map(function(c) { return c[0]; }); }

    function test_rules() {
        compare(BT.previewStep(false, true, "x"), "none");
        compare(BT.previewStep(true, true, ""), "beauty");
        compare(BT.previewStep(true, false, "x"), "filter");
        compare(BT.previewStep(true, false, ""), "shot");
        compare(BT.afterBeauty("", "x"), "keep");
        compare(BT.saveAllText(0), "Không có sự kiện nào được cập nhật");
        compare(BT.saveAllText(4), "✓ Đã áp dụng cho 4 sự kiện");
        verify(!BT.canSaveForEvent({ id: 0 }));
        verify(!BT.canSaveForEvent(null));
        compare(BT.toUrl("C:\\shots\\a.jpg"), "file:///C:/shots/a.jpg");
    }

    function test_onlyItsOwnCaptureCounts() {
        make({ id: 5 });
        compare(fakeCamera.viewers, 1);
        fakeCamera.imageCaptured("/elsewhere/guest.jpg");
        verify(!page.hasShot);
        fakeCamera.error("busy");
        compare(page.errorText, "");
        mouseClick(child("captureButton"));
        compare(names(), ["storage", "session", "take"]);
        compare(calls[1], ["session", "settings_beauty_test"]);
        verify(!child("captureButton").enabled);
        fakeCamera.error("Máy ảnh bận");
        compare(page.errorText, "Máy ảnh bận");
        mouseClick(child("captureButton"));
        fakeCamera.imageCaptured("/data/beauty_test/t1.jpg");
        verify(page.hasShot);
        compare(page.previewPath, "file:///data/beauty_test/t1.jpg");
        compare(child("captureButton").text, BT.texts.retake);
    }

    function test_filterOnTopOfTheSmoothedShot() {
        make({ id: 5 });
        mouseClick(child("captureButton"));
        fakeCamera.imageCaptured("/data/beauty_test/t1.jpg");
        calls = [];
        page.setBeauty(true);
        verify(page._skinTapMode);
        page.chooseFilter("aaaa0001");
        tryVerify(function() { return tc.calls.length === 1; }, longWaitMs);
        compare(calls[0], ["beauty", "/data/beauty_test/t1.jpg", [], 0, 0]);  // no colour yet: built-in detection only
        fakeEvents.beautyPreviewReady("");
        verify(!page._previewLoading);
        compare(page.previewPath, "file:///data/beauty_test/t1.jpg");
        page.changed();
        tryVerify(function() { return tc.calls.length === 2; }, longWaitMs);
        fakeEvents.beautyPreviewReady("file:///data/beauty_test/beauty_1.jpg");
        compare(calls[2], ["filter", "/data/beauty_test/beauty_1.jpg", "aaaa0001", ""]);
        fakeFilters.filterApplyComplete(true, "/data/beauty_test/beauty_1_filtered.jpg");
        verify(page.previewPath.indexOf("file:///data/beauty_test/beauty_1_filtered.jpg?t=") === 0);
        // A tap beside the fitted image only ends tap mode.
        page._skinTapMode = true;
        page.pickSkinAt(null);
        compare(page.skinColor, "");
        verify(!page._skinTapMode);
        page.pickSkinAt({ x: 0.5, y: 0.4 });
        compare(page.skinColor, "#c08a70");
        compare(names().indexOf("saveEvent"), -1);
        compare(names().indexOf("saveAll"), -1);
    }

    function test_saving() {
        make(null);
        mouseClick(child("captureButton"));
        fakeCamera.imageCaptured("/data/beauty_test/t2.jpg");
        verify(!child("saveEvent").visible);
        page.chooseFilter("aaaa0001");
        eventCount = 0;
        page.askSaveForAll();
        tryVerify(function() { return child("confirmAll").opened; }, longWaitMs);
        mouseClick(child("confirmAllOk"));
        tryVerify(function() { return page._savedToastText !== ""; }, longWaitMs);
        compare(page._savedToastText, "Không có sự kiện nào được cập nhật");
        compare(calls[calls.length - 1], ["saveAll", "aaaa0001", "", false]);
        eventCount = 3;
        make({ id: 5 });
        mouseClick(child("captureButton"));
        fakeCamera.imageCaptured("/data/beauty_test/t3.jpg");
        verify(child("saveEvent").visible);
        mouseClick(child("saveEvent"));
        compare(calls[calls.length - 1], ["saveEvent", 5, "", "", false]);
        compare(page._savedToastText, "✓ Đã lưu cho sự kiện này");
    }

    function test_openedFromTheFiltersTab() {
        var c = Qt.createComponent("qrc:/pages/settings/FiltersTab.qml");
        var stack = createTemporaryObject(stackComponent, host);
        var console_ = stack.push(consoleComponent, { eventData: { id: 9 } });
        var tab = createTemporaryObject(c, console_, { width: 1000, height: 700, settingsPage: console_, filters: null, stickers: null });
        tab.openBeautyTest();
        tryVerify(function() { return stack.depth === 2 && !stack.busy; }, longWaitMs);
        compare(stack.currentItem.objectName, "beautyTestScreen");
        compare(stack.currentItem.eventData.id, 9);
        mouseClick(findChild(stack.currentItem, "backButton"));
        tryVerify(function() { return stack.depth === 1; }, longWaitMs);
    }
    Component { id: stackComponent; StackView { width: 1280; height: 720 } }
    Component { id: consoleComponent; Item { property var eventData: null } }
}
}
