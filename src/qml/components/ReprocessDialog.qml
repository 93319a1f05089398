import QtQuick
import QtQuick.Controls

// Progress of a frame rebuild (all events' frames brought to the print resolution): opens on its
// start, follows each frame and closes when it is done. Outside taps do not close it.
Popup {
    id: dialog
    property var events: typeof eventManager !== "undefined" ? eventManager : null
    property int current: 0
    property int total: 0
    property string fileName: ""

    parent: Overlay.overlay
    modal: true
    closePolicy: Popup.NoAutoClose
    padding: 24; width: 460
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    background: Rectangle { color: "#22262e"; radius: 12; border.color: "#3a3f4a" }

    Connections {
        target: dialog.events
        ignoreUnknownSignals: true
        function onLayoutReprocessStarted(totalLayouts) {
            dialog.current = 0; dialog.total = totalLayouts; dialog.fileName = "";
            dialog.open();
        }
        function onLayoutReprocessProgress(current, total, fileName) {
            dialog.current = current; dialog.total = total; dialog.fileName = fileName;
        }
        function onLayoutReprocessFinished(count) { dialog.close(); }
    }

    contentItem: Column {
        spacing: 14
        Text { text: "Đang chuẩn hóa layouts..."; color: "#ffffff"; font.pixelSize: 18; font.bold: true }
        ProgressBar {
            width: parent.width
            from: 0; to: Math.max(1, dialog.total); value: dialog.current
        }
        Text {
            objectName: "reprocessCount"
            text: dialog.current + " / " + dialog.total + " layouts"; color: "#cccccc"; font.pixelSize: 14
        }
        Text { width: parent.width; elide: Text.ElideMiddle; text: dialog.fileName; color: "#888888"; font.pixelSize: 12 }
    }
}
