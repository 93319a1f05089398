import QtQuick
import QtQuick.Controls

// "−", a value, "+": a row of the printer tab. Held buttons repeat (400 ms, then every 90 ms).
Row {
    id: row
    property string label: ""
    property string valueText: ""
    property bool canDown: true
    property bool canUp: true
    property bool highlighted: false
    signal down()
    signal up()
    spacing: 10

    component StepButton: Button {
        id: b
        signal step()
        width: 44; height: 40
        font.pixelSize: 20
        autoRepeat: true
        autoRepeatDelay: 400
        autoRepeatInterval: 90
        onClicked: step()
    }

    Text { width: 70; height: 40; verticalAlignment: Text.AlignVCenter; text: row.label; color: "#cfd3da"; font.pixelSize: 15; visible: row.label.length > 0 }
    StepButton { objectName: "down"; text: "−"; enabled: row.canDown; onStep: row.down() }
    Rectangle {
        width: 120; height: 40; radius: 6
        color: "#23272f"
        border.color: row.highlighted ? "#ffb300" : "#3a3f4a"
        Text { anchors.centerIn: parent; text: row.valueText; color: "#ffffff"; font.pixelSize: 16 }
    }
    StepButton { objectName: "up"; text: "+"; enabled: row.canUp; onStep: row.up() }
}
