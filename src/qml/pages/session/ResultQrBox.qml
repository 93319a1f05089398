import QtQuick

// The guest's QR code on the print: dragged within its strip, closed with "✕".
Rectangle {
    id: box
    property var area: null
    property string source: ""
    signal loadFailed()

    objectName: "qrBox"
    visible: !!area && area.showQrInPrint && source !== ""
    color: "white"; radius: 6; border.color: "#1e7eea"; border.width: 2
    Image {
        anchors.fill: parent; anchors.margins: 4
        source: box.source; smooth: false; cache: false; asynchronous: true
        onStatusChanged: if (status === Image.Error && String(source).indexOf("image://") !== 0) box.loadFailed()
    }
    MouseArea {
        anchors.fill: parent
        drag.target: box
        drag.minimumX: 0; drag.maximumX: box.area ? Math.max(0, box.area.stripW - box.width) : 0
        drag.minimumY: 0; drag.maximumY: box.area ? Math.max(0, box.area.stripH - box.height) : 0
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
        Image { anchors.fill: parent; anchors.margins: 4; source: box.source; smooth: false; cache: false }
    }
}
