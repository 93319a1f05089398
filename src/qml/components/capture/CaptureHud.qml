import QtQuick
import "../"
import "../../js/CaptureFlow.js" as Flow

// What lies over the live view of the capture screen: countdown number, camera line, time limit,
// the ✕ and Continue buttons.
Item {
    id: hud
    property var host: null
    property real sidebar: 0      // width of the Frame/Zoom slot sidebar
    property real frameLeft: 0    // left edge of the Template frame on the screen
    readonly property var _camera: typeof cameraController !== "undefined" ? cameraController : null
    readonly property bool _studio: host ? host._paymentEnabled : false
    readonly property int _remaining: host ? host.sessionRemainingTime : 0
    readonly property string _placement: host ? Flow.countdownPlacement(host._displayMode, host._template) : "centre"

    // The digit sits on a dark disc with a heavy outline, so it reads on a white wall as well as
    // on a dark one.
    Rectangle {
        id: countdownDisc
        objectName: "countdownDisc"
        readonly property real band: Math.max(120, Math.min(280, hud.frameLeft))
        readonly property real digitSize: hud._placement === "centre" ? Math.min(hud.height * 0.3, 320) : Math.min(hud.height * 0.2, 200)
        width: Math.min(digitSize * 1.3, hud._placement === "leftBand" ? band - 8 : digitSize * 1.3); height: width; radius: width / 2
        x: hud._placement === "sidebar" ? hud.sidebar + 24
           : hud._placement === "leftBand" ? (band - width) / 2 : (hud.width - width) / 2
        y: (hud.height - height) / 2 - (hud._placement === "centre" ? hud.height * 0.06 : 0)
        visible: hud.host && hud.host.isCountingDown && hud.host.countdownValue > 0 && !hud.host._manualCaptureMode
        color: "#b3000000"
        border.color: "#66ffffff"; border.width: Math.max(2, width * 0.015)
        Text {
            objectName: "countdownNumber"
            anchors.centerIn: parent
            text: hud.host ? hud.host.countdownValue : ""
            color: "#ffffff"
            style: Text.Outline; styleColor: "#000000"
            font.pixelSize: Math.min(countdownDisc.digitSize, countdownDisc.width * 0.78)
            font.bold: true
        }
    }

    Rectangle {
        objectName: "timeWarningBar"
        anchors.top: parent.top; anchors.left: parent.left; anchors.right: parent.right
        height: parent.height * 0.1
        visible: hud._studio && hud._remaining > 0 && hud.host && hud._remaining <= hud.host._warningSeconds
        color: "#c62828"
        Text { anchors.centerIn: parent; color: "#ffffff"; font.pixelSize: parent.height * 0.42; font.bold: true
            text: "Thời gian chụp của bạn còn: " + hud._remaining + " s" }
    }

    Rectangle {
        objectName: "cameraLine"
        x: hud.sidebar + 20; y: 20
        visible: hud._camera && hud._camera.isLiveViewActive
        width: camLine.implicitWidth + 24; height: camLine.implicitHeight + 12; radius: 8
        color: "#99000000"
        Text { id: camLine; anchors.centerIn: parent; color: "#ffffff"; font.pixelSize: 16
            text: hud._camera ? Flow.cameraLine(hud._camera.shutterSpeed, hud._camera.aperture, hud._camera.iso, hud._camera.afEnabled) : "" }
    }

    Rectangle {
        objectName: "timeBadge"
        visible: hud._studio
        anchors.right: parent.right; anchors.top: parent.top; anchors.margins: 20
        anchors.topMargin: hud.height * 0.1 + 20
        width: badgeText.implicitWidth + 28; height: 48; radius: 24
        color: hud._remaining <= 15 ? "#c62828" : "#99000000"
        Text { id: badgeText; anchors.centerIn: parent; color: "#ffffff"; font.pixelSize: 22; font.bold: true
            text: "⏱ " + hud._remaining + "s" }
    }

    NavigationButton {
        objectName: "closeButton"
        type: "close"
        size: 64
        visible: !hud._studio
        anchors.right: parent.right; anchors.top: parent.top; anchors.margins: 20
        onClicked: if (hud.host && !hud.host.isProcessing) hud.host.closeClicked()
    }

    NavigationButton {
        id: continueButton
        objectName: "continueButton"
        type: "continue"
        size: 64
        label: hud.host ? hud.host._continue.label : ""
        visible: hud.host ? hud.host._continue.visible : false
        opacity: hud.host && hud.host._continue.enabled ? 1 : 0.6
        anchors.right: parent.right; anchors.rightMargin: 24
        anchors.bottom: parent.bottom; anchors.bottomMargin: Math.max(110, parent.height * 0.16) + 20
        onClicked: if (hud.host) hud.host.pressContinue()
    }
}
