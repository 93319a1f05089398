import QtQuick
import QtTest
import "qrc:/js/WindowFeedback.js" as Feedback

TestCase {
    name: "WindowFeedback"

    function test_cameraChanges() {
        // First connection of the run: no toast, refresh scheduled.
        var a = Feedback.cameraConnectionChange(true, false, false);
        verify(!a.showReconnectToast);
        verify(a.markConnected && a.restartRefresh && a.stopDebounce);
        // Disconnect after a connection: debounce, not the banner at once.
        a = Feedback.cameraConnectionChange(false, true, false);
        verify(a.restartDebounce && a.stopRefresh);
        // Disconnect before any connection, or in video mode: nothing to announce.
        verify(!Feedback.cameraConnectionChange(false, false, false).restartDebounce);
        verify(!Feedback.cameraConnectionChange(false, true, true).restartDebounce);
        // Reconnect: the toast, unless in video mode.
        verify(Feedback.cameraConnectionChange(true, true, false).showReconnectToast);
        verify(!Feedback.cameraConnectionChange(true, true, true).showReconnectToast);
    }

    function test_debounceFires() {
        verify(Feedback.showDisconnectBanner(false, false, false));
        verify(!Feedback.showDisconnectBanner(true, false, false), "reconnected within 450 ms: no banner");
        verify(!Feedback.showDisconnectBanner(false, true, false));
        verify(!Feedback.showDisconnectBanner(false, false, true), "the console says it in its camera tab");
        verify(Feedback.disconnectBannerOwed(false, false, true), "owed to the guests once the console is left");
        verify(!Feedback.disconnectBannerOwed(true, false, true));
        verify(!Feedback.disconnectBannerOwed(false, false, false), "shown at once, nothing owed");
    }

    function test_consoleShown_data() {
        return [
            { tag: "dashboard", pages: ["modePicker", "dashboard"], console: false },
            { tag: "console", pages: ["modePicker", "dashboard", "settingsPage"], console: true },
            { tag: "page the console opened", pages: ["modePicker", "dashboard", "settingsPage", ""], console: true },
            { tag: "guest session", pages: ["modePicker", "dashboard", "boothSession"], console: false },
            { tag: "console over a session", pages: ["dashboard", "boothSession", "settingsPage"], console: true },
        ];
    }
    function test_consoleShown(data) {
        compare(Feedback.consoleShown(data.pages), data.console);
    }

    function test_uploadError() {
        verify(Feedback.showUploadError(false, true, false));
        verify(!Feedback.showUploadError(true, true, false), "suppressed by the operator");
        verify(!Feedback.showUploadError(false, false, false), "offline toast covers it");
        verify(!Feedback.showUploadError(false, true, true), "no pile-up");
    }

    function test_colorText() {
        compare(Feedback.colorText(Qt.color("#1E7EEA")), "#1e7eea");
        compare(Feedback.colorText("#FF1E7EEA"), "#1e7eea");
    }
}
