import QtQuick
import "../../js/OverlayEditor.js" as OE

// One sticker or text of the overlay layer with its gestures; the selected one shows a delete
// button and a resize handle that stay upright.
Item {
    id: item
    property Item host
    property string kind: "sticker"
    property int itemIndex: -1
    property var data_: ({})
    property bool selected: false
    readonly property var screen: host.screen
    readonly property bool isText: kind === "text"
    readonly property real aspect: sticker.status === Image.Ready && sticker.implicitWidth > 0
                                   ? sticker.implicitHeight / sticker.implicitWidth : 1

    width: isText ? label.implicitWidth + 16 : (data_.wN || 0) * host.width
    height: isText ? label.implicitHeight + 8 : width * aspect
    x: (data_.xN || 0) * host.width - width / 2
    y: (data_.yN || 0) * host.height - height / 2
    rotation: data_.rot || 0

    function _select() {
        if (isText)
            screen.selectTextForEditing(itemIndex);
        else
            screen.selectedSticker = itemIndex;
    }
    function _set(key, v) { if (isText) screen.setText(itemIndex, key, v); else screen.setSticker(itemIndex, key, v); }

    Image {
        id: sticker
        visible: !item.isText
        anchors.fill: parent
        source: item.isText ? "" : OE.fileUrl(item.data_.path)
        fillMode: Image.Stretch
        asynchronous: true
    }
    Text {
        id: label
        visible: item.isText
        anchors.centerIn: parent
        text: item.isText ? item.data_.text : ""
        color: item.data_.colorHex || "white"
        font.family: item.data_.fontFamily || "Arial"
        font.pixelSize: OE.textPixelSize(item.data_.fontSize || 0.06, item.host.height)
        font.bold: !!item.data_.bold; font.italic: !!item.data_.italic
    }
    Rectangle {
        visible: item.selected
        anchors.fill: parent
        color: "transparent"; border.color: "#8fb4ff"; border.width: 2
    }

    TapHandler { onTapped: item._select() }
    DragHandler {
        target: null
        property real _x: 0
        property real _y: 0
        onActiveChanged: if (active) { item._select(); _x = item.data_.xN; _y = item.data_.yN; }
        onCentroidChanged: {
            if (!active)
                return;
            // Scene positions mapped into the layer: right whatever the rotation and the zoom.
            var now = item.host.mapFromItem(null, centroid.scenePosition.x, centroid.scenePosition.y);
            var start = item.host.mapFromItem(null, centroid.scenePressPosition.x, centroid.scenePressPosition.y);
            var c = OE.movedCentre(_x, _y, now.x - start.x, now.y - start.y, item.host.width, item.host.height);
            item._set("xN", c.xN);
            item._set("yN", c.yN);
        }
    }
    PinchHandler {
        target: null
        property real _size: 0
        property real _rot: 0
        property real _scale0: 1
        property real _rot0: 0
        // Relative to the values at the gesture's start, whatever this Qt counts from.
        onActiveChanged: if (active) { item._select(); _size = item.isText ? item.data_.fontSize : item.data_.wN;
                                       _rot = item.data_.rot; _scale0 = scale; _rot0 = rotation; }
        onScaleChanged: if (active) { var k = scale / (_scale0 || 1);
                                      item._set(item.isText ? "fontSize" : "wN",
                                                item.isText ? OE.pinchedFontSize(_size, k) : OE.pinchedWidth(_size, k)); }
        onRotationChanged: if (active) item._set("rot", _rot + rotation - _rot0)
    }

    Rectangle {
        objectName: "deleteHandle"
        visible: item.selected
        x: item.width - width / 2; y: -height / 2
        width: 34; height: 34; radius: 17; color: "#d64545"
        rotation: -item.rotation
        Text { anchors.centerIn: parent; text: "✕"; color: "white"; font.pixelSize: 16 }
        MouseArea { anchors.fill: parent; onClicked: item.isText ? item.screen.removeText(item.itemIndex) : item.screen.removeSticker(item.itemIndex) }
    }
    Rectangle {
        objectName: "resizeHandle"
        visible: item.selected
        x: item.width - width / 2; y: item.height - height / 2
        width: 34; height: 34; radius: 17; color: "#2d6cdf"
        rotation: -item.rotation
        Text { anchors.centerIn: parent; text: "⤡"; color: "white"; font.pixelSize: 16 }
        MouseArea {
            anchors.fill: parent
            property real _size: 0
            property real _dist: 1
            function distance(m) {
                var p = mapToItem(item.host, m.x, m.y);
                var cx = (item.data_.xN || 0) * item.host.width, cy = (item.data_.yN || 0) * item.host.height;
                return Math.sqrt((p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy));
            }
            onPressed: (m) => { _size = item.isText ? item.data_.fontSize : item.data_.wN; _dist = Math.max(1, distance(m)); }
            onPositionChanged: (m) => {
                var k = OE.handleScale(_dist, distance(m));
                item._set(item.isText ? "fontSize" : "wN", item.isText ? OE.pinchedFontSize(_size, k) : OE.pinchedWidth(_size, k));
            }
        }
    }
}
