import QtQuick
import QtQuick.Controls
import "../../components/filter"
import "../../js/FilterScreen.js" as FS
import "../../js/OverlayEditor.js" as OE
import "../../js/BoothFlow.js" as Flow

// The guest picks a colour filter and its strength, skin smoothing and brightness, places
// stickers, texts and a signature, and presses "Tiếp tục ▶" for the final print image. Every
// image operation is a call into the filter or event manager; decisions live in
// js/FilterScreen.js and js/OverlayEditor.js.
Item {
    id: screen
    objectName: "filterScreen"

    // Inputs from the session flow.
    property string collagePath: ""
    property string layoutPath: ""
    property int eventId: -1
    property var eventData: ({})
    property var photos: []
    property var transforms: []
    property string sessionId: ""
    property bool _previewLoading: false

    signal filterComplete(string finalPath, string filteredStrip)
    signal closeClicked()
    signal backClicked()

    // The managers; tests hand in their own.
    property var filters: typeof filterManager !== "undefined" ? filterManager : null
    property var stickerLibrary: typeof stickerManager !== "undefined" ? stickerManager : null
    property var events: typeof eventManager !== "undefined" ? eventManager : null
    property var printerCfg: typeof printerConfig !== "undefined" ? printerConfig : null

    function _setting(key, def) { return events && events.getAppSetting ? events.getAppSetting(key, def) : def; }
    property var _settings: ({ paymentEnabled: false, stickersOn: false, textOn: false, beautyRealtime: false })

    property string _originalCollagePath: ""
    property string previewPath: ""
    property string selectedFilterId: ""
    property real filterIntensity: 1.0
    property real brightness: 0.0
    property bool beautyEnabled: false
    property real beautyIntensity: 0.7
    property real _beautySharpness: 0.5
    property var _skinColors: []
    property bool _skinTapMode: false
    property bool _beautyBakedIntoPreview: false
    property bool isApplying: false
    property bool isProcessingFinal: false
    property string applyError: ""
    property bool showingFavoritesOnly: false
    property int _activeTab: 0
    property string _finRequestId: ""
    property bool _finUseOriginal: false
    property bool _blockDebounce: false
    property var filterList: []

    // Overlay editor state (stickers, texts).
    property var stickerItems: []
    property var placedStickers: []
    property var placedTexts: []
    property int selectedSticker: -1
    property int selectedText: -1
    property var pendingStyle: OE.defaultStyle
    property bool _inputGuard: false
    property string inputText: ""

    property string _pendingFilterId: ""
    property real _pendingStrength: 1.0
    property real _pendingBrightness: 0.0

    readonly property real sx: width / 1920
    readonly property real sy: height / 1080
    // A choice still waiting out its debounce counts as applying: a quick "Tiếp tục" must not
    // finish with the preview from before the guest's last choice.
    readonly property bool canContinue: FS.canContinue(isApplying || filterDebounce.running || beautyDebounce.running,
                                                       isProcessingFinal, _previewLoading)

    Component.onCompleted: {
        _settings = FS.readSettings(_setting);
        _originalCollagePath = collagePath;
        previewPath = Flow.imageUrl(collagePath);
        _blockDebounce = true;
        var d = FS.defaultsFrom(eventData);
        beautyEnabled = d.beautyEnabled;
        beautyIntensity = d.beautyIntensity;
        _beautySharpness = d.beautySharpness;
        selectedFilterId = d.filterId;
        _skinColors = d.skinColors;
        _blockDebounce = false;
        var grid = FS.gridFilters(filters ? filters.getFavoriteFilters() : [], filters ? filters.getFilters() : []);
        filterList = grid.list;
        showingFavoritesOnly = grid.favoritesOnly;
        if (_settings.stickersOn && stickerLibrary)
            stickerItems = stickerLibrary.getStickers();
        if (FS.requestOnOpen(d))
            startFilterDebounce(selectedFilterId, filterIntensity, brightness);
    }

    onCollagePathChanged: {
        if (selectedFilterId === "" && !isApplying && _originalCollagePath !== "")
            previewPath = Flow.imageUrl(collagePath);
    }
    onBrightnessChanged: if (!_blockDebounce) startFilterDebounce(selectedFilterId, filterIntensity, brightness)

    // ------------------------------------------------------------------ requests
    function startFilterDebounce(id, strength, bright) {
        _pendingFilterId = id;
        _pendingStrength = strength;
        _pendingBrightness = bright;
        filterDebounce.restart();
    }
    function _request(id, strength, bright) {
        isApplying = true;
        if (beautyEnabled)
            _beautyBakedIntoPreview = true;
        var st = { photos: photos, layoutPath: layoutPath, transforms: transforms, eventData: eventData,
                   beautyEnabled: beautyEnabled, beautyIntensity: beautyIntensity, skinColors: _skinColors,
                   beautySharpness: _beautySharpness };
        var a = FS.requestArgs(st, id, strength, bright, printerCfg ? printerCfg.selectedPrinter : "");
        if (filters)
            filters.applyFilterToCompositionAsync(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13]);
    }
    function _cancelWork() {
        filterDebounce.stop();
        beautyDebounce.stop();
        if (filters)
            filters.cancelPendingFilter();
        isApplying = false;
    }
    function showCollage() { previewPath = Flow.imageUrl(collagePath); }

    Timer {
        id: filterDebounce
        interval: FS.filterDebounceMs
        onTriggered: if (FS.filterDebounceWanted(screen._pendingFilterId, screen.beautyEnabled, screen._pendingBrightness))
                         screen._request(screen._pendingFilterId, screen._pendingStrength, screen._pendingBrightness)
    }
    Timer {
        id: beautyDebounce
        interval: FS.beautyDebounceMs
        onTriggered: if (FS.beautyDebounceWanted(screen.beautyEnabled, screen.selectedFilterId, screen.brightness))
                         screen._request(screen.selectedFilterId, screen.filterIntensity, screen.brightness)
    }
    function startBeautyDebounce() { beautyDebounce.restart(); }

    Connections {
        target: screen.filters
        ignoreUnknownSignals: true
        function onFilterApplyComplete(success, outputPath) {
            screen.isApplying = false;
            var r = FS.applyResult(success, outputPath, Date.now());
            if (r.preview)
                screen.previewPath = r.preview;
            screen.applyError = r.error;
        }
    }

    // ------------------------------------------------------------------ gestures
    function chooseOriginal() {
        _cancelWork();
        selectedFilterId = "";
        showCollage();
        applyError = "";
    }
    function chooseFilter(id) {
        if (id === selectedFilterId && !filterDebounce.running)
            return;
        selectedFilterId = id;
        applyError = "";
        startFilterDebounce(id, filterIntensity, brightness);
    }
    function setStrength(v) {
        filterIntensity = v;
        startFilterDebounce(selectedFilterId, v, brightness);
    }
    function setBeautyEnabled(on) {
        beautyEnabled = on;
        _beautyBakedIntoPreview = false;
        if (on && _skinColors.length === 0)
            _skinTapMode = true;
        if (_blockDebounce)
            return;
        if (on) {
            if (_skinColors.length > 0)
                startBeautyDebounce();
        } else {
            _cancelWork();
            if (selectedFilterId !== "")
                startFilterDebounce(selectedFilterId, filterIntensity, brightness);
            else
                showCollage();
        }
    }
    function setBeautyValue(key, v) {
        if (key === "intensity")
            beautyIntensity = v;
        else
            _beautySharpness = v;
        _beautyBakedIntoPreview = false;
        if (beautyEnabled)
            startBeautyDebounce();
    }
    function _skinChanged() {
        _beautyBakedIntoPreview = false;
        if (FS.skinChangeRequests(beautyEnabled, _settings.beautyRealtime, selectedFilterId))
            startBeautyDebounce();
    }
    function removeSkinColor(i) {
        _skinColors = FS.removeSkinColor(_skinColors, i);
        if (_skinColors.length === 0)
            _skinTapMode = true;
        _skinChanged();
    }
    function repickSkin() { _skinColors = []; _skinTapMode = true; }
    // A tap on the preview in tap mode, as fractions of the painted image (null: outside it).
    function sampleSkinAt(fractions) {
        _skinTapMode = false;
        if (!fractions || !events)
            return;
        var c = events.sampleImageColor(FS.localPath(previewPath), fractions.x, fractions.y);
        if (!c)
            return;
        _skinColors = FS.addSkinColor(_skinColors, c);
        _skinChanged();
    }
    function resetAll() {
        _cancelWork();
        selectedFilterId = "";
        filterIntensity = 1.0;
        beautyEnabled = false;
        _skinColors = [];
        _skinTapMode = false;
        _beautyBakedIntoPreview = false;
        showCollage();
        applyError = "";
    }
    function goBack() { _cancelWork(); backClicked(); }

    // ------------------------------------------------------------------ overlay editor
    function addSticker(path) { placedStickers = OE.appended(placedStickers, OE.newSticker(path)); selectedSticker = placedStickers.length - 1; }
    function removeSticker(i) { var l = OE.removedAt(placedStickers, i); if (l) { placedStickers = l; selectedSticker = -1; } }
    function setSticker(i, key, v) { placedStickers = OE.withField(placedStickers, i, key, v); }
    function addText(t) {
        var item = OE.newText(t, pendingStyle);
        if (!item)
            return;
        placedTexts = OE.appended(placedTexts, item);
        selectedText = placedTexts.length - 1;
    }
    function removeText(i) { var l = OE.removedAt(placedTexts, i); if (l) { placedTexts = l; selectedText = -1; } }
    function setText(i, key, v) { placedTexts = OE.withField(placedTexts, i, key, v); }
    function selectTextForEditing(i) {
        _inputGuard = true;
        selectedText = i;
        if (i >= 0 && i < placedTexts.length) {
            var t = placedTexts[i];
            inputText = t.text;
            pendingStyle = { fontFamily: t.fontFamily, fontSize: t.fontSize, colorHex: t.colorHex,
                             bold: pendingStyle.bold, italic: pendingStyle.italic };
        }
        _inputGuard = false;
    }
    function textInputChanged(content) {
        inputText = content;
        var what = OE.inputChange(_inputGuard, selectedText, placedTexts.length, content);
        if (what === "edit")
            setText(selectedText, "text", content);
        else if (what === "add")
            addText(content);
    }
    function setPendingStyle(key, v) {
        var s = {};
        for (var k in pendingStyle)
            s[k] = pendingStyle[k];
        s[key] = v;
        pendingStyle = s;
        if (selectedText >= 0)
            setText(selectedText, key, v);
    }
    function textDone() { selectedText = -1; _inputGuard = true; inputText = ""; _inputGuard = false; }

    // ------------------------------------------------------------------ final image
    function pressContinue() {
        if (!canContinue)
            return;
        isProcessingFinal = true;
        Qt.callLater(_startFinal);
    }
    function _startFinal() {
        var lists = OE.handOff(_settings.stickersOn, placedStickers, _settings.textOn, placedTexts);
        var autoCut = !!eventData && (eventData.autoCut === true || eventData.autoCut === "true");
        var plan = FS.finalPlan({ filterId: selectedFilterId, brightness: brightness, beautyEnabled: beautyEnabled,
                                  beautyIntensity: beautyIntensity, baked: _beautyBakedIntoPreview,
                                  previewPath: previewPath, collagePath: collagePath,
                                  originalCollagePath: _originalCollagePath, autoCut: autoCut,
                                  stickers: lists.stickers, texts: lists.texts }, Date.now());
        _finUseOriginal = plan.useOriginal;
        _finRequestId = plan.requestId;
        if (events)
            events.finalizeStripAsync(plan.requestId, plan.base, plan.stickers, plan.texts, plan.beautyAmount,
                                      plan.autoCut, eventId);
    }
    Connections {
        target: screen.events
        ignoreUnknownSignals: true
        function onStripFinalized(requestId, finalPath, filteredStrip) {
            var r = FS.finalAnswer(screen._finRequestId, requestId, screen._finUseOriginal,
                                   screen._originalCollagePath, finalPath, filteredStrip);
            if (!r)
                return;
            screen._finRequestId = "";
            screen.isProcessingFinal = false;
            if (r.error !== "")
                screen.applyError = r.error;
            else
                screen.filterComplete(r.finalPath, r.filteredStrip);
        }
    }

    // Watchdogs: a lost answer becomes a message and gives control back.
    Timer {
        interval: FS.finalWatchdogMs; running: screen.isProcessingFinal
        onTriggered: {
            console.warn("[FilterScreen] final image watchdog expired");
            screen._finRequestId = "";
            screen.isProcessingFinal = false;
            screen.applyError = FS.texts.finalTimeout;
        }
    }
    Timer {
        interval: FS.previewWatchdogMs; running: screen._previewLoading
        onTriggered: { console.warn("[FilterScreen] preview watchdog expired"); screen._previewLoading = false; }
    }
    Timer {
        interval: FS.applyWatchdogMs; running: screen.isApplying
        onTriggered: {
            console.warn("[FilterScreen] filter request watchdog expired");
            screen.isApplying = false;
            screen.applyError = FS.texts.applyTimeout;
        }
    }

    // ------------------------------------------------------------------ layout
    Rectangle { anchors.fill: parent; color: "#101218" }

    Rectangle {
        id: topBar
        width: parent.width; height: 80 * screen.sy
        color: "#1b1e27"
        Text {
            anchors.centerIn: parent
            text: FS.texts.title
            color: "white"; font.pixelSize: 30 * screen.sy; font.bold: true
        }
        Button {
            objectName: "resetButton"
            visible: screen.selectedFilterId !== "" || screen.beautyEnabled
            anchors.left: parent.left; anchors.leftMargin: 20 * screen.sx; anchors.verticalCenter: parent.verticalCenter
            text: FS.texts.reset
            onClicked: screen.resetAll()
        }
        Button {
            objectName: "closeButton"
            visible: !screen._settings.paymentEnabled
            enabled: !screen.isProcessingFinal
            opacity: enabled ? 1 : 0.4
            anchors.right: parent.right; anchors.rightMargin: 20 * screen.sx; anchors.verticalCenter: parent.verticalCenter
            text: "✕"
            onClicked: screen.closeClicked()
        }
    }

    FilterSidePanel {
        id: panel
        screen: screen
        anchors.top: topBar.bottom; anchors.bottom: parent.bottom; anchors.left: parent.left
        width: 468 * screen.sx
    }

    FilterPreview {
        id: preview
        objectName: "preview"
        screen: screen
        anchors.top: topBar.bottom; anchors.bottom: parent.bottom
        anchors.left: panel.right; anchors.right: parent.right
    }

    SignaturePad {
        id: signaturePad
        objectName: "signaturePad"
        anchors.fill: parent
        screen: screen
        areaRect: Qt.rect(panel.width + 20 * screen.sx, topBar.height + 20 * screen.sy,
                          screen.width - panel.width - 40 * screen.sx, screen.height - topBar.height - 120 * screen.sy)
    }
    function openSignaturePad() { signaturePad.open(); }
}
