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
    readonly property int _maxRetries: Flow.maxRetries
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
    // Failures in a row before the last confirmation: a shot confirmed and then reported failed
    // did not succeed, so it must not have cleared the count.
    property int _failsBeforeConfirm: 0
    // Shots whose file has not come yet, those of an abandoned round (queued as -1) included.
    readonly property int _savingCount: { _changeCounter; var n = 0; for (var i = 0; i < sessionPhotos.count; ++i) { var s = sessionPhotos.get(i); if (s.captured && s.realPath === "") ++n; } for (var j = 0; j < _downloadQueue.length; ++j) if (_downloadQueue[j] < 0) ++n; return n; }
    readonly property int _shootingMode: eventData && eventData.shootingMode !== undefined ? parseInt(eventData.shootingMode, 10) || 0 : 0
    readonly property bool _template: _shootingMode === 2
    readonly property var _continue: Flow.continueState(_paymentEnabled, _displayMode, capturedCount, totalPhotos, _savingCount, _template)
    readonly property var _camera: typeof cameraController !== "undefined" ? cameraController : null
    readonly property var _events: typeof eventManager !== "undefined" ? eventManager : null
    property bool _viewerHeld: false
    property var _settings: Flow.readSettings(_setting)
    readonly property bool _adaptiveFreeze: _settings.adaptiveFreeze
    readonly property int _warningSeconds: _settings.warningSeconds
    property bool _manualCaptureMode: false
    property bool _awaitingManualTrigger: false
    readonly property bool _manualCaptureAvailable: !_paymentEnabled && _settings.manualCaptureEnabled
    // Frame metadata (frame pixels), read when a frame mode, Template or the pose guide needs it.
    property var _frame: null
    readonly property bool _poseGuide: !!(eventData && (eventData.poseGuide === true || eventData.poseGuide === 1 || eventData.poseGuide === "true"))
    readonly property bool _frameShown: _template || _displayMode > 1
    readonly property string _layoutPath: eventData && eventData.selectedLayout ? String(eventData.selectedLayout) : ""
    property string _completePicture: ""

    ListModel { id: slotModel }
    property alias sessionPhotos: slotModel

    function _setting(key, def) { return _events ? _events.getAppSetting(key, def) : def; }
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
            if (_camera) _camera.stopSlotRecording();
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
        if (_recordDir !== "" && _camera) _camera.startSlotRecording(currentPhotoIndex, _recordDir);
        if (!_timelapseStarted && _timelapseDir !== "") {
            _timelapseStarted = true;
            if (_camera) _camera.startTimelapseRecording(_timelapseDir);
        }
        if (_manualCaptureMode) { capturingIndex = currentPhotoIndex; _awaitingManualTrigger = true; return; }
        countdownValue = Flow.countdownFor(eventData, currentPhotoIndex);
        countdownTimer.restart();
    }
    function triggerCapture() {
        if (_paymentEnabled && _camera && !_camera.isConnected) {
            _stopCountdown();
            _awaitingManualTrigger = false;
            capturingIndex = currentPhotoIndex;
            toast.showPersistent(Flow.texts.cameraTrouble);
            return;
        }
        isCountingDown = false;
        _awaitingManualTrigger = false;
        if (_camera) _camera.stopSlotRecording();
        capturingIndex = currentPhotoIndex;
        if (_adaptiveFreeze) { _freezeLiveView = false; lvStallTimer.restart(); } else { _freezeLiveView = true; }
        flash.play();
        _shotState = "fired";
        if (_camera) _camera.takePicture();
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
        _failsBeforeConfirm = _consecutiveFailCount;
        _consecutiveFailCount = 0;
        _awaitingManualTrigger = false;
        if (capturingIndex < 0 || capturingIndex >= sessionPhotos.count) return;
        _markShot(capturingIndex);
    }
    function _markShot(index) {
        if (!sessionPhotos.get(index).captured) {
            sessionPhotos.setProperty(index, "captured", true);
            capturedCount += 1;
        }
        _downloadQueue = _downloadQueue.concat([index]);
        _bump();
        if (isRetaking) return;
        if (index < totalPhotos - 1) { nextShotTimer.restart(); return; }
        currentPhotoIndex = totalPhotos;
        if (_paymentEnabled) _completePicture = _setting("capture_popup_image", "");
    }
    function _onImageCaptured(path) {
        _unfreeze();
        // Released on the camera itself while a slot waited for the manual shutter.
        if (_downloadQueue.length === 0 && _awaitingManualTrigger) {
            _awaitingManualTrigger = false;
            if (capturingIndex < 0) capturingIndex = currentPhotoIndex;
            if (_camera) _camera.stopSlotRecording();
            flash.play();
            _shotState = "confirmed";
            if (capturingIndex < sessionPhotos.count) _markShot(capturingIndex);
        }
        var url = Flow.fileUrl(path);
        var q = _downloadQueue.slice();
        var index = q.length > 0 ? q.shift() : -1;
        _downloadQueue = q;
        if (index < 0) {
            // A shot of a round the guest left by changing the frame, or one given up before its
            // file came (a camera slow to hand it over): no slot, but the session's photo.
            console.log("[CaptureScreen] photo of no slot arrived, kept for upload:", path);
            _retakenPhotoPaths = Flow.uploadList(_retakenPhotoPaths, [url]);
            if (sessionId !== "" && eventId > 0) { _retakeImmediateCount += 1; if (_events) _events.uploadPhotoImmediate(sessionId, eventId, path, 100 + _retakeImmediateCount); }
            if (_pendingNextShot && _downloadQueue.length === 0) _tryStartNext();
            if (_pendingCompletion && _savingCount === 0) { pendingCompletionTimeout.stop(); _pendingCompletion = false; handleCaptureSessionCompletion(); }
            return;
        }
        var slot = sessionPhotos.get(index);
        var replaced = slot.prevRealPath !== "" && slot.prevRealPath !== url ? slot.prevRealPath : "";
        if (replaced !== "" && _retakenPhotoPaths.indexOf(replaced) < 0) _retakenPhotoPaths = _retakenPhotoPaths.concat([replaced]);
        sessionPhotos.set(index, { path: url, realPath: url, prevPath: "", prevRealPath: "" });
        _bump();
        if (_pendingNextShot && _downloadQueue.length === 0) _tryStartNext();
        if (sessionId !== "" && eventId > 0) {
            if (_events) _events.uploadPhotoImmediate(sessionId, eventId, path, index + 1);
            if (replaced !== "") { _retakeImmediateCount += 1; if (_events) _events.uploadPhotoImmediate(sessionId, eventId, replaced, 100 + _retakeImmediateCount); }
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
        // A shot of an abandoned round failed before its file came: nothing more to wait for.
        if (capturingIndex === -1) { if (_downloadQueue.length > 0 && _downloadQueue[0] < 0) _downloadQueue = _downloadQueue.slice(1); return; }
        _unfreeze();
        // Confirmed, then failed before any file: the slot is free again.
        var q = _downloadQueue;
        var fails = _consecutiveFailCount;
        if (_shotState === "confirmed" && q.length > 0 && q[q.length - 1] === capturingIndex && sessionPhotos.get(capturingIndex).realPath === "") {
            _downloadQueue = q.slice(0, q.length - 1);
            sessionPhotos.setProperty(capturingIndex, "captured", false);
            capturedCount -= 1; _bump(); nextShotTimer.stop();
            if (currentPhotoIndex >= totalPhotos) currentPhotoIndex = capturingIndex;
            fails = _failsBeforeConfirm;
        }
        _shotState = "idle";
        _consecutiveFailCount = fails + 1;
        var o = Flow.failureOutcome(message, _consecutiveFailCount, _maxRetries);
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
    function retakePhoto(slot) {
        // Anything but a slot number is refused before the loop is touched.
        var index = Number(slot);
        if (!Number.isInteger(index) || index < 0 || index >= sessionPhotos.count) return;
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
    // ------------------------------------------------------------ display modes, count, manual shutter

    function _captureUrls() {
        var out = [];
        for (var i = 0; i < sessionPhotos.count; ++i) {
            var s = sessionPhotos.get(i);
            var url = s.realPath !== "" ? s.realPath : s.path;
            if (s.captured && url !== "") out.push(url);
        }
        return out;
    }
    function _appendSlots(n) { for (var i = 0; i < n; ++i) sessionPhotos.append({ path: "", captured: false, realPath: "", prevPath: "", prevRealPath: "" }); }
    function _loadFrame() {
        if (_frame !== null || _layoutPath === "" || !(_frameShown || (_poseGuide && !_template))) return;
        _frame = Flow.frameGeometry(_events ? _events.loadLayoutMetadata(_layoutPath) : undefined);
    }
    function cycleDisplayMode() {
        if (_paymentEnabled || isProcessing) return;
        var to = Flow.nextDisplayMode(_displayMode);
        var change = Flow.displayModeChange(_displayMode, to, totalPhotos, eventData ? eventData.layoutSlotCount : 0,
                                            eventData ? eventData.manualPhotoCount : 0);
        if (change.action === "reset") {
            // The photos of the abandoned round are still handed over for upload, also those still
            // coming from the camera: their places in the queue stay, marked as of no slot.
            _retakenPhotoPaths = Flow.uploadList(_retakenPhotoPaths, _captureUrls());
            sessionPhotos.clear(); _appendSlots(change.count); _downloadQueue = _downloadQueue.map(function() { return -1; });
            totalPhotos = change.count; capturedCount = 0; currentPhotoIndex = 0; capturingIndex = -1;
            isRetaking = false; retakeIndex = -1; resumeIndex = -1;
        } else if (change.action === "resize") {
            if (change.count > sessionPhotos.count) _appendSlots(change.count - sessionPhotos.count);
            else while (sessionPhotos.count > Flow.shrinkTo(_capturedFlags(), change.count)) sessionPhotos.remove(sessionPhotos.count - 1);
            totalPhotos = sessionPhotos.count;
            if (currentPhotoIndex > totalPhotos) currentPhotoIndex = totalPhotos;
        }
        _bump();
        _stopCountdown(); nextShotTimer.stop(); waitPhotoWatchdog.stop(); lvStallTimer.stop(); modeChangeResumeTimer.stop();
        _pendingNextShot = false; _awaitingManualTrigger = false;
        _displayMode = to;
        if (eventId > 0 && !!_events && _events.updateDefaultDisplayMode(eventId, to) === true && eventData) eventData.defaultDisplayMode = to;
        _loadFrame();
        if (Flow.nextSlot(_capturedFlags(), Math.min(currentPhotoIndex, totalPhotos)) < totalPhotos && !isProcessing)
            modeChangeResumeTimer.restart();
    }
    function changeTotalPhotos(count) {
        var n = Math.floor(Number(count));
        if (!(n >= 1) || n === totalPhotos || n < capturedCount) return;
        if (n > totalPhotos) {
            var allDone = Flow.nextSlot(_capturedFlags(), 0) >= totalPhotos;
            var idle = !isCountingDown && !_awaitingManualTrigger && !nextShotTimer.running && !_pendingNextShot && !isRetaking;
            var old = totalPhotos;
            _appendSlots(n - totalPhotos);
            totalPhotos = n;
            if (idle && allDone && !isProcessing) { currentPhotoIndex = old; Qt.callLater(startCountdownSequence); }
        } else {
            var left = Flow.shrinkTo(_capturedFlags(), n);
            while (sessionPhotos.count > left) sessionPhotos.remove(sessionPhotos.count - 1);
            if ((isCountingDown || _awaitingManualTrigger) && currentPhotoIndex >= left) { _stopCountdown(); _awaitingManualTrigger = false; }
            totalPhotos = sessionPhotos.count;
            if (currentPhotoIndex > totalPhotos) currentPhotoIndex = totalPhotos;
        }
        _bump();
        if (eventId > 0) {
            var mode = eventData && eventData.shootingMode !== undefined ? _shootingMode : 1;
            if (!!_events && _events.updateShootingMode(eventId, mode, totalPhotos) === true && eventData) eventData.manualPhotoCount = totalPhotos;
        }
    }
    function setManualCaptureMode(on) {
        if (on === _manualCaptureMode || !_manualCaptureAvailable) return;
        _manualCaptureMode = on;
        if (on) {
            _stopCountdown(); _stopNextShot(); lvStallTimer.stop(); _pendingNextShot = false;
            // The slot the loop would shoot next: a slot whose shot just went stays as it is.
            currentPhotoIndex = Flow.nextSlot(_capturedFlags(), currentPhotoIndex);
            if (currentPhotoIndex < totalPhotos && !isProcessing) {
                capturingIndex = currentPhotoIndex; _awaitingManualTrigger = true;
                if (_recordDir !== "" && _camera) _camera.startSlotRecording(currentPhotoIndex, _recordDir);
            }
            return;
        }
        _awaitingManualTrigger = false;
        if (currentPhotoIndex < totalPhotos && !isProcessing) startCountdownSequence();
    }
    function manualShoot() {
        if (!_awaitingManualTrigger || isProcessing) return false;
        triggerCapture();
        return true;
    }

    function handleCaptureSessionCompletion() {
        if (capturedCount <= 0) return;
        sessionCountdownTimer.stop();
        if (_camera) _camera.stopSlotRecording();
        if (_timelapseStarted && !_timelapseHandedOff) { if (_camera) _camera.stopTimelapseRecording(); _timelapseHandedOff = true; }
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
        if (_events) _events.processCollageWithTransformsAsync(eventId, photos, [], sessionId, true);
    }
    function resetSessionCountdown() {
        sessionRemainingTime = Flow.secondsSetting(_setting("capture_session_countdown", "120"), 120);
        sessionCountdownTimer.restart();
    }
    function pressContinue() {
        if (!_continue.visible || isProcessing) return false;
        if (!_paymentEnabled && !_template && _savingCount > 0) { toast.showSavingWait(Flow.texts.savingWait); return false; }
        if (!_continue.enabled) return false;
        handleCaptureSessionCompletion();
        return true;
    }

    Component.onCompleted: {
        _holdViewer(StackView.status === StackView.Active || StackView.status === StackView.Activating || StackView.view === null);
        if (_camera) _camera.setCaptureSessionActive(true);
        if (sessionPath !== "" && _camera) _camera.setSessionStoragePath(sessionPath);
        if (sessionId !== "") {
            _recordDir = _events ? _events.getSessionRecordingDir(sessionId) || "" : "";
            if (_settings.timelapse) _timelapseDir = _events ? _events.getSessionTimelapseRecordingDir(sessionId) || "" : "";
        }
        var plan = Flow.entryPlan(eventData, totalPhotos, _paymentEnabled);
        totalPhotos = plan.total; _displayMode = plan.displayMode;
        sessionPhotos.clear(); capturedCount = 0; _retakenPhotoPaths = []; _retakeImmediateCount = 0;
        _appendSlots(totalPhotos);
        _bump();
        startCountdownSequence();
        _loadFrame();
        resetSessionCountdown();
    }
    Component.onDestruction: {
        if (_camera) _camera.setCaptureSessionActive(false);
        if (_camera) _camera.stopSlotRecording();
        if (_timelapseStarted) {
            if (_camera) _camera.stopTimelapseRecording();
            if (!_timelapseHandedOff && sessionId !== "" && _events) _events.discardTimelapseRecording(sessionId);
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
    Timer { id: modeChangeResumeTimer; interval: 1500
        onTriggered: if (!screen.isCountingDown && !screen._awaitingManualTrigger && !screen.isProcessing) screen.startCountdownSequence() }

    // ------------------------------------------------------------------ look
    Rectangle { anchors.fill: parent; color: "#000000" }
    CaptureStage {
        id: stage
        anchors.fill: parent
        host: screen
        bottomBar: screen._displayMode === 1 ? strip.height : 0
    }
    Rectangle {
        id: flash
        anchors.fill: parent; color: "#ffffff"; opacity: 0
        function play() { flashAnim.restart(); }
        SequentialAnimation { id: flashAnim
            NumberAnimation { target: flash; property: "opacity"; to: 1; duration: 60 }
            NumberAnimation { target: flash; property: "opacity"; to: 0; duration: 380 } }
    }
    CaptureHud { anchors.fill: parent; host: screen; sidebar: stage.sidebar; frameLeft: stage.fit ? stage.fit.x : 0 }
    CaptureSlotStrip {
        id: strip
        visible: screen._displayMode === 1
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        height: Math.max(110, parent.height * 0.16)
        host: screen
        counterActive: !screen._paymentEnabled && !screen._template && !screen.isProcessing
        onSlotTapped: (i) => preview.openFor(i)
        onCounterTapped: countPicker.open()
    }
    CaptureSlotStrip {
        objectName: "captureSidebar"
        visible: screen._displayMode > 1
        vertical: true
        anchors.left: parent.left; anchors.top: parent.top; anchors.bottom: parent.bottom
        width: stage.sidebar
        host: screen
        onSlotTapped: (i) => preview.openFor(i)
    }
    CaptureControls {
        host: screen
        anchors.right: parent.right; anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
    }
    CaptureCountPicker { id: countPicker; objectName: "countPicker"; anchors.fill: parent; host: screen; onChosen: (n) => screen.changeTotalPhotos(n) }
    CaptureCompletePicture { objectName: "captureCompletePicture"; anchors.fill: parent; source: screen._completePicture; onClosed: screen._completePicture = "" }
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
