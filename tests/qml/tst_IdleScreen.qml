import QtQuick
import QtTest

// The idle screen with stand-ins for the managers: which background shows, the live-view viewer it
// holds only while the live view is its background, and the staff's mirror and brightness buttons.
Item {
id: host
width: 1280; height: 720
TestCase {
    id: tc
    name: "IdleScreen"
    when: windowShown
    width: 1280; height: 720

    property var settings: ({})
    property var calls: []
    function count(name) { return calls.filter(function(c) { return c === name; }).length; }

    QtObject {
        id: events
        signal appSettingChanged(string key)
        function getAppSetting(k, d) { return tc.settings[k] !== undefined ? tc.settings[k] : d; }
        function setAppSetting(k, v) { tc.settings[k] = v; appSettingChanged(k); return true; }
    }
    QtObject {
        id: camera
        property bool isConnected: true
        property bool isLiveViewActive: false
        property var exposureCompensationList: ["-1", "0", "+1"]
        property string exposureCompensation: "0"
        property var isoList: []
        property string iso: ""
        property var shutterSpeedList: []
        property string shutterSpeed: ""
        property string aperture: ""
        property string colorTemperature: ""
        property string whiteBalance: ""
        function addLiveViewViewer() { tc.calls.push("add"); }
        function removeLiveViewViewer() { tc.calls.push("remove"); }
        function setMirrorMode(on) { tc.calls.push("mirror:" + on); }
        function setExposureCompensation(v) { exposureCompensation = v; tc.calls.push("ev:" + v); return true; }
        function setIso(v) { return false; }
        function setShutterSpeed(v) { return false; }
    }

    Component {
        id: idleComponent
        Loader { source: "qrc:/pages/session/IdleScreen.qml" }
    }

    function makeIdle(props) {
        var holder = createTemporaryObject(idleComponent, host, { width: 1280, height: 720 });
        tryVerify(function() { return holder.status === Loader.Ready; }, longWaitMs);
        var idle = holder.item;
        idle._events = events;
        idle._camera = camera;
        for (var k in props) idle[k] = props[k];
        return { holder: holder, idle: idle };
    }
    function init() { settings = {}; calls = []; }

    function test_backgroundOrder() {
        var h = makeIdle({});
        var idle = h.idle;
        // A setting changed in the console reaches the living screen at once.
        events.setAppSetting("idle_screen_image", "/srv/idle.jpg");
        compare(findChild(idle, "idleBackground").imagePath, "file:///srv/idle.jpg");
        events.setAppSetting("idle_screen_video", "C:\\media\\loop.mp4");
        verify(findChild(idle, "idleVideo").active);
        compare(findChild(idle, "idleVideo").item.source.toString(), "file:///C:/media/loop.mp4");
        compare(findChild(idle, "idleBackground").imagePath, "");    // the video wins over the image
        idle.eventData = { liveViewBackground: true };
        verify(!findChild(idle, "idleVideo").active);                // the live view wins over both
        verify(findChild(idle, "idleLiveView").visible);
        compare(calls, ["add"]);
        idle.eventData = { liveViewBackground: false };
        compare(calls, ["add", "remove"]);
        idle.eventData = { liveViewBackground: true };
        h.holder.source = "";                                         // the screen goes
        compare(count("add"), 2);
        compare(count("remove"), 2);
    }

    function test_mirrorAndBrightness() {
        var idle = makeIdle({}).idle;
        var mirror = findChild(idle, "idle_mirror");
        verify(mirror.visible);
        idle.toggleMirror();
        compare(settings["mirror_mode"], "true");
        compare(findChild(idle, "idleToast").text, "Lật ngang: BẬT");
        idle.toggleMirror();
        compare(settings["mirror_mode"], "false");
        compare(calls, ["mirror:true", "mirror:false"]);
        idle._adjustBrightness(1);
        compare(findChild(idle, "idleToast").text, "Tăng sáng  EV +1");
        idle._adjustBrightness(1);
        compare(findChild(idle, "idleToast").text, "EV: Đã ở mức sáng nhất");
        camera.isConnected = false;
        idle._adjustBrightness(-1);
        compare(findChild(idle, "idleToast").text, "Camera chưa kết nối");
        camera.isConnected = true;
        camera.exposureCompensation = "0";
    }

    // The guest is asked to start over every background: the event's own message, else the booth's.
    function test_promptOverEveryBackground_data() {
        return [
            { tag: "gradient", event: { name: "Tiệc" }, image: "", text: "Chạm để bắt đầu", backed: false },
            { tag: "image", event: { startScreenMessage: "Mời bạn chạm vào màn hình" }, image: "/srv/idle.jpg",
              text: "Mời bạn chạm vào màn hình", backed: true },
            { tag: "live view", event: { liveViewBackground: true, startScreenMessage: "  " }, image: "",
              text: "Chạm để bắt đầu", backed: true }
        ];
    }
    function test_promptOverEveryBackground(data) {
        settings = { idle_screen_image: data.image };
        var idle = makeIdle({ eventData: data.event }).idle;
        idle._loadAppSettings(); // the stand-in came after the screen read its settings
        var prompt = findChild(idle, "idlePrompt");
        verify(prompt.visible);
        compare(findChild(idle, "idlePromptText").text, data.text);
        compare(prompt.color.a > 0.4, data.backed);
        verify(prompt.width <= idle.width && prompt.x >= 0);
    }

    function test_studioHasNoCameraButtons() {
        var idle = makeIdle({ paymentEnabled: true }).idle;
        verify(!findChild(idle, "idle_mirror").visible);
        verify(!findChild(idle, "idle_brighter").visible);
    }
}
}
