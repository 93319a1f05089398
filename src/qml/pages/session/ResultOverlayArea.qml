import QtQuick
import "qrc:/js/ResultFlow.js" as RF

// The painted part of the result image: layout flags, strip geometry and the QR box's place.
Item {
    id: area
    property var image: null
    property var qrBox: null
    property var dtBox: null
    property var screen: null

    x: image ? image.x + (image.width - image.paintedWidth) / 2 : 0
    y: image ? image.y + (image.height - image.paintedHeight) / 2 : 0
    width: image && image.status === Image.Ready ? image.paintedWidth : 0
    height: image && image.status === Image.Ready ? image.paintedHeight : 0

    readonly property var _events: screen ? screen.events : null
    readonly property string _layout: screen && screen.eventData && screen.eventData.selectedLayout
                                      ? String(screen.eventData.selectedLayout) : ""
    readonly property bool _cutSwitch: !!(screen && screen.printerCfg && screen.printerCfg.cutMode)
    readonly property bool _autoCut: !!(screen && screen.eventData && screen.eventData.autoCut)
    readonly property bool isQW410: RF.isQW410(screen ? screen._printerName : "")
    readonly property real layoutAspect: _events && _events.getLayoutAspect ? Number(_events.getLayoutAspect(_layout)) || 1.0 : 1.0
    readonly property bool is5x10Layout: layoutAspect > 0.38 && layoutAspect <= 0.58
    readonly property bool is5x15Layout: layoutAspect <= 0.38
    readonly property bool is15x5Layout: layoutAspect > 2.0
    readonly property bool isQW410Cut: isQW410 && is5x10Layout && _cutSwitch
    readonly property bool isQW4105x15: isQW410 && is5x15Layout
    readonly property bool isRX1Cut: !isQW410 && is5x15Layout && _autoCut && _cutSwitch
    readonly property bool isRX1HCut: !isQW410 && is15x5Layout && _autoCut && _cutSwitch
    readonly property bool isTwoQR: isRX1Cut || isQW4105x15
    readonly property int numStrips: isQW410Cut ? 3 : (isTwoQR ? 2 : 1)
    readonly property real stripW: isQW4105x15 ? width / 2 : width
    readonly property real stripH: height
    readonly property var frameMeta: _layout !== "" && _events && _events.loadLayoutMetadata ? (_events.loadLayoutMetadata(_layout) || {}) : ({})
    readonly property int frameDpi: isQW410 ? 300 : 600

    property bool qrSettingEnabled: screen && screen._setting ? screen._setting("qr_code_enabled", "false") === "true" : false
    property bool showQrInPrint: qrSettingEnabled
    readonly property string qrUrlPath: screen ? screen.qrImageUrl : ""

    readonly property bool _qrVisible: qrBox && qrBox.placed && qrBox.width > 0
    readonly property real normalizedX: _qrVisible && stripW > 0 ? qrBox.x / stripW : 0
    readonly property real normalizedY: _qrVisible && stripH > 0 ? qrBox.y / stripH : 0
    readonly property real normalizedSize: _qrVisible ? qrBox.width / Math.min(stripW, stripH) : 0

    // Lengths on the real frame as fractions of its height (0 while its size is unknown).
    function mmToNorm(mm) {
        var h = Number(frameMeta.height);
        return h > 0 ? mm / (h / frameDpi * 25.4) : 0;
    }
    function realPxToNorm(px) {
        var h = Number(frameMeta.height);
        return h > 0 ? px / h : 0;
    }
    function mmToNormShort(mm) {
        var w = Number(frameMeta.width), h = Number(frameMeta.height);
        if (!(w > 0) || !(h > 0)) return 0;
        return mm / (Math.min(w, h) / frameDpi * 25.4);
    }

    function calculateInitialPosition() {
        if (!qrBox)
            return;
        var S = Math.min(stripW, stripH);
        var p = RF.placeQrBox(stripW, stripH, area, frameMeta.qrDefault || null, mmToNormShort(9.0), 40, 0.8 * S);
        if (p) {
            qrBox.width = p.size;
            qrBox.height = p.size;
            qrBox.x = p.x;
            qrBox.y = p.y;
        }
        if (screen) {
            screen._maybeRunPendingAutoPrint();
            screen._resumeQueuedPrint();
        }
    }
    // The QR box, then the stamp beside it.
    function placeBoth() {
        calculateInitialPosition();
        if (dtBox && dtBox.placed)
            dtBox._positionDtBoxNextToQr();
    }
    onWidthChanged: Qt.callLater(calculateInitialPosition)
    onHeightChanged: Qt.callLater(calculateInitialPosition)
    onShowQrInPrintChanged: if (showQrInPrint) Qt.callLater(placeBoth)
    onIsQW410CutChanged: Qt.callLater(placeBoth)
    onIsQW4105x15Changed: Qt.callLater(placeBoth)
    onIsRX1CutChanged: Qt.callLater(placeBoth)
    onIsRX1HCutChanged: Qt.callLater(placeBoth)
    onIsTwoQRChanged: Qt.callLater(placeBoth)
}
