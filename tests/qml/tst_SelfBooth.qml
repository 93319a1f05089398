import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/js/SelfBooth.js" as SelfBooth

// The self-booth screens with a stand-in camera whose signals the test fires: one photo per
// press however the guest presses, a camera that never answers or goes away, the closing phase,
// and the gallery address behind the QR code.
Item {
    id: host
    width: 1280; height: 720
TestCase {
    id: tc
    name: "SelfBooth"
    when: windowShown

    property var settings: ({})
    property var uploads: []
    property var screen: null

    QtObject {
        id: camera
        property bool isConnected: true
        property bool isLiveViewActive: false
        property int shots: 0
        property int connects: 0
        property var calls: []
        signal captureCompleted()
        signal imageCaptured(string path)
        signal error(string message)
        signal frameReady(var frame)
        function takePicture() { shots++; return true; }
        function connectAsync() { connects++; }
        function setCaptureSessionActive(on) { calls.push("active:" + on); }
        function setSessionStoragePath(p) { calls.push("path:" + p); }
        function setCurrentSessionId(id) { calls.push("id:" + id); }
        function addLiveViewViewer() { calls.push("addViewer"); }
        function removeLiveViewViewer() { calls.push("removeViewer"); }
    }
    QtObject { id: shutter; signal pressed() }
    QtObject { id: machine; property string hwid: "HW-9" }
    QtObject {
        id: events
        signal appSettingChanged(string key)
        function getAppSetting(k, d) { return tc.settings[k] !== undefined ? tc.settings[k] : d; }
        function getSelfBoothBaseDir() { return "/pics/Dizodivivi/SelfBooth"; }
    }
    readonly property var uploader: ({
        uploadSelfBoothPhoto: function(path, hwid, sid) { tc.uploads.push([path, hwid, sid]); }
    })

    function capture(props) {
        camera.isConnected = true;
        camera.shots = 0;
        camera.connects = 0;
        camera.calls = [];
        uploads = [];
        var c = Qt.createComponent("qrc:/pages/selfbooth/LCaptureSelf.qml");
        compare(c.status, Component.Ready, c.errorString());
        var p = { width: 1280, height: 720, _camera: camera, _uploader: uploader, _events: events,
                  _machine: machine, _shutter: shutter, presetSessionId: "selfbooth_20260102_030405" };
        for (var k in props) p[k] = props[k];
        screen = c.createObject(host, p);
        verify(screen);
        return screen;
    }
    function cleanup() {
        if (screen) screen.destroy();
        screen = null;
        machine.hwid = "HW-9";
        settings = {};
    }

    function test_packages_data() {
        return [
            { tag: "defaults", s: {}, minutes: [5, 10, 15], prices: [0, 0, 0] },
            { tag: "unreadable minutes give the default", s: { selfbooth_time2: "abc", selfbooth_time1: "0", selfbooth_time3: "20 phut" },
              minutes: [5, 10, 20], prices: [0, 0, 0] },
            { tag: "prices", s: { selfbooth_price1: "30000", selfbooth_price2: "x", selfbooth_price3: "-5" },
              minutes: [5, 10, 15], prices: [30000, 0, -5] }
        ];
    }
    function test_packages(d) {
        var p = SelfBooth.packages(function(k, def) { return d.s[k] !== undefined ? d.s[k] : def; });
        compare(p.map(function(x) { return x.minutes; }), d.minutes);
        compare(p.map(function(x) { return x.price; }), d.prices);
    }

    function test_packageScreen() {
        settings = { selfbooth_time2: "abc", selfbooth_price1: "30000" };
        var c = Qt.createComponent("qrc:/pages/selfbooth/OptionTime.qml");
        screen = c.createObject(host, { width: 1280, height: 720 });
        var spy = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: \"timeSelected\" }", tc);
        spy.target = screen;
        // No event manager here: the defaults; a tap anywhere on the second card picks it.
        var card = findChild(screen, "package1");
        verify(card);
        mouseClick(card, 10, card.height - 10);
        compare(spy.count, 1);
        compare(spy.signalArguments[0][0], 10);
        compare(spy.signalArguments[0][1], 0);
    }

    function test_galleryUrl_data() {
        return [
            { tag: "default base", base: "", hwid: "H", sid: "selfbooth_1", want: SelfBooth.defaultGalleryBase + "/H/selfbooth_1" },
            { tag: "trailing slashes", base: " https://g.example/sb// ", hwid: "H", sid: "s", want: "https://g.example/sb/H/s" },
            { tag: "no machine id", base: "", hwid: "", sid: "s", want: "" },
            { tag: "no session", base: "", hwid: "H", sid: "", want: "" }
        ];
    }
    function test_galleryUrl(d) {
        compare(SelfBooth.galleryUrl(d.base, d.hwid, d.sid), d.want);
    }

    function test_qrScreenWithoutMachineId() {
        machine.hwid = "";
        var c = Qt.createComponent("qrc:/pages/selfbooth/QRCodeSelf.qml");
        screen = c.createObject(host, { width: 1280, height: 720, sessionId: "selfbooth_1", _machine: machine, _events: events });
        compare(screen.galleryUrl, "");
        verify(findChild(screen, "selfQrPlaceholder").visible);
        verify(!findChild(screen, "selfAddressBar").visible);
        machine.hwid = "HW-9";
        compare(screen.galleryUrl, SelfBooth.defaultGalleryBase + "/HW-9/selfbooth_1");
        verify(findChild(screen, "selfAddressBar").visible);
    }

    function test_startSetsUpTheCamera() {
        capture({ selectedMinutes: 2 });
        compare(screen.remaining, 120);
        compare(camera.calls, ["active:true", "path:/pics/Dizodivivi/SelfBooth/selfbooth_20260102_030405",
                               "id:selfbooth_20260102_030405", "addViewer"]);
        screen.destroy();
        screen = null;
        wait(0);
        compare(camera.calls.slice(-2), ["active:false", "removeViewer"]);
    }

    // However the guest presses, one picture per file on its way.
    function test_onePhotoPerPress() {
        capture({});
        verify(!screen.fireShotNow(true), "a held key's auto-repeat is not a press");
        compare(camera.shots, 0);
        keyPress(Qt.Key_Space);
        keyPress(Qt.Key_A);
        shutter.pressed();
        mouseClick(screen, 600, 400);
        compare(camera.shots, 1);
        compare(screen._savingPhoto, true);
        camera.captureCompleted();
        camera.imageCaptured("file:///pics/Dizodivivi/SelfBooth/selfbooth_20260102_030405/IMG%201.JPG");
        compare(screen.photoCount, 1);
        compare(uploads, [["/pics/Dizodivivi/SelfBooth/selfbooth_20260102_030405/IMG 1.JPG", "HW-9", "selfbooth_20260102_030405"]]);
        shutter.pressed();
        compare(camera.shots, 2);
        // The camera reports a failed shot: the guest may press again at once.
        camera.error("busy");
        compare(screen._errorText, "Chưa chụp được. Bạn bấm chụp lại nhé!");
        shutter.pressed();
        compare(camera.shots, 3);
    }

    function test_noFileFreesThePressAfterTimeout() {
        capture({ inFlightTimeoutMs: 300 });
        shutter.pressed();
        shutter.pressed();
        compare(camera.shots, 1);
        tryCompare(screen, "_shotInFlight", false, longWaitMs);
        shutter.pressed();
        compare(camera.shots, 2);
    }

    function test_noMachineIdNoUpload() {
        machine.hwid = "";
        capture({});
        shutter.pressed();
        camera.imageCaptured("/x/selfbooth_20260102_030405/a.jpg");
        compare(screen.photoCount, 1);
        compare(uploads.length, 0);
    }

    // Time runs out with a file on its way: the closing popup, then the session is done; the late
    // file is not counted but is uploaded, since the guest paid for it.
    function test_closingWithLatePhoto() {
        capture({ selectedMinutes: 1, closingDelayMs: 400 });
        var done = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: \"sessionDone\" }", tc);
        done.target = screen;
        screen._s.remaining = 2;
        shutter.pressed();
        tryCompare(screen, "isSaving", true, longWaitMs);
        shutter.pressed();
        compare(camera.shots, 1, "no shot while closing");
        camera.imageCaptured("/x/selfbooth_20260102_030405/late.jpg");
        compare(screen.photoCount, 0);
        compare(uploads.length, 1);
        tryCompare(done, "count", 1, longWaitMs);
        compare(done.signalArguments[0][0], "selfbooth_20260102_030405");
    }

    // Unplugged mid-session: the clock stops, reconnection is tried, staff get a way back; after
    // five tries a dialog; the camera coming back closes it and the clock runs on.
    function test_reconnect() {
        capture({ reconnectIntervalMs: 100 });
        var failed = createTemporaryQmlObject("import QtTest; SignalSpy { signalName: \"cameraFailed\" }", tc);
        failed.target = screen;
        camera.isConnected = false;
        compare(screen._reconnecting, true);
        var left = screen.remaining;
        verify(findChild(screen, "disconnectVeil").visible);
        verify(!findChild(screen, "staffBack").visible);
        tryCompare(screen, "_reconnectAttempts", 1, longWaitMs);
        verify(findChild(screen, "staffBack").visible);
        tryCompare(screen, "_reconnectAttempts", 5, longWaitMs);
        compare(screen._reconnecting, false);
        compare(camera.connects, 5);
        wait(1200);
        compare(screen.remaining, left, "the clock stood still");
        compare(camera.connects, 5, "no sixth try");
        camera.isConnected = true;
        compare(screen._reconnecting, false);
        verify(!findChild(screen, "disconnectVeil").visible);
        tryVerify(function() { return screen.remaining < left; }, longWaitMs);
        compare(failed.count, 0);
        // Unplugged again: the staff button leads back.
        camera.isConnected = false;
        tryCompare(screen, "_reconnectAttempts", 1, longWaitMs);
        mouseClick(findChild(screen, "staffBack"));
        compare(failed.count, 1);
        compare(screen._reconnecting, false);
    }

    function test_notConnectedAtStartLosesNoTime() {
        camera.isConnected = false;
        var c = Qt.createComponent("qrc:/pages/selfbooth/LCaptureSelf.qml");
        uploads = [];
        screen = c.createObject(host, { width: 1280, height: 720, _camera: camera, _uploader: uploader, _events: events,
                                      _machine: machine, _shutter: shutter, selectedMinutes: 5, reconnectIntervalMs: 5000 });
        verify(screen.sessionId.indexOf("selfbooth_") === 0);
        compare(screen._reconnecting, true);
        wait(1300);
        compare(screen.remaining, 300);
    }

    function test_clock_data() {
        return [
            { tag: "clock", got: SelfBooth.clock(245), want: "04:05" },
            { tag: "black above 3 min", got: SelfBooth.clockColor(181), want: "#b8000000" },
            { tag: "orange at 3 min", got: SelfBooth.clockColor(180), want: "#fb8c00" },
            { tag: "red at 1 min", got: SelfBooth.clockColor(60), want: "#e53935" },
            { tag: "late file owner", got: SelfBooth.lateOwner("file:///p/selfbooth_1/a.jpg", ["selfbooth_1"]), want: "selfbooth_1" },
            { tag: "not a self-booth file", got: SelfBooth.lateOwner("/events/raw/a.jpg", ["selfbooth_1"]), want: "" }
        ];
    }
    function test_clock(d) { compare(d.got, d.want); }
}
}
