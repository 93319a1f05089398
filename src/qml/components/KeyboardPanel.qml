import QtQuick
import QtQuick.VirtualKeyboard
import "../js/KeyboardLayout.js" as KeyboardLayout

// The shared on-screen keyboard, above every popup.
//
// The keyboard sits in a holder of its own size rather than straight in the window's overlay:
// Qt Virtual Keyboard 6.4 gives its keyboard a mouse area (to close the word-candidate menu)
// as tall as the keyboard's grandparent, above the keyboard and across its width, and that area
// takes presses even while it is disabled. Put straight into the overlay, it covered the whole
// height of the window over the keyboard's width: no button there reacted while the keyboard was
// up (the PIN dialog's "Xác nhận", "Hủy" and "⌫", the keyboard's own "✕", a tab's "Lưu"). In the
// holder it covers the keyboard alone.
Item {
    id: holder
    property real widthFactor: 0.42
    // The keyboard is up and working (tests and the settings page read it).
    readonly property alias active: panel.active
    readonly property alias inputPanel: panel
    z: 9999
    width: parent ? KeyboardLayout.panelWidth(parent.width, widthFactor) : 0
    height: panel.height
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? parent.height - height : 0
    visible: Qt.inputMethod.visible

    InputPanel {
        id: panel
        width: holder.width
        active: Qt.inputMethod.visible
    }

    KeyboardCloseButton { keyboardPanel: holder }
}
