import QtQuick
import "../"
import "../../js/CaptureFlow.js" as Flow

// Where the capture screen shows the camera: the live view filling the screen (Full), or placed in
// the current slot of the chosen frame with the taken photos in the other slots (Template, Frame,
// Zoom); and the pose guide that darkens everything outside the current slot's shape.
Item {
    id: stage
    property var host: null
    // Height of the bottom bar (Full mode) and width of the slot sidebar (Frame and Zoom).
    property real bottomBar: 0
    readonly property real sidebar: host && host._displayMode > 1 ? width * Flow.zoomSidebarShare : 0
    readonly property alias liveView: live

    readonly property var _frame: host ? host._frame : null
    readonly property bool _framed: !!host && host._frameShown && !!_frame && _frame.slots.length > 0
    readonly property int _index: host ? Math.min(host.currentPhotoIndex, Math.max(0, host.totalPhotos - 1)) : 0
    readonly property bool _allDone: host ? host.currentPhotoIndex >= host.totalPhotos : false
    readonly property var fit: {
        if (!_framed || width <= 0 || height <= 0) return null;
        if (host._displayMode === 3) return Flow.zoomFit(_frame, Flow.slotAt(_frame, _index), width, height);
        if (host._displayMode === 2) return Flow.frameFit(_frame, sidebar, 0, width - sidebar, height);
        return Flow.frameFit(_frame, 0, 0, width, height - bottomBar);
    }
    readonly property var liveRect: fit ? Flow.mapSlot(fit, Flow.slotAt(_frame, _index)) : ({ x: 0, y: 0, width: width, height: height })

    // Taken photos below the frame, each cropped into its own slot.
    Repeater {
        model: stage._framed && stage.host ? stage.host.sessionPhotos : null
        delegate: Image {
            required property int index
            required property string path
            readonly property var r: stage.fit ? Flow.mapSlot(stage.fit, stage._frame.slots[index] || null) : null
            visible: !!r && path !== "" && index < stage._frame.slots.length
            x: r ? r.x : 0; y: r ? r.y : 0; width: r ? r.width : 0; height: r ? r.height : 0
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            sourceSize.height: 480
            // The small picture beside the photo first, the photo itself if there is none.
            property bool fellBack: false
            source: path === "" ? "" : (fellBack ? path : Flow.thumbnailUrl(path))
            onPathChanged: fellBack = false
            onStatusChanged: if (status === Image.Error && !fellBack) fellBack = true
            clip: true
        }
    }

    LiveViewPanel {
        id: live
        x: stage.liveRect.x; y: stage.liveRect.y; width: stage.liveRect.width; height: stage.liveRect.height
        visible: !(stage._framed && stage._allDone)
        isActive: stage.host && stage.host._camera ? stage.host._camera.isLiveViewActive : false
        pauseFrameUpdates: stage.host ? stage.host._freezeLiveView : false
        eventData: stage.host ? stage.host.eventData : null
        overlayOffset: !stage._framed && stage.host && stage.host.isCountingDown ? height * 0.24 : 0
    }

    // The frame over everything; its slots are transparent. Large frames decode in the background.
    Image {
        objectName: "captureFrameImage"
        visible: stage._framed
        x: stage.fit ? stage.fit.x : 0; y: stage.fit ? stage.fit.y : 0
        width: stage._frame ? stage._frame.width * (stage.fit ? stage.fit.scale : 0) : 0
        height: stage._frame ? stage._frame.height * (stage.fit ? stage.fit.scale : 0) : 0
        asynchronous: true
        sourceSize.width: Math.min(4096, Math.max(1, Math.ceil(width)))
        source: stage._framed && stage.host ? Flow.fileUrl(stage.host._layoutPath) : ""
    }

    // The current slot: a border and its number.
    Rectangle {
        objectName: "currentSlotMark"
        visible: stage._framed && !stage._allDone
        x: stage.liveRect.x; y: stage.liveRect.y; width: stage.liveRect.width; height: stage.liveRect.height
        color: "transparent"; border.color: "#1e7eea"; border.width: 4
        Rectangle {
            anchors.left: parent.left; anchors.top: parent.top; anchors.margins: 10
            width: badge.implicitWidth + 20; height: 36; radius: 18; color: "#cc1e7eea"
            Text { id: badge; anchors.centerIn: parent; color: "#ffffff"; font.pixelSize: 18; font.bold: true
                text: stage.host ? (stage._index + 1) + " / " + stage.host.totalPhotos : "" }
        }
    }

    // Pose guide (Full mode outside Template): dark outside the slot's shape, the bottom bar left alone.
    Item {
        id: pose
        objectName: "poseGuide"
        readonly property var slot: stage.host && stage.host._frame ? Flow.slotAt(stage.host._frame, stage._index) : null
        visible: !!stage.host && stage.host._poseGuide && stage.host._displayMode === 1 && !stage.host._template && !!slot
        width: stage.width; height: stage.height - stage.bottomBar
        readonly property var hole: slot ? Flow.containRect(slot.width, slot.height, width, height) : ({ x: 0, y: 0, width: 0, height: 0 })
        readonly property color shade: Qt.rgba(0, 0, 0, 0.65)
        Rectangle { color: pose.shade; x: 0; y: 0; width: pose.width; height: pose.hole.y }
        Rectangle { color: pose.shade; x: 0; y: pose.hole.y + pose.hole.height; width: pose.width; height: pose.height - y }
        Rectangle { color: pose.shade; x: 0; y: pose.hole.y; width: pose.hole.x; height: pose.hole.height }
        Rectangle { color: pose.shade; x: pose.hole.x + pose.hole.width; y: pose.hole.y; width: pose.width - x; height: pose.hole.height }
    }
}
