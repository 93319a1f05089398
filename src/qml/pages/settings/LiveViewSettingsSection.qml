import QtQuick
import QtQuick.Controls
import "../../components"
import "../../js/CameraConsole.js" as Console

// The general tab's live-view performance choices and the manual-capture switch. A choice is
// stored and handed to the camera at once; the window applies the stored values at start-up.
Column {
    id: section
    // Any object with _setting(key, default), _setSetting(key, value) and _toast(text).
    property var store: null
    property var camera: typeof cameraController !== "undefined" ? cameraController : null
    property bool manualOn: _read("manual_capture_enabled", "false") === "true"
    spacing: 14

    function _read(key, def) { return store ? String(store._setting(key, def)) : def; }
    function _write(key, value, toast) {
        if (!store)
            return;
        store._setSetting(key, value);
        store._toast(toast);
    }
    function chooseWidth(index) {
        var v = Console.liveViewWidths[index].value;
        _write("live_view_max_width", v, "Đã lưu độ phân giải Live View");
        if (camera)
            camera.setMaxLiveViewWidth(parseInt(v, 10));
    }
    function chooseRate(index) {
        var v = Console.liveViewRates[index].value;
        _write("live_view_target_fps", v, "Đã lưu giới hạn FPS Live View");
        if (camera)
            camera.setTargetLiveViewFps(parseInt(v, 10));
    }
    function flipManual() {
        manualOn = !manualOn;
        _write("manual_capture_enabled", manualOn ? "true" : "false", Console.manualCaptureToast(manualOn));
    }

    Text { text: "Hiệu suât Live View"; color: "#ffffff"; font.pixelSize: 20; font.bold: true }
    Rectangle {
        width: parent.width
        height: choices.height + 28
        radius: 8
        color: "#1f2229"
        border.color: "#3a3d45"
        Flow {
            id: choices
            x: 16; y: 14
            width: parent.width - 32
            spacing: 24
            Column {
                spacing: 6
                Text { text: "Độ phân giải Live View"; color: "#ffffff"; font.pixelSize: 15; font.bold: true }
                ComboBox {
                    objectName: "liveViewWidthBox"
                    width: 300
                    textRole: "label"
                    model: Console.liveViewWidths
                    currentIndex: Console.choiceIndex(Console.liveViewWidths, section._read("live_view_max_width", "960"))
                    onActivated: (index) => section.chooseWidth(index)
                }
            }
            Column {
                spacing: 6
                Text { text: "Giới hạn FPS Live View"; color: "#ffffff"; font.pixelSize: 15; font.bold: true }
                ComboBox {
                    objectName: "liveViewRateBox"
                    width: 300
                    textRole: "label"
                    model: Console.liveViewRates
                    currentIndex: Console.choiceIndex(Console.liveViewRates, section._read("live_view_target_fps", "30"))
                    onActivated: (index) => section.chooseRate(index)
                }
            }
        }
    }

    Text { text: "Chụp Thủ Công"; color: "#ffffff"; font.pixelSize: 20; font.bold: true }
    ToggleCard {
        objectName: "toggle_manual_capture_enabled"
        on: section.manualOn
        title: "Bật Chụp Thủ Công"
        description: "Bỏ qua đếm ngược — chụp bằng nút trên màn hình hoặc dây bấm mềm kết nối máy ảnh"
        onToggled: section.flipManual()
    }
}
