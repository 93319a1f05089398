import QtQuick
import QtQuick.Controls
import QtTest

// The rebuild progress dialog follows the event manager's signals and ignores outside taps.
Item {
    id: host
    width: 900; height: 700

    QtObject {
        id: events
        signal layoutReprocessStarted(int totalLayouts)
        signal layoutReprocessProgress(int current, int total, string fileName)
        signal layoutReprocessFinished(int layoutsProcessed)
    }

    TestCase {
        name: "ReprocessDialog"
        when: windowShown

        function test_followsTheRebuild() {
            var c = Qt.createComponent("qrc:/components/ReprocessDialog.qml");
            compare(c.status, Component.Ready, c.errorString());
            var d = c.createObject(host, { events: events });
            verify(!d.visible);
            events.layoutReprocessStarted(3);
            tryVerify(function() { return d.opened; }, longWaitMs);
            compare(findChild(d.contentItem, "reprocessCount").text, "0 / 3 layouts");
            events.layoutReprocessProgress(2, 3, "b.png");
            compare(findChild(d.contentItem, "reprocessCount").text, "2 / 3 layouts");
            mouseClick(host, 10, 10);
            verify(d.opened);
            events.layoutReprocessFinished(3);
            tryVerify(function() { return !d.visible; }, longWaitMs);
            d.destroy();
        }
    }
}
