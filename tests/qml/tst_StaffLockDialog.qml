import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/components"
import "qrc:/js/PinGuard.js" as PinGuard

// The staff lock of a settings tab keeps the PIN gate's back-off as the admin PIN dialog does:
// the pause is said and counted down, and the right PIN typed during it is kept, not refused as
// wrong and thrown away.
Item {
    width: 1200
    height: 900

    StaffLockDialog { id: dialog; pendingTab: 4; tabName: "Chia sẻ" }
    SignalSpy { id: unlockedSpy; target: dialog; signalName: "unlocked" }

    TestCase {
        name: "StaffLockDialog"
        when: windowShown

        function init() {
            PinGuard.reset("staff_lock_pin");
            unlockedSpy.clear();
            dialog.open();
            tryCompare(dialog, "opened", true, longWaitMs);
        }
        function cleanup() {
            dialog.close();
            tryCompare(dialog, "visible", false, longWaitMs);
        }

        function field() { return findChild(dialog.contentItem, "staffPinField"); }
        function waitLine() { return findChild(dialog.contentItem, "staffPinWait"); }
        function typePin(keys) { for (var i = 0; i < keys.length; ++i) keyClick(keys[i]); }

        function test_backoffIsSaidAndCounted() {
            // Three wrong tries typed at the dialog: the third pauses the gate for 1 s; two more
            // earlier ones make the next pause 4 s, long enough to type during it.
            var past = Date.now() - 3600000;
            PinGuard.check("staff_lock_pin", "1111", "7351", past);
            PinGuard.check("staff_lock_pin", "1111", "7351", past + 120000);
            PinGuard.check("staff_lock_pin", "1111", "7351", past + 240000);
            PinGuard.check("staff_lock_pin", "1111", "7351", past + 360000);
            typePin([Qt.Key_1, Qt.Key_1, Qt.Key_1, Qt.Key_1]);
            dialog.submit();
            compare(field().text, "", "a wrong PIN is cleared");
            verify(waitLine().visible, "no countdown after repeated wrong tries");
            verify(waitLine().text.indexOf("thử lại sau") >= 0, waitLine().text);

            typePin([Qt.Key_7, Qt.Key_3, Qt.Key_5, Qt.Key_1]);
            dialog.submit();
            compare(unlockedSpy.count, 0);
            verify(dialog.visible);
            compare(field().text, "7351", "the right PIN typed during the pause was thrown away");
            verify(findChild(dialog.contentItem, "staffPinWait").visible);
            tryCompare(waitLine(), "visible", false, longWaitMs);
            dialog.submit();
            compare(unlockedSpy.count, 1);
            compare(unlockedSpy.signalArguments[0][0], 4);
        }

        function test_rightPinUnlocks() {
            typePin([Qt.Key_7, Qt.Key_3, Qt.Key_5, Qt.Key_1]);
            dialog.submit();
            compare(unlockedSpy.count, 1);
            tryCompare(dialog, "visible", false, longWaitMs);
        }
    }
}
