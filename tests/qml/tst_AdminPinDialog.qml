import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/components"

Item {
    width: 1200
    height: 900

    AdminPinDialog { id: dialog }
    SignalSpy { id: acceptedSpy; target: dialog; signalName: "accepted" }
    SignalSpy { id: rejectedSpy; target: dialog; signalName: "rejected" }

    TestCase {
        name: "AdminPinDialog"
        when: windowShown

        function init() {
            acceptedSpy.clear();
            rejectedSpy.clear();
            dialog.open();
            tryCompare(dialog, "opened", true);
        }
        function cleanup() {
            dialog.close();
            tryCompare(dialog, "visible", false);
        }

        function test_wrongPinStaysOpen() {
            keyClick(Qt.Key_1); keyClick(Qt.Key_2); keyClick(Qt.Key_3); keyClick(Qt.Key_4);
            dialog.submit();
            verify(dialog.visible);
            verify(dialog._wrong);
            compare(acceptedSpy.count, 0);
            tryCompare(dialog, "_wrong", false, 2000); // the mark clears after the shake
        }

        function test_defaultPinAccepts() {
            keyClick(Qt.Key_7); keyClick(Qt.Key_3); keyClick(Qt.Key_5); keyClick(Qt.Key_1);
            dialog.submit();
            compare(acceptedSpy.count, 1);
            tryCompare(dialog, "visible", false);
        }
    }
}
