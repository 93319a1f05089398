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
            // The track marks 0 and is coloured from there to the handle: the sign is the point.
            background: Item {
                id: track
                readonly property real edge: slider.handle ? slider.handle.width / 2 : 0
                readonly property real span: width - 2 * edge
                readonly property real centreX: edge + span * (0 - slider.from) / (slider.to - slider.from)
                readonly property real handleX: edge + span * slider.visualPosition
                x: slider.leftPadding
                y: slider.topPadding + (slider.availableHeight - height) / 2
                width: slider.availableWidth
                height: 6
                implicitWidth: 200
                implicitHeight: 6
                Rectangle { anchors.fill: parent; radius: 3; color: "#3a3f4a" }
                Rectangle {
                    objectName: "adjustFill"
                    x: Math.min(track.centreX, track.handleX)
                    width: Math.abs(track.handleX - track.centreX)
                    height: parent.height
                    color: "#1e7eea"
                }
                Rectangle {
                    objectName: "centreMark"
                    x: track.centreX - width / 2
                    anchors.verticalCenter: parent.verticalCenter
                    width: 2; height: 16
                    color: "#ffffff"
                }
            }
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
