import QtQuick
import QtQuick.Controls
import "../js/CameraConsole.js" as Console

// Exposure, white balance and picture style of the camera, each control on the camera's current
// value; what the mode dial keeps for itself is greyed out.
Rectangle {
    id: card
    property var _camera: typeof cameraController !== "undefined" ? cameraController : null
    readonly property bool _connected: _camera ? _camera.isConnected : false
    readonly property var _held: _camera ? Console.heldByDial(_camera.cameraType, _camera.cameraAEMode) : Console.heldByDial("", -1)
    readonly property string _hint: _camera ? _camera.exposureModeHint : ""
    readonly property var _styles: _camera ? _camera.pictureStyleList : []
    readonly property bool _stylesUsable: _styles && _styles.length > 0
    readonly property bool _hasShift: !!_camera && Console.hasShiftGrid(_camera.cameraType)
    property int currentTab: 0
    radius: 12
    color: "#20242c"
    clip: true
    on_StylesUsableChanged: if (!_stylesUsable && currentTab === 2) currentTab = 0

    readonly property var _events: typeof eventManager !== "undefined" ? eventManager : null
    // The operator's choice is kept for the next start as well.
    function _remember(key, value) { if (_events) _events.setAppSetting(key, String(value)); }

    Row {
        id: tabs
        x: 12; y: 12; spacing: 8
        Repeater {
            model: ["Độ Sáng", "Cân bằng trắng", card._camera ? card._camera.pictureStyleLabel : "Picture Style"]
            Rectangle {
                required property int index
                required property string modelData
                readonly property bool usable: index < 2 || card._stylesUsable
                width: tt.implicitWidth + 28; height: 38; radius: 8
                color: card.currentTab === index ? "#1e7eea" : "#2a2f3a"
                opacity: usable ? 1 : 0.4
                Text { id: tt; anchors.centerIn: parent; text: parent.modelData; color: "#ffffff"; font.pixelSize: 14 }
                MouseArea { id: ta; anchors.fill: parent; hoverEnabled: true; onClicked: if (parent.usable) card.currentTab = parent.index }
                ToolTip.visible: !usable && ta.containsMouse
                ToolTip.text: "Không hỗ trợ trên máy này"
            }
        }
    }

    Flickable {
        anchors.top: tabs.bottom; anchors.topMargin: 12
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        anchors.margins: 12
        contentHeight: body.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: body
            width: parent.width
            spacing: 10
            // Brightness
            Text { visible: card.currentTab === 0 && card._hint !== ""; width: parent.width; wrapMode: Text.WordWrap
                text: "⚠ " + card._hint; color: "#ffb74d"; font.pixelSize: 13 }
            CameraSettingSlider { objectName: "isoStepper"; visible: card.currentTab === 0; width: parent.width; label: "Cài đặt ISO"
                model: card._camera ? card._camera.isoList : []; currentValue: card._camera ? card._camera.iso : ""; held: card._held.iso
                onValueSelected: (v) => { if (!card._camera) return; card._camera.iso = String(v); card._remember("camera_iso", v); } }
            CameraSettingSlider { objectName: "apertureStepper"; visible: card.currentTab === 0; width: parent.width; label: "Cài đặt khẩu độ F"
                model: card._camera ? card._camera.apertureList : []; currentValue: card._camera ? card._camera.aperture : ""; held: card._held.aperture
                onValueSelected: (v) => { if (!card._camera) return; card._camera.aperture = String(v); card._remember("camera_aperture", v); } }
            CameraSettingSlider { objectName: "shutterStepper"; visible: card.currentTab === 0; width: parent.width; label: "Cài đặt tốc độ chụp"
                model: card._camera ? card._camera.shutterSpeedList : []; currentValue: card._camera ? card._camera.shutterSpeed : ""; held: card._held.shutter
                onValueSelected: (v) => { if (!card._camera) return; card._camera.shutterSpeed = String(v); card._remember("camera_shutter", v); } }
            CameraSettingSlider { objectName: "wbStepper"; visible: card.currentTab === 0; width: parent.width; label: "Chế độ WB"
                model: card._camera ? card._camera.whiteBalanceList : []; currentValue: card._camera ? card._camera.whiteBalance : ""
                onValueSelected: (v) => { if (!card._camera) return; card._camera.whiteBalance = String(v); card._remember("camera_wb", v); } }
            Text { visible: card.currentTab === 0; text: "Nâng Cao"; color: "#aab0bb"; font.pixelSize: 14; font.bold: true }
            Row { visible: card.currentTab === 0; spacing: 12
                Text { anchors.verticalCenter: parent.verticalCenter; text: "Chế độ lấy nét"; color: "#ffffff"; font.pixelSize: 14 }
                Text { anchors.verticalCenter: parent.verticalCenter; text: card._camera && card._camera.afEnabled ? "Tự động (AF)" : "Thủ công (MF)"; color: "#64b5f6"; font.pixelSize: 14 }
                Switch { objectName: "afSwitch"; checked: card._camera ? card._camera.afEnabled : true
                    onToggled: if (card._camera) card._camera.afEnabled = checked } }
            // White balance
            CameraSettingSlider { visible: card.currentTab === 1 && model.length > 0; width: parent.width
                label: "Nhiệt độ màu (K)"; model: card._camera ? card._camera.colorTemperatureList : []; currentValue: card._camera ? card._camera.colorTemperature : ""
                onValueSelected: (v) => { if (card._camera) card._camera.colorTemperature = String(v); } }
            Item { visible: card.currentTab === 1 && card._hasShift; width: parent.width; height: Math.min(parent.width, 240)
                Rectangle {
                    id: grid
                    objectName: "wbShiftGrid"
                    width: parent.height; height: parent.height
                    color: "#15181e"; border.color: "#3a3f4a"
                    opacity: card._connected ? 1 : 0.5
                    Repeater { model: 5
                        Rectangle { required property int index; x: (index + 1) * grid.width / 6; width: 1; height: grid.height; color: "#2a2f3a" } }
                    Repeater { model: 5
                        Rectangle { required property int index; y: (index + 1) * grid.height / 6; height: 1; width: grid.width; color: "#2a2f3a" } }
                    Text { text: "G"; color: "#81c784"; anchors.horizontalCenter: parent.horizontalCenter; y: 2 }
                    Text { text: "M"; color: "#f48fb1"; anchors.horizontalCenter: parent.horizontalCenter; anchors.bottom: parent.bottom }
                    Text { text: "B"; color: "#64b5f6"; anchors.verticalCenter: parent.verticalCenter; x: 4 }
                    Text { text: "A"; color: "#ffb74d"; anchors.verticalCenter: parent.verticalCenter; anchors.right: parent.right; anchors.rightMargin: 4 }
                    Rectangle { width: 14; height: 14; radius: 7; color: "#ffffff"
                        x: grid.width / 2 + (card._hasShift ? card._camera.wbShiftBa : 0) * (grid.width - 14) / 18 - 7
                        y: grid.height / 2 - (card._hasShift ? card._camera.wbShiftMg : 0) * (grid.height - 14) / 18 - 7 }
                    activeFocusOnTab: true
                    border.width: activeFocus ? 2 : 1
                    Keys.onPressed: (e) => {
                        var key = e.key === Qt.Key_Up ? "up" : e.key === Qt.Key_Down ? "down"
                                : e.key === Qt.Key_Left ? "left" : e.key === Qt.Key_Right ? "right" : "";
                        var s = key && card._connected ? Console.shiftFromKey(card._camera.wbShiftBa, card._camera.wbShiftMg, key) : null;
                        if (!s) return;
                        e.accepted = true;
                        card._camera.setWBShift(s.ba, s.mg);
                    }
                    MouseArea { anchors.fill: parent; enabled: card._connected
                        onClicked: (m) => { grid.forceActiveFocus(); var s = Console.shiftFromTap(m.x, m.y, grid.width, grid.height); card._camera.setWBShift(s.ba, s.mg); } }
                }
                Column { anchors.left: grid.right; anchors.leftMargin: 16; spacing: 10
                    Text { objectName: "wbShiftBadge"; text: card._hasShift ? Console.shiftBadge(card._camera.wbShiftBa, card._camera.wbShiftMg) : ""
                        color: "#ffffff"; font.pixelSize: 18; font.bold: true; lineHeight: 1.1 }
                    Button { text: "Reset"; enabled: card._connected; onClicked: card._camera.setWBShift(0, 0) } }
            }
            // Picture style
            Text { visible: card.currentTab === 2; text: "Phong cách ảnh:"; color: "#ffffff"; font.pixelSize: 14 }
            ComboBox { visible: card.currentTab === 2; width: parent.width; model: card._styles; enabled: card._connected
                currentIndex: Math.max(0, card._styles.indexOf(card._camera ? card._camera.pictureStyleName : ""))
                onActivated: (i) => { if (card._camera) card._camera.pictureStyleName = card._styles[i]; } }
            Text { visible: card.currentTab === 2; width: parent.width; wrapMode: Text.WordWrap; color: "#8a909b"; font.pixelSize: 13
                text: card._stylesUsable ? "Áp dụng ngay cho live view và ảnh chụp. Mono/Fine Detail chỉ có trên một số model." : "Picture Style không hỗ trợ trên máy ảnh này." }
        }
    }
}
