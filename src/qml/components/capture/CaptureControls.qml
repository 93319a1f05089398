import QtQuick
import "../../js/CaptureFlow.js" as Flow

// Event-mode controls at the right edge: the display-mode button, the manual-capture toggle (when
// the operator allows it) and, while a slot waits for it, the large shutter button.
Column {
    id: controls
    property var host: null
    spacing: 16
    readonly property bool _event: host ? !host._paymentEnabled : false

    component Pill: Rectangle {
        id: pill
        property string title: ""
        property string value: ""
        property bool lit: false
        signal tapped()
        width: 150; height: 76; radius: 18
        color: lit ? "#cc1e7eea" : "#b3000000"; border.color: "#66ffffff"
        Column {
            anchors.centerIn: parent
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: pill.title; color: "#ccffffff"; font.pixelSize: 15 }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: pill.value; color: "#ffffff"; font.pixelSize: 22; font.bold: true }
        }
        MouseArea { anchors.fill: parent; onClicked: pill.tapped() }
    }

    Pill {
        objectName: "displayModeButton"
        visible: controls._event
        title: "Chế Độ"
        value: controls.host ? Flow.modeNames[controls.host._displayMode] : ""
        onTapped: if (controls.host) controls.host.cycleDisplayMode()
    }
    Pill {
        objectName: "manualToggle"
        visible: controls._event && controls.host && controls.host._manualCaptureAvailable
        title: "Chụp"
        value: controls.host && controls.host._manualCaptureMode ? "Thủ Công" : "Tự Động"
        lit: controls.host ? controls.host._manualCaptureMode : false
        onTapped: if (controls.host) controls.host.setManualCaptureMode(!controls.host._manualCaptureMode)
    }
    Rectangle {
        objectName: "manualShutterButton"
        visible: controls.host ? controls.host._awaitingManualTrigger && !controls.host._template : false
        width: 150; height: 150; radius: 75
        color: "#e53935"; border.color: "#ffffff"; border.width: 5
        Column {
            anchors.centerIn: parent
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "📷"; color: "#ffffff"; font.pixelSize: 44 }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Chụp Ảnh"; color: "#ffffff"; font.pixelSize: 20; font.bold: true }
        }
        MouseArea { anchors.fill: parent; onClicked: if (controls.host) controls.host.manualShoot() }
    }
}
