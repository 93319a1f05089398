import QtQuick
import QtQuick.Controls
import QtQuick.Window
import "qrc:/js/ResultFlow.js" as RF
import "qrc:/js/BoothFlow.js" as Flow

// The last screen of a guest session: the finished print, the QR code of the session's gallery,
// and the print itself. Decisions live in js/ResultFlow.js; the print in flight belongs to the
// event manager's session print recorder, so it settles (and is counted) after this screen left.
Item {
    id: root

    // Inputs from the session flow.
    property var photos: []
    property string collagePath: ""
    property string displayPath: ""
    property bool _stripPending: false
    property int eventId: -1
    property var eventData: null
    property string sessionId: ""
    property string hwid: ""
    property bool prePaymentDone: false
    property bool prePaymentCutMode: false
    property int prePaymentCopies: 1

    signal finished()
    signal qrCodeClicked()
    signal backClicked()
    property string uploadedUrl: ""

    // The managers; tests hand in their own.
    property var events: typeof eventManager !== "undefined" ? eventManager : null
    property var printer: typeof printerManager !== "undefined" ? printerManager : null
    property var printerCfg: typeof printerConfig !== "undefined" ? printerConfig : null
    property var uploader: typeof s3Uploader !== "undefined" ? s3Uploader : null
    property var machine: typeof machineInfo !== "undefined" ? machineInfo : null
    readonly property var prints: events && events.sessionPrints ? events.sessionPrints : null

    function _setting(key, def) { return events && events.getAppSetting ? events.getAppSetting(key, def) : def; }
    readonly property var _settings: RF.readSettings(_setting)
    readonly property bool _paymentEnabled: _settings.paymentEnabled
    readonly property bool _printImmediatelyEnabled: _settings.printImmediately
    property bool _showDateTime: _settings.showDateTime
    // The stamp's style and pieces, kept by its box.
    property alias _dtSeparator: dtBox.separator
    property alias _dtColor: dtBox.color
    property alias _dtTimeStr: dtBox.timeStr
    property alias _dtDayStr: dtBox.dayStr
    property alias _dtMonthStr: dtBox.monthStr
    property alias _dtYearStr: dtBox.yearStr
    property int resultCountdownTime: _settings.countdown

    readonly property string _displaySource: displayPath !== "" ? displayPath : collagePath
    readonly property string _effectiveHwid: machine && machine.hwid ? machine.hwid : hwid
    readonly property string _qrPayload: sessionId !== "" && _effectiveHwid !== "" && uploader
                                         ? uploader.buildSessionUrl(_effectiveHwid, eventId, sessionId) : ""
    property string qrLocalPath: ""
    readonly property string qrImageUrl: qrLocalPath !== "" ? qrLocalPath
                                         : (_qrPayload !== "" ? "image://qrgen/" + encodeURIComponent(_qrPayload) : "")
    property bool _qrDownloadStarted: false

    property bool isPrinting: false
    property string printStatus: ""
    property string printError: ""
    property bool pendingPrintCutMode: false
    property int pendingPrintPhotos: 1
    property bool lastPrintCutMode: false
    property int lastPrintPhotos: 0
    property bool _autoPrinted: false
    property bool _autoPrintPending: false
    property bool _finishAfterPrint: false
    property bool _printQueuedForStrip: false
    property bool _awaitingQr: false
    property bool _awaitingDateTime: false
    property string _overlayFallbackPath: ""
    property string _qrSentImage: ""
    property string _lastAutoScanPath: ""
    property string _printFailedMessage: ""
    property bool isUploading: false
    property string uploadError: ""

    // Asked for and not yet handed to the print recorder: the guest waits here for it.
    readonly property bool printBeingSent: RF.printBeingSent({ awaitingQr: _awaitingQr, awaitingDateTime: _awaitingDateTime,
                                                               queuedForStrip: _printQueuedForStrip })
    Component.onDestruction: if (printBeingSent && prints && prints.abandon) prints.abandon()
    readonly property string _printerName: printerCfg ? String(printerCfg.selectedPrinter || "") : ""
    readonly property int photosPerSheet: RF.photosPerSheet(_printerName)
    readonly property var _studioState: ({ autoPrinted: _autoPrinted, isPrinting: isPrinting, collagePath: collagePath,
                                           prePaymentDone: prePaymentDone })
    readonly property real _dh: height / 1080
    readonly property real _dw: width / 1920
    // Endless animations run only while this is the active (or activating) screen of the flow.
    readonly property bool _active: Flow.screenAnimates(StackView.status === StackView.Active
                                                        || StackView.status === StackView.Activating
                                                        || !StackView.view, visible)
    readonly property bool overlayShowsQr: overlayArea.showQrInPrint && overlayArea.qrUrlPath !== ""
    function toggleQr() { overlayArea.showQrInPrint = !overlayShowsQr; }
    // The guest's date-time switch: turning the stamp on also opens its style popup.
    function toggleDateTime() {
        _showDateTime = !_showDateTime;
        dtPopup.visible = _showDateTime;
    }
    function openDateTimeStyle() { dtPopup.visible = true; }
    readonly property color _theme: Window.window && Window.window.appBgColor ? Window.window.appBgColor : "#1a1d23"

    // ------------------------------------------------------------ QR image
    function _startQrDownload(payload) {
        if (!payload || _qrDownloadStarted || !events || !events.downloadQrAsync)
            return;
        _qrDownloadStarted = true;
        events.downloadQrAsync(payload, sessionId);
    }
    on_QrPayloadChanged: _startQrDownload(_qrPayload)
    // A cached QR image that does not load gives way to the one drawn here.
    // (Later, not inside the image's own status change.)
    function _qrImageFailed() { Qt.callLater(_dropCachedQr); }
    function _dropCachedQr() {
        if (qrLocalPath === "")
            return;
        console.warn("[ResultScreen] cached QR image failed to load, drawing it locally:", qrLocalPath);
        qrLocalPath = "";
    }

    function updateDisplayPath(newPath) {
        if (!newPath)
            return;
        displayPath = newPath;
        if (_stripPending) {
            _stripPending = false;
            console.log("[ResultScreen] strip arrived:", newPath);
        }
        Qt.callLater(overlayArea.calculateInitialPosition);
        Qt.callLater(_resumeQueuedPrint);
    }

    // ------------------------------------------------------------ print flow
    function _tryAutoPrint(force) {
        var d = RF.autoPrintDecision({ autoPrinted: _autoPrinted, showQr: overlayArea.showQrInPrint,
                                       qrUrl: overlayArea.qrUrlPath, qrBoxPlaced: qrBox.width > 0,
                                       collagePath: collagePath }, force);
        if (d === "skip")
            return;
        if (d === "wait") {
            _autoPrintPending = true;
            autoPrintFallbackTimer.restart();
            return;
        }
        autoPrintFallbackTimer.stop();
        _autoPrinted = true;
        _autoPrintPending = false;
        pendingPrintCutMode = prePaymentCutMode;
        pendingPrintPhotos = prePaymentCopies;
        if (d === "recover")
            _printFailedRecover();
        else
            executePrint();
    }
    function _maybeRunPendingAutoPrint() {
        if (_autoPrintPending && !_autoPrinted && qrBox.width > 0)
            _tryAutoPrint(false);
    }
    function _printPaid() {
        if (!RF.canPrintPaid(_studioState))
            return;
        _autoPrinted = true;
        pendingPrintCutMode = prePaymentCutMode;
        pendingPrintPhotos = prePaymentCopies;
        executePrint();
    }
    function _printThenFinishIfPaid() {
        if (!RF.printThenFinish(_studioState))
            return false;
        _finishAfterPrint = true;
        _printPaid();
        return true;
    }
    function _resumeQueuedPrint() {
        if (!_printQueuedForStrip || _stripPending)
            return;
        _printQueuedForStrip = false;
        stripPrintWatchdog.stop();
        console.log("[ResultScreen] gửi lệnh in đang hoãn — toạ độ QR đã tính theo strip 5×15");
        executePrint();
    }
    function _printFailedRecover() {
        if (!_paymentEnabled)
            return;
        isPrinting = false;
        _finishAfterPrint = false;
        _printFailedMessage = RF.texts.notReady;
        console.warn("[ResultScreen] print failed before sending; ending the session");
        printFailRecoverTimer.restart();
    }

    function executePrint() {
        _awaitingQr = false;
        _awaitingDateTime = false;
        console.log("[ResultScreen] executePrint photos=", pendingPrintPhotos, "cut=", pendingPrintCutMode);
        if (collagePath === "") {
            printError = RF.texts.emptyImage;
            printOptionsDialog.close();
            _printFailedRecover();
            return;
        }
        isPrinting = true;
        printError = "";
        printStatus = RF.texts.processing;
        if (_stripPending) {
            _printQueuedForStrip = true;
            stripPrintWatchdog.restart();
            printOptionsDialog.close();
            return;
        }
        lastPrintCutMode = pendingPrintCutMode;
        lastPrintPhotos = pendingPrintPhotos;
        _overlayFallbackPath = collagePath;
        var withQr = overlayArea.showQrInPrint && overlayArea.qrUrlPath !== "" && events && events.applyQrOverlayAsync;
        if (withQr && !(qrBox.width > 0))
            overlayArea.calculateInitialPosition();
        var m = RF.qrOverlayMode(overlayArea);
        var img = m.useStrip && displayPath !== "" ? displayPath : collagePath;
        _recordPrint(withQr ? { url: overlayArea.qrUrlPath, mode: m.mode, x: overlayArea.normalizedX,
                                y: overlayArea.normalizedY, size: overlayArea.normalizedSize, image: img } : null);
        if (withQr) {
            _qrSentImage = img;
            _awaitingQr = true;
            overlayWatchdogTimer.restart();
            if (m.withEvent)
                events.applyQrOverlayAsync(img, overlayArea.qrUrlPath, m.mode, overlayArea.normalizedX,
                                           overlayArea.normalizedY, overlayArea.normalizedSize, eventId);
            else
                events.applyQrOverlayAsync(img, overlayArea.qrUrlPath, m.mode, overlayArea.normalizedX,
                                           overlayArea.normalizedY, overlayArea.normalizedSize);
        } else {
            _applyDateTimeAndPrint(collagePath);
        }
        printOptionsDialog.close();
    }
    function _dateTimeWanted() { return _showDateTime && dtBox.placed && events && events.applyDateTimeOverlayAsync; }
    function _dateTimeSpec() {
        var s = RF.dateTimeStrips(overlayArea);
        return { x: dtBox.normCenterX, y: dtBox.normCenterY,
                 font: dtBox.fontSize, color: String(_dtColor), separator: _dtSeparator, time: _dtTimeStr, day: _dtDayStr,
                 month: _dtMonthStr, year: _dtYearStr, n: s.n, vertical: s.vertical };
    }
    // The guest's print is recorded before its overlays are drawn: a kill meanwhile loses nothing.
    function _recordPrint(qr) {
        if (!prints || !prints.begin)
            return;
        var overlays = {};
        if (qr)
            overlays.qr = qr;
        if (_dateTimeWanted())
            overlays.datetime = _dateTimeSpec();
        prints.begin(eventId, sessionId, collagePath, lastPrintPhotos, lastPrintCutMode, RF.paperSize(eventData),
                     RF.printQuality(printerCfg ? printerCfg.resolution : ""), overlays);
    }
    function _applyDateTimeAndPrint(path) {
        if (!_dateTimeWanted()) {
            _sendToPrinter(path);
            return;
        }
        var d = _dateTimeSpec();
        _awaitingDateTime = true;
        overlayWatchdogTimer.restart();
        events.applyDateTimeOverlayAsync(path, d.x, d.y, d.font, d.color, d.color, d.color, d.color,
                                         d.separator, d.time, d.day, d.month, d.year, d.n, d.vertical);
    }
    function _sendToPrinter(path) {
        overlayWatchdogTimer.stop();
        var quality = RF.printQuality(printerCfg ? printerCfg.resolution : "");
        var sheets = RF.sheetsFor(lastPrintPhotos, lastPrintCutMode, photosPerSheet);
        var cleanPath = RF.localPrintPath(path);
        console.log("[ResultScreen] Sending to printer: cleanPath=" + cleanPath);
        _lastAutoScanPath = cleanPath;
        var sent = prints && prints.send(eventId, sessionId, cleanPath, lastPrintPhotos, lastPrintCutMode,
                                         RF.paperSize(eventData), quality, sheets);
        if (!sent)
            _onOutcome(false, prints && prints.refusal ? prints.refusal : "no printer");
        if (_finishAfterPrint) {
            _finishAfterPrint = false;
            finished();
        }
    }
    // A printer status error (the status library, a port) while a print is in progress.
    function _onPrinterError(error) {
        var action = RF.printerErrorAction(isPrinting, !!(prints && prints.busy));
        console.warn("[ResultScreen] printer error:", error, "->", action);
        if (action !== "end")
            return;
        // Nothing of this print goes out after the guest is told it failed, nor at the next start.
        if (prints && prints.abandon)
            prints.abandon();
        _awaitingQr = false;
        _awaitingDateTime = false;
        overlayWatchdogTimer.stop();
        _printQueuedForStrip = false;
        stripPrintWatchdog.stop();
        isPrinting = false;
        printStatus = "";
        printError = RF.customerMessage(false, error);
        searchPopup.visible = false;
        // A paid print that never reached the printer may be asked for again; a Studio screen
        // that was to end after sending never stays on the print cover.
        _autoPrinted = false;
        if (_finishAfterPrint) {
            _finishAfterPrint = false;
            if (_printImmediatelyEnabled)
                _printFailedRecover();
        }
    }
    function _onOutcome(success, message) {
        console.log("[ResultScreen] print result:", success, message);
        var st = RF.resultState(success, message);
        isPrinting = st.isPrinting;
        printStatus = st.printStatus;
        printError = st.printError;
        autoScanPopupCloseTimer.restart();
        if (success)
            printSuccessTimer.restart();
    }

    Connections {
        target: root.prints
        ignoreUnknownSignals: true
        function onOutcome(success, message) { if (root.isPrinting) root._onOutcome(success, message); }
    }
    Connections {
        target: root.events
        ignoreUnknownSignals: true
        function onQrLocalReady(localPath) { if (localPath) root.qrLocalPath = localPath; }
        function onQrOverlayReady(resultPath, success) {
            if (!root._awaitingQr)
                return;
            root._awaitingQr = false;
            if (!success)
                console.warn("[ResultScreen] QR overlay failed — printing original image without QR");
            root._applyDateTimeAndPrint(RF.afterQrOverlay(success, resultPath, root._qrSentImage, root.collagePath));
        }
        function onDateTimeOverlayReady(resultPath, success) {
            if (!root._awaitingDateTime)
                return;
            root._awaitingDateTime = false;
            if (!success)
                console.warn("[ResultScreen] DateTime overlay failed — printing without datetime");
            root._sendToPrinter(resultPath);
        }
        function onAppSettingChanged(key, value) { if (key === "qr_code_enabled") overlayArea.qrSettingEnabled = value === "true"; }
    }
    Connections {
        target: root.printer
        ignoreUnknownSignals: true
        function onAutoPrintScanStarted() { searchPopup.line = RF.texts.searchScanning; searchPopup.visible = true; }
        function onAutoPrintScanProgress(message) { searchPopup.line = message; searchPopup.visible = true; }
        function onAutoPrintScanFinished(success, name) {
            if (success) searchPopup.line = RF.texts.searchPrinting; else searchPopup.visible = false;
        }
        function onErrorOccurred(error) { root._onPrinterError(error); }
    }
    Connections {
        target: root.uploader
        ignoreUnknownSignals: true
        function onUploadStarted() { root.isUploading = true; root.uploadError = ""; }
        function onUploadFinished(url) { root.isUploading = false; root.uploadedUrl = url; }
        function onUploadError(message) { root.isUploading = false; root.uploadError = message; }
    }

    Timer { id: resultCountdownTimer; objectName: "countdown"; interval: 1000; repeat: true
        onTriggered: {
            var t = RF.countdownTick(root.resultCountdownTime, root._studioState);
            root.resultCountdownTime = t.left;
            if (t.action === "none")
                return;
            stop();
            if (t.action === "autoPrint") { root._finishAfterPrint = true; root._tryAutoPrint(false); }
            else { confirm.visible = false; root.finished(); }
        }
    }
    Timer { id: autoPrintFallbackTimer; interval: RF.autoPrintFallbackMs
        onTriggered: if (root._autoPrintPending && !root._autoPrinted) { console.warn("[ResultScreen] QR box never placed, printing anyway"); root._tryAutoPrint(true); } }
    Timer { id: overlayWatchdogTimer; interval: RF.overlayWatchdogMs
        onTriggered: if (root._awaitingQr || root._awaitingDateTime) {
            console.warn("[ResultScreen] overlay did not answer, printing without it");
            root._awaitingQr = false; root._awaitingDateTime = false;
            root._sendToPrinter(root._overlayFallbackPath !== "" ? root._overlayFallbackPath : root.collagePath);
        } }
    Timer { id: stripPrintWatchdog; interval: RF.stripWatchdogMs
        onTriggered: if (root._printQueuedForStrip) {
            console.warn("[ResultScreen] the single strip did not arrive, printing the image at hand");
            root._printQueuedForStrip = false; root._stripPending = false; root.executePrint();
        } }
    Timer { id: printFailRecoverTimer; interval: RF.failureRecoveryMs; onTriggered: root.finished() }
    Timer { id: printSuccessTimer; interval: RF.statusClearMs; onTriggered: root.printStatus = "" }
    Timer { id: autoScanPopupCloseTimer; interval: RF.searchPopupCloseMs; onTriggered: searchPopup.visible = false }
    // The stamp's state, a moment after the picture is ready, for diagnosis.
    Timer { id: stampLogTimer; interval: 500
        onTriggered: console.log("[ResultScreen] stamp state: on=", root._showDateTime, "visible=", dtBox.visible,
                                 "x=", dtBox.x, "y=", dtBox.y, "font=", dtBox.fontSize, "color=", dtBox.color,
                                 "strip=", overlayArea.stripW, "x", overlayArea.height) }

    Component.onCompleted: {
        _startQrDownload(_qrPayload);
        console.log("[ResultScreen] QR debug: sessionId=", sessionId, "hwid=", _effectiveHwid, "payload=", _qrPayload);
        var a = RF.startAction(_settings);
        if (a === "autoPrint") { _finishAfterPrint = true; _tryAutoPrint(false); }
        else if (a === "countdown") resultCountdownTimer.start();
    }

    // ------------------------------------------------------------ layout
    Rectangle { anchors.fill: parent; color: "#1a1d23" }
    // Decoded no larger than the screen needs: a full-size picture's texture upload holds the
    // GUI thread while the scene graph syncs.
    Image { anchors.fill: parent; fillMode: Image.PreserveAspectCrop; source: Flow.imageUrl(root._settings.background); asynchronous: true
            sourceSize: Qt.size(2560, 1440) }
    // Six still circles: decoration that costs nothing on a kiosk drawing in software.
    Repeater {
        model: 6
        Rectangle {
            objectName: "bgCircle"
            readonly property real d: 110 * root._dw + index * 28 * root._dw
            width: d; height: d; radius: d / 2
            color: "white"; opacity: 0.06
            x: (index * 317 + 90) % Math.max(1, root.width)
            y: (index * 211 + 70) % Math.max(1, root.height)
        }
    }

    Item {
        id: leftArea
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom; right: panel.left; margins: 24 * root._dh }
        Image {
            id: shown
            objectName: "resultImage"
            anchors.fill: parent
            fillMode: Image.PreserveAspectFit
            asynchronous: true; cache: false
            // The print sheet is tens of megapixels; the screen shows it at most ~1000 px high.
            // (Only the height: with both given, Qt 6.4 scales to cover the box, not to fit it.)
            sourceSize.height: 1440
            source: Flow.imageUrl(root._displaySource)
            // The QR box first, then the stamp beside it.
            onStatusChanged: if (status === Image.Ready) { Qt.callLater(overlayArea.placeBoth); stampLogTimer.restart(); }
        }
        Column {
            anchors.centerIn: parent; spacing: 12; visible: shown.status !== Image.Ready
            BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible && shown.status !== Image.Error }
            Text { objectName: "placeholderText"; anchors.horizontalCenter: parent.horizontalCenter
                   text: shown.status === Image.Error ? RF.texts.loadError : RF.texts.loading
                   color: shown.status === Image.Error ? "#e74c3c" : "white"; font.pixelSize: 24 * root._dh }
        }
        ResultOverlayArea {
            id: overlayArea
            image: shown
            qrBox: qrBox
            dtBox: dtBox
            screen: root
        }
        ResultQrBox { id: qrBox; parent: overlayArea; area: overlayArea; source: overlayArea.qrUrlPath
                      onLoadFailed: root._qrImageFailed() }
        ResultDateTimeBox { id: dtBox; parent: overlayArea; area: overlayArea; qrBox: qrBox; events: root.events
                            imageSource: root._displaySource; enabledByGuest: root._showDateTime; _dh: root._dh
                            onClosed: root._showDateTime = false; onStyleRequested: dtPopup.visible = true }
    }

    ResultPanel {
        id: panel
        screen: root
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
        width: Math.min(root.width * 0.26, 420)
        onPrintDialogRequested: printOptionsDialog.openFor(root.eventData)
        onNewSessionRequested: {
            if (!root.prePaymentDone) { root.finished(); return; }
            if (!root._printThenFinishIfPaid())
                confirm.visible = true;
        }
        onCountdownToggled: resultCountdownTimer.running = !resultCountdownTimer.running
    }

    ResultDateTimePopup { id: dtPopup; objectName: "dtPopup"; anchors.fill: parent; stamp: dtBox }

    ResultPrintDialog {
        id: printOptionsDialog
        anchors.fill: parent
        perSheet: root.photosPerSheet
        previewSource: shown.source
        onPrintRequested: function(cut, count) {
            root.pendingPrintCutMode = cut;
            root.pendingPrintPhotos = count;
            if (!root.prePaymentDone && root._setting("payment_enabled", "false") === "true") {
                close();
                root.isPrinting = true;
                payment.open();
            } else {
                root.executePrint();
            }
        }
    }

    // The bank-transfer page, loaded only when a guest pays here.
    ResultPaymentLayer { id: payment; anchors.fill: parent; screen: root }

    // Printer search after a first failure.
    ResultSearchPopup { id: searchPopup; anchors.fill: parent }

    // "Have you scanned the QR?" before a Studio session ends.
    ResultScanConfirm { id: confirm; anchors.fill: parent; onContinued: root.finished() }

    // Print-immediately cover (Studio): the guest sees only the print going out.
    ResultPrintCover { anchors.fill: parent; themeColor: root._theme; failedMessage: root._printFailedMessage
                       visible: root._paymentEnabled && root._printImmediatelyEnabled }
}
