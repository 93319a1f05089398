import QtQuick
import QtQuick.VirtualKeyboard
import "../js/KeyboardLayout.js" as KeyboardLayout

// The shared on-screen keyboard, above every popup.
InputPanel {
    id: panel
    property real widthFactor: 0.42
    z: 9999
    width: parent ? KeyboardLayout.panelWidth(parent.width, widthFactor) : 0
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? parent.height - height : 0
    visible: Qt.inputMethod.visible
    active: Qt.inputMethod.visible

    KeyboardCloseButton { keyboardPanel: panel }
}
