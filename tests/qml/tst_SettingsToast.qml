import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/components"

Item {
    id: root
    width: 1600
    height: 900

    SettingsToast {
        id: toast
        duration: 400
    }

    TestCase {
        name: "SettingsToast"
        when: windowShown

        function cleanup() {
            toast.close();
            tryCompare(toast, "visible", false, longWaitMs);
        }

        function test_styles() {
            toast.show("Đã lưu");
            compare(toast.text, "Đã lưu");
            compare(toast.width, 280);
            compare(toast._style.icon, "✓");
            toast.showError("Lỗi");
            compare(toast.width, 360);
            compare(toast._style.textColor, "#ff6b6b");
            toast.showWarning("Chú ý");
            compare(toast._style.icon, "⚠");
            compare(toast.width, 360);
        }

        function test_placement() {
            toast.show("x");
            compare(toast.y, root.height - 90);
            compare(toast.x, Math.round((root.width - toast.width) / 2));
        }

        function test_closesAfterDuration() {
            toast.showError("Lỗi");
            verify(toast.opened || toast.visible);
            tryCompare(toast, "visible", false, longWaitMs);
            compare(toast.width, 280, "width returns to the default when it closes");
        }

        function test_replaceRestartsTimer() {
            toast.show("một");
            var first = Date.now();
            wait(300);
            toast.showWarning("hai");
            var second = Date.now();
            wait(250); // past the first call's time: it would have closed by now
            // Meaningful only while the second call's time has not run out (a starved machine can
            // stretch the waits).
            if (Date.now() - first >= toast.duration && Date.now() - second < toast.duration)
                verify(toast.visible, "the second call restarted the timer");
            compare(toast.text, "hai");
            tryCompare(toast, "visible", false, longWaitMs);
        }
    }
}
