import QtQuick
import QtQuick.Controls

// Hue-saturation-value picker; pickedColor is always opaque.
Item {
    id: picker
    property color pickedColor: "#1e7eea"
    property real hue: 0.58
    property real saturation: 0.87
    property real value: 0.92
    property bool _updating: false
    // Emitted only for the user's own changes, not for colours set from outside.
    signal colorEdited(color edited)
    readonly property real fieldHeight: Math.max(180, width * 0.58)

    implicitWidth: 320
    implicitHeight: fieldHeight + 110

    function _clamp(v, lo, hi) { return Math.max(lo, Math.min(hi, v)); }
    function _commit() {
        _updating = true;
        pickedColor = Qt.hsva(hue, saturation, value, 1.0);
        _updating = false;
        colorEdited(pickedColor);
    }
    function setSaturationValueAt(x, y) {
        saturation = _clamp(x / Math.max(1, svField.width), 0, 1);
        value = 1 - _clamp(y / Math.max(1, svField.height), 0, 1);
        _commit();
    }
    function setHueAt(x) {
        hue = _clamp(x / Math.max(1, hueStrip.width), 0, 0.9999);
        _commit();
    }

    onPickedColorChanged: {
        if (_updating)
            return;
        var h = pickedColor.hsvHue;
        hue = h < 0 ? 0 : h;
        saturation = pickedColor.hsvSaturation;
        value = pickedColor.hsvValue;
    }

    Rectangle {
        id: svField
        width: parent.width
        height: picker.fieldHeight
        radius: 6
        color: Qt.hsva(picker.hue, 1, 1, 1)
        clip: true
        Rectangle {
            anchors.fill: parent
            radius: 6
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: "#ffffffff" }
                GradientStop { position: 1; color: "#00ffffff" }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 6
            gradient: Gradient {
                GradientStop { position: 0; color: "#00000000" }
                GradientStop { position: 1; color: "#ff000000" }
            }
        }
        Rectangle {
            width: 22
            height: 22
            radius: 11
            color: "transparent"
            border.color: "#ffffff"
            border.width: 2
            x: picker.saturation * svField.width - width / 2
            y: (1 - picker.value) * svField.height - height / 2
        }
        MouseArea {
            anchors.fill: parent
            onPressed: (mouse) => picker.setSaturationValueAt(mouse.x, mouse.y)
            onPositionChanged: (mouse) => picker.setSaturationValueAt(mouse.x, mouse.y)
        }
    }

    Row {
        id: hueRow
        y: svField.height + 12
        width: parent.width
        spacing: 10
        Rectangle {
            id: hueStrip
            width: parent.width - swatch.width - parent.spacing
            height: 28
            radius: 6
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0 / 6; color: "#ff0000" }
                GradientStop { position: 1 / 6; color: "#ffff00" }
                GradientStop { position: 2 / 6; color: "#00ff00" }
                GradientStop { position: 3 / 6; color: "#00ffff" }
                GradientStop { position: 4 / 6; color: "#0000ff" }
                GradientStop { position: 5 / 6; color: "#ff00ff" }
                GradientStop { position: 6 / 6; color: "#ff0000" }
            }
            Rectangle {
                width: 4
                height: parent.height + 6
                y: -3
                x: picker.hue * hueStrip.width - 2
                color: "#ffffff"
                radius: 2
            }
            MouseArea {
                anchors.fill: parent
                onPressed: (mouse) => picker.setHueAt(mouse.x)
                onPositionChanged: (mouse) => picker.setHueAt(mouse.x)
            }
        }
        Rectangle {
            id: swatch
            width: 44
            height: 44
            radius: 8
            color: picker.pickedColor
            border.color: "#555555"
        }
    }

    Row {
        y: hueRow.y + 56
        spacing: 10
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "HEX"
            color: "#aaaaaa"
            font.pixelSize: 14
        }
        TextField {
            readOnly: true
            width: 140
            text: picker.pickedColor.toString().toUpperCase()
            font.family: "Courier New"
        }
    }
}
