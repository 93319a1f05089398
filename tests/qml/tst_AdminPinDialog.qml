import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/components"
import "qrc:/js/PinGuard.js" as PinGuard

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
            PinGuard.reset("admin_pin");
            acceptedSpy.clear();
            rejectedSpy.clear();
            dialog.open();
            tryCompare(dialog, "opened", true, longWaitMs);
        }
        function cleanup() {
            dialog.close();
            tryCompare(dialog, "visible", false, longWaitMs);
        }

        function subtitle() { return findChild(dialog.contentItem, "pinSubtitle").text; }
        function waitLine() { return findChild(dialog.contentItem, "pinWait"); }
        function typePin(keys) { for (var i = 0; i < keys.length; ++i) keyClick(keys[i]); }

        // A wrong PIN: the dialog stays, marked wrong (warning, red border) while it shakes, and
        // the mark clears once the shake is over. Typing clears it sooner.
        function test_wrongPinMarkLastsTheShake() {
            var content = findChild(dialog.contentItem, "pinContent");
            var xs = [];
            var xWhenCleared = null, extremesWhenCleared = null;
            function onX() { xs.push(content.x); }
            function onMark() {
                if (!dialog._wrong && xWhenCleared === null) {
                    xWhenCleared = content.x;
                    extremesWhenCleared = [Math.min.apply(null, xs), Math.max.apply(null, xs)];
                }
            }
            content.xChanged.connect(onX);
            dialog._wrongChanged.connect(onMark);
            typePin([Qt.Key_1, Qt.Key_2, Qt.Key_3, Qt.Key_4]);
            dialog.submit();
            verify(dialog.visible);
            compare(acceptedSpy.count, 0);
            compare(subtitle(), "Mật khẩu không đúng!");
            verify(Qt.colorEqual(dialog.background.border.color, "#e53935"));
            tryVerify(function() { return xWhenCleared !== null; }, longWaitMs, "the wrong mark clears");
            content.xChanged.disconnect(onX);
            dialog._wrongChanged.disconnect(onMark);
            // Cleared at the end of the shake, not before: it had swung both ways and was back.
            compare(xWhenCleared, 0);
            compare(extremesWhenCleared, [-14, 14]);
            compare(subtitle(), "Yêu cầu xác thực để vào Cài đặt");
            verify(Qt.colorEqual(dialog.background.border.color, "#3a3f4a"));
            verify(dialog.visible);

            typePin([Qt.Key_4, Qt.Key_3, Qt.Key_2, Qt.Key_1]);
            dialog.submit();
            compare(subtitle(), "Mật khẩu không đúng!");
            keyClick(Qt.Key_5);
            compare(subtitle(), "Yêu cầu xác thực để vào Cài đặt");
        }

        // Repeated wrong tries pause the gate: the pause is said and counted down, and the right
        // PIN typed during it is kept, not silently thrown away.
        function test_backoffIsSaidAndCounted() {
            // Four earlier wrong tries, long past; the fifth, typed now, pauses the gate for 4 s.
            var past = Date.now() - 3600000;
            for (var i = 0; i < 4; ++i)
                PinGuard.check("admin_pin", "1111", "7351", past + i * 120000);
            typePin([Qt.Key_1, Qt.Key_1, Qt.Key_1, Qt.Key_1]);
            dialog.submit();
            verify(waitLine().visible);
            verify(waitLine().text.indexOf("thử lại sau") >= 0, waitLine().text);
            compare(subtitle(), "Mật khẩu không đúng!");
            typePin([Qt.Key_7, Qt.Key_3, Qt.Key_5, Qt.Key_1]);
            dialog.submit();
            compare(acceptedSpy.count, 0);
            verify(dialog.visible);
            compare(findChild(dialog.contentItem, "pinField").text, "7351");
            verify(waitLine().visible);
            // The shake's end clears the mark, not the kept entry.
            tryCompare(dialog, "_wrong", false, longWaitMs);
            compare(findChild(dialog.contentItem, "pinField").text, "7351");
            tryCompare(waitLine(), "visible", false, longWaitMs);
            dialog.submit();
            compare(acceptedSpy.count, 1);
        }

        function test_defaultPinAccepts() {
            keyClick(Qt.Key_7); keyClick(Qt.Key_3); keyClick(Qt.Key_5); keyClick(Qt.Key_1);
            dialog.submit();
            compare(acceptedSpy.count, 1);
            tryCompare(dialog, "visible", false, longWaitMs);
        }
    }
}
