import QtQuick
import QtQuick.Controls
import QtTest

// The controller page with recording stand-ins for the managers: screens follow each other as
// the table says, placeholders stand in for screens still to come, a guest who leaves gets a
// new identifier, and a repeated payment success records one sale and starts one capture.
TestCase {
    id: tc
    name: "BoothSession"
    when: windowShown
    width: 1280; height: 720

    property var booth: null
    property var calls: []
    property int sessionCounter: 0
    property var settings: ({})

    function record(name, args) { calls.push({ name: name, args: Array.prototype.slice.call(args) }); }
    function count(name) { return calls.filter(function(c) { return c.name === name; }).length; }

    readonly property var events: ({
        getAppSetting: function(k, d) { return tc.settings[k] !== undefined ? tc.settings[k] : d; },
        setAppSetting: function(k, v) { tc.settings[k] = v; return true; },
        getEventDetails: function(id) { return { id: id, name: "Tiệc", rawPath: "", autoCut: false, selectedLayout: "" }; },
        ensureEventLayoutsMatchResolution: function() {},
        updateEventLayout: function() { tc.record("updateEventLayout", arguments); return true; },
        requestLayouts: function() {},
        logRevenue: function() { tc.record("logRevenue", arguments); },
        redeemVoucher: function() { tc.record("redeemVoucher", arguments); },
        getSelfBoothBaseDir: function() { return "/pics/SelfBooth"; }
    })
    readonly property var sessions: ({
        createSession: function(eventId, hwid) { tc.sessionCounter++; return "session_test_" + tc.sessionCounter; }
    })
    readonly property var camera: ({
        setCurrentSessionId: function(id) { tc.record("setCurrentSessionId", arguments); },
        setSessionStoragePath: function() {}
    })
    QtObject { id: machine; property string hwid: "" }

    QtObject {
        id: liveCamera
        property bool isConnected: true
        property bool isLiveViewActive: false
        signal captureCompleted()
        signal imageCaptured(string path)
        function setCurrentSessionId(id) { tc.record("setCurrentSessionId", arguments); }
        function setSessionStoragePath(p) { tc.record("setSessionStoragePath", arguments); }
        function takePicture() { tc.record("takePicture", arguments); return true; }
        function setCaptureSessionActive(on) {}
        function addLiveViewViewer() {}
        function removeLiveViewViewer() {}
        function connectAsync() {}
    }
    QtObject {
        id: uploader
        function uploadSelfBoothPhoto(path, hwid, sid) { tc.record("uploadSelfBoothPhoto", arguments); }
    }

    function make(extraSettings, cam) {
        calls = [];
        sessionCounter = 0;
        settings = extraSettings || {};
        machine.hwid = "HW-1";
        var c = Qt.createComponent("qrc:/pages/BoothSession.qml");
        compare(c.status, Component.Ready, c.errorString());
        booth = c.createObject(tc, { eventId: 7, eventData: events.getEventDetails(7), width: 1280, height: 720,
                                     _events: events, _sessions: sessions, _camera: cam || camera, _machine: machine,
                                     _uploader: cam ? uploader : null, _bills: null });
        verify(booth);
        return booth;
    }
    function cleanup() {
        if (booth) booth.destroy();
        booth = null;
    }
    function settle() { tryCompare(booth.stack, "busy", false, longWaitMs); }

    function test_eventModeRoad() {
        make({ payment_enabled: "false" });
        compare(booth.sessionId, "session_test_1");
        compare(booth.stack.depth, 1);
        booth.handleIdleTapped();
        settle();
        compare(booth.stack.currentItem.objectName, "step_layout");
        compare(booth.stack.currentItem.showBackButton, false);
        compare(booth.stack.currentItem.frameType, "");
        booth.handleLayoutSelected("file:///f/two.png", 2, "", 0);
        settle();
        // Capture above the picker.
        compare(booth.stack.depth, 3);
        compare(booth.stack.currentItem.objectName, "captureScreen");
        compare(booth._selectedLayoutSlots, 2);
        compare(count("updateEventLayout"), 1);
        // The X: a new identifier for the next guest, print size back to 10x15.
        booth._selectedFrameType = "5x15";
        booth.stack.currentItem.closeClicked();
        settle();
        compare(booth.stack.depth, 1);
        compare(booth.sessionId, "session_test_2");
        compare(booth._selectedFrameType, "10x15");
    }

    // Calls into a screen go to the step it shows, whatever the screen names itself; the
    // operator's way to the settings leaves the session page as a request to the window.
    function test_stepsAndSettingsRequest() {
        make({ payment_enabled: "false" });
        booth.handleIdleTapped();
        settle();
        verify(booth._isStep(booth.stack.currentItem, "layout"));
        booth.handleLayoutSelected("file:///f/two.png", 2, "", 0);
        settle();
        compare(booth.stack.currentItem.objectName, "captureScreen");
        verify(booth._isStep(booth.stack.currentItem, "capture"));
        verify(!booth._isStep(booth.stack.currentItem, "layout"));
        verify(!booth._isStep(null, "capture"));
        var spy = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: \"settingsRequested\" }", tc);
        spy.target = booth;
        booth._openSettings(1);
        compare(spy.count, 1);
        compare(spy.signalArguments[0][0], 7);
        compare(spy.signalArguments[0][1], 1);
    }

    function test_studioRoadAndDoublePayment() {
        make({ payment_enabled: "true" });
        booth.handleIdleTapped();
        settle();
        compare(booth.stack.currentItem.objectName, "step_frameType");
        booth.stack.currentItem.frameTypeChosen("5x15");
        settle();
        compare(booth.stack.currentItem.frameType, "5x15");
        compare(booth.stack.currentItem.showBackButton, true);
        booth.handleLayoutSelected("file:///f/strip.png", 4, "", 0);
        settle();
        compare(booth.stack.currentItem.objectName, "step_quantity");
        booth.stack.currentItem.continueClicked(2, 40000, true);
        settle();
        compare(booth.stack.currentItem.step, "payment"); // hub still to come: placeholder
        compare(booth._payment.total, 40000);
        booth.handlePayment("qrPaymentComplete", []);
        booth.handlePayment("qrPaymentComplete", []);
        settle();
        compare(count("logRevenue"), 1);
        var rev = calls.filter(function(c) { return c.name === "logRevenue"; })[0].args;
        compare(rev.slice(0, 10), [7, "Tiệc", "session_test_1", 2, 40000, 0, 40000, 0, "transfer", ""]);
        compare(rev[12], 1);
        // Capture replaces everything above the root: the paid guest cannot go back to payment.
        compare(booth.stack.depth, 2);
        compare(booth.stack.currentItem.objectName, "captureScreen");
    }

    function test_waitsForMachineId() {
        calls = [];
        sessionCounter = 0;
        settings = {};
        machine.hwid = "";
        var c = Qt.createComponent("qrc:/pages/BoothSession.qml");
        booth = c.createObject(tc, { eventId: 7, eventData: ({}), _events: events, _sessions: sessions,
                                     _camera: camera, _machine: machine, _uploader: null, _bills: null });
        compare(booth.sessionId, "");
        machine.hwid = "HW-LATE";
        compare(booth.sessionId, "session_test_1");
    }

    function test_idleTimeoutReturnsToRoot() {
        make({ idle_timeout_seconds: "1" });
        booth.handleIdleTapped();
        settle();
        compare(booth.stack.depth, 2);
        tryCompare(booth.stack, "depth", 1, longWaitMs);
        compare(booth.sessionId, "session_test_2");
    }

    function test_resultFinishedPopsLater() {
        make({});
        booth.pushToResultScreen(["a.jpg"], "file:///c.jpg", [], "");
        booth.handleResultFinished(); // within the push transition
        compare(booth.sessionId, "session_test_2");
        tryCompare(booth.stack, "depth", 1, longWaitMs);
    }

    // Self booth: package, free shooting, QR, next guest; a photo the camera delivers after the
    // guest left is still uploaded under that guest's self-booth session.
    function test_selfBoothRoad() {
        make({ payment_enabled: "true", selfbooth_enabled: "true" }, liveCamera);
        compare(booth.stack.currentItem.objectName, "");
        booth.stack.currentItem.selfBoothChosen();
        settle();
        compare(booth.stack.currentItem.objectName, "step_optionTime");
        booth.stack.currentItem.timeSelected(5, 30000);
        settle();
        compare(booth.stack.currentItem.step, "payment");
        booth.stack.currentItem.backClicked();
        settle();
        booth.stack.currentItem.timeSelected(5, 0);
        settle();
        var cap = booth.stack.currentItem;
        compare(cap.objectName, "step_selfCapture");
        var sid = booth._selfBoothSessionId;
        verify(/^selfbooth_\d{8}_\d{6}$/.test(sid));
        compare(cap.sessionId, sid);
        compare(cap.remaining, 300);
        cap.fireShotNow(false);
        liveCamera.imageCaptured("file:///pics/SelfBooth/" + sid + "/a.jpg");
        compare(cap.photoCount, 1);
        compare(count("uploadSelfBoothPhoto"), 1);
        cap.sessionDone(sid);
        settle();
        compare(booth.stack.currentItem.objectName, "step_selfQr");
        compare(booth.stack.currentItem.sessionId, sid);
        booth.stack.currentItem.nextSession();
        settle();
        compare(booth.stack.depth, 1);
        compare(booth._selfBoothSessionId, "");
        compare(booth.sessionId, "session_test_2");
        liveCamera.imageCaptured("file:///pics/SelfBooth/" + sid + "/late.jpg");
        liveCamera.imageCaptured("/events/raw/other.jpg");
        compare(count("uploadSelfBoothPhoto"), 2);
        var late = calls.filter(function(c) { return c.name === "uploadSelfBoothPhoto"; })[1].args;
        compare(late, ["/pics/SelfBooth/" + sid + "/late.jpg", "HW-1", sid]);
    }
}
