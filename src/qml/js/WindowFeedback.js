.pragma library
// Decisions of the main window's camera and network notices.

var refreshDelayMs = 3500;
var disconnectDebounceMs = 450;

// What to do when the camera's connected state changes.
function cameraConnectionChange(connected, wasConnected, videoMode) {
    if (!connected) {
        return { stopRefresh: true, restartDebounce: wasConnected && !videoMode,
                 stopDebounce: false, showReconnectToast: false, markConnected: false, restartRefresh: false };
    }
    return { stopRefresh: false, restartDebounce: false, stopDebounce: true,
             showReconnectToast: wasConnected && !videoMode, markConnected: true, restartRefresh: true };
}

// When the debounce timer fires. The banner asks guests to call the staff: on the operator's
// console the camera tab says it instead.
function showDisconnectBanner(connected, videoMode, consoleShown) {
    return !connected && !videoMode && !consoleShown;
}

// A drop the console kept to its camera tab is still owed to the guests: the banner opens once
// the console is left while the camera is still gone.
function disconnectBannerOwed(connected, videoMode, consoleShown) {
    return !connected && !videoMode && consoleShown;
}

// Whether the operator's console is in front: the settings page stands above any guest session
// in the page stack (`pageNames` from the bottom up); pages it opens itself count as the console.
function consoleShown(pageNames) {
    for (var i = pageNames.length - 1; i >= 0; --i) {
        if (pageNames[i] === "settingsPage")
            return true;
        if (pageNames[i] === "boothSession")
            return false;
    }
    return false;
}

// An upload error shows the orange toast only while online, not suppressed and with no toast open.
function showUploadError(suppressed, online, toastOpen) {
    return !suppressed && online && !toastOpen;
}

// App settings keep colours as "#" and six lower-case hex digits.
function colorText(c) {
    var t = String(c).toLowerCase();
    return t.length === 9 ? "#" + t.substring(3) : t;
}
