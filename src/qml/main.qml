import QtQuick
import QtQuick.Controls
import QtQuick.Window
import "components"
import "pages"
import "js/AspectRatio.js" as AspectRatio
import "js/WindowFeedback.js" as Feedback
import "js/PageStack.js" as PageStack
import "js/BoothFlow.js" as BoothFlow

ApplicationWindow {
    id: window
    objectName: "mainWindow"
    // Shown at the end of Component.onCompleted, once its size and place are set: a window
    // moved or resized after it is mapped is exposed, and drawn, a second time.
    visible: false
    width: 1600
    height: 900
    minimumWidth: 1024
    minimumHeight: 640
    title: "Marquelan"
    color: appBgColor

    property color appBgColor: "#0D0D14"
    property color appTextColor: "#333333"
    property string dashboardBgImage: ""
    property string screenAspectRatio: "16:9"
    readonly property var _designSize: AspectRatio.ratioDesignSize(screenAspectRatio, width, height)
    property int _designW: _designSize.w
    property int _designH: _designSize.h
    property real _contentScale: AspectRatio.contentScale(width, height, _designW, _designH)
    property real _kvbWidthFactor: 0.42
    property int selectedEventId: -1
    property var selectedEventData: ({})
    property bool _cameraWasConnected: false
    property bool _disconnectBannerOwed: false
    property bool _networkWarningSuppressed: false
    readonly property alias pageStack: stack
    // The first frame holds only the background. The GUI thread waits until the first frame is
    // on screen, and with a software OpenGL driver compiling the page's shaders is most of that
    // frame: the page comes in the next frame, drawn while the GUI thread goes on (answering,
    // taking input: the page takes touches even before it shows). What animates starts once the
    // page is on screen: each animation step would hold the GUI thread until that frame is done.
    property bool _pageRevealed: false
    property bool _pageInFrame: false
    property bool pageShown: false
    Connections {
        target: window
        enabled: !window.pageShown
        // Emitted on the GUI thread as each frame begins, before the scene is handed over.
        function onAfterAnimating() {
            if (window._pageRevealed)
                window._pageInFrame = true;
        }
        function onFrameSwapped() {
            if (window._pageInFrame)
                window.pageShown = true;
            else
                window._pageRevealed = true;
        }
    }
    // The session's screens, compiled in the background a moment after the first page shows so
    // that launching an event does not compile them on the GUI thread (kept referenced to stay
    // cached).
    property var _warmPages: []
    Timer {
        interval: 1500; running: window.pageShown
        onTriggered: window._warmPages = PageStack.warm(["qrc:/pages/BoothSession.qml"].concat(
            Object.keys(BoothFlow.pages).map(function(k) { return BoothFlow.pages[k]; })))
    }

    // Context properties exist only when start-up published them.
    readonly property var _events: typeof eventManager !== "undefined" ? eventManager : null
    readonly property var _camera: typeof cameraController !== "undefined" ? cameraController : null
    readonly property var _uploader: typeof s3Uploader !== "undefined" ? s3Uploader : null
    readonly property var _bills: typeof billAcceptor !== "undefined" ? billAcceptor : null

    function _setting(key, def) {
        return _events ? _events.getAppSetting(key, def) : def;
    }
    function _setSetting(key, value) {
        if (_events)
            _events.setAppSetting(key, value);
    }

    function ratioDesignSize(key) {
        return AspectRatio.ratioDesignSize(key, width, height);
    }
    function detectScreenRatio() {
        return AspectRatio.detectScreenRatio(Screen.width, Screen.height);
    }
    function _centre() {
        var p = AspectRatio.centredPosition(Screen.width, Screen.height, width, height);
        x = p.x;
        y = p.y;
    }
    function applyAspectRatio(key) {
        screenAspectRatio = key;
        if (visibility === Window.FullScreen)
            return;
        var size = AspectRatio.windowSizeFor(key);
        if (size) {
            height = size.h;
            width = size.w;
        }
        _centre();
    }
    function applyThemeColors(bg, text) {
        appBgColor = bg;
        appTextColor = text;
        _setSetting("app_bg_color", Feedback.colorText(appBgColor));
        _setSetting("app_text_color", Feedback.colorText(appTextColor));
        console.log("[Main] Theme colours:", Feedback.colorText(appBgColor), Feedback.colorText(appTextColor));
    }
    function setDashboardBackground(path) {
        dashboardBgImage = path;
        _setSetting("dashboard_bg_image", path);
    }
    function _loginAdmin() {
        if (_events)
            _events.employeeLogin("root", _setting("admin_pin", "7351"));
    }
    function _selectEvent(id) {
        selectedEventId = id;
        selectedEventData = _events && id >= 0 ? _events.getEventDetails(id) : ({});
    }
    function _launchSession(id) {
        if (BoothFlow.launchRefusal(BoothFlow.frameCountOf(_events, id)) !== "")
            return;
        _selectEvent(id);
        var session = PageStack.push(stack, "qrc:/pages/BoothSession.qml", { eventId: id, eventData: selectedEventData });
        if (!session) {
            console.error("Main: Failed to load BoothSession.qml");
            return;
        }
        if (session.exitSession)
            session.exitSession.connect(function() { stack.pop(); });
        else
            console.error("Main: BoothSession loaded but exitSession signal missing");
        session.settingsRequested.connect(function(eventId, tab) { _openSettings(eventId, tab); });
    }
    function _openSettings(id, firstTab) {
        var page = stack.push("qrc:/pages/SettingsPage.qml",
                              { eventData: selectedEventData, currentTab: firstTab === undefined ? 0 : firstTab });
        if (!page) {
            console.error("Failed to load SettingsPage.qml");
            return null;
        }
        page.backClicked.connect(function() { stack.pop(); });
        page.eventDataUpdated.connect(function(eventId) {
            if (eventId === selectedEventId)
                _selectEvent(eventId);
        });
        page.changeModeRequested.connect(function() { stack.pop(null); });
        page.themeColorsChosen.connect(applyThemeColors);
        page.launchClicked.connect(function() {
            // Opened from a running session, the console relaunches in its place: a second
            // session stacked on the first would leave both answering the same event.
            var dashboard = stack.find(function(item) { return item.objectName === "dashboard"; });
            if (dashboard)
                stack.pop(dashboard);
            else
                stack.pop();
            _launchSession(selectedEventId);
        });
        return page;
    }
    function _onSettingsClicked(id) {
        _selectEvent(id);
        if (_setting("security_enabled", "false") === "true") {
            adminPinDialog.pendingEventId = id;
            adminPinDialog.open();
        } else {
            _openSettings(id);
        }
    }

    Component.onCompleted: {
        try {
            appBgColor = _setting("app_bg_color", "#0D0D14");
            appTextColor = _setting("app_text_color", "#333333");
            dashboardBgImage = _setting("dashboard_bg_image", "");
            var ratio = _setting("screen_aspect_ratio", "");
            if (ratio === "" || ratio === "auto") {
                ratio = detectScreenRatio();
                _setSetting("screen_aspect_ratio", ratio);
            }
            applyAspectRatio(ratio);
            _centre();
        } finally {
            if (_setting("fullscreen_on_startup", "false") === "true")
                showFullScreen();
            else
                show();
        }
        if (_camera) {
            _camera.setMaxLiveViewWidth(parseInt(_setting("live_view_max_width", "960"), 10) || 960);
            _camera.setTargetLiveViewFps(parseInt(_setting("live_view_target_fps", "30"), 10) || 30);
            _camera.setMirrorMode(_setting("mirror_mode", "false") === "true");
        }
        _loginAdmin();
        _prepareKeyboard();
    }

    Shortcut {
        sequence: "F11"
        context: Qt.ApplicationShortcut
        onActivated: window.visibility === Window.FullScreen ? window.showNormal() : window.showFullScreen()
    }

    Item {
        id: canvas
        objectName: "pageCanvas"
        width: window._designW
        height: window._designH
        transformOrigin: Item.TopLeft
        scale: window._contentScale
        x: AspectRatio.canvasOffset(window.width, window._designW, window._contentScale)
        y: AspectRatio.canvasOffset(window.height, window._designH, window._contentScale)
        clip: true
        opacity: window._pageRevealed ? 1 : 0

        StackView {
            id: stack
            objectName: "pageStack"
            anchors.fill: parent
            initialItem: modePickerComponent
        }
    }

    Component {
        id: modePickerComponent
        ModePicker {
            objectName: "modePicker"
            animated: window.pageShown
            onRazaduvivaSelected: {
                window._setSetting("payment_enabled", "false");
                stack.push(dashboardComponent);
            }
            onStudioSelected: {
                window._setSetting("payment_enabled", "true");
                stack.push(dashboardComponent);
            }
        }
    }

    Component {
        id: dashboardComponent
        Dashboard {
            objectName: "dashboard"
            bgColor: window.appBgColor
            backgroundImagePath: window.dashboardBgImage
            onEventSelected: (id) => window._selectEvent(id)
            onSettingsClicked: (id) => window._onSettingsClicked(id)
            onLaunchEventClicked: (id) => {
                if (stack.depth > 2)
                    return;
                window._launchSession(id);
            }
            onLogoutRequested: window._loginAdmin()
        }
    }

    AdminPinDialog {
        id: adminPinDialog
        parent: Overlay.overlay
        onAccepted: window._openSettings(pendingEventId)
        onRejected: pendingEventId = -1
    }

    // Camera connection feedback.
    Timer {
        id: cameraRefreshTimer
        interval: Feedback.refreshDelayMs
        onTriggered: if (window._camera && window._camera.isConnected) window._camera.fetchCameraPropertyLists()
    }
    Timer {
        id: disconnectDebounce
        objectName: "cameraDisconnectDebounce"
        interval: Feedback.disconnectDebounceMs
        onTriggered: {
            if (!window._camera)
                return;
            var consoleShown = window._consoleShown();
            window._disconnectBannerOwed = Feedback.disconnectBannerOwed(window._camera.isConnected,
                                                                         window._camera.cameraInVideoMode, consoleShown);
            if (Feedback.showDisconnectBanner(window._camera.isConnected, window._camera.cameraInVideoMode, consoleShown))
                disconnectBanner.showBanner();
        }
    }
    Connections {
        target: stack
        function onCurrentItemChanged() {
            if (window._disconnectBannerOwed && !window._consoleShown())
                disconnectDebounce.restart();
        }
    }
    function _consoleShown() {
        var names = [];
        for (var i = 0; i < stack.depth; ++i) {
            var page = stack.get(i, StackView.DontLoad);
            names.push(page ? page.objectName : "");
        }
        return Feedback.consoleShown(names);
    }
    // Settings the window itself shows follow the stored value, whoever wrote it.
    Connections {
        target: window._events
        function onAppSettingChanged(key, value) {
            if (key === "screen_aspect_ratio")
                window.applyAspectRatio(value);
            else if (key === "dashboard_bg_image")
                window.dashboardBgImage = value;
        }
    }
    Connections {
        target: window._camera
        ignoreUnknownSignals: true
        function onIsConnectedChanged() {
            var a = Feedback.cameraConnectionChange(window._camera.isConnected, window._cameraWasConnected,
                                                    window._camera.cameraInVideoMode);
            if (a.stopRefresh) cameraRefreshTimer.stop();
            if (a.restartDebounce) disconnectDebounce.restart();
            if (a.stopDebounce) { disconnectDebounce.stop(); window._disconnectBannerOwed = false; }
            if (a.showReconnectToast) reconnectToast.showToast();
            if (a.markConnected) window._cameraWasConnected = true;
            if (a.restartRefresh) cameraRefreshTimer.restart();
        }
    }
    // The camera may have connected, or connected and dropped (it keeps its model name), before
    // this window existed: start from its present state, not only from later changes.
    QtObject {
        Component.onCompleted: {
            var cam = window._camera;
            if (!cam)
                return;
            var a = Feedback.cameraConnectionChange(cam.isConnected, cam.isConnected || cam.cameraModel !== "",
                                                    cam.cameraInVideoMode);
            if (a.markConnected) window._cameraWasConnected = true;
            if (a.restartDebounce) disconnectDebounce.restart();
        }
    }
    CameraDisconnectBanner { id: disconnectBanner }
    CameraReconnectToast { id: reconnectToast }
    CameraVideoModeBanner { id: videoModeBanner }

    Connections {
        target: window._events
        ignoreUnknownSignals: true
        function onEventCreated(id) { console.log("Event created:", id); }
        function onError(message) { console.error("Error:", message); }
    }

    BillAcceptorConnectedToast {
        id: billToast
        parent: Overlay.overlay
    }
    Connections {
        target: window._bills
        ignoreUnknownSignals: true
        function onConnectedChanged() {
            if (!window._bills.connected)
                return;
            billToast.portName = window._bills.portName;
            billToast.showToast();
            window._setSetting("bill_acceptor_port", window._bills.portName);
        }
    }

    DiskFullBanner { events: window._events }

    NetworkWarningToast {
        id: networkToast
        parent: Overlay.overlay
        onSuppressRequested: window._networkWarningSuppressed = true
    }
    Connections {
        target: window._uploader
        ignoreUnknownSignals: true
        function onNetworkOffline() { if (!window._networkWarningSuppressed) networkToast.showOffline(); }
        function onNetworkOnline() { networkToast.hideOffline(); }
        function onUploadError(message) {
            if (Feedback.showUploadError(window._networkWarningSuppressed, window._uploader.isOnline(), networkToast.opened))
                networkToast.showError();
        }
    }

    // The keyboard module is loaded at run time; without it the window still works.
    readonly property var _keyboardSetup: Qt.createComponent("qrc:/components/KeyboardSetup.qml",
                                                             Component.Asynchronous)
    property bool _keyboardPrepared: false
    function _prepareKeyboard() {
        if (_keyboardPrepared || _keyboardSetup.status === Component.Loading)
            return;
        if (_keyboardSetup.status === Component.Ready)
            _keyboardSetup.createObject(window);
        _keyboardPrepared = true;
    }
    Connections {
        target: window._keyboardSetup
        function onStatusChanged() { window._prepareKeyboard(); }
    }
    Loader {
        id: keyboardLoader
        objectName: "keyboardLoader"
        // Built in the background: the keyboard is the largest thing the window makes at start;
        // and only once its modules are loaded and its language chosen (or the modules failed to
        // load), so building it waits for none of that and builds one layout.
        asynchronous: true
        active: window._keyboardPrepared
        source: "qrc:/components/KeyboardPanel.qml"
        onLoaded: {
            item.parent = Overlay.overlay;
            item.widthFactor = Qt.binding(() => window._kvbWidthFactor);
        }
    }
}
