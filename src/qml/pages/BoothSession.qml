import QtQuick
import QtQuick.Controls
import QtQuick.Window
import "../components"
import "../js/BoothFlow.js" as Flow
import "../js/SelfBooth.js" as SelfBooth

// Runs the booth for one event: owns the stack of guest screens, the guest's state and the
// session identifier, and hands finished sessions to the managers. Which screen follows which
// is decided in js/BoothFlow.js (its header lists each screen's properties and signals).
Item {
    id: booth
    objectName: "boothSession"
    property int eventId: -1
    property var eventData: ({})
    signal exitSession()
    // The operator asked for the settings console (tab index) from inside the session.
    signal settingsRequested(int eventId, int tab)

    // The managers the start-up published; tests may hand in their own.
    property var _events: typeof eventManager !== "undefined" ? eventManager : null
    property var _camera: typeof cameraController !== "undefined" ? cameraController : null
    property var _sessions: typeof sessionManager !== "undefined" ? sessionManager : null
    property var _uploader: typeof s3Uploader !== "undefined" ? s3Uploader : null
    property var _machine: typeof machineInfo !== "undefined" ? machineInfo : null
    property var _bills: typeof billAcceptor !== "undefined" ? billAcceptor : null
    readonly property string hwid: _machine ? _machine.hwid : ""
    readonly property alias stack: sessionStack

    // Run settings, read once at launch.
    property var _run: Flow.readRunSettings(_get)
    readonly property bool _voucherEnabled: _run.voucherEnabled
    readonly property bool _selfBoothEnabled: _run.selfBoothEnabled
    readonly property bool _mergeFrameTypeEnabled: _run.mergeFrameTypeEnabled
    readonly property bool _defaultPrintQtyEnabled: _run.defaultPrintQtyEnabled
    readonly property int _defaultPrintQty: _run.defaultPrintQty
    readonly property int _idleTimeoutMs: _run.idleTimeoutMs
    readonly property bool _cashPayEnabled: _run.cashPayEnabled
    readonly property bool _qrPayEnabled: _run.qrPayEnabled

    // Per guest.
    property string sessionId: ""
    property var allCapturedPhotos: []
    property var uploadPhotos: []
    property int pendingRetakeIndex: -1
    property bool _sessionPhotosFlipped: false

    // Studio choices.
    property string _selectedFrameType: "10x15"
    property string _selectedCollection: ""
    property string _selectedLayoutPath: ""
    property int _selectedLayoutSlots: 3
    property int _selectedPrintCopies: 2
    property int _selectedTotalPrice: 0
    property int _selectedCutMode: -1
    property var _payment: null
    // The voucher a payment remembers until it completes (Studio, self booth).
    readonly property string _voucherCode: _payment && !_payment.selfBooth ? _payment.voucher : ""
    readonly property string _selfBoothVoucher: _payment && _payment.selfBooth ? _payment.voucher : ""

    // Self booth.
    property int _selfBoothMinutes: 0
    property int _selfBoothPrice: 0
    property string _selfBoothSessionId: ""
    // Self-booth sessions that ended while the camera may still deliver their last files.
    property var _endedSelfBoothIds: []

    // Completion.
    property var _pendingPhotos: []
    property var _pendingTransforms: []
    property string _pendingFilterCollagePath: ""
    property bool _previewUpdateFilter: false
    property var _videoQueue: []

    function _get(key, def) { return _events ? _events.getAppSetting(key, def) : def; }
    function _busy() { return sessionStack.busy; }
    function _top() { return sessionStack.currentItem; }
    // The screen last pushed for each step; _isStep tells which step the top of the stack is.
    property var _screens: ({})
    function _isStep(item, key) { return !!item && _screens[key] === item; }
    function _reloadEventData() { if (_events && eventId > 0) eventData = _events.getEventDetails(eventId); }

    // ------------------------------------------------------------ sessions

    function _createNewSession() {
        if (eventId <= 0)
            return;
        if (hwid === "") {
            console.warn("[BoothSession] machine identifier not known yet; session waits for it");
            return;
        }
        sessionId = _sessions ? _sessions.createSession(eventId, hwid) : "";
        if (_camera)
            _camera.setCurrentSessionId(sessionId);
        _sessionPhotosFlipped = false;
        _payment = null;
        allCapturedPhotos = [];
        uploadPhotos = [];
    }
    property bool _started: false
    onHwidChanged: if (_started && sessionId === "" && eventId > 0) _createNewSession()

    function navigateToStart() {
        _selectedFrameType = "10x15";
        _selectedCollection = "";
        _createNewSession();
        sessionStack.pop(null);
    }
    function navigateToModeSelection() { navigateToStart(); }

    function _restoreEventCameraContext() {
        if (_camera && eventData && eventData.rawPath)
            _camera.setSessionStoragePath(eventData.rawPath);
        _createNewSession();
    }
    function _resetSelfBoothState() {
        // From here on the controller uploads that session's late files; its capture screen goes.
        var capture = sessionStack.find(function(item) { return item.objectName === "step_selfCapture"; });
        if (capture)
            capture.handOver = true;
        if (_selfBoothSessionId !== "" && _endedSelfBoothIds.indexOf(_selfBoothSessionId) < 0)
            _endedSelfBoothIds = _endedSelfBoothIds.concat([_selfBoothSessionId]).slice(-3);
        _selfBoothMinutes = 0;
        _selfBoothPrice = 0;
        _selfBoothSessionId = "";
    }
    function _exitSelfBooth() {
        _restoreEventCameraContext();
        _resetSelfBoothState();
        sessionStack.pop(null);
    }

    // ------------------------------------------------------------ pushing screens

    function pageAvailable(key) {
        return Qt.createComponent(Flow.pages[key]).status === Component.Ready;
    }
    // Pushes the screen of a step, or the placeholder when that screen is not built yet.
    function _push(key, props) {
        var item;
        if (pageAvailable(key)) {
            item = sessionStack.push(Flow.pages[key], props || {});
        } else {
            item = sessionStack.push(Flow.pages.placeholder,
                                     { step: key, title: Flow.stepTitles[key] || key, details: props || {} });
        }
        if (!item) {
            console.error("[BoothSession] cannot show", key);
            return null;
        }
        if (!item.objectName)
            item.objectName = "step_" + key;
        _screens[key] = item;
        _wire(key, item);
        return item;
    }
    function _connect(item, signalName, handler) {
        if (item[signalName] !== undefined && typeof item[signalName].connect === "function")
            item[signalName].connect(handler);
    }
    function _wire(key, item) {
        _connect(item, "closeClicked", navigateToStart);
        if (key === "selfQr") {
            _connect(item, "backClicked", _exitSelfBooth);
            _connect(item, "nextSession", _exitSelfBooth);
            return;
        }
        if (key === "composition") {
            _connect(item, "backClicked", function() {
                sessionStack.pop();
                Qt.callLater(function() {
                    var top = _top();
                    if (_isStep(top, "capture")) top.resetSessionCountdown();
                });
            });
        } else {
            _connect(item, "backClicked", function() { if (!_busy()) sessionStack.pop(); });
        }
        switch (key) {
        case "frameType":
            _connect(item, "frameTypeChosen", function(type) {
                _selectedFrameType = type;
                _goTo(Flow.afterFrameType(_get));
            });
            break;
        case "collection":
            _connect(item, "collectionChosen", function(name) {
                _selectedCollection = name;
                _applyCategoryShootingMode(name);
                _goTo("layout");
            });
            break;
        case "layout":
            _connect(item, "layoutSelected", handleLayoutSelected);
            break;
        case "quantity":
            _connect(item, "continueClicked", function(copies, total, isCut) {
                _selectedPrintCopies = copies;
                _selectedTotalPrice = total;
                _selectedCutMode = isCut ? 1 : 0;
                _goTo(Flow.afterQuantity(total));
            });
            break;
        case "capture":
            _connect(item, "manualCaptureFinished", handleManualCaptureFinished);
            _connect(item, "sessionFinished", function(photos, collagePath, ups) {
                allCapturedPhotos = photos || [];
                uploadPhotos = ups || [];
                handleSessionCompletion(photos, collagePath, []);
            });
            break;
        case "composition":
            _connect(item, "retakeRequested", function(i) {
                pendingRetakeIndex = i;
                sessionStack.pop();
                Qt.callLater(function() {
                    var top = _top();
                    if (_isStep(top, "capture") && i >= 0) top.retakePhoto(i);
                    else console.warn("[BoothSession] retake asked but the capture screen cannot retake", i);
                });
            });
            _connect(item, "sessionFinished", handleSessionCompletion);
            _connect(item, "flipStateChanged", function(f) { _sessionPhotosFlipped = f; });
            break;
        case "filter":
            _connect(item, "filterComplete", handleFilterComplete);
            break;
        case "result":
            _connect(item, "finished", handleResultFinished);
            _connect(item, "qrCodeClicked", function() { handleQrCodeClicked(item); });
            break;
        case "qr":
            _connect(item, "nextSessionClicked", function() { _createNewSession(); sessionStack.pop(null); });
            break;
        case "payment":
            ["voucherDiscountApplied", "voucherFreeComplete", "voucherPaidComplete", "cashPaymentComplete",
             "qrPaymentComplete"].forEach(function(sig) {
                _connect(item, sig, function() { handlePayment(sig, Array.prototype.slice.call(arguments)); });
            });
            break;
        case "optionTime":
            _connect(item, "timeSelected", function(minutes, price) {
                if (_busy()) return;
                _selfBoothMinutes = minutes;
                _selfBoothPrice = price;
                _selfBoothSessionId = Flow.selfBoothSessionId(new Date());
                if (price > 0) {
                    _payment = Flow.newPayment(0, price, -1);
                    _payment.selfBooth = true;
                    _push("payment", _paymentProps());
                } else {
                    _goToSelfBoothCapture();
                }
            });
            break;
        case "selfCapture":
            _connect(item, "sessionDone", function(sid) { _push("selfQr", { sessionId: sid, _events: _events, _machine: _machine }); });
            _connect(item, "cameraFailed", _exitSelfBooth);
            break;
        }
    }

    function _goTo(step) {
        if (_busy())
            return;
        switch (step) {
        case "frameType": _push("frameType", {}); break;
        case "collection": _push("collection", { frameType: _selectedFrameType }); break;
        case "layout":
            _push("layout", { eventId: eventId, eventData: eventData, collectionId: _selectedCollection,
                              showBackButton: _run.paymentEnabled,
                              frameType: Flow.layoutFrameType(_run, _selectedFrameType) });
            break;
        case "quantity":
            _push("quantity", { layoutPath: _selectedLayoutPath, slotCount: _selectedLayoutSlots,
                                eventAutoCut: !!(eventData && eventData.autoCut) });
            break;
        case "payment":
            _payment = Flow.newPayment(_selectedPrintCopies, _selectedTotalPrice, _selectedCutMode);
            _push("payment", _paymentProps());
            break;
        case "capture": _pushCapture(); break;
        case "studioCapture": _goToCaptureScreen(); break;
        }
    }
    function _paymentProps() {
        var self = _payment && _payment.selfBooth;
        return { eventId: eventId, eventData: eventData, sessionId: sessionId,
                 totalPrice: self ? _selfBoothPrice : _selectedTotalPrice,
                 printCopies: self ? 1 : _selectedPrintCopies, isCut: self ? false : _selectedCutMode === 1,
                 voucherEnabled: _voucherEnabled,
                 cashEnabled: self ? _cashPayEnabled : Flow.isTrue(_get("cash_payment_enabled", "false")),
                 qrEnabled: _qrPayEnabled };
    }
    function _pushCapture() {
        return _push("capture", { eventId: eventId, eventData: eventData, totalPhotos: _selectedLayoutSlots,
                                  sessionPath: eventData && eventData.rawPath ? eventData.rawPath : "",
                                  sessionId: sessionId, _paymentEnabled: _run.paymentEnabled });
    }
    // Studio: the paid guest cannot step back into payment.
    function _goToCaptureScreen() {
        sessionStack.pop(null, StackView.Immediate);
        _pushCapture();
    }
    function _goToSelfBoothCapture() {
        if (_busy())
            return;
        _push("selfCapture", { selectedMinutes: _selfBoothMinutes, presetSessionId: _selfBoothSessionId,
                               _camera: _camera, _uploader: _uploader, _events: _events, _machine: _machine });
    }
    function _applyCategoryShootingMode(name) {
        if (!_events || eventId <= 0 || !eventData)
            return;
        if (_events.updateShootingMode(eventId, Flow.collectionShootingMode(_get, name), eventData.manualPhotoCount || 0))
            _reloadEventData();
    }

    // ------------------------------------------------------------ handlers (also driven by tests)

    function handleIdleTapped() {
        if (_busy())
            return;
        _goTo(Flow.afterIdleTap(_run));
    }
    function handleLayoutSelected(path, slots, label, price) {
        if (_busy())
            return;
        if (_events)
            _events.updateEventLayout(eventId, path);
        _reloadEventData();
        _selectedLayoutPath = path;
        _selectedLayoutSlots = slots;
        var resolved = 0;
        if (_run.paymentEnabled && _defaultPrintQtyEnabled) {
            var r = _resolveDefaultPrintPrice();
            if (!r.matched)
                console.warn("[BoothSession] default print quantity", _defaultPrintQty, "has no price; session is free");
            _selectedPrintCopies = r.copies;
            _selectedTotalPrice = r.total;
            _selectedCutMode = r.cutMode;
            resolved = r.total;
        }
        _goTo(Flow.afterLayoutSelected(_run, resolved));
    }
    function _resolveDefaultPrintPrice() {
        return Flow.resolveDefaultPrintPrice(_get, _defaultPrintQty, !!(eventData && eventData.autoCut));
    }
    function handleManualCaptureFinished(photos, ups) {
        allCapturedPhotos = photos || [];
        uploadPhotos = ups || [];
        var template = eventData && eventData.shootingMode === 2;
        var strip = Flow.stripPhotos(allCapturedPhotos, uploadPhotos);
        var item = _push("composition", {
            eventId: eventId, eventData: eventData,
            layoutPath: eventData && eventData.selectedLayout ? eventData.selectedLayout : "",
            frameType: _run.paymentEnabled ? _selectedFrameType : "", collectionId: _run.paymentEnabled ? _selectedCollection : "",
            capturedPhotos: strip, allSessionPhotos: uploadPhotos || [], _photosFlipped: _sessionPhotosFlipped,
            sessionId: sessionId, newPhotoIndex: pendingRetakeIndex, preAssignedPhotos: template ? allCapturedPhotos : []
        });
        pendingRetakeIndex = -1;
        return item;
    }
    function handlePayment(signal, args) {
        if (!_payment)
            return;
        var self = !!_payment.selfBooth;
        var overpaid = _bills ? _bills.overpaidAmount : 0;
        var step = self ? Flow.selfBoothPaymentStep(_payment, signal, args, overpaid, _selfBoothMinutes)
                        : Flow.studioPaymentStep(_payment, signal, args, overpaid);
        step.payment.selfBooth = self;
        _payment = step.payment;
        if (self)
            _selfBoothPrice = _payment.total;
        else {
            _selectedTotalPrice = _payment.total;
            _selectedPrintCopies = _payment.copies;
        }
        var top = _top();
        if (top && top.totalPrice !== undefined) {
            top.totalPrice = self ? _selfBoothPrice : _selectedTotalPrice;
            if (!self) top.printCopies = _selectedPrintCopies;
        }
        if (step.revenue && _events
                && !(self ? _logSelfBoothRevenue(step.revenue, overpaid) : _logRevenue(step.revenue, sessionId, overpaid)))
            console.error("[PAYMENT] revenue record not written; cash stays as credit in the bill acceptor");
        if (step.redeem && _events)
            _events.redeemVoucher(step.redeem.code, sessionId, step.redeem.amount, eventId);
        if (step.next === "capture")
            _goToCaptureScreen();
        else if (step.next === "selfCapture")
            _goToSelfBoothCapture();
    }

    // Cash is recorded by the bill acceptor: the record and the money it spends in the books (the
    // payment's, and `overpaid` of the overpaid pot, which the record names) are one write.
    function _logRevenue(r, id, overpaid) {
        var name = eventData && eventData.name ? eventData.name : "";
        if (r.method === "cash" && _bills)
            return _bills.recordPayment({ eventId: eventId, eventName: name, sessionId: id, printCount: r.copies,
                                          amountRequired: r.required, cashReceived: r.cash, changeAmount: r.change,
                                          source: "session", note: r.note, cutMode: r.cutMode }, overpaid) === true;
        return _events.logRevenue(eventId, name, id, r.copies, r.required, r.cash, r.transfer, r.change, r.method, "",
                                  "session", r.note, r.cutMode) === true;
    }
    function _logSelfBoothRevenue(r, overpaid) {
        return _logRevenue(r, _selfBoothSessionId ? _selfBoothSessionId : sessionId, overpaid);
    }

    // ------------------------------------------------------------ completion and hand-off

    // The local path to upload, with the event's raw folder given to the uploader for offline
    // staging; empty when there is nothing to upload.
    function _prepareCollageUpload(path) {
        if (!_uploader || sessionId === "" || !path)
            return "";
        _uploader.setCurrentEventRawPath(eventData && eventData.rawPath ? eventData.rawPath : "");
        return Flow.uploadPath(path);
    }
    function uploadCollageToS3(path) {
        var local = _prepareCollageUpload(path);
        if (local !== "")
            _uploader.uploadCollage(local, hwid, eventId, sessionId);
    }
    function uploadCollageSheetToS3(path) {
        var local = _prepareCollageUpload(path);
        if (local !== "")
            _uploader.uploadCollageSheet(local, hwid, eventId, sessionId);
    }
    function handleSessionCompletion(photos, collagePath, transforms) {
        var plan = Flow.completionPlan(_get, { eventId: eventId, sessionId: sessionId, uploadPhotos: uploadPhotos,
                                               allCapturedPhotos: allCapturedPhotos,
                                               autoCut: !!(eventData && eventData.autoCut) }, photos);
        if (plan.savePhotos && _events)
            _events.saveSessionPhotosAsync(eventId, plan.savePhotos, sessionId);
        if (plan.video && plan.savePhotos && _events)
            _videoQueue = _videoQueue.concat([plan.video]);
        if (plan.timelapse && _events)
            _events.createTimelapseFromSession(eventId, sessionId);
        if (plan.next === "filter") {
            _pendingPhotos = photos || [];
            _pendingTransforms = transforms || [];
            _pendingFilterCollagePath = collagePath;
            _reloadEventData();
            _push("filter", { collagePath: collagePath, layoutPath: eventData.selectedLayout || "", eventId: eventId,
                              eventData: eventData, photos: photos, transforms: transforms || [], sessionId: sessionId,
                              _previewLoading: plan.stripForFilter });
            if (plan.stripForFilter) {
                _previewUpdateFilter = true;
                _startStrip(photos, transforms);
            }
            return;
        }
        if (plan.uploadCollage)
            uploadCollageToS3(collagePath);
        if (plan.uploadCollageSheet)
            uploadCollageSheetToS3(collagePath);
        pushToResultScreen(photos, collagePath, transforms, "");
    }
    function _startStrip(photos, transforms) {
        if (_events)
            _events.processCollageNoCutAsync(eventId, photos, transforms || [], sessionId);
    }
    function handleFilterComplete(finalPath, filteredStrip) {
        if (sessionId !== "" && finalPath && _events)
            _events.updateSessionCollagePath(sessionId, finalPath);
        uploadCollageToS3(filteredStrip ? filteredStrip : finalPath);
        if (filteredStrip)
            uploadCollageSheetToS3(finalPath);
        pushToResultScreen(_pendingPhotos, finalPath, _pendingTransforms, filteredStrip);
    }
    function pushToResultScreen(photos, collagePath, transforms, hint) {
        var cut = !!(eventData && eventData.autoCut);
        var r = Flow.resultStep(cut, collagePath, hint);
        _push("result", { photos: photos, collagePath: collagePath, displayPath: r.displayPath, _stripPending: r.stripPending,
                          eventId: eventId, eventData: eventData, sessionId: sessionId, hwid: hwid,
                          prePaymentDone: _run.paymentEnabled, prePaymentCopies: _selectedPrintCopies,
                          prePaymentCutMode: cut });
        if (r.stripPending) {
            _pendingPhotos = photos || [];
            _pendingTransforms = transforms || [];
            _pendingFilterCollagePath = collagePath;
            _startStrip(photos, transforms);
        }
    }
    function handleResultFinished() {
        _createNewSession();
        _popResultScreenWhenReady();
    }
    // Waits out the result screen's push transition: a pop during it is ignored by the stack.
    function _popResultScreenWhenReady() { resultPopTimer.restart(); }
    function handleQrCodeClicked(result) {
        var r = result || _top();
        _push("qr", { sessionId: r && r.sessionId !== undefined ? r.sessionId : sessionId, eventId: eventId, hwid: hwid,
                      uploadedUrl: r && r.uploadedUrl !== undefined ? r.uploadedUrl : "" });
    }
    function _onIdleTimeout() {
        if (!Flow.idleTimeoutFires(sessionStack.depth, _busy()))
            return;
        console.log("[BoothSession] idle time-out: back to the start");
        _restoreEventCameraContext();
        _resetSelfBoothState();
        sessionStack.pop(null);
    }
    function _bumpIdle() {
        if (_idleTimeoutMs <= 0)
            return;
        if (Flow.idleTimerRuns(_idleTimeoutMs, sessionStack.depth))
            idleReturnTimer.restart();
        else
            idleReturnTimer.stop();
    }

    Timer { id: resultPopTimer; interval: Flow.resultPopDelayMs; onTriggered: sessionStack.pop(null) }
    Timer { id: idleReturnTimer; interval: Math.max(1, booth._idleTimeoutMs); onTriggered: booth._onIdleTimeout() }

    Connections {
        target: booth._events
        ignoreUnknownSignals: true
        function onSessionPhotosSaved() {
            var t = Flow.takeVideoForSavedPhotos(booth._videoQueue);
            booth._videoQueue = t.queue;
            if (t.start)
                booth._events.createVideoFromSession(t.start.eventId, t.start.sessionId, t.start.photos, t.start.res);
        }
        function onPreviewReady(path) {
            var top = booth._top();
            if (booth._previewUpdateFilter) {
                booth._previewUpdateFilter = false;
                if (top && top._previewLoading !== undefined) top._previewLoading = false;
                if (path && top && top.collagePath !== undefined) top.collagePath = path;
                else if (!path) console.warn("[BoothSession] strip for the filter screen is empty; the sheet stays");
                return;
            }
            if (path) {
                if (booth._isStep(top, "result")) top.updateDisplayPath(path);
                booth.uploadCollageToS3(path);
            } else {
                console.warn("[BoothSession] strip is empty; the sheet is uploaded as the collage");
                booth.uploadCollageToS3(booth._pendingFilterCollagePath);
            }
        }
    }
    // A guest feeding notes is not idle: the time-out would end the payment half-way.
    Connections {
        target: booth._bills
        ignoreUnknownSignals: true
        function onBillAccepted() { booth._bumpIdle(); }
    }
    Connections {
        target: booth._camera
        ignoreUnknownSignals: true
        function onCaptureCompleted() { booth._bumpIdle(); }
        function onImageCaptured(path) {
            var owner = SelfBooth.lateOwner(path, booth._endedSelfBoothIds);
            if (owner === "" || sessionStack.find(function(item) { return item.objectName === "step_selfCapture" && !item.handOver; }))
                return;
            var step = Flow.selfBoothPhotoStep(true, booth.hwid, path);
            if (step.upload && booth._uploader)
                booth._uploader.uploadSelfBoothPhoto(step.path, booth.hwid, owner);
        }
    }

    Component.onCompleted: {
        if (_events && eventId > 0)
            _events.ensureEventLayoutsMatchResolution(eventId);
        if (_camera && eventData && eventData.rawPath)
            _camera.setSessionStoragePath(eventData.rawPath);
        _createNewSession();
        var root = _selfBoothEnabled ? "sessionMode" : "idle";
        var props = root === "idle" ? { paymentEnabled: _run.paymentEnabled, eventData: eventData } : {};
        var item = sessionStack.push(Flow.pages[root], props, StackView.Immediate);
        if (item)
            _wireRoot(root, item);
        _started = true;
    }
    StackView.onActivated: _reloadEventData()

    function _guarded(subtitle, action) {
        if (_get("security_enabled", "false") !== "true") {
            action();
            return;
        }
        pinDialog.subtitle = subtitle;
        pinDialog.action = action;
        pinDialog.open();
    }
    function _openSettings(tab) { settingsRequested(eventId, tab); }
    function _wireRoot(root, item) {
        if (root === "idle") {
            item.tapped.connect(handleIdleTapped);
            item.homeClicked.connect(function() { _guarded("Yêu cầu xác thực để thoát sự kiện", exitSession); });
            item.settingsClicked.connect(function() { _guarded("Yêu cầu xác thực để vào Cài đặt", function() { _openSettings(0); }); });
            item.galleryClicked.connect(function() { _guarded("Yêu cầu xác thực để xem ảnh", function() {
                _push("gallery", { eventId: eventId, eventData: eventData, hwid: hwid }); }); });
            item.cameraSettingsClicked.connect(function() { _guarded("Yêu cầu xác thực để vào Cài đặt Máy ảnh", function() { _openSettings(1); }); });
        } else {
            item.backClicked.connect(exitSession);
            item.razaduvivaChosen.connect(function() { if (!_busy()) _goTo(Flow.afterIdleTap(_run)); });
            item.selfBoothChosen.connect(function() { if (!_busy()) _push("optionTime", {}); });
        }
    }

    StackView {
        id: sessionStack
        objectName: "sessionStack"
        anchors.fill: parent
        onDepthChanged: booth._bumpIdle()
        pushEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Flow.fadeMs } }
        pushExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Flow.fadeMs } }
        popEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Flow.fadeMs } }
        popExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Flow.fadeMs } }
        replaceEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Flow.fadeMs } }
        replaceExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Flow.fadeMs } }
    }

    // Every press anywhere restarts the idle time-out and goes on to the screens below.
    MouseArea {
        anchors.fill: parent
        z: 1000
        propagateComposedEvents: true
        onPressed: (mouse) => { booth._bumpIdle(); mouse.accepted = false; }
    }

    AdminPinDialog {
        id: pinDialog
        property var action: null
        parent: Overlay.overlay
        onAccepted: if (action) action()
    }
}
