import QtQuick
import QtQuick.Controls
import QtQuick.Window
import "../../js/SelfBooth.js" as SelfBooth

// Self booth: free shooting for the paid minutes. A touch, a key or the shutter button takes a
// picture at once; every photo is uploaded as it arrives. The rules are in js/SelfBooth.js.
Item {
    id: root
    property int selectedMinutes: 5
    property string presetSessionId: ""
    signal sessionDone(string sessionId)
    signal cameraFailed()

    // The managers the start-up published; tests hand in their own.
    property var _camera: typeof cameraController !== "undefined" ? cameraController : null
    property var _uploader: typeof s3Uploader !== "undefined" ? s3Uploader : null
    property var _events: typeof eventManager !== "undefined" ? eventManager : null
    property var _machine: typeof machineInfo !== "undefined" ? machineInfo : null
    property var _shutter: typeof shutterButton !== "undefined" ? shutterButton : null
    property int inFlightTimeoutMs: SelfBooth.inFlightTimeoutMs
    property int reconnectIntervalMs: SelfBooth.reconnectIntervalMs
    property int closingDelayMs: SelfBooth.closingDelayMs
    // Set by the controller when the session ends: late files are then its to upload.
    property bool handOver: false

    property string sessionId: ""
    property string folder: ""
    property int remaining: 0
    property int photoCount: 0
    property bool isSaving: false
    property bool _shotInFlight: false
    property bool _savingPhoto: false
    property string _errorText: ""
    property int _reconnectAttempts: 0
    property bool _reconnecting: false
    property var _s: SelfBooth.newCapture(0)
    property int _frame: 0
    property bool _viewer: false
    readonly property bool _connected: _camera ? _camera.isConnected === true : false
    readonly property bool _liveActive: _camera ? _camera.isLiveViewActive === true : false
    readonly property string _hwid: _machine && _machine.hwid ? _machine.hwid : ""
    readonly property real s: SelfBooth.scale(width, height)
    // The dialogs are drawn in the window's overlay, outside the page's scaling: sized in the
    // page's units like the rest of the screen, they take the page's scale on screen too.
    readonly property real _pageScale: Window.window && Window.window._contentScale > 0 ? Window.window._contentScale : 1
    property string _bgCapture: _get("selfbooth_bg_capture", "")

    function _get(key, def) { return _events ? _events.getAppSetting(key, def) : def; }
    function _sync() {
        remaining = _s.remaining;
        photoCount = _s.count;
        isSaving = _s.closing;
        _shotInFlight = _s.inFlight;
        _reconnectAttempts = _s.attempts;
        _reconnecting = _s.reconnecting;
    }

    function fireShotNow(autoRepeat) {
        if (!SelfBooth.shoot(_s, _connected, !!autoRepeat))
            return false;
        _sync();
        _savingPhoto = true;
        savingTimer.restart();
        inFlightTimer.restart();
        if (_camera) _camera.takePicture();
        return true;
    }
    function _close() {
        sessionTimer.stop();
        _sync();
        closingPopup.open();
        closingTimer.restart();
    }
    function _startReconnect() {
        if (!SelfBooth.disconnected(_s))
            return;
        sessionTimer.stop();
        reconnectTimer.restart();
        _sync();
    }
    function _giveUp() {
        reconnectTimer.stop();
        _s.reconnecting = false;
        _sync();
        failDialog.close();
        cameraFailed();
    }

    Component.onCompleted: {
        var w = Window.window;
        if (w && w.visible && w.visibility !== Window.FullScreen)
            w.showFullScreen();
        forceActiveFocus();
        if (_camera) _camera.setCaptureSessionActive(true);
        sessionId = presetSessionId !== "" ? presetSessionId : SelfBooth.newSessionId();
        var base = _events ? _events.getSelfBoothBaseDir() : "";
        folder = base !== "" ? base + "/" + sessionId : "";
        if (folder !== "" && _camera)
            _camera.setSessionStoragePath(folder);
        if (_camera)
            _camera.setCurrentSessionId(sessionId);
        if (_camera) {
            _camera.addLiveViewViewer();
            _viewer = true;
        }
        _s = SelfBooth.newCapture(selectedMinutes);
        _sync();
        sessionTimer.start();
        if (!_connected)
            _startReconnect();
    }
    Component.onDestruction: {
        sessionTimer.stop();
        reconnectTimer.stop();
        inFlightTimer.stop();
        if (_camera) _camera.setCaptureSessionActive(false);
        if (_viewer && _camera)
            _camera.removeLiveViewViewer();
    }

    Timer {
        id: sessionTimer
        interval: 1000; repeat: true
        onTriggered: { if (SelfBooth.tick(root._s) === "close") root._close(); else root._sync(); }
    }
    Timer { id: savingTimer; interval: SelfBooth.savingNoticeMs; onTriggered: root._savingPhoto = false }
    Timer {
        id: inFlightTimer
        interval: root.inFlightTimeoutMs
        onTriggered: {
            console.warn("[SelfBooth] no file", root.inFlightTimeoutMs, "ms after the shot; ready for the next one");
            root._s.inFlight = false;
            root._sync();
        }
    }
    Timer { id: errorTimer; interval: SelfBooth.errorNoticeMs; onTriggered: root._errorText = "" }
    Timer {
        id: closingTimer
        interval: root.closingDelayMs
        onTriggered: { closingPopup.close(); root.sessionDone(root.sessionId); }
    }
    Timer {
        id: reconnectTimer
        interval: root.reconnectIntervalMs
        onTriggered: {
            var step = SelfBooth.reconnectTick(root._s);
            root._sync();
            if (step === "")
                return;
            if (root._camera) root._camera.connectAsync();
            if (step === "retry")
                reconnectTimer.restart();
            else
                failDialog.open();
        }
    }

    Connections {
        target: root._camera
        ignoreUnknownSignals: true
        function onCaptureCompleted() { if (SelfBooth.flashOnCapture(root._s)) flash.start(); }
        function onImageCaptured(path) {
            if (root.handOver)
                return;
            inFlightTimer.stop();
            var step = SelfBooth.photoArrived(root._s, root._hwid, path);
            root._sync();
            if (step.upload && root._uploader)
                root._uploader.uploadSelfBoothPhoto(step.path, root._hwid, root.sessionId);
        }
        function onError(message) {
            console.warn("[SelfBooth] camera error:", message);
            if (!SelfBooth.cameraError(root._s))
                return;
            inFlightTimer.stop();
            root._sync();
            root._errorText = "Chưa chụp được. Bạn bấm chụp lại nhé!";
            errorTimer.restart();
        }
        function onIsConnectedChanged() {
            if (!root._camera.isConnected) {
                root._startReconnect();
                return;
            }
            reconnectTimer.stop();
            if (SelfBooth.reconnected(root._s))
                sessionTimer.start();
            root._sync();
            failDialog.close();
        }
        function onFrameReady() { if (root._liveActive) Qt.callLater(root._refreshFrame); }
    }
    function _refreshFrame() { _frame += 1; }
    Connections {
        target: root._shutter
        ignoreUnknownSignals: true
        function onPressed() { root.fireShotNow(false); }
    }
    Connections {
        target: root._events
        ignoreUnknownSignals: true
        function onAppSettingChanged(key) { if (key === "selfbooth_bg_capture") root._bgCapture = root._get(key, ""); }
    }

    Keys.onPressed: (event) => { root.fireShotNow(event.isAutoRepeat); event.accepted = true; }

    Rectangle { anchors.fill: parent; color: "black" }
    SelfBoothBackground { visible: !root._liveActive; imagePath: root._bgCapture; circles: 0; topColor: "black"; bottomColor: "black" }
    Image {
        anchors.fill: parent
        visible: root._liveActive
        source: root._liveActive ? "image://live/frame_" + root._frame : ""
        fillMode: Image.PreserveAspectCrop
        cache: false
    }
    Rectangle {
        anchors.fill: parent
        visible: !root._liveActive
        color: "#99000000"
        Column {
            anchors.centerIn: parent; spacing: 16 * root.s
            visible: root._connected // the disconnect veil says more
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "📷"; color: "white"; font.pixelSize: 96 * root.s }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Máy ảnh đang khởi động…"; color: "white"; font.pixelSize: 36 * root.s }
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: { root.forceActiveFocus(); if (!root.isSaving) root.fireShotNow(false); }
    }

    Rectangle {
        id: clockBadge
        objectName: "clockBadge"
        x: 32 * root.s; y: 32 * root.s
        width: 240 * root.s; height: 130 * root.s; radius: 24 * root.s
        color: SelfBooth.clockColor(root.remaining)
        Behavior on color { ColorAnimation { duration: 400 } }
        SequentialAnimation on opacity {
            running: root.remaining <= 10 && !root.isSaving; loops: Animation.Infinite
            onRunningChanged: if (!running) clockBadge.opacity = 1
            NumberAnimation { to: 0.4; duration: 400 }
            NumberAnimation { to: 1.0; duration: 400 }
        }
        Column {
            anchors.centerIn: parent
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: SelfBooth.clock(root.remaining); color: "white"; font.bold: true; font.pixelSize: 64 * root.s }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Thời gian còn lại"; color: "#ddffffff"; font.pixelSize: 22 * root.s }
        }
    }
    Rectangle {
        anchors.right: parent.right; anchors.top: parent.top; anchors.margins: 32 * root.s
        width: countRow.implicitWidth + 48 * root.s; height: 90 * root.s; radius: height / 2; color: "#b8000000"
        Row {
            id: countRow; anchors.centerIn: parent; spacing: 12 * root.s
            Text { text: "📷"; color: "white"; font.pixelSize: 40 * root.s; anchors.verticalCenter: parent.verticalCenter }
            Text { objectName: "photoCount"; text: root.photoCount; color: "white"; font.bold: true; font.pixelSize: 48 * root.s; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "ảnh"; color: "white"; font.pixelSize: 30 * root.s; anchors.verticalCenter: parent.verticalCenter }
        }
    }
    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter; anchors.bottom: parent.bottom; anchors.bottomMargin: 48 * root.s
        width: bottomText.implicitWidth + 64 * root.s; height: 84 * root.s; radius: height / 2
        visible: !root.isSaving || root._savingPhoto || root._errorText !== ""
        color: root._errorText !== "" ? "#e53935" : "#b8000000"
        Text {
            id: bottomText; anchors.centerIn: parent; font.pixelSize: 32 * root.s; font.bold: root._savingPhoto || root._errorText !== ""
            color: root._savingPhoto && root._errorText === "" ? "#ffd600" : "white"
            text: root._errorText !== "" ? root._errorText : root._savingPhoto ? "Đang lưu ảnh…" : "👆 Chạm màn hình hoặc bấm nút để chụp ảnh"
        }
    }
    Rectangle {
        id: flashRect; anchors.fill: parent; color: "white"; opacity: 0
        SequentialAnimation {
            id: flash
            NumberAnimation { target: flashRect; property: "opacity"; to: 0.6; duration: 60 }
            NumberAnimation { target: flashRect; property: "opacity"; to: 0; duration: 220 }
        }
    }

    // The camera went away: the clock stops while reconnection is tried.
    Rectangle {
        objectName: "disconnectVeil"
        anchors.fill: parent
        visible: !root._connected && !root.isSaving
        color: "#d9000000"
        MouseArea { anchors.fill: parent }
        Column {
            anchors.centerIn: parent; spacing: 20 * root.s
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "📷"; color: "white"; font.pixelSize: 96 * root.s }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Máy ảnh ngắt kết nối"; color: "white"; font.bold: true; font.pixelSize: 48 * root.s }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: SelfBooth.reconnectText(root._reconnectAttempts); color: "#ddffffff"; font.pixelSize: 30 * root.s }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter; spacing: 14 * root.s
                Repeater {
                    model: SelfBooth.maxReconnectAttempts
                    Rectangle { width: 22 * root.s; height: width; radius: width / 2; color: SelfBooth.dotColor(index, root._reconnectAttempts, root._reconnecting) }
                }
            }
            BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: root._reconnecting; visible: running }
            Button {
                objectName: "staffBack"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root._reconnectAttempts > 0 || failDialog.opened
                text: "Về trang chào mừng"
                font.pixelSize: 28 * root.s
                onClicked: root._giveUp()
            }
        }
    }

    Popup {
        id: closingPopup
        objectName: "closingPopup"
        parent: Overlay.overlay
        anchors.centerIn: parent
        // Qt places a scaled popup as if scaled about its top-left corner.
        transformOrigin: Item.TopLeft
        scale: root._pageScale
        modal: true; closePolicy: Popup.NoAutoClose
        width: 640 * root.s; height: 360 * root.s
        background: Rectangle { color: "#1f2229"; radius: 24 * root.s }
        Column {
            anchors.centerIn: parent; spacing: 18 * root.s
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Đang lưu ảnh..."; color: "white"; font.bold: true; font.pixelSize: 40 * root.s }
            BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: closingPopup.opened }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter; horizontalAlignment: Text.AlignHCenter
                text: "Vui lòng chờ trong giây lát\nĐang lưu " + root.photoCount + " ảnh của bạn"; color: "#ccffffff"; font.pixelSize: 26 * root.s
            }
        }
    }
    Popup {
        id: failDialog
        objectName: "failDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        // Qt places a scaled popup as if scaled about its top-left corner.
        transformOrigin: Item.TopLeft
        scale: root._pageScale
        modal: true; closePolicy: Popup.NoAutoClose
        width: 820 * root.s; height: 400 * root.s
        background: Rectangle { color: "#2a1416"; radius: 24 * root.s; border.color: "#e53935" }
        Column {
            anchors.centerIn: parent; spacing: 24 * root.s
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "⚠  Không thể kết nối máy ảnh"; color: "white"; font.bold: true; font.pixelSize: 40 * root.s }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter; horizontalAlignment: Text.AlignHCenter; color: "#ddffffff"; font.pixelSize: 26 * root.s
                text: "Đã thử kết nối " + SelfBooth.maxReconnectAttempts + " lần nhưng không thành công.\nVui lòng liên hệ nhân viên kiểm tra lại máy ảnh."
            }
            Button { anchors.horizontalCenter: parent.horizontalCenter; text: "Về trang chào mừng"; font.pixelSize: 28 * root.s; onClicked: root._giveUp() }
        }
    }
}
