import QtQuick
import QtQuick.Window
import QtQuick.Controls
import "../../components"
import "../../js/BoothFlow.js" as Flow
import "../../js/ExposureHelper.js" as Exposure

// Standby screen between guests; a touch outside the buttons starts a session. In Event mode the
// staff can read and nudge the camera's exposure and toggle the mirror from here.
Item {
    id: root
    property bool paymentEnabled: false
    property var eventData: ({})
    signal tapped()
    signal homeClicked()
    signal settingsClicked()
    signal galleryClicked()
    signal cameraSettingsClicked()

    // The managers the start-up published; tests may hand in their own.
    property var _events: typeof eventManager !== "undefined" ? eventManager : null
    property var _camera: typeof cameraController !== "undefined" ? cameraController : null
    readonly property real u: height * 0.05
    property string _bgImage: ""
    property string _bgVideo: ""
    property bool _mirror: false
    property var _icons: ({})
    readonly property bool _liveBackground: !!(eventData && (eventData.liveViewBackground === true || eventData.liveViewBackground === 1
                                                            || eventData.liveViewBackground === "true"))
    property bool _viewerHeld: false
    property real _btnOpacity: 1.0
    property bool _btnHidden: false
    Behavior on _btnOpacity { NumberAnimation { duration: 500; easing.type: Easing.InOutQuad } }

    function _setting(key, def) { return _events ? _events.getAppSetting(key, def) : def; }
    function _loadAppSettings() {
        _bgImage = _setting("idle_screen_image", "");
        _bgVideo = _setting("idle_screen_video", "");
        _mirror = Flow.isTrue(_setting("mirror_mode", "false"));
        var icons = {};
        ["gallery", "caminfo", "brightup", "brightdown", "home", "settings", "mirror"].forEach(function(k) {
            icons[k] = Flow.imageUrl(_setting("idle_btn_" + k + "_icon", ""));
        });
        _icons = icons;
    }
    // The live-view background keeps the camera decoding frames only while it is shown.
    function _holdViewer(hold) {
        if (hold === _viewerHeld || !_camera) return;
        _viewerHeld = hold;
        if (hold) _camera.addLiveViewViewer(); else _camera.removeLiveViewViewer();
    }
    on_LiveBackgroundChanged: _holdViewer(_liveBackground)
    function toggleMirror() {
        _mirror = !_mirror;
        if (_camera) _camera.setMirrorMode(_mirror);
        if (_events) _events.setAppSetting("mirror_mode", _mirror ? "true" : "false");
        toast.show(_mirror ? "Lật ngang: BẬT" : "Lật ngang: TẮT");
    }
    function _adjustBrightness(direction) { toast.show(Exposure.adjustBrightness(_camera, direction)); }
    function _fullScreen(ms) {
        if (Window.window && Window.window.visibility !== Window.FullScreen) {
            Window.window.showFullScreen();
            toast.show("Đã chuyển sang toàn màn hình", ms || 2500);
        }
    }
    function _resetFade() {
        _btnOpacity = 1.0;
        _btnHidden = false;
        fadeTimer.interval = 10000;
        fadeTimer.restart();
        _fullScreen();
    }
    function _staff(action) {
        if (_btnHidden) { _resetFade(); return; }
        _resetFade();
        action();
    }

    Component.onCompleted: { _loadAppSettings(); _holdViewer(_liveBackground); }
    Component.onDestruction: _holdViewer(false)
    Connections {
        target: root._events
        ignoreUnknownSignals: true
        function onAppSettingChanged(key) { if (key.indexOf("idle_") === 0 || key === "mirror_mode") root._loadAppSettings(); }
    }
    Timer {
        id: fadeTimer
        interval: 60000; running: true
        onTriggered: { root._btnOpacity = 0; root._btnHidden = true; toast.show("Đã ẩn phím tắt · Chạm vào vùng đó để hiện lại", 3500); }
    }
    Timer { interval: 120000; running: true; onTriggered: root._fullScreen(3000) }

    // Background: live view, else video, else image, else eight circles drifting over a gradient,
    // each between two points of its own.
    GuestBackground {
        objectName: "idleBackground"
        visible: !root._liveBackground && root._bgVideo === ""
        topColor: "#1a1d23"
        bottomColor: "#0a0c10"
        circles: 8
        drift.mode: "shuttle"
        drift.sizeBase: root.height
        drift.minSize: 40 / 1080
        drift.maxSize: 200 / 1080
        drift.minDuration: 6000
        drift.maxDuration: 18000
        drift.yFactor: 1.3
        drift.easingType: Easing.InOutSine
        imagePath: root._liveBackground || root._bgVideo !== "" ? "" : Flow.imageUrl(root._bgImage)
        running: Flow.screenAnimates(root.StackView.status === StackView.Active, root.visible)
    }
    Loader {
        objectName: "idleVideo"
        anchors.fill: parent
        active: !root._liveBackground && root._bgVideo !== ""
        source: "IdleVideo.qml"
        onLoaded: item.source = Qt.binding(function() { return Flow.imageUrl(root._bgVideo); })
    }
    LiveViewPanel {
        objectName: "idleLiveView"
        anchors.fill: parent
        visible: root._liveBackground
        showNotices: false
        isActive: visible && root._camera ? root._camera.isLiveViewActive : false
    }
    MouseArea {
        anchors.fill: parent
        onClicked: { root._fullScreen(); root.tapped(); }
    }
    // The prompt shows over every background; over a picture or the live view it sits on a dark
    // backing so it reads on any scene.
    Rectangle {
        objectName: "idlePrompt"
        readonly property bool plain: root._bgImage === "" && root._bgVideo === "" && !root._liveBackground
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: plain ? parent.verticalCenter : undefined
        anchors.bottom: plain ? undefined : parent.bottom
        anchors.bottomMargin: root.height * 0.12
        width: prompt.width + root.u * 1.6
        height: prompt.implicitHeight + root.u * 0.8
        radius: height / 2
        color: plain ? "transparent" : "#99000000"
        Column {
            id: prompt
            anchors.centerIn: parent
            spacing: root.u * 0.2
            Text { objectName: "idlePromptText"; anchors.horizontalCenter: parent.horizontalCenter
                   width: Math.min(implicitWidth, root.width * 0.9 - root.u * 1.6)
                   horizontalAlignment: Text.AlignHCenter; wrapMode: Text.WordWrap
                   text: Flow.startMessage(root.eventData); color: "white"; font.pixelSize: root.u * 1.2; font.bold: true }
            Text { anchors.horizontalCenter: parent.horizontalCenter; visible: text !== ""
                   width: Math.min(implicitWidth, root.width * 0.9 - root.u * 1.6); elide: Text.ElideRight
                   text: root.eventData && root.eventData.name ? root.eventData.name : ""; color: "#ccffffff"; font.pixelSize: root.u * 0.6 }
        }
    }

    Row {
        anchors.top: parent.top; anchors.right: parent.right; anchors.margins: root.u * 0.5
        spacing: root.u * 0.3
        opacity: root._btnOpacity
        Repeater {
            model: [{ face: "⌂", icon: "idle_btn_home_icon", act: "home" }, { face: "⚙", icon: "idle_btn_settings_icon", act: "settings" }]
            Rectangle {
                width: root.u * 1.75; height: width; radius: width * 0.2
                color: "#40000000"; border.color: "#55ffffff"
                Text { anchors.centerIn: parent; visible: !root._icons[modelData.act]; text: modelData.face; color: "white"; font.pixelSize: parent.height * 0.5 }
                Image { anchors.fill: parent; anchors.margins: 4; visible: !!root._icons[modelData.act]; source: root._icons[modelData.act] || ""; fillMode: Image.PreserveAspectFit }
                MouseArea {
                    anchors.fill: parent
                    objectName: "idle_" + modelData.act
                    onClicked: root._staff(modelData.act === "home" ? root.homeClicked : root.settingsClicked)
                }
            }
        }
    }
    Column {
        anchors.top: parent.top; anchors.left: parent.left; anchors.margins: root.u * 0.5
        spacing: root.u * 0.3
        Rectangle {
            width: root.height * 0.2; height: root.height * 0.1; radius: height / 2
            color: "#40000000"; border.color: "#55ffffff"
            Text { anchors.centerIn: parent; visible: !root._icons.gallery; text: "▤  Xem ảnh"; color: "white"; font.pixelSize: parent.height * 0.3 }
            Image { anchors.fill: parent; visible: !!root._icons.gallery; source: root._icons.gallery || ""; fillMode: Image.PreserveAspectFit }
            MouseArea { anchors.fill: parent; onClicked: { root._fullScreen(); root.galleryClicked(); } }
        }
        Rectangle {
            visible: !root.paymentEnabled
            opacity: root._btnOpacity
            width: root.height * 0.2; height: root.height * 0.1; radius: height * 0.2
            color: "#40000000"; border.color: "#55ffffff"
            Image { anchors.fill: parent; visible: !!root._icons.caminfo; source: root._icons.caminfo || ""; fillMode: Image.PreserveAspectFit }
            Grid {
                visible: !root._icons.caminfo
                anchors.centerIn: parent; columns: 2; columnSpacing: root.u * 0.4
                Repeater {
                    model: root._camera ? [["ISO", root._camera.iso], ["Tv", root._camera.shutterSpeed], ["Av", root._camera.aperture],
                                            ["K", root._camera.colorTemperature || root._camera.whiteBalance]]
                                        : [["ISO", ""], ["Tv", ""], ["Av", ""], ["K", ""]]
                    Text { text: modelData[0] + " " + (modelData[1] ? modelData[1] : "--"); color: "white"; font.pixelSize: root.u * 0.32 }
                }
            }
            MouseArea { anchors.fill: parent; onClicked: root._staff(root.cameraSettingsClicked) }
        }
        Row {
            visible: !root.paymentEnabled
            opacity: root._btnOpacity
            spacing: 4
            Repeater {
                model: [{ face: "⇔", icon: "mirror", act: "mirror" }, { face: "Giảm sáng", icon: "brightdown", act: "darker" },
                        { face: "Tăng sáng", icon: "brightup", act: "brighter" }]
                Rectangle {
                    objectName: "idle_" + modelData.act
                    width: (root.height * 0.2 - 8) / 3; height: root.u * 4 / 3; radius: height * 0.2
                    color: modelData.act === "mirror" && root._mirror ? "#cc1e7eea" : "#40000000"; border.color: "#55ffffff"
                    Text { anchors.fill: parent; anchors.margins: 3; visible: !root._icons[modelData.icon]; text: modelData.face; color: "white"
                           horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                           wrapMode: Text.WordWrap; fontSizeMode: Text.Fit; minimumPixelSize: 8
                           font.pixelSize: modelData.act === "mirror" ? parent.height * 0.5 : parent.height * 0.26 }
                    Image { anchors.fill: parent; anchors.margins: 3; visible: !!root._icons[modelData.icon]; source: root._icons[modelData.icon] || ""; fillMode: Image.PreserveAspectFit }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: root._staff(modelData.act === "mirror" ? root.toggleMirror
                                               : function() { root._adjustBrightness(modelData.act === "brighter" ? 1 : -1); })
                    }
                }
            }
        }
    }

    // One line of feedback at the bottom; a new message replaces the current one.
    Rectangle {
        id: toast
        objectName: "idleToast"
        readonly property alias text: toastText.text
        property int _ms: 2500
        function show(message, ms) { toastText.text = message; _ms = ms || 2500; opacity = 1; toastTimer.interval = _ms; toastTimer.restart(); }
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom; anchors.bottomMargin: root.height * 80 / 1080
        width: toastText.implicitWidth + 48; height: toastText.implicitHeight + 24; radius: height / 2
        color: "#CC1e7eea"; opacity: 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        Text { id: toastText; anchors.centerIn: parent; color: "white"; font.bold: true; font.pixelSize: root.height * 20 / 1080 }
        Timer { id: toastTimer; onTriggered: toast.opacity = 0 }
    }
}
