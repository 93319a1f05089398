import QtQuick
import "../../js/CaptureFlow.js" as Flow

// The slots of the capture screen, along the bottom (Full) or down a sidebar (Frame, Zoom): one
// thumbnail per slot, a spinner while its file is on the way, "Chuẩn bị…" (or "▶" in the sidebar)
// while its countdown runs. The counter opens the photo-count picker where the screen offers it.
Rectangle {
    id: strip
    property var host: null
    property bool vertical: false
    property bool counterActive: false
    signal slotTapped(int index)
    signal counterTapped()
    color: "#cc0b0d12"

    Rectangle {
        id: counter
        objectName: "photoCounter"
        x: strip.vertical ? (strip.width - width) / 2 : 16
        y: strip.vertical ? 16 : (strip.height - height) / 2
        width: counterText.implicitWidth + 24; height: counterText.implicitHeight + 12; radius: 10
        color: strip.counterActive ? "#331e7eea" : "transparent"
        border.color: strip.counterActive ? "#1e7eea" : "transparent"
        readonly property alias text: counterText.text
        Text {
            id: counterText
            anchors.centerIn: parent
            color: "#ffffff"; font.pixelSize: strip.vertical ? 20 : 26; font.bold: true
            text: strip.host ? strip.host.capturedCount + " / " + strip.host.totalPhotos : ""
        }
        MouseArea { anchors.fill: parent; enabled: strip.counterActive; onClicked: strip.counterTapped() }
    }

    ListView {
        id: list
        anchors.fill: parent
        anchors.leftMargin: strip.vertical ? 8 : 130; anchors.rightMargin: strip.vertical ? 8 : 24
        anchors.topMargin: strip.vertical ? counter.height + 28 : 10; anchors.bottomMargin: 10
        orientation: strip.vertical ? ListView.Vertical : ListView.Horizontal
        spacing: 12
        clip: true
        // Every slot on screen at once: with more slots than the strip holds at full size, each
        // shrinks (keeping 3:2) instead of running past the page's edge.
        readonly property real _along: strip.vertical ? height : width
        readonly property real _fullAlong: strip.vertical ? width / 1.5 : height * 1.5
        readonly property real cellAlong: Math.max(1, Math.min(_fullAlong, (_along - spacing * (Math.max(1, count) - 1)) / Math.max(1, count)))
        readonly property real cellWidth: strip.vertical ? cellAlong * 1.5 : cellAlong
        model: strip.host ? strip.host.sessionPhotos : null
        delegate: Item {
            id: place
            required property int index
            required property string path
            required property bool captured
            required property string realPath
            width: strip.vertical ? list.width : list.cellWidth
            height: strip.vertical ? list.cellWidth / 1.5 : list.height
            Rectangle {
                id: cell
                objectName: "captureSlot" + index
                readonly property int index: place.index
                readonly property string path: place.path
                readonly property bool captured: place.captured
                readonly property string realPath: place.realPath
                readonly property bool current: strip.host && strip.host.currentPhotoIndex === index
                readonly property bool saving: captured && realPath === ""
                anchors.centerIn: parent
                width: list.cellWidth
                height: width / 1.5
                radius: 8
                color: "#1d2129"
                border.width: current ? 3 : 1
                border.color: current ? "#1e7eea" : (strip.host && strip.host.lastRetakenIndex === index ? "#4caf50" : "#3a3f4a")
                clip: true
                Image {
                    id: thumb
                    anchors.fill: parent; anchors.margins: 3
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    sourceSize.height: 480
                    property bool fellBack: false
                    source: cell.path === "" ? "" : (fellBack ? cell.path : Flow.thumbnailUrl(cell.path))
                    onSourceChanged: if (cell.path === "") fellBack = false
                    onStatusChanged: if (status === Image.Error && !fellBack) fellBack = true
                    Connections { target: cell; function onPathChanged() { thumb.fellBack = false; } }
                }
                Text { anchors.centerIn: parent; visible: cell.path === "" && !cell.saving; text: cell.index + 1; color: "#6b7280"; font.pixelSize: parent.height * 0.35; font.bold: true }
                Rectangle {
                    anchors.centerIn: parent; width: parent.height * 0.4; height: width; radius: width / 2
                    visible: cell.saving; color: "transparent"; border.color: "#ffffff"; border.width: 3
                    Rectangle { width: 8; height: 8; radius: 4; color: "#1e7eea"; anchors.horizontalCenter: parent.horizontalCenter; y: -3 }
                    RotationAnimation on rotation { from: 0; to: 360; duration: 900; loops: Animation.Infinite; running: cell.saving }
                }
                Rectangle {
                    anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom; height: 26
                    visible: cell.current && strip.host && strip.host.isCountingDown
                    color: "#cc1e7eea"
                    Text { anchors.centerIn: parent; text: strip.vertical ? "▶" : "Chuẩn bị…"; color: "#ffffff"; font.pixelSize: 14 }
                }
                Rectangle {
                    anchors.right: parent.right; anchors.top: parent.top; anchors.margins: 6
                    width: newText.implicitWidth + 12; height: 24; radius: 12; color: "#4caf50"
                    visible: strip.host && strip.host.lastRetakenIndex === cell.index
                    Text { id: newText; anchors.centerIn: parent; text: "✓ Mới"; color: "#ffffff"; font.pixelSize: 13; font.bold: true }
                }
                MouseArea { anchors.fill: parent; enabled: cell.captured && cell.realPath !== ""; onClicked: strip.slotTapped(cell.index) }
            }
        }
    }
}
