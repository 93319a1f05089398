import QtQuick
import QtQuick.Controls
import "qrc:/js/ResultFlow.js" as RF

// The result screen's right-hand panel: title, countdown, print state, toggles and the buttons
// of Studio or Event mode.
Rectangle {
    id: panel
    property var screen: null
    signal printDialogRequested()
    signal newSessionRequested()
    signal countdownToggled()

    color: "#cc15171c"
    readonly property real _dh: screen ? screen._dh : 1
    readonly property bool _studio: !!screen && screen.prePaymentDone

    component PanelButton: Button {
        id: b
        property color tint: "#1e7eea"
        width: panel.width - 48; height: 64 * panel._dh
        // The panel is at most 420 wide while its type grows with the page's height: a long
        // label shrinks to fit rather than run past the button.
        contentItem: Text { text: b.text; color: "white"; font.pixelSize: 22 * panel._dh; font.bold: true
                            fontSizeMode: Text.HorizontalFit; minimumPixelSize: 12
                            horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
        background: Rectangle { radius: 12; color: b.enabled ? b.tint : "#555a66" }
    }

    Column {
        anchors { fill: parent; margins: 24 }
        spacing: 16 * panel._dh

        Text { objectName: "resultTitle"; width: parent.width; text: RF.texts.title; color: "white"; font.bold: true
               font.pixelSize: 34 * panel._dh; fontSizeMode: Text.HorizontalFit; minimumPixelSize: 16 }

        Rectangle {
            objectName: "countdownBadge"
            visible: !!screen && screen._paymentEnabled
            width: 140; height: 52 * panel._dh; radius: 26
            readonly property bool urgent: screen && screen.resultCountdownTime <= 10
            color: urgent ? "#CC3300" : "#1A1A2E"; border.color: urgent ? "#FF4422" : "#2D4070"; border.width: 2
            Text { anchors.centerIn: parent; color: "white"; font.pixelSize: 24 * panel._dh; font.bold: true
                   text: "⏱ " + (screen ? screen.resultCountdownTime : 0) + "s" }
            MouseArea { anchors.fill: parent; onClicked: panel.countdownToggled() }
        }

        Rectangle {
            objectName: "statusLine"
            width: parent.width; radius: 8
            visible: !!screen && (screen.printStatus !== "" || screen.printError !== "")
            height: visible ? statusText.implicitHeight + 16 : 0
            color: screen && screen.printStatus !== "" ? "#27ae60" : "#c0392b"
            Text { id: statusText; objectName: "statusText"; anchors.centerIn: parent; width: parent.width - 16
                   wrapMode: Text.WordWrap; horizontalAlignment: Text.AlignHCenter; color: "white"; font.pixelSize: 18 * panel._dh
                   text: screen ? (screen.printStatus !== "" ? screen.printStatus : screen.printError) : "" }
        }

        PanelButton {
            objectName: "qrToggle"
            tint: "#3a3d45"
            text: "📱 " + (screen && screen.overlayShowsQr ? RF.texts.qrShow : RF.texts.qrAdd)
            onClicked: screen.toggleQr()
        }
        PanelButton {
            objectName: "dtToggle"
            tint: "#3a3d45"
            text: "🕐 " + (screen && screen._showDateTime ? RF.texts.dtHide : RF.texts.dtAdd)
            onClicked: screen.toggleDateTime()
        }
        PanelButton {
            objectName: "dtStyleButton"
            visible: !!screen && screen._showDateTime
            tint: "#3a3d45"
            text: "🎨 " + RF.texts.dtStyle
            onClicked: screen.openDateTimeStyle()
        }

        // Studio
        Text {
            objectName: "studioQrHint"
            visible: panel._studio && !!screen && screen.overlayShowsQr
            width: parent.width; wrapMode: Text.WordWrap; color: "#cfd3da"; font.pixelSize: 16 * panel._dh
            text: "Kéo để di chuyển · Kéo góc ⤡ để phóng to/thu nhỏ QR"
        }
        PanelButton {
            objectName: "studioPrintButton"
            visible: panel._studio
            text: screen ? RF.printButtonText(screen.isPrinting, screen._autoPrinted) : ""
            enabled: !!screen && RF.printButtonEnabled(screen._studioState)
            onClicked: screen._printPaid()
        }
        Text {
            visible: panel._studio
            color: screen && screen.isUploading ? "#f1c40f" : "white"; font.pixelSize: 20 * panel._dh
            text: screen && screen.isUploading ? RF.texts.uploading : RF.texts.scanQr
        }
        Text {
            visible: panel._studio && !!screen && screen.uploadError !== "" && screen.uploadedUrl === ""
            width: parent.width; wrapMode: Text.WordWrap; color: "#e67e22"; font.pixelSize: 16 * panel._dh
            text: RF.texts.uploadPending
        }
        Rectangle {
            visible: panel._studio
            width: Math.min(280 * panel._dh, parent.width); height: width; color: "white"; radius: 8
            Image { objectName: "studioQr"; anchors.fill: parent; anchors.margins: 10; smooth: false; cache: false
                    source: screen ? screen.qrImageUrl : ""; visible: source !== ""
                    onStatusChanged: if (status === Image.Error && screen) screen._qrImageFailed() }
            Column { anchors.centerIn: parent; visible: !screen || screen.qrImageUrl === ""
                BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
                Text { text: RF.texts.makingQr; color: "#333" } }
        }

        // Event mode
        PanelButton {
            objectName: "eventPrintButton"
            visible: !panel._studio
            text: screen && screen.isPrinting ? RF.texts.printing : RF.texts.print
            enabled: !!screen && !screen.isPrinting && screen.collagePath !== ""
            onClicked: panel.printDialogRequested()
        }
        PanelButton { visible: !panel._studio; tint: "#3a3d45"; text: "📱 Xem mã QR code"; onClicked: screen.qrCodeClicked() }
        PanelButton { objectName: "eventBackButton"; visible: !panel._studio; tint: "#3a3d45"; text: "← Quay lại"
                      enabled: !!screen && !screen.printBeingSent; onClicked: screen.backClicked() }

        PanelButton {
            objectName: "newSessionButton"
            tint: "#27ae60"
            text: "▶ Chụp Lượt Mới"
            enabled: !!screen && !screen.isPrinting
            onClicked: panel.newSessionRequested()
            // Pulses about its centre while the screen is the active one.
            SequentialAnimation on scale {
                objectName: "newSessionPulse"
                running: !!screen && screen._active
                loops: Animation.Infinite
                alwaysRunToEnd: true
                // Both ends given: a start taken from the property before it has its value would
                // begin the pulse from nothing.
                NumberAnimation { from: 1.0; to: 1.05; duration: 700; easing.type: Easing.InOutSine }
                NumberAnimation { from: 1.05; to: 1.0; duration: 700; easing.type: Easing.InOutSine }
            }
        }
    }
}
