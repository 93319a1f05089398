import QtQuick
import "../../js/PhotoComposition.js" as PC

// The frame with the guest's photos under it, a control over each slot and the frame switcher.
// Shows what it is given; reports gestures and loaded image sizes.
Item {
    id: area

    // Slot entries (a ListModel, so that an edit does not rebuild the slot under a finger).
    property var slotModel: null
    property int frameW: PC.defaultFrameWidth
    property int frameH: PC.defaultFrameHeight
    property bool frameSizeKnown: false
    property string layoutPath: ""
    // False while the page is covered: the frame and photos are not loaded then.
    property bool active: true
    // False while the photo files are being rewritten.
    property bool photosShown: true
    property int editingSlot: -1
    property int selectedSlot: -1
    property bool clearAllowed: true
    property bool flipAllowed: true
    property int frameCount: 0
    property int frameIndex: -1

    readonly property real frameScale: Math.min(width / frameW, height / frameH)
    readonly property real layerOpacity: frameLayer.opacity
    // The frame image's size once it has loaded, else 0.
    readonly property int frameImageWidth: frameImage.status === Image.Ready ? frameImage.implicitWidth : 0
    readonly property int frameImageHeight: frameImage.status === Image.Ready ? frameImage.implicitHeight : 0

    signal slotTapped(int index)
    signal dragStarted(int index)
    signal dragMoved(int index, real dx, real dy, real displayWidth, real displayHeight)
    signal pinchStarted(int index)
    signal pinchUpdated(int index, real factor)
    signal gestureEnded(int index)
    signal wheeled(int index, real angleDeltaY)
    signal clearClicked(int index)
    signal flipClicked(int index)
    signal switchRequested(int direction)
    signal photoLoaded(int index, int width, int height)
    signal frameImageLoaded(int width, int height)

    function fadeOut() { fadeOutAnimation.start(); }
    function fadeIn() { fadeInAnimation.start(); }

    // Swipes over the empty parts of the frame or the dark area around it switch frames.
    MouseArea {
        anchors.fill: parent
        property real startX: 0
        onPressed: (mouse) => startX = mouse.x
        onReleased: (mouse) => {
            var d = PC.swipeDirection(mouse.x - startX);
            if (d !== 0)
                area.switchRequested(d);
        }
    }

    Item {
        id: frameLayer
        objectName: "frameLayer"
        width: area.frameW * area.frameScale
        height: area.frameH * area.frameScale
        anchors.centerIn: parent
        NumberAnimation { id: fadeOutAnimation; target: frameLayer; property: "opacity"; to: 0; duration: PC.frameFadeMs }
        NumberAnimation { id: fadeInAnimation; target: frameLayer; property: "opacity"; to: 1; duration: PC.frameFadeMs }

        // Photos under the frame.
        Repeater {
            model: area.slotModel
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
                visible: area.frameSizeKnown
                x: xPos * area.frameScale
                y: yPos * area.frameScale
                width: w * area.frameScale
                height: h * area.frameScale
                clip: true
                readonly property var rect: PC.photoRect(width, height, photoNatW, photoNatH, imgScale, imgTx, imgTy)
                Image {
                    autoTransform: true  // camera photos carry an EXIF orientation
                    objectName: "slotPhoto" + photoSlot.index
                    x: photoSlot.rect.x
                    y: photoSlot.rect.y
                    width: photoSlot.rect.width
                    height: photoSlot.rect.height
                    visible: photoSlot.assignedPath.length > 0
                    source: area.active && area.photosShown && photoSlot.assignedPath.length > 0
                            ? PC.displayUrl(photoSlot.assignedPath) : ""
                    sourceSize: Qt.size(1200, 1200)
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    cache: false
                    onStatusChanged: {
                        if (status === Image.Ready && implicitWidth > 0 && implicitHeight > 0)
                            area.photoLoaded(photoSlot.index, implicitWidth, implicitHeight);
                    }
                }
            }
        }

        Image {
            id: frameImage
            objectName: "frameImage"
            anchors.fill: parent
            source: area.active && area.layoutPath ? PC.displayUrl(area.layoutPath) : ""
            // A frame at print resolution is decoded at screen size; slots are placed from the
            // sidecar's size, and without one the frame's proportions are all that is drawn.
            sourceSize.height: 1440
            asynchronous: true
            cache: false
            onStatusChanged: {
                if (status === Image.Ready)
                    area.frameImageLoaded(implicitWidth, implicitHeight);
            }
        }

        // Slot controls over the frame.
        Repeater {
            model: area.slotModel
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
                readonly property bool edited: area.editingSlot === index
                readonly property bool selected: area.selectedSlot === index
                objectName: "slot" + index
                visible: area.frameSizeKnown
                x: xPos * area.frameScale
                y: yPos * area.frameScale
                width: w * area.frameScale
                height: h * area.frameScale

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
                    onPinchStarted: area.pinchStarted(slotCtl.index)
                    onPinchUpdated: (pinch) => area.pinchUpdated(slotCtl.index, pinch.scale)
                    onPinchFinished: area.gestureEnded(slotCtl.index)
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
                                area.dragStarted(slotCtl.index);
                            }
                            if (dragging)
                                area.dragMoved(slotCtl.index, mouse.x - sx, mouse.y - sy, slotCtl.width, slotCtl.height);
                        }
                        onReleased: {
                            if (dragging)
                                area.gestureEnded(slotCtl.index);
                        }
                        onClicked: {
                            if (!dragging)
                                area.slotTapped(slotCtl.index);
                        }
                        onWheel: (wheel) => area.wheeled(slotCtl.index, wheel.angleDelta.y)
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
                    visible: slotCtl.hasPhoto && area.clearAllowed
                    width: 36; height: 36; radius: 18
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 4
                    color: "#cc000000"
                    Text { anchors.centerIn: parent; text: "✕"; color: "white"; font.pixelSize: 18 }
                    MouseArea { anchors.fill: parent; onClicked: area.clearClicked(slotCtl.index) }
                }
                Rectangle {
                    objectName: "flipSlotButton" + slotCtl.index
                    visible: slotCtl.edited && slotCtl.hasPhoto && area.flipAllowed
                    width: flipOneText.implicitWidth + 20; height: 34; radius: 17
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 4
                    color: "#cc1976d2"
                    Text { id: flipOneText; anchors.centerIn: parent; text: "↔ Lật ảnh này"; color: "white"; font.pixelSize: 14 }
                    MouseArea { anchors.fill: parent; onClicked: area.flipClicked(slotCtl.index) }
                }
            }
        }
    }

    // Frame switcher.
    Item {
        visible: area.frameCount >= 2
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
            MouseArea { anchors.fill: parent; onClicked: area.switchRequested(-1) }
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
            MouseArea { anchors.fill: parent; onClicked: area.switchRequested(1) }
        }
        Text {
            objectName: "framePageIndicator"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 24
            text: (area.frameIndex + 1) + " / " + area.frameCount
            color: "white"
            font.pixelSize: 20
        }
    }
}
