import QtQuick
import QtQuick.Controls

// What the settings page says about camera connects, whichever tab is shown: the modal
// "Đang chuyển kết nối camera" notice while a brand switch connects (closed by the connect's
// answer, at most 15 s), and for every failed connect that finishes while the page exists the
// error notice "Không tìm thấy <brand>. Kiểm tra kết nối USB.". The brand named is the one just
// chosen while the switch notice is up, otherwise the brand in use (a reconnect, "Connect").
Item {
    id: feedback
    property var camera: typeof cameraController !== "undefined" ? cameraController : null
    // The page's notice: show(text) / showError(text).
    property var toast: null
    property string switchBrand: "Canon"
    readonly property bool switching: popup.visible
    readonly property alias popup: popup

    function switchTo(brand) {
        switchBrand = brand || "Canon";
        bar.value = 0;
        popup.open();
        fill.restart();
        safety.restart();
    }
    function failureText(brand) { return "Không tìm thấy " + brand + ". Kiểm tra kết nối USB."; }

    Connections {
        target: feedback.camera
        ignoreUnknownSignals: true
        function onConnectFinished(success) {
            const inUse = feedback.camera && feedback.camera.cameraType ? String(feedback.camera.cameraType) : "Canon";
            const brand = popup.visible ? feedback.switchBrand : inUse;
            safety.stop();
            if (popup.opened || popup.visible)
                popup.close();
            if (!success && feedback.toast)
                feedback.toast.showError(feedback.failureText(brand));
        }
    }

    Popup {
        id: popup
        objectName: "cameraSwitchPopup"
        parent: Overlay.overlay
        modal: true
        closePolicy: Popup.NoAutoClose
        width: 520; height: 200
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        Timer { id: safety; interval: 15000; onTriggered: popup.close() }
        NumberAnimation { id: fill; target: bar; property: "value"; from: 0; to: 1; duration: 3200 }
        background: Rectangle { radius: 12; color: "#20242c"; border.color: "#1e7eea" }
        Column { anchors.centerIn: parent; spacing: 14; width: parent.width - 60
            Text { text: "Đang chuyển kết nối camera"; color: "#ffffff"; font.pixelSize: 20; font.bold: true }
            Text { text: "Đang kết nối sang " + feedback.switchBrand + "..."; color: "#aab0bb"; font.pixelSize: 15 }
            ProgressBar { id: bar; width: parent.width } }
    }
}
