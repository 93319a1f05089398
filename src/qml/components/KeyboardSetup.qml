import QtQuick
import QtQuick.VirtualKeyboard
import QtQuick.VirtualKeyboard.Components
import QtQuick.VirtualKeyboard.Layouts
import QtQuick.VirtualKeyboard.Plugins
import QtQuick.VirtualKeyboard.Settings
import QtQuick.VirtualKeyboard.Styles

// Made once, before the keyboard: compiled in the background so that the keyboard modules and
// their plugins load off the GUI thread, then created to choose the keyboard's language.
// The language must be set before the keyboard exists. Set afterwards, a keyboard whose list of
// layouts arrived first builds the machine's default layout and then throws it away; Qt 6.4
// tears such a layout down in a way that can crash the window a moment after start-up.
QtObject {
    // The booth speaks Vietnamese: the Vietnamese layout only (the machine's locale would bring
    // the English one and its name on the space bar).
    Component.onCompleted: {
        VirtualKeyboardSettings.activeLocales = ["vi_VN"];
        VirtualKeyboardSettings.locale = "vi_VN";
    }
}
