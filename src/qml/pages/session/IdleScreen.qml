import QtQuick
import QtQuick.Window
import "../../components"
import "../../js/BoothFlow.js" as Flow

// Standby screen between guests; a touch outside the buttons starts a session.
Item {
    id: root
    property bool paymentEnabled: false
    property var eventData: ({})
    signal tapped()
    signal homeClicked()
    signal settingsClicked()
    signal galleryClicked()
    signal cameraSettingsClicked()

    readonly property var _events: typeof eventManager !== "undefined" ? eventManager : null
    readonly property var _camera: typeof cameraController !== "undefined" ? cameraController : null
    readonly property real u: height * 0.05
    property string _bgImage: ""
    property real _btnOpacity: 1.0
    property bool _btnHidden: false
    Behavior on _btnOpacity { NumberAnimation { duration: 500; easing.type: Easing.InOutQuad } }

    function _setting(key, def) { return _events ? _events.getAppSetting(key, def) : def; }
    function _loadAppSettings() { _bgImage = _setting("idle_screen_image", ""); }
    function _fullScreen(ms) {
        if (Window.window && Window.window.visibility !== Window.FullScreen) {
            Window.window.showFullScreen();
            toast.show("Đã chuyển sang toàn màn hình", ms || 2500);
        }
    }
    function _resetFade() {
        _btnOpacity = 1.0;
        _btnHidden = false;
        fadeTimer.interval = 10000;
        fadeTimer.restart();
        _fullScreen();
    }
    function _staff(action) {
        if (_btnHidden) { _resetFade(); return; }
        _resetFade();
        action();
    }

    Component.onCompleted: _loadAppSettings()
    Connections {
        target: root._events
        ignoreUnknownSignals: true
        function onAppSettingChanged(key) { if (key.indexOf("idle_") === 0 || key === "mirror_mode") root._loadAppSettings(); }
    }
    Timer {
        id: fadeTimer
        interval: 60000; running: true
        onTriggered: { root._btnOpacity = 0; root._btnHidden = true; toast.show("Đã ẩn phím tắt · Chạm vào vùng đó để hiện lại", 3500); }
    }
    Timer { interval: 120000; running: true; onTriggered: root._fullScreen(3000) }

    GuestBackground {
        circles: 8
        theme: "#13151a"
        imagePath: root._bgImage
        running: root.StackView ? root.StackView.status === 2 : true
    }
    MouseArea {
        anchors.fill: parent
        onClicked: { root._fullScreen(); root.tapped(); }
    }
    Column {
        anchors.centerIn: parent
        spacing: root.u * 0.4
        visible: root._bgImage === ""
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Chạm để bắt đầu"; color: "white"; font.pixelSize: root.u * 1.2; font.bold: true }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: root.eventData && root.eventData.name ? root.eventData.name : ""; color: "#99ffffff"; font.pixelSize: root.u * 0.6 }
    }

    Row {
        anchors.top: parent.top; anchors.right: parent.right; anchors.margins: root.u * 0.5
        spacing: root.u * 0.3
        opacity: root._btnOpacity
        Repeater {
            model: [{ face: "⌂", icon: "idle_btn_home_icon", act: "home" }, { face: "⚙", icon: "idle_btn_settings_icon", act: "settings" }]
            Rectangle {
                width: root.u * 1.75; height: width; radius: width * 0.2
                color: "#40000000"; border.color: "#55ffffff"
                Text { anchors.centerIn: parent; text: modelData.face; color: "white"; font.pixelSize: parent.height * 0.5 }
                MouseArea {
                    anchors.fill: parent
                    objectName: "idle_" + modelData.act
                    onClicked: root._staff(modelData.act === "home" ? root.homeClicked : root.settingsClicked)
                }
            }
        }
    }
    Column {
        anchors.top: parent.top; anchors.left: parent.left; anchors.margins: root.u * 0.5
        spacing: root.u * 0.3
        Rectangle {
            width: root.height * 0.2; height: root.height * 0.1; radius: height / 2
            color: "#40000000"; border.color: "#55ffffff"
            Text { anchors.centerIn: parent; text: "▤  Xem ảnh"; color: "white"; font.pixelSize: parent.height * 0.3 }
            MouseArea { anchors.fill: parent; onClicked: { root._fullScreen(); root.galleryClicked(); } }
        }
        Rectangle {
            visible: !root.paymentEnabled
            opacity: root._btnOpacity
            width: root.height * 0.2; height: root.height * 0.1; radius: height * 0.2
            color: "#40000000"; border.color: "#55ffffff"
            Grid {
                anchors.centerIn: parent; columns: 2; columnSpacing: root.u * 0.4
                Repeater {
                    model: root._camera ? [["ISO", root._camera.iso], ["Tv", root._camera.shutterSpeed], ["Av", root._camera.aperture],
                                            ["K", root._camera.colorTemperature || root._camera.whiteBalance]]
                                        : [["ISO", ""], ["Tv", ""], ["Av", ""], ["K", ""]]
                    Text { text: modelData[0] + " " + (modelData[1] ? modelData[1] : "--"); color: "white"; font.pixelSize: root.u * 0.32 }
                }
            }
            MouseArea { anchors.fill: parent; onClicked: root._staff(root.cameraSettingsClicked) }
        }
    }

    // One line of feedback at the bottom; a new message replaces the current one.
    Rectangle {
        id: toast
        property int _ms: 2500
        function show(message, ms) { toastText.text = message; _ms = ms || 2500; opacity = 1; toastTimer.interval = _ms; toastTimer.restart(); }
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom; anchors.bottomMargin: root.height * 80 / 1080
        width: toastText.implicitWidth + 48; height: toastText.implicitHeight + 24; radius: height / 2
        color: "#CC1e7eea"; opacity: 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        Text { id: toastText; anchors.centerIn: parent; color: "white"; font.bold: true; font.pixelSize: root.height * 20 / 1080 }
        Timer { id: toastTimer; onTriggered: toast.opacity = 0 }
    }
}
