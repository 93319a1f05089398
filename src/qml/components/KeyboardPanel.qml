import QtQuick
import QtQuick.VirtualKeyboard
import QtQuick.VirtualKeyboard.Settings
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

    // The booth speaks Vietnamese: the Vietnamese layout only (the machine's locale would bring
    // the English one and its name on the space bar).
    Component.onCompleted: {
        VirtualKeyboardSettings.activeLocales = ["vi_VN"];
        VirtualKeyboardSettings.locale = "vi_VN";
    }
}
