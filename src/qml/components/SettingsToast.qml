import QtQuick
import QtQuick.Controls
import "../js/Toast.js" as ToastStyle

// Non-modal notice of the settings page: each call replaces the text and
// style and restarts the timer.
Popup {
    id: toast
    property string text: ""
    property string kind: "success"
    property int duration: ToastStyle.durationMs
    // The lowest place it may reach in its parent (the top of the on-screen keyboard while that
    // is up): the notice is never hidden under the keyboard.
    property real bottomLimit: parent ? parent.height : 0
    readonly property var _style: ToastStyle.style(kind)
    // The page is drawn scaled into the window (letterboxed); a popup is drawn in the window's
    // unscaled overlay. Scaled with the page about its top-left corner, the notice keeps the
    // page's proportions and its place on the page's centre at every page shape.
    readonly property real pageScale: {
        var w = parent ? parent.Window.window : null;
        return w && w._contentScale > 0 ? w._contentScale : 1;
    }

    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    width: ToastStyle.defaultWidth
    height: 50
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.max(0, Math.min(parent.height, bottomLimit) - 90) : 0
    padding: 0
    transformOrigin: Item.TopLeft
    scale: pageScale

    readonly property int refusalMs: ToastStyle.refusalMs
    function _open(message, k, holdMs) {
        kind = k;
        text = message;
        // A longer message widens the notice (up to most of the page) instead of being cut off.
        width = Math.max(_style.width, Math.min(_metrics.advanceWidth + 80, parent ? parent.width * 0.8 : _style.width));
        open();
        hideTimer.interval = holdMs > 0 ? holdMs : duration;
        hideTimer.restart();
    }
    function show(message) { _open(message, "success"); }
    // `holdMs`: how long it stays, for a refusal that must be read (`refusalMs`); the usual time without.
    function showError(message, holdMs) { _open(message, "error", holdMs); }
    function showWarning(message) { _open(message, "warning"); }

    TextMetrics { id: _metrics; font.pixelSize: 15; text: toast.text }

    Timer {
        id: hideTimer
        onTriggered: {
            toast.close();
            toast.width = ToastStyle.defaultWidth;
        }
    }

    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: ToastStyle.fadeInMs } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: ToastStyle.fadeOutMs } }

    background: Rectangle {
        radius: 10
        color: toast._style.background
        border.color: toast._style.border
        border.width: 1
    }
    contentItem: Row {
        spacing: 10
        leftPadding: 16
        rightPadding: 16
        Text {
            objectName: "toastIcon"
            anchors.verticalCenter: parent.verticalCenter
            visible: text !== ""
            text: ToastStyle.iconFor(toast._style.icon, toast.text)
            color: toast._style.textColor
            font.pixelSize: 18
            font.bold: true
        }
        Text {
            objectName: "toastText"
            anchors.verticalCenter: parent.verticalCenter
            width: toast.width - 70
            text: toast.text
            color: toast._style.textColor
            font.pixelSize: 15
            elide: Text.ElideRight
        }
    }
}
