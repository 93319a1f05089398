import QtQuick
import QtQuick.Controls
import "../../components"
import "../../components/capture"
import "../../js/CaptureFlow.js" as Flow

// The guest's shot loop: countdown, shutter, file arrival per slot, retakes and failures, then the
// photos are handed to the session controller. Decisions live in CaptureFlow.js.
Item {
    id: screen
    objectName: "captureScreen"

    property int eventId: -1
    property var eventData: ({})
    property int totalPhotos: 3
    property string sessionPath: ""
    property string sessionId: ""
    property bool _paymentEnabled: false

    signal sessionFinished(var photos, string collagePath, var uploadPhotos)
    signal manualCaptureFinished(var photos, var uploadPhotos)
    signal closeClicked()

    property int currentPhotoIndex: 0
    property int capturingIndex: -1
    property int capturedCount: 0
    property bool isCountingDown: false
    property int countdownValue: 0
    property bool isProcessing: false
    property var _downloadQueue: []
    property bool _pendingNextShot: false
    property bool _pendingNextShotIsAdvance: false
    property bool _forceCountdownNow: false
    property bool isRetaking: false
    property int retakeIndex: -1
    property int resumeIndex: -1
    property int lastRetakenIndex: -1
    property var _retakenPhotoPaths: []
    property int _retakeImmediateCount: 0
    property int _consecutiveFailCount: 0
    property bool _pendingCompletion: false
    property bool _pendingAutoCollage: false
    property var _autoResultPhotos: []
    property var _autoUploadPhotos: []
    property int _displayMode: 1
    property int sessionRemainingTime: 120
    property bool _freezeLiveView: false
    property string _recordDir: ""
    property string _timelapseDir: ""
    property bool _timelapseStarted: false
    property bool _timelapseHandedOff: false
    property int _changeCounter: 0
    // The shot in flight: "fired" until the camera confirms it or reports an error.
    property string _shotState: "idle"
    readonly property int _savingCount: { _changeCounter; var n = 0; for (var i = 0; i < sessionPhotos.count; ++i) { var s = sessionPhotos.get(i); if (s.captured && s.realPath === "") ++n; } return n; }
    readonly property int _shootingMode: eventData && eventData.shootingMode !== undefined ? parseInt(eventData.shootingMode, 10) || 0 : 0
    readonly property bool _template: _shootingMode === 2
    readonly property var _continue: Flow.continueState(_paymentEnabled, _displayMode, capturedCount, totalPhotos, _savingCount, _template)
    readonly property var _camera: typeof cameraController !== "undefined" ? cameraController : null
    readonly property var _events: typeof eventManager !== "undefined" ? eventManager : null
    property bool _viewerHeld: false
    property bool _adaptiveFreeze: true
    property int _sessionLimit: 120
    property int _warningSeconds: 60

    ListModel { id: slotModel }
    property alias sessionPhotos: slotModel

    function _setting(key, def) { return _events ? _events.getAppSetting(key, def) : def; }
    function _call(obj, name) {
        if (!obj || typeof obj[name] !== "function") return undefined;
        return obj[name].apply(obj, Array.prototype.slice.call(arguments, 2));
    }
    function _bump() { _changeCounter += 1; }
    function _capturedFlags() { var a = []; for (var i = 0; i < sessionPhotos.count; ++i) a.push(sessionPhotos.get(i).captured); return a; }
    function _holdViewer(hold) {
        if (hold === _viewerHeld || !_camera) return;
        _viewerHeld = hold;
        if (hold) _camera.addLiveViewViewer(); else _camera.removeLiveViewViewer();
    }
    function _unfreeze() { lvStallTimer.stop(); _freezeLiveView = false; }
    function _stopCountdown() {
        if (countdownTimer.running || captureDelayTimer.running || isCountingDown)
            _call(_camera, "stopSlotRecording");
        countdownTimer.stop(); captureDelayTimer.stop(); isCountingDown = false;
    }
    function _stopNextShot() { nextShotTimer.stop(); waitPhotoWatchdog.stop(); retakeResumeTimer.stop(); }

    function startCountdownSequence() {
        _unfreeze();
        if (currentPhotoIndex >= totalPhotos) return;
        var next = Flow.nextSlot(_capturedFlags(), currentPhotoIndex);
        currentPhotoIndex = next;
        if (next >= totalPhotos) return;
        isCountingDown = true;
        if (_recordDir !== "") _call(_camera, "startSlotRecording", currentPhotoIndex, _recordDir);
        if (!_timelapseStarted && _timelapseDir !== "") {
            _timelapseStarted = true;
            _call(_camera, "startTimelapseRecording", _timelapseDir);
        }
        countdownValue = Flow.countdownFor(eventData, currentPhotoIndex);
        countdownTimer.restart();
    }
    function triggerCapture() {
        if (_paymentEnabled && _camera && !_camera.isConnected) {
            _stopCountdown();
            capturingIndex = currentPhotoIndex;
            toast.showPersistent(Flow.texts.cameraTrouble);
            return;
        }
        isCountingDown = false;
        _call(_camera, "stopSlotRecording");
        capturingIndex = currentPhotoIndex;
        if (_adaptiveFreeze) { _freezeLiveView = false; lvStallTimer.restart(); } else { _freezeLiveView = true; }
        flash.play();
        _shotState = "fired";
        _call(_camera, "takePicture");
    }
    function _tryStartNext() {
        if (!_pendingNextShot) return;
        if (_downloadQueue.length > 0 && !_forceCountdownNow) { waitPhotoWatchdog.restart(); return; }
        _forceCountdownNow = false;
        waitPhotoWatchdog.stop();
        _pendingNextShot = false;
        if (_pendingNextShotIsAdvance) currentPhotoIndex += 1;
        startCountdownSequence();
    }
    function _onShutterConfirmed() {
        // A confirmation for a shot the camera already reported as failed fills no slot.
        if (_shotState === "idle" && capturingIndex >= 0) { console.log("[CaptureScreen] shutter confirmation without a shot, ignored"); return; }
        _shotState = "confirmed";
        _consecutiveFailCount = 0;
        if (capturingIndex < 0 || capturingIndex >= sessionPhotos.count) return;
        if (!sessionPhotos.get(capturingIndex).captured) {
            sessionPhotos.setProperty(capturingIndex, "captured", true);
            capturedCount += 1;
        }
        _downloadQueue = _downloadQueue.concat([capturingIndex]);
        _bump();
        if (isRetaking) return;
        if (capturingIndex < totalPhotos - 1) nextShotTimer.restart();
        else currentPhotoIndex = totalPhotos;
    }
    function _onImageCaptured(path) {
        _unfreeze();
        if (_downloadQueue.length === 0) { console.log("[CaptureScreen] file without a shot, ignored:", path); return; }
        var q = _downloadQueue.slice();
        var index = q.shift();
        _downloadQueue = q;
        var url = Flow.fileUrl(path);
        var slot = sessionPhotos.get(index);
        var replaced = slot.prevRealPath !== "" && slot.prevRealPath !== url ? slot.prevRealPath : "";
        if (replaced !== "" && _retakenPhotoPaths.indexOf(replaced) < 0) _retakenPhotoPaths = _retakenPhotoPaths.concat([replaced]);
        sessionPhotos.set(index, { path: url, realPath: url, prevPath: "", prevRealPath: "" });
        _bump();
        if (_pendingNextShot && _downloadQueue.length === 0) _tryStartNext();
        if (sessionId !== "" && eventId > 0) {
            _call(_events, "uploadPhotoImmediate", sessionId, eventId, path, index + 1);
            if (replaced !== "") { _retakeImmediateCount += 1; _call(_events, "uploadPhotoImmediate", sessionId, eventId, replaced, 100 + _retakeImmediateCount); }
        }
        if (_pendingCompletion && _savingCount === 0) { pendingCompletionTimeout.stop(); _pendingCompletion = false; handleCaptureSessionCompletion(); return; }
        if (isRetaking && index === retakeIndex) {
            isRetaking = false; retakeIndex = -1; lastRetakenIndex = index; retakeHighlightTimer.restart();
            var r = Flow.resumeAfterRetake(_capturedFlags(), resumeIndex);
            if (r.resume) { currentPhotoIndex = r.index; if (!r.allDone) { _pendingNextShot = true; _pendingNextShotIsAdvance = false; retakeResumeTimer.restart(); } }
            resumeIndex = -1;
        }
    }
    function _onError(message) {
        if (capturingIndex === -1) return;
        _unfreeze();
        // Confirmed, then failed before any file: the slot is free again.
        var q = _downloadQueue;
        if (_shotState === "confirmed" && q.length > 0 && q[q.length - 1] === capturingIndex && sessionPhotos.get(capturingIndex).realPath === "") {
            _downloadQueue = q.slice(0, q.length - 1);
            sessionPhotos.setProperty(capturingIndex, "captured", false);
            capturedCount -= 1; _bump(); nextShotTimer.stop();
            if (currentPhotoIndex >= totalPhotos) currentPhotoIndex = capturingIndex;
        }
        _shotState = "idle";
        _consecutiveFailCount += 1;
        var o = Flow.failureOutcome(message, _consecutiveFailCount);
        if (o.persistent) { _stopCountdown(); toast.showPersistent(o.text); return; }
        toast.showTransient(o.text);
        startCountdownSequence();
    }
    function retryAfterFailure() {
        toast.hide();
        _consecutiveFailCount = 0;
        startCountdownSequence();
    }
    function skipAfterFailure() {
        toast.hide();
        _consecutiveFailCount = 0;
        var o = Flow.skipOutcome(capturingIndex, totalPhotos, _paymentEnabled, capturedCount, isProcessing);
        if (o.action === "nextShot") { _pendingNextShot = true; _pendingNextShotIsAdvance = true; nextShotTimer.restart(); return; }
        currentPhotoIndex += 1;
        if (o.action === "finish") handleCaptureSessionCompletion();
    }
    function retakePhoto(index) {
        if (index < 0 || index >= sessionPhotos.count) return;
        _unfreeze(); _stopCountdown(); _stopNextShot(); _pendingNextShot = false;
        resumeIndex = currentPhotoIndex < totalPhotos ? currentPhotoIndex : -1;
        var s = sessionPhotos.get(index);
        if (s.path !== "" || s.realPath !== "") sessionPhotos.set(index, { prevPath: s.path, prevRealPath: s.realPath !== "" ? s.realPath : s.path });
        if (s.captured) capturedCount -= 1;
        sessionPhotos.set(index, { path: "", realPath: "", captured: false });
        _bump();
        isRetaking = true; retakeIndex = index; currentPhotoIndex = index; _pendingCompletion = false;
        startCountdownSequence();
    }
    function _restorePrevious() {
        for (var i = 0; i < sessionPhotos.count; ++i) {
            var s = sessionPhotos.get(i);
            if (s.realPath === "" && s.prevRealPath !== "") {
                if (!s.captured) capturedCount += 1;
                sessionPhotos.set(i, { path: s.prevPath !== "" ? s.prevPath : s.prevRealPath, realPath: s.prevRealPath, captured: true, prevPath: "", prevRealPath: "" });
            }
        }
        isRetaking = false; retakeIndex = -1; _bump();
    }
    function handleCaptureSessionCompletion() {
        if (capturedCount <= 0) return;
        sessionCountdownTimer.stop();
        _call(_camera, "stopSlotRecording");
        if (_timelapseStarted && !_timelapseHandedOff) { _call(_camera, "stopTimelapseRecording"); _timelapseHandedOff = true; }
        _stopCountdown(); nextShotTimer.stop(); waitPhotoWatchdog.stop();
        if (isRetaking) _restorePrevious();
        if (_savingCount > 0) { _pendingCompletion = true; isProcessing = true; pendingCompletionTimeout.restart(); return; }
        isProcessing = true;
        Qt.callLater(_handOver);
    }
    function _handOver() {
        var photos = [];
        for (var i = 0; i < sessionPhotos.count; ++i) { var s = sessionPhotos.get(i); if (s.captured) photos.push(s.realPath !== "" ? s.realPath : s.path); }
        if (photos.length === 0) { isProcessing = false; return; }
        var ups = Flow.uploadList(photos, _retakenPhotoPaths);
        if (_shootingMode === 1 || _shootingMode === 2) { isProcessing = false; manualCaptureFinished(photos, ups); return; }
        _autoResultPhotos = photos; _autoUploadPhotos = ups; _pendingAutoCollage = true;
        _call(_events, "processCollageWithTransformsAsync", eventId, photos, [], sessionId, true);
    }
    function resetSessionCountdown() {
        _sessionLimit = Flow.secondsSetting(_setting("capture_session_countdown", "120"), 120);
        sessionRemainingTime = _sessionLimit;
        sessionCountdownTimer.restart();
    }
    function pressContinue() {
        if (!_continue.visible || isProcessing) return false;
        if (!_paymentEnabled && !_template && _savingCount > 0) { toast.showTransient(Flow.texts.savingWait, 2500); return false; }
        if (!_continue.enabled) return false;
        handleCaptureSessionCompletion();
        return true;
    }

    Component.onCompleted: {
        _holdViewer(StackView.status === StackView.Active || StackView.status === StackView.Activating || StackView.view === null);
        _call(_camera, "setCaptureSessionActive", true);
        if (sessionPath !== "") _call(_camera, "setSessionStoragePath", sessionPath);
        _adaptiveFreeze = _setting("liveview_freeze_adaptive", "true") === "true";
        _warningSeconds = Flow.secondsSetting(_setting("capture_session_warning_seconds", "60"), 60);
        if (sessionId !== "") {
            _recordDir = _call(_events, "getSessionRecordingDir", sessionId) || "";
            if (_setting("timelapse_enabled", "false") === "true") _timelapseDir = _call(_events, "getSessionTimelapseRecordingDir", sessionId) || "";
        }
        var plan = Flow.entryPlan(eventData, totalPhotos, _paymentEnabled);
        totalPhotos = plan.total; _displayMode = plan.displayMode;
        sessionPhotos.clear(); capturedCount = 0; _retakenPhotoPaths = []; _retakeImmediateCount = 0;
        for (var i = 0; i < totalPhotos; ++i) sessionPhotos.append({ path: "", captured: false, realPath: "", prevPath: "", prevRealPath: "" });
        _bump();
        startCountdownSequence();
        resetSessionCountdown();
    }
    Component.onDestruction: {
        _call(_camera, "setCaptureSessionActive", false);
        _call(_camera, "stopSlotRecording");
        if (_timelapseStarted) {
            _call(_camera, "stopTimelapseRecording");
            if (!_timelapseHandedOff && sessionId !== "") _call(_events, "discardTimelapseRecording", sessionId);
        }
        _holdViewer(false);
    }
    StackView.onActivating: _holdViewer(true)
    StackView.onActivated: _holdViewer(true)
    StackView.onDeactivated: _holdViewer(false)

    Connections {
        target: screen._camera
        ignoreUnknownSignals: true
        function onFrameReady() { if (lvStallTimer.running) lvStallTimer.restart(); }
        function onCaptureCompleted() { screen._onShutterConfirmed(); }
        function onCaptureFileArrived() { screen._unfreeze(); }
        function onImageCaptured(path) { screen._onImageCaptured(path); }
        function onError(message) { screen._onError(message); }
    }
    Connections {
        target: screen._events
        ignoreUnknownSignals: true
        function onCollageReady(collagePath) {
            if (!screen._pendingAutoCollage) return;
            screen._pendingAutoCollage = false; screen.isProcessing = false;
            screen.sessionFinished(screen._autoResultPhotos, collagePath, screen._autoUploadPhotos);
        }
    }

    Timer { id: countdownTimer; interval: 1000; repeat: true
        onTriggered: { screen.countdownValue -= 1; if (screen.countdownValue <= 1) { stop(); captureDelayTimer.restart(); } } }
    Timer { id: captureDelayTimer; interval: 500; onTriggered: screen.triggerCapture() }
    Timer { id: nextShotTimer; interval: Flow.shotIntervalMs(screen.eventData)
        onTriggered: { screen._pendingNextShot = true; screen._pendingNextShotIsAdvance = true; screen._tryStartNext(); } }
    Timer { id: retakeResumeTimer; interval: Flow.shotIntervalMs(screen.eventData)
        onTriggered: { screen._pendingNextShot = true; screen._pendingNextShotIsAdvance = false; screen._tryStartNext(); } }
    Timer { id: waitPhotoWatchdog; interval: Flow.waitPhotoMs
        onTriggered: if (screen._pendingNextShot) { screen._forceCountdownNow = true; screen._tryStartNext(); } }
    Timer { id: lvStallTimer; interval: 250; onTriggered: if (screen.capturingIndex >= 0) screen._freezeLiveView = true }
    Timer { id: pendingCompletionTimeout; interval: Flow.pendingCompletionMs
        onTriggered: {
            if (!screen._pendingCompletion) return;
            screen._restorePrevious();
            for (var i = 0; i < sessionPhotos.count; ++i) { var s = sessionPhotos.get(i); if (s.captured && s.realPath === "") { sessionPhotos.setProperty(i, "captured", false); screen.capturedCount -= 1; } }
            screen._bump(); screen._pendingCompletion = false; screen.isProcessing = false; screen._downloadQueue = [];
            screen.handleCaptureSessionCompletion();
        } }
    Timer { id: autoCollageWatchdog; interval: 15000; running: screen._pendingAutoCollage
        onTriggered: { screen._pendingAutoCollage = false; screen.isProcessing = false; screen._autoResultPhotos = []; screen._autoUploadPhotos = []; toast.showTransient(Flow.texts.collageTooSlow); } }
    Timer { id: sessionCountdownTimer; interval: 1000; repeat: true
        onTriggered: {
            screen.sessionRemainingTime -= 1;
            if (screen.sessionRemainingTime > 0) return;
            stop();
            if (screen.capturedCount > 0 && !screen.isProcessing) screen.handleCaptureSessionCompletion();
        } }
    Timer { id: retakeHighlightTimer; interval: 4000; onTriggered: screen.lastRetakenIndex = -1 }

    // ------------------------------------------------------------------ look
    Rectangle { anchors.fill: parent; color: "#000000" }
    LiveViewPanel {
        id: liveView
        anchors.fill: parent
        isActive: screen._camera ? screen._camera.isLiveViewActive : false
        pauseFrameUpdates: screen._freezeLiveView
        eventData: screen.eventData
        overlayOffset: screen.isCountingDown ? height * 0.24 : 0
    }
    Rectangle {
        id: flash
        anchors.fill: parent; color: "#ffffff"; opacity: 0
        function play() { flashAnim.restart(); }
        SequentialAnimation { id: flashAnim
            NumberAnimation { target: flash; property: "opacity"; to: 1; duration: 60 }
            NumberAnimation { target: flash; property: "opacity"; to: 0; duration: 380 } }
    }
    CaptureHud { anchors.fill: parent; host: screen }
    CaptureSlotStrip {
        id: strip
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        height: Math.max(110, parent.height * 0.16)
        host: screen
        onSlotTapped: (i) => preview.openFor(i)
    }
    CapturePreview { id: preview; objectName: "capturePreview"; anchors.fill: parent; onRetake: (i) => screen.retakePhoto(i) }
    CaptureToast { id: toast; objectName: "captureToast"; anchors.fill: parent
        onRetryClicked: screen.retryAfterFailure(); onSkipClicked: screen.skipAfterFailure() }
    Rectangle {
        objectName: "processingOverlay"
        anchors.fill: parent; color: "#cc000000"; visible: screen.isProcessing
        Column { anchors.centerIn: parent; spacing: 20
            CircularLoadingIndicator { anchors.horizontalCenter: parent.horizontalCenter }
            Text { anchors.horizontalCenter: parent.horizontalCenter; color: "#ffffff"; font.pixelSize: 28
                text: screen._pendingCompletion ? Flow.texts.processingPending : Flow.texts.processing } }
        MouseArea { anchors.fill: parent }
    }
}
