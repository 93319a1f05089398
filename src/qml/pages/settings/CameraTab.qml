import QtQuick
import QtQuick.Controls
import "../../components"
import "../../js/CameraConsole.js" as Console

// Camera tab: connection, source and live view, preview with the exposure card, WB shift.
Flickable {
    id: tab
    objectName: "cameraTab"
    property var settingsPage: null
    property var _camera: typeof cameraController !== "undefined" ? cameraController : null
    readonly property bool _connected: _camera ? _camera.isConnected : false
    readonly property string _type: _camera && _camera.cameraType ? _camera.cameraType : "Canon"
    readonly property var _sources: _camera && _camera.availableSources ? _camera.availableSources : ["Canon"]
    property bool _scanning: false
    contentHeight: column.height + 40
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    function _setting(key, def) { return typeof eventManager !== "undefined" && eventManager ? eventManager.getAppSetting(key, def) : def; }
    function _setSetting(key, value) { if (typeof eventManager !== "undefined" && eventManager) eventManager.setAppSetting(key, value); }
    function chooseSource(key) {
        if (_camera) _camera.setCameraType(key || "Canon");
        // The page shows the switch notice and the connect's outcome, whichever tab is open then.
        if (settingsPage && settingsPage.cameraFeedback)
            settingsPage.cameraFeedback.switchTo(key || "Canon");
        if (_camera) _camera.connectAsync();
    }
    function scan() { _scanning = true; if (_camera) _camera.scanWebcams(); }

    Component.onCompleted: { if (_camera) _camera.setMirrorMode(_setting("mirror_mode", "false") === "true"); }

    Connections {
        target: tab._camera
        ignoreUnknownSignals: true
        function onWebcamListChanged() { tab._scanning = false; }
    }

    Column {
        id: column
        width: tab.width
        spacing: 20

        Text { text: "📷  Cài Đặt Máy Ảnh"; color: "#ffffff"; font.pixelSize: 28; font.bold: true }
        StatusCard { width: parent.width }

        ConfigSection {
            width: parent.width
            title: "Live View Configuration"
            content: Component {
                Column {
                    spacing: 12
                    Row { spacing: 12
                        Text { anchors.verticalCenter: parent.verticalCenter; text: "Camera Source:"; color: "#ffffff"; font.pixelSize: 15; width: 160 }
                        ComboBox { objectName: "sourceCombo"; width: 320
                            model: tab._sources.map(Console.sourceLabel)
                            currentIndex: Console.sourceIndex(tab._sources, tab._type)
                            onActivated: (i) => tab.chooseSource(tab._sources[i]) }
                        Button { objectName: "connectButton"; text: tab._connected ? "Reconnect" : "Connect"; onClicked: { if (tab._camera) tab._camera.connectAsync(); } } }
                    Text { visible: tab._camera && tab._camera.cameraModel !== ""; text: "Model: " + (tab._camera ? tab._camera.cameraModel : ""); color: "#aab0bb"; font.pixelSize: 14 }
                    Item { width: parent.width; height: 22
                        Text { text: tab._camera && tab._camera.isLiveViewActive ? "Live view active (" + Console.statusName(tab._type) + ")" : "Live view inactive"
                            color: tab._camera && tab._camera.isLiveViewActive ? "#81c784" : "#ef9a9a"; font.pixelSize: 14 }
                        Text { anchors.right: parent.right; visible: tab._camera && tab._camera.isLiveViewActive
                            objectName: "liveViewFpsLabel"
                            // The rate is measured over five seconds of shown frames: until then there is no figure.
                            text: Console.fpsText(tab._camera ? tab._camera.liveViewFps : 0); color: "#aab0bb"; font.pixelSize: 14 } }
                    Text { width: parent.width; wrapMode: Text.WordWrap; text: Console.notice(tab._type); color: "#8a909b"; font.pixelSize: 13 }

                    // Webcam as the capture source.
                    Row { visible: tab._type === "Webcam"; spacing: 12
                        Text { anchors.verticalCenter: parent.verticalCenter; text: "Thiết bị Webcam:"; color: "#ffffff"; font.pixelSize: 15; width: 160 }
                        ComboBox { width: 320
                            readonly property var list: tab._camera ? tab._camera.webcamList : []
                            enabled: list.length > 0
                            model: list.length > 0 ? list : ["Chưa dò thấy webcam — bấm 'Dò lại'"]
                            currentIndex: tab._camera ? Math.max(0, tab._camera.webcamCaptureIndex) : 0
                            onActivated: (i) => { if (tab._camera) tab._camera.setWebcamCaptureIndex(i); } }
                        Button { text: tab._scanning ? "Đang dò..." : "Dò lại"; enabled: !tab._scanning; onClicked: tab.scan() } }
                    Column { visible: tab._type === "Webcam"; width: parent.width; spacing: 6
                        Text { text: "Chỉnh ảnh Webcam"; color: "#ffffff"; font.pixelSize: 15; font.bold: true }
                        Text { width: parent.width; wrapMode: Text.WordWrap; color: "#8a909b"; font.pixelSize: 13
                            text: "Webcam không có ISO / khẩu độ / cân bằng trắng như máy ảnh DSLR. Ba mục dưới đây xử lý bằng phần mềm, có hiệu lực ngay trên live view và ảnh chụp." }
                        WebcamAdjustSlider { width: parent.width; label: "Độ sáng"; hint: "Phòng thiếu sáng thì tăng"
                            value: tab._camera ? tab._camera.webcamBrightness : 0; onCommitted: (v) => { if (tab._camera) tab._camera.webcamBrightness = v; } }
                        WebcamAdjustSlider { width: parent.width; label: "Tương phản"; hint: "Ảnh bị bệt, xám thì tăng"
                            value: tab._camera ? tab._camera.webcamContrast : 0; onCommitted: (v) => { if (tab._camera) tab._camera.webcamContrast = v; } }
                        WebcamAdjustSlider { width: parent.width; label: "Tông màu"; hint: "Trái = lạnh (xanh), phải = ấm (vàng)"
                            value: tab._camera ? tab._camera.webcamWarmth : 0; onCommitted: (v) => { if (tab._camera) tab._camera.webcamWarmth = v; } } }

                    // Other cameras: live view from the SDK or from an HDMI grabber.
                    Row { visible: tab._type !== "Webcam"; spacing: 12
                        Text { anchors.verticalCenter: parent.verticalCenter; text: "Nguồn Live View:"; color: "#ffffff"; font.pixelSize: 15; width: 160 }
                        ComboBox { id: lvSource; width: 320; model: ["SDK máy ảnh (Canon/Sony/Nikon/Fuji)", "HDMI / Webcam"]
                            currentIndex: tab._camera && tab._camera.useWebcamLiveView ? 1 : 0
                            onActivated: (i) => { if (tab._camera) tab._camera.setUseWebcamLiveView(i === 1); } } }
                    Text { visible: tab._type !== "Webcam"; text: "Chọn HDMI để dùng webcam/capture card thay vì SDK"; color: "#8a909b"; font.pixelSize: 13 }
                    Row { visible: tab._type !== "Webcam" && lvSource.currentIndex === 1; spacing: 12
                        Text { anchors.verticalCenter: parent.verticalCenter; text: "Webcam:"; color: "#ffffff"; font.pixelSize: 15; width: 160 }
                        Button { text: tab._scanning ? "Đang tìm..." : "Scan"; enabled: !tab._scanning; onClicked: tab.scan() }
                        ComboBox { width: 320
                            readonly property var list: tab._camera ? tab._camera.webcamList : []
                            model: list.length > 0 ? list : ["Nhấn Scan để tìm webcam"]
                            currentIndex: tab._camera && tab._camera.selectedWebcamIndex >= 0 && tab._camera.selectedWebcamIndex < list.length ? tab._camera.selectedWebcamIndex : 0
                            onActivated: (i) => { if (list.length > 0 && tab._camera) tab._camera.startWebcamLiveView(i); } } }

                    Row { spacing: 12
                        Text { anchors.verticalCenter: parent.verticalCenter; text: "Lật ngang (Mirror):"; color: "#ffffff"; font.pixelSize: 15; width: 160 }
                        Switch { objectName: "mirrorSwitch"; checked: tab._camera ? tab._camera.mirrorMode : false
                            onToggled: { if (tab._camera) tab._camera.setMirrorMode(checked); tab._setSetting("mirror_mode", checked ? "true" : "false"); } }
                        Text { anchors.verticalCenter: parent.verticalCenter; text: "Live view và ảnh chụp sẽ được lật ngang"; color: "#8a909b"; font.pixelSize: 13 } }
                    Row { spacing: 12
                        Text { anchors.verticalCenter: parent.verticalCenter; text: "Live View Background:"; color: "#ffffff"; font.pixelSize: 15; width: 160 }
                        Switch {
                            readonly property var page: tab.settingsPage
                            enabled: !!page && page.eventData && page.eventData.id > 0
                            checked: !!page && !!page.eventData && !!page.eventData.liveViewBackground
                            onToggled: {
                                var id = page.eventData.id;
                                if (eventManager.updateEventBool(id, "liveViewBackground", checked)) {
                                    page.eventData = eventManager.getEventDetails(id);
                                    page.eventDataUpdated(id);
                                }
                            } }
                        Text { anchors.verticalCenter: parent.verticalCenter; text: "Live view sẽ hiển thị làm nền ở màn hình chọn chế độ"; color: "#8a909b"; font.pixelSize: 13 } }
                }
            }
        }

        Row {
            width: parent.width
            height: Math.max(420, (tab.settingsPage ? tab.settingsPage.height : 900) * 0.5)
            spacing: 16
            LiveViewCard { width: tab._type === "Webcam" ? parent.width : parent.width * 0.6 - 16; height: parent.height
                eventData: tab.settingsPage ? tab.settingsPage.eventData : null }
            ExposureCard { objectName: "exposureCard"; visible: tab._type !== "Webcam"; width: parent.width * 0.4; height: parent.height }
        }

        ConfigSection {
            visible: tab._type === "Canon"
            width: parent.width
            title: "WB Shift (Căn chỉnh trắng)"
            expanded: false
            content: Component {
                Column {
                    spacing: 10
                    readonly property bool usable: tab._connected && !!tab._camera
                    function apply() { if (tab._camera) tab._camera.setWBShift(Math.round(ba.value), Math.round(mg.value)); }
                    Connections { target: tab._camera; ignoreUnknownSignals: true
                        function onWbShiftChanged() { ba.value = tab._camera.wbShiftBa; mg.value = tab._camera.wbShiftMg; } }
                    Row { spacing: 12
                        Text { width: 220; text: "A ↔ B (Amber-Blue):"; color: "#ffffff"; font.pixelSize: 14 }
                        Slider { id: ba; width: 360; from: -9; to: 9; stepSize: 1; enabled: parent.parent.usable
                            value: tab._camera ? tab._camera.wbShiftBa : 0
                            onPressedChanged: if (!pressed) parent.parent.apply() }
                        Text { text: (ba.value > 0 ? "+" : "") + Math.round(ba.value); color: "#64b5f6"; font.pixelSize: 14 } }
                    Row { spacing: 12
                        Text { width: 220; text: "M ↔ G (Magenta-Green):"; color: "#ffffff"; font.pixelSize: 14 }
                        Slider { id: mg; width: 360; from: -9; to: 9; stepSize: 1; enabled: parent.parent.usable
                            value: tab._camera ? tab._camera.wbShiftMg : 0
                            onPressedChanged: if (!pressed) parent.parent.apply() }
                        Text { text: (mg.value > 0 ? "+" : "") + Math.round(mg.value); color: "#64b5f6"; font.pixelSize: 14 } }
                    Button { text: "Reset (0, 0)"; enabled: parent.usable; onClicked: { if (tab._camera) tab._camera.setWBShift(0, 0); } }
                    Text { width: parent.width; wrapMode: Text.WordWrap; color: "#8a909b"; font.pixelSize: 13
                        text: "Dịch chuyển màu trắng. Chỉ ảnh hưởng màu sắc, không ảnh hưởng phơi sáng. Áp dụng ngay lập tức." }
                }
            }
        }
    }
}
