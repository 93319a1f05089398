import QtQuick
import "../js/CameraConsole.js" as Console

// A stepper over one of the camera's value lists. It never moves by itself: it shows the entry
// equal to currentValue and asks for a neighbour with valueSelected; the camera's answer moves it.
Rectangle {
    id: root
    property string label: ""
    property var model: []
    property string currentValue: ""
    property bool invertDirection: false
    property var valueExtractor: Console.defaultExtract
    property var labelFormatter: function(v) { return v; }
    property bool held: false          // the mode dial keeps this value
    signal valueSelected(var value)

    readonly property int _count: model ? model.length : 0
    readonly property int currentIndex: Console.stepperIndex(model, currentValue, valueExtractor)
    readonly property string shownText: _count === 0 ? "—" : String(labelFormatter(valueExtractor(model[currentIndex])))
    readonly property bool canDecrease: !held && _count > 0 && currentIndex > 0
    readonly property bool canIncrease: !held && _count > 0 && currentIndex < _count - 1

    function step(dir) {
        if (held) return;
        var v = Console.stepTarget(model, currentIndex, dir, invertDirection, valueExtractor);
        if (v !== null) valueSelected(v);
    }

    implicitWidth: 320
    implicitHeight: 92
    radius: 10
    color: "#20242c"
    opacity: held || _count === 0 ? 0.5 : 1

    Text { x: 14; y: 8; text: root.label; color: "#aab0bb"; font.pixelSize: 14 }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom; anchors.bottomMargin: 10
        spacing: 12
        StepButton { objectName: "minus"; text: "−"; enabled: root.invertDirection ? root.canIncrease : root.canDecrease; onClicked: root.step(-1) }
        Text { width: Math.max(110, root.width - 160); height: 44; verticalAlignment: Text.AlignVCenter; horizontalAlignment: Text.AlignHCenter
            objectName: "valueText"; text: root.shownText; color: "#ffffff"; font.pixelSize: 22; font.bold: true; elide: Text.ElideRight }
        StepButton { objectName: "plus"; text: "+"; enabled: root.invertDirection ? root.canDecrease : root.canIncrease; onClicked: root.step(1) }
    }

    component StepButton: Rectangle {
        property alias text: t.text
        signal clicked()
        width: 44; height: 44; radius: 22
        color: !enabled ? "#2a2d35" : (a.pressed ? "#1565c0" : "#1e7eea")
        opacity: enabled ? 1 : 0.4
        Text { id: t; anchors.centerIn: parent; color: "#ffffff"; font.pixelSize: 24; font.bold: true }
        MouseArea { id: a; anchors.fill: parent; enabled: parent.enabled; onClicked: parent.clicked() }
    }
}
