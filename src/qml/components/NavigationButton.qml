import QtQuick
import QtQuick.Window

// Back, close and continue button shared by the guest screens. A pill takes the height its user
// gives it (1/8 of the screen's height by default) and sizes its label and width from it; the
// close button is a circle of `size` (1/12 of the screen's height by default).
Rectangle {
    id: root
    property string type: "back"   // "back", "close" or "continue"
    property real size: -1          // close: the diameter; pills: their height when none is set
    property string label: type === "back" ? "Quay lại" : type === "continue" ? "Tiếp tục" : ""
    signal clicked()

    readonly property bool _close: type === "close"
    readonly property real _diameter: size > 0 ? size : Math.round(Screen.height * 0.0833)
    readonly property real _h: height
    readonly property int _font: Math.max(1, Math.round(_h * 0.296))
    readonly property int _gap: Math.round(_h * 0.156)
    readonly property var _colors: _close ? { base: "#2a2d35", hover: "#ff4757", pressed: "#ff4757" }
                                   : type === "continue" ? { base: "#1e7eea", hover: "#3a93f5", pressed: "#1565c0" }
                                   : { base: "#2a2d35", hover: "#1e7eea", pressed: "#15324a" }

    implicitHeight: _close ? _diameter : (size > 0 ? size : Math.round(Screen.height * 0.125))
    implicitWidth: _close ? _diameter : content.implicitWidth + _h * 0.667
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: area.pressed ? _colors.pressed : area.containsMouse ? _colors.hover : _colors.base
    border.width: _close ? 3 : type === "back" ? Math.max(1, Math.round(_h * 0.015)) : 0
    border.color: _close && area.containsMouse ? "#ff4757" : "#454850"
    Behavior on color { ColorAnimation { duration: 150 } }
    Behavior on border.color { ColorAnimation { duration: 150 } }

    Text {
        visible: root._close
        anchors.centerIn: parent
        text: "✕"
        color: "white"
        font.bold: true
        // 42 px in the 90 px circle of a 1080-line screen.
        font.pixelSize: Math.round(root._diameter * 0.4667)
    }
    Row {
        id: content
        visible: !root._close
        anchors.centerIn: parent
        spacing: root._gap
        Text { visible: root.type === "back"; text: "◀"; color: "white"; font.bold: true; font.pixelSize: root._font }
        Text { objectName: "label"; text: root.label; color: "white"; font.bold: true; font.pixelSize: root._font }
        Text { visible: root.type === "continue"; text: "▶"; color: "white"; font.bold: true; font.pixelSize: root._font }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }
}
