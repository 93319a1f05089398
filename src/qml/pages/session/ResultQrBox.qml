import QtQuick
import "qrc:/js/ResultFlow.js" as RF

// The guest's QR code on the print: dragged within its strip, resized by "⤡", closed with "✕".
Rectangle {
    id: box
    property var area: null
    property string source: ""
    readonly property real minSize: 40
    readonly property real maxSize: area ? 0.8 * Math.min(area.stripW, area.stripH) : 0
    signal loadFailed()

    objectName: "qrBox"
    // On the print, whether or not another screen covers this one.
    readonly property bool placed: !!area && area.showQrInPrint && source !== ""
    visible: placed
    color: "white"; radius: 6; border.color: "#1e7eea"; border.width: 2
    Image {
        anchors.fill: parent; anchors.margins: 4
        source: box.source; smooth: false; cache: false; asynchronous: true
        onStatusChanged: if (status === Image.Error) box.loadFailed()
    }
    MouseArea {
        anchors.fill: parent
        drag.target: box
        drag.minimumX: 0; drag.maximumX: box.area ? Math.max(0, box.area.stripW - box.width) : 0
        drag.minimumY: 0; drag.maximumY: box.area ? Math.max(0, box.area.stripH - box.height) : 0
    }
    Rectangle {
        objectName: "qrResize"
        width: 26; height: 26; radius: 13; color: "#1e7eea"
        anchors { right: parent.right; bottom: parent.bottom; margins: -10 }
        Text { anchors.centerIn: parent; text: "⤡"; color: "white"; font.pixelSize: 14 }
        MouseArea {
            property point start
            property real startSize
            anchors.fill: parent
            preventStealing: true
            onPressed: (mouse) => { start = mapToItem(box.area, mouse.x, mouse.y); startSize = box.width; }
            onPositionChanged: (mouse) => {
                var p = mapToItem(box.area, mouse.x, mouse.y);
                var side = RF.resizeQr(startSize, p.x - start.x, p.y - start.y, box.minSize, box.maxSize,
                                       box.area.stripW, box.area.stripH, box.x, box.y);
                box.width = side;
                box.height = side;
            }
        }
    }
    Text {
        visible: !!box.area && box.area.numStrips > 1
        anchors { bottom: parent.top; bottomMargin: 4; horizontalCenter: parent.horizontalCenter }
        text: box.area && box.area.isQW410Cut ? "vị trí áp dụng cho cả 3 ảnh" : "vị trí áp dụng cho cả 2 ảnh"
        color: "white"; font.pixelSize: 13; style: Text.Outline; styleColor: "black"
    }
    Rectangle {
        width: 26; height: 26; radius: 13; color: "#c0392b"
        anchors { right: parent.right; top: parent.top; margins: -10 }
        Text { anchors.centerIn: parent; text: "✕"; color: "white"; font.pixelSize: 14 }
        MouseArea { anchors.fill: parent; onClicked: box.area.showQrInPrint = false }
    }
    // The same code on the second strip of a two-column sheet.
    Rectangle {
        visible: !!box.area && box.area.isQW4105x15
        x: box.area ? box.area.stripW : 0; width: box.width; height: box.height; opacity: 0.85
        color: "white"; radius: 6; border.color: "#1e7eea"
        Image { objectName: "qrMirrorImage"; anchors.fill: parent; anchors.margins: 4; source: box.source
                smooth: false; cache: false; onStatusChanged: if (status === Image.Error) box.loadFailed() }
    }
}
