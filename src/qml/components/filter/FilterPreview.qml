import QtQuick
import QtQuick.Controls
import "../../js/FilterScreen.js" as FS

// The preview: the image fitted into the area, zoomable 1..5, with the overlay editor's layer
// over exactly the painted image, skin sampling, the busy overlay and the error banner.
Item {
    id: area
    property var screen
    clip: true
    property real zoom: 1
    property real panX: 0
    property real panY: 0
    property real _pinchStartZoom: 1

    function _zoomTo(z, ax, ay) {
        var r = FS.zoomAbout(zoom, panX, panY, z, ax, ay);
        zoom = r.zoom;
        panX = r.zoom <= 1.0001 ? 0 : r.panX;
        panY = r.zoom <= 1.0001 ? 0 : r.panY;
    }
    function resetZoom() { zoom = 1; panX = 0; panY = 0; }

    Item {
        id: content
        width: area.width; height: area.height
        transform: [Scale { xScale: area.zoom; yScale: area.zoom }, Translate { x: area.panX; y: area.panY }]

        Image {
            id: image
            objectName: "previewImage"
            anchors.fill: parent
            anchors.margins: 16
            source: area.screen.previewPath
            fillMode: Image.PreserveAspectFit
            sourceSize.width: width; sourceSize.height: height
            cache: false; asynchronous: true
        }
        // The painted image inside the Image item, in content coordinates.
        readonly property rect painted: Qt.rect(image.x + (image.width - image.paintedWidth) / 2,
                                                image.y + (image.height - image.paintedHeight) / 2,
                                                image.paintedWidth, image.paintedHeight)
        Rectangle {
            objectName: "brightnessVeil"
            readonly property var veil: FS.brightnessVeil(area.screen.isApplying, area.screen.brightness)
            visible: veil.visible
            x: content.painted.x; y: content.painted.y; width: content.painted.width; height: content.painted.height
            color: veil.color; opacity: veil.opacity
        }
        OverlayLayer {
            id: overlay
            objectName: "overlayLayer"
            screen: area.screen
            x: content.painted.x; y: content.painted.y; width: content.painted.width; height: content.painted.height
        }
        // Skin sampling: above the stickers and texts, takes the next tap.
        Rectangle {
            objectName: "skinTapLayer"
            visible: area.screen._skinTapMode
            x: content.painted.x; y: content.painted.y; width: content.painted.width; height: content.painted.height
            color: "transparent"
            border.color: "#ffd166"; border.width: 4
            SequentialAnimation on opacity {
                running: area.screen._skinTapMode; loops: Animation.Infinite
                NumberAnimation { from: 0.8; to: 0.3; duration: 600 }
                NumberAnimation { from: 0.3; to: 0.8; duration: 600 }
            }
        }
        MouseArea {
            objectName: "skinTapArea"
            anchors.fill: parent
            enabled: area.screen._skinTapMode
            z: 10
            onClicked: (m) => area.screen.sampleSkinAt(FS.tapFractions(m.x, m.y, content.painted))
        }
    }

    WheelHandler {
        onWheel: (e) => area._zoomTo(area.zoom * (e.angleDelta.y > 0 ? 1.12 : 1 / 1.12), e.x, e.y)
    }
    PinchHandler {
        target: null
        property real _scale0: 1
        onActiveChanged: if (active) { area._pinchStartZoom = area.zoom; _scale0 = scale; }
        onScaleChanged: if (active) area._zoomTo(area._pinchStartZoom * scale / (_scale0 || 1), centroid.position.x, centroid.position.y)
    }
    DragHandler {
        target: null
        enabled: area.zoom > 1.01
        property real _sx: 0
        property real _sy: 0
        onActiveChanged: if (active) { _sx = area.panX; _sy = area.panY; }
        onTranslationChanged: if (active) { area.panX = _sx + translation.x; area.panY = _sy + translation.y; }
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onDoubleTapped: if (!area.screen._skinTapMode) area.resetZoom()
    }

    Text {
        visible: area.zoom > 1.01
        anchors.top: parent.top; anchors.horizontalCenter: parent.horizontalCenter; anchors.topMargin: 10
        text: FS.texts.zoomHint; color: "white"; style: Text.Outline; font.pixelSize: 15
    }
    Rectangle {
        objectName: "applyingOverlay"
        anchors.fill: parent
        visible: area.screen.isApplying
        color: "#66000000"
        Column {
            anchors.centerIn: parent; spacing: 10
            BusyIndicator { running: parent.visible; anchors.horizontalCenter: parent.horizontalCenter }
            Text { text: FS.texts.applying; color: "white"; font.pixelSize: 18 }
        }
    }
    Rectangle {
        objectName: "previewLoadingBadge"
        visible: area.screen._previewLoading
        anchors.top: parent.top; anchors.right: parent.right; anchors.margins: 16
        width: loadingText.implicitWidth + 24; height: 40; radius: 20
        color: "#cc15171d"
        Text { id: loadingText; anchors.centerIn: parent; text: FS.texts.preparing; color: "white"; font.pixelSize: 15 }
    }
    Rectangle {
        objectName: "errorBanner"
        visible: area.screen.applyError !== ""
        anchors.bottom: parent.bottom; anchors.horizontalCenter: parent.horizontalCenter; anchors.bottomMargin: 20
        width: Math.min(parent.width - 40, errorText.implicitWidth + 40); height: 48; radius: 10
        color: "#d64545"
        Text { id: errorText; anchors.centerIn: parent; text: area.screen.applyError; color: "white"; font.pixelSize: 16 }
    }
}
