import QtQuick
import QtQuick.Controls
import "../js/ModeDial.js" as ModeDial

// Asks for the M dial position while the camera reports a mode the booth cannot shoot in: a strip
// of the dial's modes with the camera's current one centred and marked, and M marked as the goal.
Popup {
    id: banner
    objectName: "videoModeBanner"
    property int secondsLeft: ModeDial.countdownFrom
    // The camera front start-up published; tests may hand in their own.
    property var _camera: typeof cameraController !== "undefined" ? cameraController : null
    readonly property bool _connecting: _camera ? _camera.isConnecting === true : false
    readonly property int aeMode: _camera && _camera.cameraAEMode !== undefined ? _camera.cameraAEMode : -1
    readonly property int currentIndex: ModeDial.currentIndex(aeMode)
    readonly property string statusText: ModeDial.statusText(_connecting, secondsLeft)

    function showBanner() { open(); }
    function hideBanner() { if (opened) close(); }
    // The current mode in the middle of the strip (M when the camera's mode is not in it).
    function centreCurrent() {
        var i = ModeDial.currentIndex(aeMode);
        if (i < 0) i = ModeDial.currentIndex(ModeDial.MANUAL);
        strip.offset = strip.width / 2 - (i * (strip.cell + strip.gap) + strip.cell / 2);
    }
    function _follow() {
        if (!_camera) return;
        if (_camera.cameraInVideoMode) showBanner(); else hideBanner();
    }

    parent: Overlay.overlay
    modal: true
    closePolicy: Popup.NoAutoClose
    width: parent ? parent.width * 0.86 : 800
    height: parent ? parent.height * 0.58 : 460
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0

    // A window opened while the camera already sits on a wrong mode shows it too.
    Component.onCompleted: _follow()
    on_CameraChanged: _follow()
    onAboutToShow: { secondsLeft = ModeDial.countdownFrom; centreCurrent(); }
    onAeModeChanged: if (visible) centreCurrent()
    on_ConnectingChanged: if (!_connecting) secondsLeft = ModeDial.countdownFrom
    Connections {
        target: banner._camera
        ignoreUnknownSignals: true
        function onCameraInVideoModeChanged() { banner._follow(); }
    }
    Timer {
        interval: 1000
        repeat: true
        running: banner.visible && !banner._connecting
        onTriggered: banner.secondsLeft = ModeDial.nextSecond(banner.secondsLeft)
    }

    readonly property real _u: height / 100
    background: Rectangle { radius: 20; color: "#1d1a10"; border.color: "#ffb300"; border.width: 3 }
    contentItem: Item {
        RoundButton {
            objectName: "videoModeClose"
            anchors.right: parent.right
            anchors.top: parent.top
            width: banner._u * 10; height: width
            text: "✕"
            font.pixelSize: banner._u * 4.5
            onClicked: banner.close()
        }
        Column {
            anchors.centerIn: parent
            width: parent.width * 0.9
            spacing: banner._u * 2.2
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "⚙️"; color: "#ffb300"; font.pixelSize: banner._u * 9 }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Yêu cầu chế độ M (Manual)"; color: "#ffffff"; font.pixelSize: banner._u * 6; font.bold: true }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Ứng dụng chỉ hoạt động ở chế độ M.\nMở máy ảnh và xoay về chế độ M:"
                color: "#ffe082"
                font.pixelSize: banner._u * 3.6
            }
            Item {
                id: strip
                objectName: "modeStrip"
                // Small enough that every mode stays in view whichever one sits in the middle.
                readonly property real cell: Math.min(banner._u * 15, width / (2 * ModeDial.modes.length - 1) - gap)
                readonly property real gap: banner._u * 1.6
                property real offset: 0
                anchors.horizontalCenter: parent.horizontalCenter
                width: parent.width
                height: banner._u * 14
                clip: true
                onWidthChanged: banner.centreCurrent()
                // The ends fade into the banner: a strip scrolled to its current mode cuts cells there.
                Rectangle {
                    z: 1
                    width: strip.cell * 0.6; height: parent.height
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: "#1d1a10" }
                        GradientStop { position: 1; color: "#001d1a10" }
                    }
                }
                Rectangle {
                    z: 1
                    anchors.right: parent.right
                    width: strip.cell * 0.6; height: parent.height
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: "#001d1a10" }
                        GradientStop { position: 1; color: "#1d1a10" }
                    }
                }
                Row {
                    x: strip.offset
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: strip.gap
                    Behavior on x { enabled: banner.visible; NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
                    Repeater {
                        model: ModeDial.modes
                        Rectangle {
                            readonly property string mark: ModeDial.mark(modelData.code, banner.aeMode)
                            objectName: "mode_" + modelData.label
                            width: strip.cell; height: strip.cell * 0.62
                            radius: height * 0.22
                            color: mark === "current-wrong" ? "#e53935" : mark === "current-ok" ? "#43a047" : "#2e2a1d"
                            border.width: mark === "target" ? 3 : 1
                            border.color: mark === "target" ? "#66bb6a" : mark === "" ? "#4e4320" : "#ffffff"
                            scale: mark === "current-wrong" || mark === "current-ok" ? 1.12 : 1.0
                            Behavior on scale { enabled: banner.visible; NumberAnimation { duration: 200 } }
                            Text {
                                anchors.centerIn: parent
                                width: parent.width * 0.88
                                horizontalAlignment: Text.AlignHCenter
                                fontSizeMode: Text.HorizontalFit
                                minimumPixelSize: 8
                                text: modelData.label
                                color: parent.mark === "" ? "#a8a08a" : parent.mark === "target" ? "#a5d6a7" : "#ffffff"
                                font.bold: parent.mark !== ""
                                font.pixelSize: parent.height * 0.42
                            }
                        }
                    }
                }
            }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Xoay nút về M để kết nối lại thành công"; color: "#ffffff"; font.pixelSize: banner._u * 3.3 }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: banner._u * 1.4
                Text {
                    objectName: "videoModeStatus"
                    anchors.verticalCenter: parent.verticalCenter
                    text: banner.statusText
                    color: "#ffcc80"
                    font.pixelSize: banner._u * 3
                }
                Repeater {
                    model: banner._connecting ? 0 : ModeDial.countdownFrom
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: banner._u * 1.7; height: width; radius: width / 2
                        color: index < banner.secondsLeft ? "#ffb300" : "#4e4320"
                    }
                }
            }
        }
    }
}
