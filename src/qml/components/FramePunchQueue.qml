import QtQuick
import QtQuick.Controls
import "../js/HolePunch.js" as HP

// Frames waiting to be punched for the page's event: a bar with one button per frame, and the
// editor, opened on the first frame that arrives and on the next one after each commit.
Item {
    id: queueBar
    property var events: typeof eventManager !== "undefined" ? eventManager : null
    property int eventId: -1
    property var queue: []
    readonly property alias editor: holePunchEditor
    visible: queue.length > 0
    height: visible ? 56 : 0

    // What a restart would otherwise forget: frames on disk still without their holes.
    function restore() {
        if (!events || !events.getLayoutsAwaitingHolePunch || eventId <= 0)
            return;
        var q = queue;
        var waiting = events.getLayoutsAwaitingHolePunch(eventId);
        for (var i = 0; i < waiting.length; ++i)
            q = HP.enqueue(q, eventId, waiting[i].pngPath);
        queue = q;
    }
    onEventIdChanged: { queue = queue.filter(function(q) { return q.eventId === eventId; }); restore(); }
    Component.onCompleted: restore()

    function _openNext() {
        if (!holePunchEditor.opened && !holePunchEditor.visible && queue.length > 0)
            holePunchEditor.openForPng(queue[0].eventId, queue[0].pngPath);
    }
    Connections {
        target: queueBar.events
        ignoreUnknownSignals: true
        function onLayoutNeedsHolePunch(id, pngPath, jsonPath) {
            if (id !== queueBar.eventId) return;
            queueBar.queue = HP.enqueue(queueBar.queue, id, pngPath);
            queueBar._openNext();
        }
        function onHolePunchCommitFinished(success, pngPath, message) {
            if (!success) return;
            queueBar.queue = HP.dequeue(queueBar.queue, pngPath);
            Qt.callLater(queueBar._openNext);
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "#2a2212"
        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: 16; spacing: 8
            Text { text: "Frame chờ đục lỗ (" + queueBar.queue.length + "):"; color: "#ffd740"; font.pixelSize: 14; anchors.verticalCenter: parent.verticalCenter }
            Repeater {
                model: queueBar.queue
                Button { text: modelData.fileName; onClicked: holePunchEditor.openForPng(modelData.eventId, modelData.pngPath) }
            }
        }
    }
    HolePunchEditor { id: holePunchEditor; objectName: "holePunchEditor"; parent: Overlay.overlay; events: queueBar.events }
}
