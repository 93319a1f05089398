import QtQuick
import QtQuick.Controls
import "../js/KeyboardLayout.js" as KeyboardLayout

// Round "✕" beside the keyboard's top edge that hides the input method (clear of the keys' accent
// pop-ups, which open above the keyboard).
AbstractButton {
    id: button
    objectName: "keyboardCloseButton"
    required property Item keyboardPanel
    readonly property var _geometry: KeyboardLayout.closeButtonGeometry(
        keyboardPanel ? keyboardPanel.x : 0, keyboardPanel ? keyboardPanel.y : 0,
        keyboardPanel ? keyboardPanel.width : 0,
        keyboardPanel && keyboardPanel.parent ? keyboardPanel.parent.width : 0,
        keyboardPanel && keyboardPanel.parent ? keyboardPanel.parent.height : 0)

    parent: keyboardPanel ? keyboardPanel.parent : null
    z: keyboardPanel ? keyboardPanel.z + 1 : 1
    visible: keyboardPanel ? keyboardPanel.visible : false
    width: _geometry.side
    height: _geometry.side
    x: _geometry.x
    y: _geometry.y

    onClicked: Qt.inputMethod.hide()

    background: Rectangle {
        radius: width / 2
        color: button.pressed ? "#555a66" : "#2f333c"
        border.color: "#ffffff"
        border.width: 1
    }
    contentItem: Text {
        text: "✕"
        color: "#ffffff"
        font.pixelSize: Math.max(8, button.height * 0.45)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
