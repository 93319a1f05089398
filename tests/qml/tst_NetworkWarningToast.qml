import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/components"

Item {
    width: 1000
    height: 900

    NetworkWarningToast {
        id: toast
        errorDuration: 300
    }

    TestCase {
        name: "NetworkWarningToast"
        when: windowShown

        function cleanup() {
            toast.close();
            tryCompare(toast, "visible", false, longWaitMs);
        }

        function test_offlineWinsOverError() {
            toast.showOffline();
            compare(toast.mode, "offline");
            toast.showError();
            compare(toast.mode, "offline", "an upload error does not replace the offline notice");
            wait(450);
            verify(toast.visible, "the offline notice stays");
            toast.hideOffline();
            tryCompare(toast, "visible", false, longWaitMs);
        }

        function test_errorHidesItself() {
            toast.showError();
            compare(toast.mode, "error");
            toast.hideOffline();
            verify(toast.visible, "hideOffline leaves the error notice");
            tryCompare(toast, "visible", false, longWaitMs);
        }

        function test_offlineStopsErrorTimer() {
            toast.showError();
            toast.showOffline();
            wait(450);
            verify(toast.visible);
            compare(toast.mode, "offline");
        }
    }
}
