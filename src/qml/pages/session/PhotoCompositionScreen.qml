import QtQuick
import QtQuick.Controls
import "../../components/composition"
import "../../js/PhotoComposition.js" as PC

// Guest screen after shooting: put a shot into every slot of the frame, move, zoom and mirror
// them, maybe switch frames, then hand photos, collage and placements back to the session.
// Every decision is a step of PhotoComposition.js; this page holds the state, carries the steps
// out and forwards gestures.
Item {
    id: root
    objectName: "photoCompositionScreen"
    // The page's size comes from the session's stack (1080 lines at 16:9, 1440 at 4:3).
    implicitWidth: 1920
    implicitHeight: 1080

    // --- set by the guest session
    property int eventId: -1
    property string layoutPath: ""
    property var capturedPhotos: []
    property var preAssignedPhotos: []
    property string sessionId: ""
    property int newPhotoIndex: -1
    property string frameType: ""
    property string collectionId: ""
    property bool _photosFlipped: false
    property var eventData: ({})
    property var allSessionPhotos: []

    // The event manager; tests hand in their own.
    property var manager: typeof eventManager !== "undefined" ? eventManager : null

    // Delays (tests shorten them).
    property int renderDelayMs: PC.renderDelayMs
    property int finishRenderDelayMs: PC.finishRenderDelayMs
    property int stuckAfterMs: PC.stuckAfterMs
    property int stuckCloseMs: PC.stuckCloseMs

    signal sessionFinished(var photoPaths, string collagePath, var transforms)
    signal closeClicked()
    signal retakeRequested(int gridIndex)
    signal flipStateChanged(bool flipped)

    // --- settings, read once
    property bool _paymentEnabled: false
    property bool _flipEnabled: false
    property string _bgImage: ""

    // --- screen state
    property int _slotsVersion: 0
    readonly property var slots: { _slotsVersion; return _slotArray(); }
    property int selectedSlot: -1
    property int editingSlot: -1
    property string previewPath: ""
    property bool previewFromSlot: false
    property int previewGridIndex: -1
    property bool processing: false
    property string cachedCollage: ""
    property bool finishPending: false
    property bool renderInFlight: false
    property string stuckMessage: ""
    // A collage written with blank slots (unreadable photos) and what the guest is told about it.
    property string blankCollage: ""
    property string emptySlotsMessage: ""
    property bool flipBusy: false
    property bool flipSingle: false
    property bool flipFailed: false
    property var frames: []
    property int frameIndex: -1
    property int _nextFrameIndex: -1
    property int frameW: PC.defaultFrameWidth
    property int frameH: PC.defaultFrameHeight
    property bool frameSizeKnown: false
    property bool _sizeFromMeta: false
    property bool _imagesReloading: false
    property bool fullViewOpen: false
    property bool newBadgeVisible: newPhotoIndex >= 0
    property bool newHighlight: newPhotoIndex >= 0

    // Each edit bumps the tag; a render is only used when it was made for the current tag.
    property int editTag: 0
    property var _tracker: PC.newRenderTracker()
    property var _renderLists: ({ paths: [], transforms: [] })

    // Dragging and pinching start values.
    property var _gestureStart: null

    readonly property bool canConfirm: PC.canFinish(slots, flipBusy)
    readonly property bool _pageActive: StackView.view ? StackView.status === StackView.Active : true
    readonly property bool _isWindows: Qt.platform.os === "windows"

    ListModel { id: slotModel }

    function _slotArray() {
        var out = [];
        for (var i = 0; i < slotModel.count; ++i) {
            var s = slotModel.get(i);
            out.push({ slotId: s.slotId, xPos: s.xPos, yPos: s.yPos, w: s.w, h: s.h,
                       assignedPath: s.assignedPath, imgScale: s.imgScale, imgTx: s.imgTx,
                       imgTy: s.imgTy, photoNatW: s.photoNatW, photoNatH: s.photoNatH });
        }
        return out;
    }
    function slotAt(i) { return slots[i]; }
    function _touch() { _slotsVersion++; }

    // ------------------------------------------------------------ carrying out steps

    readonly property var _timers: ({
        render: renderTimer, finishDelay: finishDelayTimer, stuck: stuckTimer, stuckClose: stuckCloseTimer,
        wheelEnd: wheelEndTimer, reload: reloadTimer, flipNotice: flipNoticeTimer,
        newBadge: newBadgeTimer, newHighlight: newHighlightTimer, switch: switchTimer
    })

    function _apply(step) {
        for (var key in step.set)
            root[key] = step.set[key];
        for (var c = 0; c < step.slotChanges.length; ++c) {
            for (var role in step.slotChanges[c].values)
                slotModel.setProperty(step.slotChanges[c].index, role, step.slotChanges[c].values[role]);
        }
        if (step.slotChanges.length > 0)
            _touch();
        for (var name in step.timers) {
            if (step.timers[name] === "stop")
                _timers[name].stop();
            else
                _timers[name].restart();
        }
        for (var e = 0; e < step.effects.length; ++e)
            _run(step.effects[e]);
        return step.result;
    }

    function _run(e) {
        switch (e.kind) {
        case "loadLayout":
            _apply(PC.layoutLoaded(root, manager ? manager.loadLayoutMetadata(e.path) : null, e.withTemplate,
                                   frameArea.frameImageWidth, frameArea.frameImageHeight));
            break;
        case "replaceSlots":
            slotModel.clear();
            for (var i = 0; i < e.slots.length; ++i)
                slotModel.append(e.slots[i]);
            _touch();
            break;
        case "requestLayouts": manager.requestLayouts(e.eventId); break;
        case "updateLayout": manager.updateEventLayout(e.eventId, e.path); break;
        case "render":
            // A result emitted during the call (a failed preparation) answers this request.
            PC.beginRequest(_tracker, e.tag);
            manager.processCollageWithTransformsAsync(e.eventId, e.paths, e.transforms, e.sessionId, false);
            PC.endRequest(_tracker);
            break;
        case "record": manager.recordCollage(e.eventId, e.path, e.sessionId); break;
        case "finished": sessionFinished(e.paths, e.collage, e.transforms); break;
        case "flip": manager.flipPhotosAsync(e.paths); break;
        case "flipState": flipStateChanged(e.flipped); break;
        case "retake": retakeRequested(e.gridIndex); break;
        case "fadeOut": frameArea.fadeOut(); break;
        case "fadeIn": frameArea.fadeIn(); break;
        case "log": console.log("[PhotoComposition]", e.text); break;
        case "warn": console.warn("[PhotoComposition]", e.text); break;
        default: console.warn("[PhotoComposition] unknown step effect:", e.kind);
        }
    }

    // ------------------------------------------------------------ gestures and manager answers

    function tapShot(gridIndex) { return _apply(PC.tapShot(root, gridIndex)); }
    function tapSlot(i) { _apply(PC.tapSlot(root, i)); }
    function clearSelection() { _apply(PC.clearSelection(root)); }
    function clearSlot(i) { _apply(PC.clearSlot(root, i)); }
    function dragStart(i) { _apply(PC.gestureStart(root, i)); }
    function dragMove(i, dx, dy, dispW, dispH) { _apply(PC.dragMove(root, i, dx, dy, dispW, dispH)); }
    function pinchStart(i) { _apply(PC.gestureStart(root, i)); }
    function pinchUpdate(i, factor) { _apply(PC.pinchUpdate(root, i, factor)); }
    function gestureEnd(i) { _apply(PC.gestureEnd(root, i)); }
    function wheelSlot(i, angleDeltaY) { _apply(PC.wheelSlot(root, i, angleDeltaY)); }
    function scheduleRender() { _apply(PC.scheduleRender(root)); }
    function finish() { return _apply(PC.finish(root)); }
    function flipAll() { return _apply(PC.flipAll(root)); }
    function flipSlot(i) { return _apply(PC.flipSlot(root, i)); }
    function switchFrame(direction) {
        return _apply(PC.switchFrame(root, direction, frameArea.layerOpacity, switchTimer.running));
    }
    function openFullView() { _apply(PC.openFullView(root)); }
    function retakePreviewed() { _apply(PC.retakePreviewed(root)); }

    function onCollageArrived(path) { _apply(PC.collageArrived(root, PC.takeResult(_tracker), path)); }
    function onFlipped(ok) { _apply(PC.flipped(root, ok)); }
    function onLayoutsArrived(evId, layouts) { _apply(PC.layoutsArrived(root, evId, layouts)); }

    Component.onCompleted: {
        var m = manager;
        _apply(PC.opened(root, PC.screenSettings(function (key, def) {
            return m && m.getAppSetting ? m.getAppSetting(key, def) : def;
        })));
    }

    Connections {
        target: root.manager
        ignoreUnknownSignals: true
        function onCollageReady(collagePath) { root.onCollageArrived(collagePath); }
        function onCollageSlotsEmpty(imagePath, emptySlots) { root._apply(PC.emptySlotsReported(root, imagePath, emptySlots)); }
        function onPhotosFlipped(ok) { root.onFlipped(ok); }
        function onLayoutsReady(evId, layouts) { root.onLayoutsArrived(evId, layouts); }
    }

    // ------------------------------------------------------------ timers

    Timer { id: renderTimer; interval: root.renderDelayMs; onTriggered: root._apply(PC.startRender(root)) }
    Timer { id: finishDelayTimer; interval: root.finishRenderDelayMs; onTriggered: root._apply(PC.startRender(root)) }
    Timer { id: stuckTimer; interval: root.stuckAfterMs; onTriggered: root._apply(PC.stuckElapsed(root)) }
    Timer { id: stuckCloseTimer; interval: root.stuckCloseMs; onTriggered: root._apply(PC.stuckClosed(root)) }
    Timer { id: wheelEndTimer; interval: PC.wheelEndMs; onTriggered: root._apply(PC.timerElapsed(root, "wheelEnd")) }
    Timer { id: reloadTimer; interval: 0; onTriggered: root._apply(PC.timerElapsed(root, "reload")) }
    Timer { id: flipNoticeTimer; interval: PC.flipNoticeMs; onTriggered: root._apply(PC.timerElapsed(root, "flipNotice")) }
    Timer { id: newBadgeTimer; interval: PC.newBadgeMs; onTriggered: root._apply(PC.timerElapsed(root, "newBadge")) }
    Timer { id: newHighlightTimer; interval: PC.newHighlightMs; onTriggered: root._apply(PC.timerElapsed(root, "newHighlight")) }
    Timer { id: switchTimer; interval: PC.frameSwitchMs; onTriggered: root._apply(PC.applyFrame(root, root._nextFrameIndex)) }

    // ------------------------------------------------------------ background

    Rectangle {
        anchors.fill: parent
        color: "#1a1d23"
    }
    Image {
        anchors.fill: parent
        visible: root._bgImage.length > 0
        source: root._bgImage.length > 0 ? PC.backgroundUrl(root._bgImage) : ""
        sourceSize: Qt.size(2560, 1440)
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }
    Repeater {
        model: [
            { x: 0.08, y: 0.15, r: 0.12, c: "#0fffffff" }, { x: 0.85, y: 0.1, r: 0.09, c: "#0c4fc3f7" },
            { x: 0.92, y: 0.78, r: 0.15, c: "#0affffff" }, { x: 0.3, y: 0.9, r: 0.08, c: "#0cff9800" },
            { x: 0.55, y: 0.05, r: 0.06, c: "#0affffff" }, { x: 0.45, y: 0.62, r: 0.2, c: "#06ffffff" }
        ]
        Rectangle {
            required property var modelData
            width: root.width * modelData.r * 2
            height: width
            radius: width / 2
            x: root.width * modelData.x - width / 2
            y: root.height * modelData.y - height / 2
            color: modelData.c
        }
    }

    // ------------------------------------------------------------ screen parts

    CompositionHeader {
        id: header
        x: 0; y: 0
        width: parent.width
        height: 64
        slots: root.slots
        selectedSlot: root.selectedSlot
        closeAllowed: !root._paymentEnabled
        onCancelSelectionClicked: root.clearSelection()
        onCloseClicked: root.closeClicked()
    }

    CompositionSidePanel {
        id: sidePanel
        x: 0
        y: header.height
        width: 700
        // Ends above the flip button, so the button covers neither the status line nor the preview.
        height: (flipAllButton.visible ? flipAllButton.y - 8 : root.height) - header.height
        shots: root.capturedPhotos
        slots: root.slots
        selectedSlot: root.selectedSlot
        previewPath: root.previewPath
        newPhotoIndex: root.newPhotoIndex
        newHighlight: root.newHighlight
        newBadgeVisible: root.newBadgeVisible
        imagesShown: root._pageActive && !root._imagesReloading
        isWindows: root._isWindows
        onShotTapped: (gridIndex) => root.tapShot(gridIndex)
        onPreviewTapped: root.openFullView()
    }

    CompositionFrameArea {
        id: frameArea
        x: sidePanel.width
        y: header.height
        width: root.width - sidePanel.width
        // Ends above the row of "Tiếp Theo ▶": the frame's corner is never under the button, and
        // a tall frame stops short of the page's bottom edge (at 4:3 it filled the page to it).
        height: confirmButton.y - 12 - header.height
        slotModel: slotModel
        frameW: root.frameW
        frameH: root.frameH
        frameSizeKnown: root.frameSizeKnown
        layoutPath: root.layoutPath
        active: root._pageActive
        photosShown: !root._imagesReloading
        editingSlot: root.editingSlot
        selectedSlot: root.selectedSlot
        clearAllowed: !root.processing
        flipAllowed: !root.flipBusy
        frameCount: root.frames.length
        frameIndex: root.frameIndex
        onSlotTapped: (i) => root.tapSlot(i)
        onDragStarted: (i) => root.dragStart(i)
        onDragMoved: (i, dx, dy, w, h) => root.dragMove(i, dx, dy, w, h)
        onPinchStarted: (i) => root.pinchStart(i)
        onPinchUpdated: (i, factor) => root.pinchUpdate(i, factor)
        onGestureEnded: (i) => root.gestureEnd(i)
        onWheeled: (i, delta) => root.wheelSlot(i, delta)
        onClearClicked: (i) => root.clearSlot(i)
        onFlipClicked: (i) => root.flipSlot(i)
        onSwitchRequested: (direction) => root.switchFrame(direction)
        onPhotoLoaded: (i, w, h) => root._apply(PC.photoLoaded(root, i, w, h))
        onFrameImageLoaded: (w, h) => root._apply(PC.frameImageLoaded(root, w, h))
    }

    // ------------------------------------------------------------ bottom buttons

    Button {
        id: confirmButton
        objectName: "confirmButton"
        visible: !root.processing
        enabled: root.canConfirm
        width: root.width * 0.09
        height: root.height * 0.056
        x: root.width - width - root.width * 0.02
        y: root.height - height - root.height * 0.02
        text: "Tiếp Theo ▶"
        onClicked: root.finish()
    }
    Button {
        id: flipAllButton
        objectName: "flipAllButton"
        visible: root._flipEnabled && !root.processing
        enabled: !root.flipBusy
        width: root.width * 0.09
        height: root.height * 0.056
        x: root.width * 0.02
        y: root.height - height - root.height * 0.02
        text: PC.flipAllLabel(root.flipBusy, root._photosFlipped)
        onClicked: root.flipAll()
    }

    Rectangle {
        visible: root.flipFailed
        anchors.horizontalCenter: parent.horizontalCenter
        y: root.height - 140
        width: flipErr.implicitWidth + 40; height: 48; radius: 10
        color: "#d32f2f"
        Text { id: flipErr; anchors.centerIn: parent; text: "Không lật được một số ảnh. Vui lòng thử lại."; color: "white"; font.pixelSize: 18 }
    }

    // ------------------------------------------------------------ overlays

    CompositionFullScreenView {
        objectName: "fullView"
        anchors.fill: parent
        open: root.fullViewOpen
        path: root.previewPath
        fromSlot: root.previewFromSlot
        gridIndex: root.previewGridIndex
        retakeAllowed: !root._paymentEnabled
        onBackClicked: root._apply(PC.closeFullView(root))
        onRetakeClicked: root.retakePreviewed()
    }

    Text {
        objectName: "emptySlotsBanner"
        visible: root.emptySlotsMessage !== ""
        text: root.emptySlotsMessage
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: parent.width * 0.8
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        color: "#ffdd57"
        font.pixelSize: 22
        style: Text.Outline
        styleColor: "#000000"
    }

    CompositionProcessingOverlay {
        objectName: "processingOverlay"
        anchors.fill: parent
        busy: root.processing
        problem: root.stuckMessage
    }
}
