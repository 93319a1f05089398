import QtQuick
import QtQuick.Controls

// "−", a value, "+": a row of the printer tab. Held buttons repeat (400 ms, then every 90 ms).
Row {
    id: row
    property string label: ""
    property string valueText: ""
    // A second, smaller line under the value (the cut shift's pixels under its millimetres).
    property string subText: ""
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

    Text { width: 70; height: 40; anchors.verticalCenter: parent.verticalCenter; verticalAlignment: Text.AlignVCenter; text: row.label; color: "#cfd3da"; font.pixelSize: 15; visible: row.label.length > 0 }
    StepButton { objectName: "down"; text: "−"; enabled: row.canDown; onStep: row.down(); anchors.verticalCenter: parent.verticalCenter }
    Rectangle {
        width: 120; height: row.subText !== "" ? 54 : 40; radius: 6
        color: "#23272f"
        border.color: row.highlighted ? "#ffb300" : "#3a3f4a"
        Column {
            anchors.centerIn: parent
            Text { objectName: "stepValue"; anchors.horizontalCenter: parent.horizontalCenter; text: row.valueText; color: "#ffffff"; font.pixelSize: 16 }
            Text {
                objectName: "stepSubValue"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: row.subText !== ""
                text: row.subText; color: "#a8aeb9"; font.pixelSize: 12
            }
        }
    }
    StepButton { objectName: "up"; text: "+"; enabled: row.canUp; onStep: row.up(); anchors.verticalCenter: parent.verticalCenter }
}
