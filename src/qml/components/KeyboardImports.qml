import QtQuick
import QtQuick.VirtualKeyboard
import QtQuick.VirtualKeyboard.Components
import QtQuick.VirtualKeyboard.Layouts
import QtQuick.VirtualKeyboard.Plugins
import QtQuick.VirtualKeyboard.Settings
import QtQuick.VirtualKeyboard.Styles

// Nothing to show: compiled in the background before the keyboard is built, so that the keyboard
// modules and their plugins are loaded off the GUI thread. Built without them, the keyboard waited
// on the GUI thread while they loaded.
QtObject {}
