import QtQuick
import QtQuick.Controls
import "../../js/PhotoComposition.js" as PC

// Guest screen after shooting: put a shot into every slot of the frame, move, zoom and mirror
// them, maybe switch frames, then hand photos, collage and placements back to the session.
Item {
    id: root
    objectName: "photoCompositionScreen"
    width: 1920
    height: 1080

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
    property bool flipBusy: false
    property bool flipSingle: false
    property bool flipFailed: false
    property var frames: []
    property int frameIndex: -1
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
    property bool _answeredDuringCall: false
    property var _renderLists: ({ paths: [], transforms: [] })

    // Dragging and pinching start values.
    property var _gestureStart: null

    readonly property bool canConfirm: PC.canFinish(slots, flipBusy)
    readonly property bool _pageActive: StackView.view ? StackView.status === StackView.Active : true
    readonly property bool _isWindows: Qt.platform.os === "windows"

    ListModel { id: slotModel }

    // ------------------------------------------------------------ helpers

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
    function _setting(key, def) {
        return manager && manager.getAppSetting ? String(manager.getAppSetting(key, def)) : def;
    }

    // Any change of what the collage would show: a render made before it is no longer usable.
    function _edited() {
        editTag++;
        cachedCollage = "";
    }

    function _setPlacement(i, p) {
        slotModel.setProperty(i, "imgScale", p.scale);
        slotModel.setProperty(i, "imgTx", p.tx);
        slotModel.setProperty(i, "imgTy", p.ty);
        _edited();
        _touch();
    }

    // ------------------------------------------------------------ opening and frames

    function _loadLayout(withTemplate) {
        if (!layoutPath) {
            console.log("[PhotoComposition] no frame path; slots left as they are");
            return;
        }
        var meta = manager ? manager.loadLayoutMetadata(layoutPath) : null;
        var list = PC.slotsFromMetadata(meta);
        if (list === null) {
            console.log("[PhotoComposition] frame metadata has no slot list:", layoutPath);
            return;
        }
        slotModel.clear();
        for (var i = 0; i < list.length; ++i)
            slotModel.append(list[i]);
        var size = PC.metadataSize(meta);
        _sizeFromMeta = size !== null;
        if (size) {
            frameW = size.width;
            frameH = size.height;
            frameSizeKnown = true;
        } else if (frameImage.status === Image.Ready && frameImage.implicitWidth > 0) {
            _takeFrameImageSize();
        } else {
            frameW = PC.defaultFrameWidth;
            frameH = PC.defaultFrameHeight;
            frameSizeKnown = false;
        }
        if (withTemplate) {
            var pre = preAssignedPhotos || [];
            for (var k = 0; k < pre.length && k < list.length; ++k) {
                if (pre[k])
                    slotModel.setProperty(k, "assignedPath", PC.cleanPath(pre[k], _isWindows));
            }
        }
        _touch();
    }

    function _takeFrameImageSize() {
        if (_sizeFromMeta || frameImage.implicitWidth <= 0 || frameImage.implicitHeight <= 0)
            return;
        frameW = frameImage.implicitWidth;
        frameH = frameImage.implicitHeight;
        frameSizeKnown = true;
    }

    function onLayoutsArrived(evId, layouts) {
        if (evId !== eventId)
            return;
        frames = PC.filterFrames(layouts, frameType, collectionId);
        frameIndex = PC.frameIndexOf(frames, layoutPath, _isWindows);
    }

    function switchFrame(direction) {
        if (frames.length < 2 || frameLayer.opacity < 0.9 || switchTimer.running)
            return false;
        switchTimer.nextIndex = PC.wrapIndex((frameIndex < 0 ? 0 : frameIndex) + direction, frames.length);
        fadeOut.start();
        switchTimer.start();
        return true;
    }

    function _applyFrame(index) {
        frameIndex = index;
        layoutPath = frames[index].path;
        if (manager)
            manager.updateEventLayout(eventId, layoutPath);
        renderTimer.stop();
        selectedSlot = -1;
        editingSlot = -1;
        _edited();
        slotModel.clear();
        _loadLayout(false);
        fadeIn.start();
    }

    // ------------------------------------------------------------ assigning

    function tapShot(gridIndex) {
        var path = PC.cleanPath(capturedPhotos[gridIndex], _isWindows);
        previewPath = path;
        previewFromSlot = false;
        previewGridIndex = gridIndex;
        var target = PC.assignTarget(slots, selectedSlot);
        if (target < 0)
            return -1;
        slotModel.setProperty(target, "assignedPath", path);
        slotModel.setProperty(target, "imgScale", 1.0);
        slotModel.setProperty(target, "imgTx", 0.0);
        slotModel.setProperty(target, "imgTy", 0.0);
        slotModel.setProperty(target, "photoNatW", 0);
        slotModel.setProperty(target, "photoNatH", 0);
        selectedSlot = -1;
        _touch();
        scheduleRender();
        return target;
    }

    function tapSlot(i) {
        if (slots[i].assignedPath) {
            previewPath = slots[i].assignedPath;
            previewFromSlot = true;
            previewGridIndex = PC.gridIndexOf(capturedPhotos, previewPath, _isWindows);
            return;
        }
        editingSlot = -1;
        selectedSlot = i;
    }

    function clearSelection() { selectedSlot = -1; }

    function clearSlot(i) {
        slotModel.setProperty(i, "assignedPath", "");
        slotModel.setProperty(i, "photoNatW", 0);
        slotModel.setProperty(i, "photoNatH", 0);
        _setPlacement(i, { scale: 1.0, tx: 0.0, ty: 0.0 });
        selectedSlot = i;
        editingSlot = -1;
        renderTimer.stop();
        renderInFlight = false;
    }

    function _setNatSize(i, w, h) {
        var s = slots[i];
        if (!s || (s.photoNatW === w && s.photoNatH === h))
            return;
        slotModel.setProperty(i, "photoNatW", w);
        slotModel.setProperty(i, "photoNatH", h);
        _touch();
        // The photo's aspect sets the limits: keep the placement inside them.
        s = slots[i];
        var p = PC.clampPlacement(s, s.imgScale, s.imgTx, s.imgTy);
        if (p.scale !== s.imgScale || p.tx !== s.imgTx || p.ty !== s.imgTy)
            _setPlacement(i, p);
    }

    // ------------------------------------------------------------ gestures

    function _beginGesture(i) {
        editingSlot = i;
        selectedSlot = -1;
        _gestureStart = PC.placementOf(slots[i]);
    }
    function dragStart(i) { _beginGesture(i); }
    function dragMove(i, dx, dy, dispW, dispH) {
        if (!_gestureStart)
            return;
        _setPlacement(i, PC.dragPlacement(slots[i], _gestureStart, dx, dy, dispW, dispH));
    }
    function gestureEnd(i) {
        var s = slots[i];
        _setPlacement(i, PC.clampPlacement(s, s.imgScale, s.imgTx, s.imgTy));
        _gestureStart = null;
        editingSlot = -1;
        scheduleRender();
    }
    function pinchStart(i) { _beginGesture(i); }
    function pinchUpdate(i, factor) {
        if (!_gestureStart)
            return;
        var s = slots[i];
        _setPlacement(i, PC.pinchPlacement(s, _gestureStart, factor, s.imgTx, s.imgTy));
    }
    function wheelSlot(i, angleDeltaY) {
        if (!slots[i].assignedPath)
            return;
        editingSlot = i;
        selectedSlot = -1;
        _setPlacement(i, PC.wheelPlacement(slots[i], PC.placementOf(slots[i]), angleDeltaY));
        scheduleRender();
        wheelEndTimer.restart();
    }

    // ------------------------------------------------------------ background render

    function scheduleRender() {
        if (processing)
            return;
        _edited();
        renderInFlight = false;
        renderTimer.restart();
    }

    function _startRender() {
        var s = slots;
        if (!PC.allFilled(s))
            return false;
        var lists = PC.collect(s);
        _renderLists = lists;
        renderInFlight = true;
        if (!manager)
            return false;
        _answeredDuringCall = false;
        PC.beginRequest(_tracker, editTag);
        manager.processCollageWithTransformsAsync(eventId, lists.paths, lists.transforms, sessionId, false);
        PC.endRequest(_tracker, _answeredDuringCall);
        return true;
    }

    function onCollageArrived(path) {
        if (_tracker.calling)
            _answeredDuringCall = true;
        var tag = PC.takeResult(_tracker);
        if (!PC.isCurrent(tag, editTag)) {
            console.log("[PhotoComposition] dropping a collage made before the last edit:", path);
            return;
        }
        renderInFlight = false;
        var p = path ? String(path) : "";
        if (p.length > 0)
            cachedCollage = p;
        if (finishPending)
            _completeFinish(p);
    }

    function _record(path) {
        if (manager)
            manager.recordCollage(eventId, PC.cleanPath(path, _isWindows), sessionId);
    }

    function finish() {
        if (!canConfirm || processing)
            return false;
        renderTimer.stop();
        var lists = PC.collect(slots);
        if (cachedCollage) {
            _record(cachedCollage);
            sessionFinished(lists.paths, cachedCollage, lists.transforms);
            return true;
        }
        processing = true;
        finishPending = true;
        stuckTimer.restart();
        if (!renderInFlight)
            finishDelayTimer.restart();
        return true;
    }

    function _completeFinish(path) {
        stuckTimer.stop();
        finishPending = false;
        processing = false;
        if (!path) {
            // A failed render: nothing usable to hand on; the guest can try again.
            stuckMessage = "Ghép ảnh không thành công. Vui lòng thử lại.";
            processing = true;
            stuckCloseTimer.restart();
            return;
        }
        _record(path);
        sessionFinished(_renderLists.paths, path, _renderLists.transforms);
    }

    // ------------------------------------------------------------ mirroring

    function _startFlip(paths, single) {
        if (paths.length === 0 || flipBusy || !manager)
            return false;
        renderTimer.stop();
        renderInFlight = false;
        _edited();
        flipBusy = true;
        flipSingle = single;
        manager.flipPhotosAsync(paths);
        return true;
    }
    function flipAll() { return _startFlip(PC.distinctPaths(slots), false); }
    function flipSlot(i) {
        var p = slots[i] ? slots[i].assignedPath : "";
        return _startFlip(p ? [p] : [], true);
    }

    function onFlipped(ok) {
        if (!flipBusy)
            return;
        flipBusy = false;
        if (!flipSingle) {
            _photosFlipped = !_photosFlipped;
            flipStateChanged(_photosFlipped);
        }
        _imagesReloading = true;
        reloadTimer.restart();
        if (!ok) {
            flipFailed = true;
            flipNoticeTimer.restart();
        }
        scheduleRender();
    }

    // ------------------------------------------------------------ preview and retake

    function openFullView() {
        if (previewPath)
            fullViewOpen = true;
    }
    function retakePreviewed() {
        fullViewOpen = false;
        var idx = PC.gridIndexOf(capturedPhotos, previewPath, _isWindows);
        if (idx < 0) {
            console.warn("[PhotoComposition] retake: shot not in the grid:", previewPath);
            return;
        }
        retakeRequested(idx);
    }

    Component.onCompleted: {
        _paymentEnabled = _setting("payment_enabled", "false") === "true";
        _bgImage = _setting("photo_composition_bg_image", "");
        _flipEnabled = _setting("flip_photo_enabled", "false") === "true";
        _loadLayout(true);
        if (eventId > 0 && manager)
            manager.requestLayouts(eventId);
        if (newPhotoIndex >= 0) {
            newBadgeTimer.start();
            newHighlightTimer.start();
        }
    }

    Connections {
        target: root.manager
        ignoreUnknownSignals: true
        function onCollageReady(collagePath) { root.onCollageArrived(collagePath); }
        function onPhotosFlipped(ok) { root.onFlipped(ok); }
        function onLayoutsReady(evId, layouts) { root.onLayoutsArrived(evId, layouts); }
    }

    // ------------------------------------------------------------ timers

    Timer { id: renderTimer; interval: root.renderDelayMs; onTriggered: root._startRender() }
    Timer { id: finishDelayTimer; interval: root.finishRenderDelayMs; onTriggered: root._startRender() }
    Timer {
        id: stuckTimer
        interval: root.stuckAfterMs
        onTriggered: {
            if (!root.finishPending)
                return;
            root.stuckMessage = "Ghép ảnh mất quá lâu. Vui lòng thử lại.";
            stuckCloseTimer.restart();
        }
    }
    Timer {
        id: stuckCloseTimer
        interval: root.stuckCloseMs
        onTriggered: {
            root.finishPending = false;
            root.renderInFlight = false;
            root.processing = false;
            root.stuckMessage = "";
        }
    }
    Timer { id: wheelEndTimer; interval: 400; onTriggered: root.editingSlot = -1 }
    Timer { id: reloadTimer; interval: 0; onTriggered: root._imagesReloading = false }
    Timer { id: flipNoticeTimer; interval: 3000; onTriggered: root.flipFailed = false }
    Timer { id: newBadgeTimer; interval: 3000; onTriggered: root.newBadgeVisible = false }
    Timer { id: newHighlightTimer; interval: 4000; onTriggered: root.newHighlight = false }
    Timer {
        id: switchTimer
        property int nextIndex: -1
        interval: 140
        onTriggered: root._applyFrame(nextIndex)
    }

    // ------------------------------------------------------------ background

    Rectangle {
        anchors.fill: parent
        color: "#1a1d23"
    }
    Image {
        anchors.fill: parent
        visible: root._bgImage.length > 0
        source: root._bgImage.length > 0 ? PC.backgroundUrl(root._bgImage) : ""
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

    // ------------------------------------------------------------ header

    Item {
        id: header
        x: 0; y: 0
        width: parent.width
        height: 64
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            text: PC.headerText(root.selectedSlot, root.slots)
            color: "white"
            font.pixelSize: 24
            font.bold: true
        }
        Button {
            objectName: "cancelSelectionButton"
            visible: root.selectedSlot >= 0
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            text: "Hủy chọn"
            onClicked: root.clearSelection()
        }
        Rectangle {
            objectName: "closeButton"
            visible: !root._paymentEnabled && root.selectedSlot < 0
            width: 48; height: 48; radius: 24
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            color: "#33ffffff"
            border.color: "#88ffffff"
            Text { anchors.centerIn: parent; text: "✕"; color: "white"; font.pixelSize: 22 }
            MouseArea { anchors.fill: parent; onClicked: root.closeClicked() }
        }
    }

    // ------------------------------------------------------------ left panel: grid and preview

    Item {
        id: leftPanel
        x: 0
        y: header.height
        width: 700
        height: root.height - header.height

        Text {
            id: gridHint
            x: 12; y: 4
            text: PC.gridHint(root.selectedSlot, root.slots)
            color: "#cfd8dc"
            font.pixelSize: 18
        }
        GridView {
            id: grid
            objectName: "shotGrid"
            x: 9
            y: gridHint.y + gridHint.height + 6
            width: parent.width - 12
            height: parent.height * 0.55
            clip: true
            // 3 columns, 6 px apart: each cell carries its share of the spacing.
            cellWidth: Math.floor(width / 3)
            cellHeight: Math.round((cellWidth - 6) * 150 / 215) + 6
            model: root.capturedPhotos
            delegate: Item {
                id: cell
                required property int index
                required property var modelData
                readonly property string shot: PC.cleanPath(modelData, root._isWindows)
                readonly property bool inSlot: { root._slotsVersion; return PC.isAssigned(root.slots, shot, root._isWindows); }
                width: grid.cellWidth - 6
                height: grid.cellHeight - 6
                Rectangle { anchors.fill: parent; color: "#2a2e36"; radius: 6 }
                Image {
                    anchors.fill: parent
                    source: root._pageActive && !root._imagesReloading ? PC.displayUrl(cell.shot) : ""
                    sourceSize: Qt.size(width, height)
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    cache: false
                }
                Rectangle {
                    anchors.fill: parent
                    color: "transparent"
                    radius: 6
                    border.width: root.newHighlight && cell.index === root.newPhotoIndex ? 4 : 0
                    border.color: "#4caf50"
                }
                Rectangle {
                    visible: cell.inSlot
                    anchors.fill: parent
                    color: "#554caf50"
                    radius: 6
                    Text { anchors.centerIn: parent; text: "✓"; color: "white"; font.pixelSize: 40; font.bold: true }
                }
                Rectangle {
                    visible: cell.index === root.newPhotoIndex && root.newHighlight
                    opacity: root.newBadgeVisible ? 1 : 0
                    Behavior on opacity { NumberAnimation { duration: 800 } }
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 6
                    width: 70; height: 28; radius: 14
                    color: "#4caf50"
                    Text { anchors.centerIn: parent; text: "✓ Mới"; color: "white"; font.pixelSize: 14 }
                }
                MouseArea { anchors.fill: parent; onClicked: root.tapShot(cell.index) }
            }
        }

        Text {
            id: previewHint
            x: 12
            y: grid.y + grid.height + 8
            visible: root.previewPath.length > 0
            text: "🔍 Bấm vào ảnh để xem lớn hơn"
            color: "#cfd8dc"
            font.pixelSize: 16
        }
        Rectangle {
            id: previewBox
            x: 12
            y: previewHint.y + 26
            width: parent.width - 24
            height: parent.height - y - 48
            radius: 8
            color: "#22262e"
            Image {
                anchors.fill: parent
                anchors.margins: 4
                source: root._pageActive && !root._imagesReloading ? PC.displayUrl(root.previewPath) : ""
                sourceSize: Qt.size(width, height)
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                cache: false
            }
            Column {
                visible: root.previewPath.length === 0
                anchors.centerIn: parent
                spacing: 8
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "🖼️"; font.pixelSize: 48 }
                Text {
                    horizontalAlignment: Text.AlignHCenter
                    text: "Chạm ảnh trong lưới\nhoặc slot để xem trước"
                    color: "#90a4ae"
                    font.pixelSize: 18
                }
            }
            MouseArea { anchors.fill: parent; onClicked: root.openFullView() }
        }
        Text {
            x: 12
            y: previewBox.y + previewBox.height + 10
            text: PC.previewStatus(root.previewPath, root.selectedSlot, root.slots)
            color: "#cfd8dc"
            font.pixelSize: 18
        }
    }

    // ------------------------------------------------------------ frame area

    Item {
        id: frameArea
        x: leftPanel.width
        y: header.height
        width: root.width - leftPanel.width
        height: root.height - header.height
        readonly property real frameScale: Math.min(width / root.frameW, height / root.frameH)

        // Swipes over the empty parts of the frame or the dark area around it switch frames.
        MouseArea {
            anchors.fill: parent
            property real startX: 0
            onPressed: (mouse) => startX = mouse.x
            onReleased: (mouse) => {
                var d = PC.swipeDirection(mouse.x - startX);
                if (d !== 0)
                    root.switchFrame(d);
            }
        }

        Item {
            id: frameLayer
            objectName: "frameLayer"
            width: root.frameW * frameArea.frameScale
            height: root.frameH * frameArea.frameScale
            anchors.centerIn: parent
            NumberAnimation { id: fadeOut; target: frameLayer; property: "opacity"; to: 0; duration: 130 }
            NumberAnimation { id: fadeIn; target: frameLayer; property: "opacity"; to: 1; duration: 130 }

            // Photos under the frame.
            Repeater {
                model: slotModel
                delegate: Item {
                    id: photoSlot
                    required property int index
                    required property string assignedPath
                    required property real xPos
                    required property real yPos
                    required property real w
                    required property real h
                    required property real imgScale
                    required property real imgTx
                    required property real imgTy
                    required property int photoNatW
                    required property int photoNatH
                    visible: root.frameSizeKnown
                    x: xPos * frameArea.frameScale
                    y: yPos * frameArea.frameScale
                    width: w * frameArea.frameScale
                    height: h * frameArea.frameScale
                    clip: true
                    readonly property var rect: PC.photoRect(width, height, photoNatW, photoNatH, imgScale, imgTx, imgTy)
                    Image {
                        objectName: "slotPhoto" + photoSlot.index
                        x: photoSlot.rect.x
                        y: photoSlot.rect.y
                        width: photoSlot.rect.width
                        height: photoSlot.rect.height
                        visible: photoSlot.assignedPath.length > 0
                        source: root._pageActive && !root._imagesReloading && photoSlot.assignedPath.length > 0
                                ? PC.displayUrl(photoSlot.assignedPath) : ""
                        sourceSize: Qt.size(1200, 1200)
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        cache: false
                        onStatusChanged: {
                            if (status === Image.Ready && implicitWidth > 0 && implicitHeight > 0)
                                root._setNatSize(photoSlot.index, implicitWidth, implicitHeight);
                        }
                    }
                }
            }

            Image {
                id: frameImage
                objectName: "frameImage"
                anchors.fill: parent
                source: root._pageActive && root.layoutPath ? PC.displayUrl(root.layoutPath) : ""
                asynchronous: true
                cache: false
                onStatusChanged: {
                    if (status === Image.Ready)
                        root._takeFrameImageSize();
                }
            }

            // Slot controls over the frame.
            Repeater {
                model: slotModel
                delegate: Item {
                    id: slotCtl
                    required property int index
                    required property int slotId
                    required property string assignedPath
                    required property real xPos
                    required property real yPos
                    required property real w
                    required property real h
                    readonly property bool hasPhoto: assignedPath.length > 0
                    readonly property bool edited: root.editingSlot === index
                    readonly property bool selected: root.selectedSlot === index
                    objectName: "slot" + index
                    visible: root.frameSizeKnown
                    x: xPos * frameArea.frameScale
                    y: yPos * frameArea.frameScale
                    width: w * frameArea.frameScale
                    height: h * frameArea.frameScale

                    Rectangle {
                        id: tint
                        anchors.fill: parent
                        visible: !slotCtl.hasPhoto
                        color: slotCtl.selected ? "#334fc3f7" : "#33FFFF00"
                        SequentialAnimation {
                            running: slotCtl.selected
                            loops: Animation.Infinite
                            NumberAnimation { target: tint; property: "opacity"; from: 1.0; to: 0.4; duration: 800 }
                            NumberAnimation { target: tint; property: "opacity"; from: 0.4; to: 1.0; duration: 800 }
                            onRunningChanged: if (!running) tint.opacity = 1
                        }
                    }
                    Text {
                        visible: !slotCtl.hasPhoto
                        anchors.centerIn: parent
                        text: slotCtl.slotId
                        color: "white"
                        font.pixelSize: Math.max(14, Math.min(parent.width, parent.height) * 0.25)
                        font.bold: true
                    }
                    Rectangle {
                        anchors.fill: parent
                        color: "transparent"
                        border.width: slotCtl.edited || slotCtl.selected ? 4 : (slotCtl.hasPhoto ? 0 : 2)
                        border.color: slotCtl.edited ? "#ff9800" : (slotCtl.selected ? "#4fc3f7" : "#FFFF00")
                    }

                    PinchArea {
                        anchors.fill: parent
                        enabled: slotCtl.hasPhoto
                        onPinchStarted: root.pinchStart(slotCtl.index)
                        onPinchUpdated: (pinch) => root.pinchUpdate(slotCtl.index, pinch.scale)
                        onPinchFinished: root.gestureEnd(slotCtl.index)
                        MouseArea {
                            anchors.fill: parent
                            property real sx: 0
                            property real sy: 0
                            property bool dragging: false
                            onPressed: (mouse) => { sx = mouse.x; sy = mouse.y; dragging = false; }
                            onPositionChanged: (mouse) => {
                                if (!slotCtl.hasPhoto)
                                    return;
                                if (!dragging && PC.dragStarted(mouse.x - sx, mouse.y - sy)) {
                                    dragging = true;
                                    root.dragStart(slotCtl.index);
                                }
                                if (dragging)
                                    root.dragMove(slotCtl.index, mouse.x - sx, mouse.y - sy, slotCtl.width, slotCtl.height);
                            }
                            onReleased: {
                                if (dragging)
                                    root.gestureEnd(slotCtl.index);
                            }
                            onClicked: {
                                if (!dragging)
                                    root.tapSlot(slotCtl.index);
                            }
                            onWheel: (wheel) => root.wheelSlot(slotCtl.index, wheel.angleDelta.y)
                        }
                    }

                    Text {
                        visible: slotCtl.edited && slotCtl.hasPhoto
                        anchors.top: parent.top
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.topMargin: 6
                        text: "✋ Kéo · 🔍 Cuộn/2 ngón để zoom"
                        color: "white"
                        style: Text.Outline
                        font.pixelSize: 14
                    }
                    Rectangle {
                        objectName: "clearSlotButton" + slotCtl.index
                        visible: slotCtl.hasPhoto && !root.processing
                        width: 36; height: 36; radius: 18
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 4
                        color: "#cc000000"
                        Text { anchors.centerIn: parent; text: "✕"; color: "white"; font.pixelSize: 18 }
                        MouseArea { anchors.fill: parent; onClicked: root.clearSlot(slotCtl.index) }
                    }
                    Rectangle {
                        objectName: "flipSlotButton" + slotCtl.index
                        visible: slotCtl.edited && slotCtl.hasPhoto && !root.flipBusy
                        width: flipOneText.implicitWidth + 20; height: 34; radius: 17
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.margins: 4
                        color: "#cc1976d2"
                        Text { id: flipOneText; anchors.centerIn: parent; text: "↔ Lật ảnh này"; color: "white"; font.pixelSize: 14 }
                        MouseArea { anchors.fill: parent; onClicked: root.flipSlot(slotCtl.index) }
                    }
                }
            }
        }

        // Frame switcher.
        Item {
            visible: root.frames.length >= 2
            anchors.fill: parent
            Rectangle {
                objectName: "previousFrameButton"
                x: 16; y: 16
                width: 110; height: 64; radius: 12
                color: "#88000000"
                Row {
                    anchors.centerIn: parent
                    spacing: 6
                    Text { text: "❮"; color: "white"; font.pixelSize: 26; anchors.verticalCenter: parent.verticalCenter }
                    Column {
                        Text { text: "Khung"; color: "white"; font.pixelSize: 14 }
                        Text { text: "Trước"; color: "white"; font.pixelSize: 14 }
                    }
                }
                MouseArea { anchors.fill: parent; onClicked: root.switchFrame(-1) }
            }
            Rectangle {
                objectName: "nextFrameButton"
                x: parent.width - width - 16; y: 16
                width: 110; height: 64; radius: 12
                color: "#88000000"
                Row {
                    anchors.centerIn: parent
                    spacing: 6
                    Column {
                        Text { text: "Khung"; color: "white"; font.pixelSize: 14 }
                        Text { text: "Sau"; color: "white"; font.pixelSize: 14 }
                    }
                    Text { text: "❯"; color: "white"; font.pixelSize: 26; anchors.verticalCenter: parent.verticalCenter }
                }
                MouseArea { anchors.fill: parent; onClicked: root.switchFrame(1) }
            }
            Text {
                objectName: "framePageIndicator"
                anchors.horizontalCenter: parent.horizontalCenter
                y: 24
                text: (root.frameIndex + 1) + " / " + root.frames.length
                color: "white"
                font.pixelSize: 20
            }
        }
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

    // ------------------------------------------------------------ full-screen view

    Rectangle {
        objectName: "fullView"
        anchors.fill: parent
        visible: root.fullViewOpen
        color: "#ee000000"
        MouseArea { anchors.fill: parent } // keeps touches off the page underneath
        Text {
            x: 24; y: 16
            text: root.previewFromSlot ? "Ảnh từ slot" : "Ảnh #" + (root.previewGridIndex + 1)
            color: "white"
            font.pixelSize: 26
        }
        Image {
            anchors.fill: parent
            anchors.margins: 80
            source: root.fullViewOpen ? PC.displayUrl(root.previewPath) : ""
            sourceSize: Qt.size(width, height)
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            cache: false
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 20
            spacing: 24
            Button { text: "Quay Lại"; onClicked: root.fullViewOpen = false }
            Button {
                objectName: "retakeButton"
                visible: !root._paymentEnabled
                text: "Chụp Lại"
                onClicked: root.retakePreviewed()
            }
        }
    }

    // ------------------------------------------------------------ processing overlay

    Rectangle {
        objectName: "processingOverlay"
        anchors.fill: parent
        visible: root.processing
        color: "#cc000000"
        MouseArea { anchors.fill: parent }
        Column {
            anchors.centerIn: parent
            spacing: 12
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                running: root.processing && root.stuckMessage.length === 0
                visible: running
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.stuckMessage.length > 0 ? "Không thể ghép ảnh" : "Đang ghép ảnh…"
                color: "white"
                font.pixelSize: 30
                font.bold: true
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.stuckMessage.length > 0 ? root.stuckMessage : "Vui lòng chờ, đừng tắt màn hình"
                color: "#cfd8dc"
                font.pixelSize: 20
            }
        }
    }
}
