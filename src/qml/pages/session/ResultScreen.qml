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
    property string _printFailedMessage: ""
    property bool isUploading: false
    property string uploadError: ""

    readonly property string _printerName: printerCfg ? String(printerCfg.selectedPrinter || "") : ""
    readonly property int photosPerSheet: RF.photosPerSheet(_printerName)
    readonly property var _studioState: ({ autoPrinted: _autoPrinted, isPrinting: isPrinting, collagePath: collagePath,
                                           prePaymentDone: prePaymentDone })
    readonly property real _dh: height / 1080
    readonly property bool overlayShowsQr: overlayArea.showQrInPrint && overlayArea.qrUrlPath !== ""
    function toggleQr() { overlayArea.showQrInPrint = !overlayShowsQr; }
    readonly property color _theme: Window.window && Window.window.appBgColor ? Window.window.appBgColor : "#1a1d23"

    // ------------------------------------------------------------ QR image
    function _startQrDownload(payload) {
        if (!payload || _qrDownloadStarted || !events || !events.downloadQrAsync)
            return;
        _qrDownloadStarted = true;
        events.downloadQrAsync(payload, sessionId);
    }
    on_QrPayloadChanged: _startQrDownload(_qrPayload)

    function updateDisplayPath(newPath) {
        if (!newPath)
            return;
        displayPath = newPath;
        if (_stripPending) {
            _stripPending = false;
            console.log("[ResultScreen] strip arrived:", newPath);
        }
        Qt.callLater(overlayArea.placeQr);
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
            printDialog.close();
            _printFailedRecover();
            return;
        }
        isPrinting = true;
        printError = "";
        printStatus = RF.texts.processing;
        if (_stripPending) {
            _printQueuedForStrip = true;
            stripPrintWatchdog.restart();
            printDialog.close();
            return;
        }
        lastPrintCutMode = pendingPrintCutMode;
        lastPrintPhotos = pendingPrintPhotos;
        _overlayFallbackPath = collagePath;
        if (overlayArea.showQrInPrint && overlayArea.qrUrlPath !== "" && events && events.applyQrOverlayAsync) {
            if (!(qrBox.width > 0))
                overlayArea.placeQr();
            var m = RF.qrOverlayMode(overlayArea);
            var img = m.useStrip && displayPath !== "" ? displayPath : collagePath;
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
        printDialog.close();
    }
    function _applyDateTimeAndPrint(path) {
        if (!_showDateTime || !dtBox.visible || !events || !events.applyDateTimeOverlayAsync) {
            _sendToPrinter(path);
            return;
        }
        var now = new Date();
        var s = RF.dateTimeStrips(overlayArea);
        var c = "#ffffff";
        _awaitingDateTime = true;
        overlayWatchdogTimer.restart();
        events.applyDateTimeOverlayAsync(path, (dtBox.x + dtBox.width / 2) / overlayArea.stripW,
                                         (dtBox.y + dtBox.height / 2) / overlayArea.height, 0.045, c, c, c, c, "/",
                                         Qt.formatTime(now, "HH'h'mm"), Qt.formatDate(now, "dd"),
                                         Qt.formatDate(now, "MM"), Qt.formatDate(now, "yyyy"), s.n, s.vertical);
    }
    function _sendToPrinter(path) {
        overlayWatchdogTimer.stop();
        var quality = RF.printQuality(printerCfg ? printerCfg.resolution : "");
        var sheets = RF.sheetsFor(lastPrintPhotos, lastPrintCutMode, photosPerSheet);
        console.log("[ResultScreen] Sending to printer: path=", path);
        var sent = prints && prints.send(eventId, sessionId, path, lastPrintPhotos, lastPrintCutMode,
                                         RF.paperSize(eventData), quality, sheets);
        if (!sent)
            _onOutcome(false, "no printer");
        if (_finishAfterPrint) {
            _finishAfterPrint = false;
            finished();
        }
    }
    function _onOutcome(success, message) {
        console.log("[ResultScreen] print result:", success, message);
        var st = RF.resultState(success, message);
        isPrinting = st.isPrinting;
        printStatus = st.printStatus;
        printError = st.printError;
        searchPopupCloseTimer.restart();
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
            root._applyDateTimeAndPrint(resultPath);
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
        onTriggered: if (root._printQueuedForStrip) { root._printQueuedForStrip = false; root._stripPending = false; root.executePrint(); } }
    Timer { id: printFailRecoverTimer; interval: RF.failureRecoveryMs; onTriggered: root.finished() }
    Timer { id: printSuccessTimer; interval: RF.statusClearMs; onTriggered: root.printStatus = "" }
    Timer { id: searchPopupCloseTimer; interval: RF.searchPopupCloseMs; onTriggered: searchPopup.visible = false }

    Component.onCompleted: {
        _startQrDownload(_qrPayload);
        console.log("[ResultScreen] QR debug: sessionId=", sessionId, "hwid=", _effectiveHwid, "payload=", _qrPayload);
        var a = RF.startAction(_settings);
        if (a === "autoPrint") { _finishAfterPrint = true; _tryAutoPrint(false); }
        else if (a === "countdown") resultCountdownTimer.start();
    }

    // ------------------------------------------------------------ layout
    Rectangle { anchors.fill: parent; color: "#1a1d23" }
    Image { anchors.fill: parent; fillMode: Image.PreserveAspectCrop; source: Flow.imageUrl(root._settings.background); asynchronous: true }

    Item {
        id: leftArea
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom; right: panel.left; margins: 24 * root._dh }
        Image {
            id: shown
            objectName: "resultImage"
            anchors.fill: parent
            fillMode: Image.PreserveAspectFit
            asynchronous: true; cache: false
            source: Flow.imageUrl(root._displaySource)
            onStatusChanged: if (status === Image.Ready) Qt.callLater(overlayArea.placeQr)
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
            screen: root
        }
        ResultQrBox { id: qrBox; parent: overlayArea; area: overlayArea; source: overlayArea.qrUrlPath
                      onLoadFailed: root.qrLocalPath = "" }
        Rectangle { id: dtBox; parent: overlayArea; visible: root._showDateTime && overlayArea.width > 0
                    x: 0.05 * overlayArea.stripW; y: 0.86 * overlayArea.height - height
                    width: dtText.width + 20; height: dtText.height + 10; color: "transparent"; border.color: "#a855f7"
                    Text { id: dtText; anchors.centerIn: parent; color: "white"; font.pixelSize: Math.max(12, 0.045 * overlayArea.height)
                           text: Qt.formatTime(new Date(), "HH'h'mm") + " - " + Qt.formatDate(new Date(), "dd/MM/yyyy") } }
    }

    ResultPanel {
        id: panel
        screen: root
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
        width: Math.min(root.width * 0.26, 420)
        onPrintDialogRequested: printDialog.openFor(root.eventData)
        onNewSessionRequested: {
            if (!root.prePaymentDone) { root.finished(); return; }
            if (!root._printThenFinishIfPaid())
                confirm.visible = true;
        }
        onCountdownToggled: resultCountdownTimer.running = !resultCountdownTimer.running
    }

    ResultPrintDialog {
        id: printDialog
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
    Loader {
        id: payment
        anchors.fill: parent
        function open() {
            setSource("qrc:/pages/session/PaymentScreen.qml",
                      { eventId: root.eventId, eventData: root.eventData || ({}), sessionId: root.sessionId,
                        printCopies: root.pendingPrintPhotos, directCutMode: root.pendingPrintCutMode ? 1 : 0 });
        }
        function close() { source = ""; }
        onStatusChanged: if (status === Loader.Error) { root.isPrinting = false; root.printError = RF.texts.callStaff; }
    }
    Connections {
        target: payment.item
        ignoreUnknownSignals: true
        function onCloseClicked() { payment.close(); root.isPrinting = false; }
        function onPaymentSkipped() { payment.close(); root.executePrint(); }
        function onPaymentSuccess() {
            payment.close();
            var price = parseInt(root._setting(root.pendingPrintCutMode ? "price_cut" : "price_nocut", "0"), 10) || 0;
            var total = price * root.pendingPrintPhotos;
            if (root.events && root.events.logRevenue)
                root.events.logRevenue(root.eventId, root.eventData && root.eventData.name ? root.eventData.name : "",
                                       root.sessionId, root.pendingPrintPhotos, total, 0, total, 0, "transfer", "",
                                       "session", "", root.pendingPrintCutMode ? 1 : 0);
            root.executePrint();
        }
    }

    // Printer search after a first failure.
    Rectangle {
        id: searchPopup
        objectName: "searchPopup"
        property string line: RF.texts.searchChecking
        anchors.fill: parent; color: "#99000000"; visible: false
        MouseArea { anchors.fill: parent }
        Rectangle {
            anchors.centerIn: parent; width: 420; height: 200; radius: 16; color: "#23262e"
            Column { anchors.centerIn: parent; spacing: 12
                BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: searchPopup.visible }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: RF.texts.searchWait; color: "white"; font.pixelSize: 22 }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: searchPopup.line; color: "#ccffffff"; font.pixelSize: 18 } }
        }
    }

    // "Have you scanned the QR?" before a Studio session ends.
    Rectangle {
        id: confirm
        objectName: "scanConfirm"
        anchors.fill: parent; color: "#aa000000"; visible: false
        MouseArea { anchors.fill: parent }
        Rectangle {
            anchors.centerIn: parent; width: 560; height: 260; radius: 18; color: "#23262e"
            Column { anchors.centerIn: parent; spacing: 18; width: parent.width - 48
                Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; text: "Bạn đã quét QR chưa?"; color: "white"; font.bold: true; font.pixelSize: 26 }
                Text { width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.WordWrap; text: "Quét QR để xem và lưu ảnh của bạn trước khi kết thúc phiên."; color: "#ccffffff"; font.pixelSize: 18 }
                Row { anchors.horizontalCenter: parent.horizontalCenter; spacing: 16
                    Button { text: "Chưa quét"; onClicked: confirm.visible = false }
                    Button { objectName: "scannedContinue"; text: "Đã quét, tiếp tục"; onClicked: { confirm.visible = false; root.finished(); } } } }
        }
    }

    // Print-immediately cover (Studio): the guest sees only the print going out.
    Rectangle {
        objectName: "printCover"
        anchors.fill: parent; color: root._theme
        visible: root._paymentEnabled && root._printImmediatelyEnabled
        MouseArea { anchors.fill: parent }
        BusyIndicator { anchors.centerIn: parent; running: parent.visible && root._printFailedMessage === "" }
        Text { objectName: "coverText"; anchors.horizontalCenter: parent.horizontalCenter; y: parent.height * 0.56
               horizontalAlignment: Text.AlignHCenter; color: "white"; font.pixelSize: parent.height * 0.03
               text: root._printFailedMessage !== "" ? root._printFailedMessage : RF.texts.searchPrinting }
    }
}
