import QtQuick
import QtQuick.Controls
import "../js/CameraConsole.js" as Console

// The capture rhythm of the selected event: template shooting, photo count, display mode,
// countdowns, pause, Studio time limits and the pose guide.
Column {
    id: card
    property var eventData: ({})
    property bool _template: false
    readonly property int _eventId: eventData && eventData.id > 0 ? eventData.id : -1
    readonly property var _events: typeof eventManager !== "undefined" ? eventManager : null
    readonly property bool _studio: _setting("payment_enabled", "false") === "true"
    readonly property bool _categories: _setting("frame_category_enabled", "false") === "true"
    signal saved()
    spacing: 14

    onEventDataChanged: _template = !!eventData && parseInt(eventData.shootingMode, 10) === 2
    function _setting(key, def) { return _events ? _events.getAppSetting(key, def) : def; }
    function _put(key, value) { var m = Object.assign({}, eventData); m[key] = value; eventData = m; saved(); }
    function _num(key, def) { var v = eventData ? parseInt(eventData[key], 10) : NaN; return isNaN(v) ? def : v; }
    function setTemplate(on) {
        if (!_events || _eventId < 0) return;
        var count = on ? _num("manualPhotoCount", 0) : 6;
        if (_events.updateShootingMode(_eventId, on ? 2 : 1, count)) { var m = Object.assign({}, eventData); m.shootingMode = on ? 2 : 1; m.manualPhotoCount = count; eventData = m; saved(); }
    }
    function setPhotoCount(n) {
        if (!_events || _eventId < 0) return;
        var mode = _num("shootingMode", 0) === 1 ? 1 : 0;
        if (_events.updateShootingMode(_eventId, mode, n)) _put("manualPhotoCount", n);
    }
    function setDisplayMode(mode) { if (_events && _eventId > 0 && _events.updateDefaultDisplayMode(_eventId, mode)) _put("defaultDisplayMode", mode); }
    function setTimings(first, next, pauseMs) {
        if (!_events || _eventId < 0) return;
        if (_events.updateCaptureTimings(_eventId, first, next, pauseMs)) {
            var m = Object.assign({}, eventData); m.firstShotCountdown = first; m.nextShotCountdown = next; m.shotInterval = pauseMs; eventData = m; saved();
        }
    }
    readonly property int _first: Console.countdownShown(eventData ? eventData.firstShotCountdown : 0)
    readonly property int _next: Console.countdownShown(eventData ? eventData.nextShotCountdown : 0)
    readonly property int _pause: Console.pauseCount(eventData ? eventData.shotInterval : undefined, _eventId > 0)

    Text { text: "📸  Cài Đặt Chụp"; color: "#ffffff"; font.pixelSize: 28; font.bold: true }
    SettingRow { objectName: "templateRow"; visible: !card._categories; title: "Chụp theo mẫu (khung)"
        note: "Live view hiển thị khung hình đã chọn, chia theo từng slot và chụp đúng số ảnh khung yêu cầu."
        Switch { objectName: "templateSwitch"; checked: card._template; onToggled: card.setTemplate(checked) } }
    SettingRow { visible: !card._template; title: "Số ảnh chụp"
        note: card._num("manualPhotoCount", 0) === 0 ? "Sử dụng số ảnh của frame" : "Số ảnh chụp trong 1 lượt."
        SpinBox { from: 0; to: 10; value: card._num("manualPhotoCount", 0); editable: false
            textFromValue: function(v) { return v === 0 ? "Layout Count" : String(v); }
            width: 200; onValueModified: card.setPhotoCount(value) } }
    SettingRow { visible: !card._template; title: "Chế độ chụp mặc định"; note: "Màn hình chụp sự kiện bắt đầu ở chế độ này."
        Row { spacing: 8
            Repeater { model: ["Full", "Frame", "Zoom"]
                Button { required property int index; required property string modelData; text: modelData
                    highlighted: Math.max(1, card._num("defaultDisplayMode", 1)) === index + 1; onClicked: card.setDisplayMode(index + 1) } } } }
    SettingRow { title: "Thời gian đếm ngược ảnh đầu tiên"; note: "Đếm ngược trước khi chụp bức ảnh đầu tiên."
        SpinBox { objectName: "firstCountdown"; from: 0; to: 30; value: card._first; width: 200
            textFromValue: function(v) { return v + " seconds"; }
            onValueModified: card.setTimings(value, card._next, card._pause * 500) } }
    SettingRow { title: "Thời gian đếm ngược ảnh tiếp theo"; note: "Đếm ngược cho các ảnh tiếp theo (2, 3, 4...). Giúp bạn có thêm thời gian tạo dáng!"
        SpinBox { from: 0; to: 30; value: card._next; width: 200
            textFromValue: function(v) { return v + " seconds"; }
            onValueModified: card.setTimings(card._first, value, card._pause * 500) } }
    SettingRow { title: "Thời gian nghỉ giữa các ảnh"; note: "Khoảng dừng sau khi chụp xong 1 ảnh, trước khi bắt đầu đếm ngược cho ảnh tiếp theo."
        Row { spacing: 10
            Button { objectName: "pauseMinus"; text: "−"; enabled: card._pause > 0; onClicked: card.setTimings(card._first, card._next, (card._pause - 1) * 500) }
            Text { objectName: "pauseText"; width: 60; horizontalAlignment: Text.AlignHCenter; anchors.verticalCenter: parent.verticalCenter
                text: Console.pauseLabel(card._pause); color: "#ffffff"; font.pixelSize: 18; font.bold: true }
            Button { objectName: "pausePlus"; text: "+"; enabled: card._pause < 60; onClicked: card.setTimings(card._first, card._next, (card._pause + 1) * 500) }
            Text { anchors.verticalCenter: parent.verticalCenter; text: "giây"; color: "#aab0bb"; font.pixelSize: 14 } } }
    Repeater {
        model: card._studio ? [
            { key: "capture_session_countdown", def: 120, lo: 30, hi: 600, step: 10, title: "Thời gian phiên chụp", note: "Thời gian tối đa cho 1 phiên chụp. Hết giờ sẽ tự động chuyển sang bước tiếp theo." },
            { key: "capture_session_warning_seconds", def: 60, lo: 5, hi: 300, step: 5, title: "Cảnh báo còn", note: "Khi thời gian phiên chụp còn lại ≤ số giây này, hiện thanh cảnh báo lớn cho khách biết." },
            { key: "layout_selection_countdown", def: 60, lo: 10, hi: 300, step: 5, title: "Thời gian chọn khung hình", note: "Thời gian đếm ngược để chọn khung hình. Hết giờ sẽ tự động chọn khung hình đầu tiên." },
            { key: "result_screen_countdown", def: 30, lo: 10, hi: 300, step: 5, title: "Thời gian trang kết quả", note: "Thời gian đếm ngược tại trang kết quả. Hết giờ sẽ tự động bắt đầu lượt chụp mới." }
        ] : []
        SettingRow { required property var modelData; title: modelData.title; note: modelData.note
            Row { spacing: 10
                SpinBox { from: modelData.lo; to: modelData.hi; stepSize: modelData.step; width: 200
                    value: Console.storedSeconds(card._setting(modelData.key, String(modelData.def)), modelData.def, modelData.lo, modelData.hi)
                    onValueModified: if (card._events) card._events.setAppSetting(modelData.key, String(value)) }
                Text { anchors.verticalCenter: parent.verticalCenter; text: "giây"; color: "#aab0bb"; font.pixelSize: 14 } } }
    }
    SettingRow { visible: !card._template; title: "Hướng dẫn Pose"; note: "Hiển thị overlay vùng tối trên live view để hướng dẫn căn chỉnh dáng theo layout."
        Switch { checked: !!card.eventData && !!card.eventData.poseGuide
            onToggled: if (card._events && card._eventId > 0 && card._events.updateEventBool(card._eventId, "poseGuide", checked)) card._put("poseGuide", checked) } }

    component SettingRow: Rectangle {
        id: row
        property string title
        property string note
        default property alias control: slot.data
        width: card.width; height: Math.max(slot.childrenRect.height, texts.implicitHeight) + 24
        radius: 10; color: "#20242c"
        Column { id: texts; x: 16; anchors.verticalCenter: parent.verticalCenter; width: parent.width - slot.width - 48; spacing: 4
            Text { text: row.title; color: "#ffffff"; font.pixelSize: 16; font.bold: true; width: parent.width; wrapMode: Text.WordWrap }
            Text { text: row.note; color: "#8a909b"; font.pixelSize: 13; width: parent.width; wrapMode: Text.WordWrap } }
        Item { id: slot; anchors.right: parent.right; anchors.rightMargin: 16; anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width; height: childrenRect.height }
    }
}
