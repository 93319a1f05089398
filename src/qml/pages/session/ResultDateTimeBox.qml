import QtQuick
import "qrc:/js/ResultFlow.js" as RF

// The date-time stamp on the print: dragged within its strip, resized by "⤡", closed with "✕",
// and a tap opens its style popup. What reaches the print is its centre, font, colour and separator.
Item {
    id: box
    property var area: null
    property var qrBox: null
    property var events: null
    property string imageSource: ""
    property bool enabledByGuest: false
    property real fontSize: 0.045  // fraction of the area height
    property string color: "#ffffff"
    property string separator: "/"
    // The stamp's pieces: "HH'h'mm", "dd", "MM", "yyyy", refreshed each time the box shows.
    property string timeStr: ""
    property string dayStr: ""
    property string monthStr: ""
    property string yearStr: ""
    readonly property var strings: ({ time: timeStr, day: dayStr, month: monthStr, year: yearStr })
    // The box's centre as fractions of its strip: what the print's stamp is placed by.
    readonly property real normCenterX: _sw > 0 ? (x + width / 2) / _sw : 0
    readonly property real normCenterY: _H > 0 ? (y + height / 2) / _H : 0
    property real _dh: 1.0
    readonly property real _H: area ? area.height : 0
    readonly property real _sw: area ? area.stripW : 0
    signal closed()
    signal styleRequested()

    objectName: "dtBox"
    // On the print: the guest's switch over a placed picture. Not `visible`, which also turns
    // false while another screen covers this one (the QR screen during the print's overlays).
    readonly property bool placed: enabledByGuest && _H > 0
    visible: placed
    width: stamp.implicitWidth + 20 * _dh
    height: stamp.implicitHeight + 10 * _dh

    function _setStrings(t) { timeStr = t.time; dayStr = t.day; monthStr = t.month; yearStr = t.year; }
    Component.onCompleted: _setStrings(RF.stampStrings(new Date()))
    function refresh() {
        _setStrings(RF.stampStrings(new Date()));
        Qt.callLater(_positionDtBoxNextToQr);
    }
    function _positionDtBoxNextToQr() {
        if (!area || !(_sw > 0) || !(_H > 0))
            return;
        var preset = area.frameMeta ? area.frameMeta.dateTimeDefault : null;
        // A stamp 1.5 mm high on the real frame, 7 real pixels left of the QR box, unless the
        // frame says otherwise; the display fallbacks only when the frame's size is unknown.
        if (preset && Number(preset.fontSize) > 0)
            fontSize = Number(preset.fontSize);
        else if (area.mmToNorm(1.5) > 0)
            fontSize = area.mmToNorm(1.5);
        var realGap = area.realPxToNorm(7) * _H;
        var gap = realGap > 0 ? realGap : Math.max(8, 12 * _dh);
        var qr = qrBox && qrBox.placed && qrBox.width > 0 ? { x: qrBox.x, y: qrBox.y, size: qrBox.width } : null;
        var p = RF.placeStamp(_sw, _H, width, height, preset, qr, gap);
        x = p.x;
        y = p.y;
        if (preset && preset.color) {
            color = String(preset.color);
        } else if (events && events.sampleRegionBrightness && imageSource !== "") {
            var luma = events.sampleRegionBrightness(imageSource, normCenterX, normCenterY,
                                                     Math.min(1, 1.2 * width / _sw), Math.min(1, 1.5 * height / _H));
            color = RF.stampColorForLuma(Number(luma));
        }
    }
    onVisibleChanged: if (visible) refresh()

    Rectangle { anchors.fill: parent; color: "transparent"; border.color: "#a855f7"; border.width: 2; radius: 4 }
    Text {
        id: stamp
        objectName: "dtText"
        anchors.centerIn: parent
        text: RF.stampText(box.strings, box.separator)
        color: box.color
        font.family: "Arial"; font.bold: false
        font.pixelSize: Math.max(12, Math.round(box.fontSize * box._H))
    }
    MouseArea {
        anchors.fill: parent
        drag.target: box
        drag.minimumX: 0; drag.maximumX: Math.max(0, box._sw - box.width)
        drag.minimumY: 0; drag.maximumY: Math.max(0, box._H - box.height)
        onReleased: {
            box.x = Math.max(0, Math.min(box.x, box._sw - box.width));
            box.y = Math.max(0, Math.min(box.y, box._H - box.height));
        }
        onClicked: box.styleRequested()
    }
    Rectangle {
        objectName: "dtResize"
        width: 26; height: 26; radius: 13; color: "#a855f7"
        anchors { right: parent.right; bottom: parent.bottom; margins: -10 }
        Text { anchors.centerIn: parent; text: "⤡"; color: "white"; font.pixelSize: 14 }
        MouseArea {
            property point start
            property real startFont
            anchors.fill: parent
            preventStealing: true
            onPressed: (mouse) => { start = mapToItem(box.area, mouse.x, mouse.y); startFont = box.fontSize; }
            onPositionChanged: (mouse) => {
                var p = mapToItem(box.area, mouse.x, mouse.y);
                box.fontSize = RF.resizeStampFont(startFont, p.x - start.x, p.y - start.y, box._H, box._sw,
                                                  box.x, box.y, box.fontSize, box.width, box.height);
            }
        }
    }
    Rectangle {
        width: 26; height: 26; radius: 13; color: "#c0392b"
        anchors { right: parent.right; top: parent.top; margins: -10 }
        Text { anchors.centerIn: parent; text: "✕"; color: "white"; font.pixelSize: 14 }
        MouseArea { anchors.fill: parent; onClicked: box.closed() }
    }
}
