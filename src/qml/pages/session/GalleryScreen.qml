import QtQuick
import QtQuick.Controls
import "../../components/gallery"
import "qrc:/js/GalleryFlow.js" as GF

// Every photo of the event: a grid with filters, one photo with its session's QR code and the
// session's other photos, and reprinting with a chosen cut mode and quantity (paid first when the
// event sells prints). Decisions live in js/GalleryFlow.js; the parts are in components/gallery.
Item {
    id: root

    property int eventId: -1
    property var eventData: null
    property string hwid: ""
    signal backClicked()

    // The managers; tests hand in their own.
    property var events: typeof eventManager !== "undefined" ? eventManager : null
    property var printer: typeof printerManager !== "undefined" ? printerManager : null
    property var printerCfg: typeof printerConfig !== "undefined" ? printerConfig : null
    property var uploader: typeof s3Uploader !== "undefined" ? s3Uploader : null
    property var bills: typeof billAcceptor !== "undefined" ? billAcceptor : null

    property bool isLoading: false
    property var allPhotos: []
    property string photoFilter: "all"
    readonly property var filteredPhotos: GF.filterPhotos(allPhotos, photoFilter)
    property var selectedPhoto: null
    readonly property var sessionPhotos: GF.sessionPhotos(allPhotos, selectedPhoto)
    readonly property string qrLink: GF.qrLink(selectedPhoto, hwid, eventId,
                                               uploader ? function(h, e, s) { return uploader.buildSessionUrl(h, e, s); } : null)
    property bool isPrinting: false
    property string printMessage: ""
    property int printCopies: 1
    property bool printCutMode: false
    property string _pendingPrintPath: ""
    property bool _autoScanActive: false
    // The printer job whose outcome this screen waits for.
    property int _printJobId: 0
    // Copies, price and cut mode carried from the dialog through the payment screen.
    property var _payment: GF.newPayment(1, 0, false)
    readonly property int _galleryCopies: _payment.copies
    readonly property int _galleryTotal: _payment.total
    readonly property bool _galleryCutMode: _payment.cutMode

    function _setting(key, def) { return events && events.getAppSetting ? events.getAppSetting(key, def) : def; }

    function reload() {
        isLoading = true;
        loadTimer.restart(); // lets the busy indicator show before the synchronous fetch
    }
    Timer {
        id: loadTimer
        interval: GF.loadDelayMs
        onTriggered: {
            root.allPhotos = root.events ? root.events.getEventPhotos(root.eventId) : [];
            root.isLoading = false;
            console.log("GalleryScreen: Loaded", root.allPhotos.length, "photos for event", root.eventId);
        }
    }
    Component.onCompleted: { forceActiveFocus(); reload(); }

    // ------------------------------------------------------------------ printing

    function openPrintDialog() {
        dialog.paymentEnabled = _setting("payment_enabled", "false") === "true";
        dialog.previewSource = GF.displayUrl(GF.printPath(allPhotos, selectedPhoto));
        _loadOptions(!!(eventData && eventData.autoCut));
        dialog.visible = true;
    }
    function _loadOptions(cut) {
        dialog.dlgCut = cut;
        dialog.options = GF.printOptions(_setting, cut);
        dialog.selIndex = 0;
    }
    function confirmDialog() {
        printCopies = dialog.printBans;
        printCutMode = dialog.dlgCut;
        dialog.visible = false;
        _payment = GF.newPayment(dialog.printBans, dialog.totalPrice, dialog.dlgCut);
        if (GF.mustPay(dialog.paymentEnabled, _galleryTotal))
            paymentLayer.open();
        else
            startPrint();
    }
    function startPrint() {
        _pendingPrintPath = GF.printPath(allPhotos, selectedPhoto);
        console.log("GalleryScreen: Print with options →", _pendingPrintPath, "copies:", printCopies, "cut:", printCutMode);
        _autoScanActive = false;
        isPrinting = true;
        printMessage = "";
        // An outcome answered inside the call carries the id the printer gives next.
        var expected = printer && printer.nextJobId ? printer.nextJobId() : 0;
        _printJobId = expected;
        var id = events ? events.printPhotoFromGalleryWithOptions(eventId, _pendingPrintPath, printCopies, printCutMode) : 0;
        if (!isPrinting || _printJobId !== expected)
            return; // already answered
        if (typeof id === "number" && id > 0)
            _printJobId = id;
        else if (typeof id === "number")
            _failPrint(); // nothing was sent
    }
    function _sessionId() { return selectedPhoto && selectedPhoto.sessionId ? String(selectedPhoto.sessionId) : ""; }
    function onPaymentSignal(signalName, args) {
        var overpaid = bills ? bills.overpaidAmount : 0;
        var step = GF.paymentStep(_payment, signalName, args, overpaid);
        _payment = step.payment;
        var r = step.revenue;
        var name = eventData && eventData.name ? eventData.name : "";
        // Cash is recorded by the bill acceptor: the record and the money it spends in the books
        // (with the overpaid money the record names) are one write.
        if (r && r.method === "cash" && bills)
            bills.recordPayment({ eventId: eventId, eventName: name, sessionId: _sessionId(), printCount: r.copies,
                                  amountRequired: r.required, cashReceived: r.cash, changeAmount: r.change,
                                  source: "reprint", note: r.note, cutMode: r.cutMode ? 1 : 0 }, overpaid);
        else if (r && events)
            events.logRevenue(eventId, name, _sessionId(), r.copies, r.required, r.cash, r.transfer, r.change, r.method,
                              "", "reprint", r.note, r.cutMode ? 1 : 0);
        if (step.redeem && events)
            events.redeemVoucher(step.redeem.code, _sessionId(), step.redeem.amount, eventId);
        if (step.next !== "") {
            Qt.callLater(paymentLayer.close); // not inside the hub's own signal
            printCopies = _galleryCopies; // the sheets paid for, a print voucher's included
            startPrint();
        }
    }
    function _finishPrint(success) {
        isPrinting = false;
        _printJobId = 0;
        _autoScanActive = false;
        scanCloseTimer.restart();
        printMessage = GF.outcomeText(success);
        if (success && eventId > 0 && events) {
            var photos = events.getLastGalleryPrintPhotoCount();
            if (photos > 0)
                events.incrementPrintCount(eventId, photos, events.getLastGalleryPrintCutMode());
        }
        messageTimer.restart();
    }
    function _failPrint() {
        isPrinting = false;
        _printJobId = 0;
        _autoScanActive = false;
        scanWindow.visible = false;
        printMessage = GF.texts.failed;
        messageTimer.restart();
    }

    Connections {
        target: root.printer
        ignoreUnknownSignals: true
        function onPrintFinished(success, message, jobId) {
            var action = GF.printOutcome({ printing: root.isPrinting, scanning: root._autoScanActive, jobId: root._printJobId },
                                         success, jobId);
            if (action === "scan") {
                root._autoScanActive = true;
                root._printJobId = root.printer.autoFindAndPrint(root._pendingPrintPath, root.printCopies, root.printCutMode,
                                                                 GF.quality(root.printerCfg ? root.printerCfg.resolution : "")) || 0;
                // A search already running for another screen answers nothing for this print.
                if (root._printJobId === 0)
                    root._failPrint();
            } else if (action !== "ignore") {
                root._finishPrint(action === "done");
            }
        }
        // The status watch's errors do not end a print: its job's own outcome does.
        function onErrorOccurred(error) {
            if (root.isPrinting)
                console.warn("[GalleryScreen] Lỗi máy in:", error);
        }
        function onAutoPrintScanStarted() {
            if (!root._autoScanActive) return;
            scanWindow.status = GF.texts.scanning;
            scanWindow.visible = true;
        }
        function onAutoPrintScanProgress(message) { if (root._autoScanActive) scanWindow.status = message; }
        function onAutoPrintScanFinished(success, printerName) {
            if (!root._autoScanActive) return;
            if (success) {
                scanWindow.status = GF.texts.printingPhoto;
                if (root.printerCfg) root.printerCfg.saveGlobal();
            } else {
                scanWindow.visible = false;
            }
        }
    }
    // A reprint the event manager refused (no printer, missing file) ends here, not at "Đang in...".
    Connections {
        target: root.events
        ignoreUnknownSignals: true
        function onError(message) {
            if (root.isPrinting && !root._autoScanActive) {
                console.warn("[GalleryScreen] print refused:", message);
                root._failPrint();
            }
        }
    }
    Timer { id: scanCloseTimer; interval: GF.scanCloseMs; onTriggered: scanWindow.visible = false }
    Timer { id: messageTimer; interval: GF.messageClearMs; onTriggered: root.printMessage = "" }

    Keys.onEscapePressed: {
        if (selectedPhoto !== null) selectedPhoto = null;
        else backClicked();
    }

    // ------------------------------------------------------------------ views

    Rectangle { anchors.fill: parent; color: "#F5F6F8" }

    GalleryGridView {
        id: grid
        objectName: "galleryGridView"
        anchors.fill: parent
        allPhotos: root.allPhotos
        photos: root.filteredPhotos
        filter: root.photoFilter
        loading: root.isLoading
        selectedPhoto: root.selectedPhoto
        onBackClicked: root.backClicked()
        onReloadClicked: root.reload()
        onFilterChosen: (key) => root.photoFilter = key
        onPhotoChosen: (photo) => root.selectedPhoto = photo
    }

    GalleryDetailView {
        id: detailView
        objectName: "galleryDetail"
        anchors.fill: parent
        opacity: root.selectedPhoto !== null ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 220 } }
        photo: root.selectedPhoto
        sessionPhotos: root.sessionPhotos
        qrLink: root.qrLink
        isPrinting: root.isPrinting
        printMessage: root.printMessage
        onCloseClicked: root.selectedPhoto = null
        onPrintClicked: root.openPrintDialog()
        onPhotoChosen: (photo) => root.selectedPhoto = photo
        MouseArea { anchors.fill: parent; z: -1 } // the grid beneath takes no taps
    }

    GalleryPrintDialog {
        id: dialog
        objectName: "galleryPrintDialog"
        anchors.fill: parent
        onCutChosen: (cut) => root._loadOptions(cut)
        onOptionChosen: (index) => dialog.selIndex = index
        onCancelled: dialog.visible = false
        onConfirmed: root.confirmDialog()
    }

    // The payment screen, created when a paid reprint needs it and destroyed when it closes.
    property url paymentPage: "qrc:/pages/session/PaymentHubScreen.qml"
    Loader {
        id: paymentLayer
        objectName: "galleryPayment"
        anchors.fill: parent
        z: 3000
        function open() {
            var m = GF.paymentMethods(root._setting);
            setSource(root.paymentPage, { eventId: root.eventId, eventData: root.eventData, sessionId: root._sessionId(),
                                          voucherEnabled: m.voucher, cashEnabled: m.cash, qrEnabled: m.qr });
        }
        function close() { source = ""; }
        // The hub reads the amounts again after a voucher applied inside its own signal.
        onLoaded: {
            item.totalPrice = Qt.binding(function() { return root._galleryTotal; });
            item.printCopies = Qt.binding(function() { return root._galleryCopies; });
            item.isCut = Qt.binding(function() { return root._galleryCutMode; });
        }
        onStatusChanged: if (status === Loader.Error) { close(); root._failPrint(); }
    }
    Connections {
        target: paymentLayer.item
        ignoreUnknownSignals: true
        function onBackClicked() { Qt.callLater(paymentLayer.close); root.openPrintDialog(); }
        function onVoucherDiscountApplied(code, type, value) { root.onPaymentSignal("voucherDiscountApplied", [code, type, value]); }
        function onVoucherFreeComplete(code) { root.onPaymentSignal("voucherFreeComplete", [code]); }
        function onVoucherPaidComplete(code, amount) { root.onPaymentSignal("voucherPaidComplete", [code, amount]); }
        function onCashPaymentComplete(received) { root.onPaymentSignal("cashPaymentComplete", [received]); }
        function onQrPaymentComplete() { root.onPaymentSignal("qrPaymentComplete", []); }
    }

    GalleryScanWindow {
        id: scanWindow
        objectName: "galleryScanWindow"
        anchors.fill: parent
        status: GF.texts.checking
    }
}
