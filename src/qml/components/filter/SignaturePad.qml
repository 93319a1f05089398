import QtQuick
import QtQuick.Controls
import "../../js/OverlayEditor.js" as OE

// The full-screen signature pad: strokes in the pending text colour; "Xong ✓" saves the drawing
// (transparent elsewhere) as a PNG and places it as a sticker.
Rectangle {
    id: pad
    property var screen
    property rect areaRect: Qt.rect(0, 0, width, height)
    property var strokes: []
    property var current: []
    visible: false
    z: 100
    color: "#dd000000"

    function open() { strokes = []; current = []; canvas.requestPaint(); visible = true; }
    function close() { visible = false; }
    function finish() {
        if (strokes.length === 0) {
            close();
            return;
        }
        var path = screen.events && screen.events.getTempFilePath ? screen.events.getTempFilePath("sig") : "";
        if (path !== "" && canvas.save(path))
            screen.addSticker(OE.fileUrl(path));
        close();
    }

    MouseArea { anchors.fill: parent }  // nothing below reacts while the pad is open

    Rectangle {
        x: pad.areaRect.x; y: pad.areaRect.y; width: pad.areaRect.width; height: pad.areaRect.height
        color: "transparent"; border.color: "#8fb4ff"; border.width: 2; radius: 8
        Text { anchors.top: parent.top; anchors.horizontalCenter: parent.horizontalCenter; anchors.topMargin: 12
               text: OE.texts.padLine; color: "#c9cdd6"; font.pixelSize: 18 }
        Canvas {
            id: canvas
            objectName: "signatureCanvas"
            anchors.fill: parent
            onPaint: {
                var ctx = getContext("2d");
                ctx.clearRect(0, 0, width, height);
                ctx.strokeStyle = pad.screen ? pad.screen.pendingStyle.colorHex : "#ffffff";
                ctx.lineWidth = 4; ctx.lineCap = "round"; ctx.lineJoin = "round";
                var all = pad.strokes.concat(pad.current.length > 1 ? [pad.current] : []);
                for (var i = 0; i < all.length; ++i) {
                    ctx.beginPath();
                    ctx.moveTo(all[i][0].x, all[i][0].y);
                    for (var j = 1; j < all[i].length; ++j)
                        ctx.lineTo(all[i][j].x, all[i][j].y);
                    ctx.stroke();
                }
            }
            MouseArea {
                objectName: "signatureArea"
                anchors.fill: parent
                onPressed: (m) => { pad.current = [{ x: m.x, y: m.y }]; }
                onPositionChanged: (m) => { var c = pad.current.slice(); c.push({ x: m.x, y: m.y }); pad.current = c; canvas.requestPaint(); }
                onReleased: {
                    if (OE.keepStroke(pad.current))
                        pad.strokes = pad.strokes.concat([pad.current]);
                    pad.current = [];
                    canvas.requestPaint();
                }
            }
        }
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        y: pad.areaRect.y + pad.areaRect.height + 20
        spacing: 16
        Button { objectName: "padClear"; text: OE.texts.padClear; onClicked: { pad.strokes = []; pad.current = []; canvas.requestPaint(); } }
        Button { objectName: "padCancel"; text: OE.texts.padCancel; onClicked: pad.close() }
        Button { objectName: "padDone"; text: OE.texts.padDone; onClicked: pad.finish() }
    }
}
