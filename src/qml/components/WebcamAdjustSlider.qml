import QtQuick
import QtQuick.Controls

// A software adjustment of the webcam picture, -100..100; one write per gesture.
Item {
    id: root
    property string label: ""
    property string hint: ""
    property int value: 0
    property bool controlEnabled: true
    signal committed(int newValue)

    implicitHeight: 74
    implicitWidth: 520
    opacity: controlEnabled ? 1 : 0.5

    Column {
        anchors.left: parent.left; anchors.right: resetButton.left; anchors.rightMargin: 12
        spacing: 2
        Row { spacing: 10
            Text { text: root.label; color: "#ffffff"; font.pixelSize: 15; font.bold: true }
            Text { text: root.hint; color: "#8a909b"; font.pixelSize: 13 }
            Text { text: (slider.value > 0 ? "+" : "") + Math.round(slider.value); color: "#64b5f6"; font.pixelSize: 15 } }
        Slider {
            id: slider
            width: parent.width
            from: -100; to: 100; stepSize: 1
            enabled: root.controlEnabled
            value: root.value
            onPressedChanged: if (!pressed) root.committed(Math.round(value))
            Binding on value { when: !slider.pressed; value: root.value }
        }
    }
    Button {
        id: resetButton
        anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
        text: "Đặt lại"
        enabled: root.controlEnabled && root.value !== 0
        onClicked: root.committed(0)
    }
}
