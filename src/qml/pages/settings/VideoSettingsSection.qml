import QtQuick
import QtQuick.Controls
import "../../components"
import "../../js/VideoSettings.js" as VideoSettings

// The "Tạo Video" and "Video Timelapse" sections: each card reads its setting once when built,
// then keeps its own state and stores every change at once through the tab.
Column {
    id: section
    // Any object with _setting(key, default), _setSetting(key, value) and _toast(text).
    property var store: null
    property int imageRevision: 0
    property bool videoOn: VideoSettings.isOn(_read("video_enabled"))
    property string resolution: _read("video_resolution")
    property bool timelapseOn: VideoSettings.isOn(_read("timelapse_enabled"))
    property string timelapseFrame: _read("timelapse_frame")
    property string timelapseDuration: _read("timelapse_duration")
    // Reads a chosen frame before it is kept (the picker's model, off the GUI thread).
    property var inspector: typeof imageFolders !== "undefined" ? imageFolders : null
    property string _pendingFrame: ""
    // Why the last chosen frame was refused, shown on the card until another is chosen.
    property string frameRefusal: ""
    spacing: 14

    function _read(key) {
        return store ? String(store._setting(key, VideoSettings.defaults[key])) : VideoSettings.defaults[key];
    }
    function _write(key, value, toast) {
        if (!store)
            return;
        store._setSetting(key, value);
        store._toast(toast);
    }
    function toggleVideo() {
        videoOn = !videoOn;
        _write("video_enabled", videoOn ? "true" : "false", VideoSettings.videoToast(videoOn));
    }
    function chooseResolution(option) {
        resolution = option.value;
        _write("video_resolution", option.value, VideoSettings.resolutionToast(option.label));
    }
    function toggleTimelapse() {
        timelapseOn = !timelapseOn;
        _write("timelapse_enabled", timelapseOn ? "true" : "false", VideoSettings.timelapseToast(timelapseOn));
    }
    function chooseFrame(url) {
        var path = VideoSettings.localPath(url);
        if (!inspector) {
            _keepFrame(path);
            return;
        }
        _pendingFrame = path;
        inspector.inspectImage(path);
    }
    function frameInspected(path, info) {
        if (path !== _pendingFrame)
            return;
        _pendingFrame = "";
        var why = VideoSettings.frameRefusal(path.split("/").pop(), info);
        if (why !== "") {
            frameRefusal = why;
            if (store && store._toastError)
                store._toastError(why);
            else if (store)
                store._toast(why);
            return;
        }
        _keepFrame(path);
    }
    function _keepFrame(path) {
        frameRefusal = "";
        timelapseFrame = path;
        _write("timelapse_frame", timelapseFrame, "Đã chọn khung cho video timelapse");
        imageRevision++;
    }
    Connections {
        target: section.inspector
        ignoreUnknownSignals: true
        function onImageInspected(path, info) { section.frameInspected(path, info); }
    }
    function clearFrame() {
        frameRefusal = "";
        timelapseFrame = "";
        _write("timelapse_frame", "", "Đã bỏ khung video timelapse");
        imageRevision++;
    }
    function chooseDuration(option) {
        timelapseDuration = option.value;
        _write("timelapse_duration", option.value, VideoSettings.durationToast(option.label));
    }

    component ChoiceButton: Rectangle {
        id: choice
        property string label
        property bool selected: false
        signal chosen()
        radius: 6
        color: choiceArea.containsMouse ? "#252830" : "#17191f"
        border.color: selected ? "#1e7eea" : "#3a3d45"
        border.width: selected ? 2 : 1
        Text {
            anchors.centerIn: parent
            horizontalAlignment: Text.AlignHCenter
            text: choice.label
            color: choice.selected ? "#1e7eea" : "#ffffff"
            font.bold: choice.selected
            font.pixelSize: 14
        }
        MouseArea { id: choiceArea; anchors.fill: parent; hoverEnabled: true; onClicked: choice.chosen() }
    }

    component OptionCard: Rectangle {
        id: optionCard
        property string title
        property string description
        default property alias content: body.data
        width: parent ? parent.width : 600
        height: body.y + body.height + 16
        radius: 8
        color: "#1f2229"
        border.color: "#3a3d45"
        Column {
            id: heading
            x: 16
            y: 14
            width: parent.width - 32
            spacing: 4
            Text { text: optionCard.title; color: "#ffffff"; font.pixelSize: 15; font.bold: true }
            Text { width: parent.width; text: optionCard.description; color: "#b8bcc8"; font.pixelSize: 12; wrapMode: Text.WordWrap }
        }
        Item {
            id: body
            x: 16
            anchors.top: heading.bottom
            anchors.topMargin: 12
            width: parent.width - 32
            height: childrenRect.height
        }
    }

    Text { text: "Tạo Video"; color: "#ffffff"; font.pixelSize: 20; font.bold: true }

    ToggleCard {
        objectName: "videoToggle"
        on: section.videoOn
        title: "Tạo Video Sau Mỗi Phiên"
        description: "Tự động tạo video MP4 từ ảnh sau mỗi lần chụp."
        onToggled: section.toggleVideo()
    }

    OptionCard {
        objectName: "resolutionCard"
        visible: section.videoOn
        title: "Độ Phân Giải Video (cạnh dài tối đa)"
        description: "Tối thiểu Full HD (1080p). Độ phân giải cao hơn = file nặng hơn."
        Row {
            width: parent.width
            spacing: 10
            Repeater {
                model: VideoSettings.resolutionOptions
                ChoiceButton {
                    objectName: "resolution_" + modelData.value
                    width: (parent.width - 20) / 3
                    height: 64
                    label: modelData.label
                    selected: section.resolution === modelData.value
                    onChosen: section.chooseResolution(modelData)
                }
            }
        }
    }

    Text { text: "Video Timelapse"; color: "#ffffff"; font.pixelSize: 20; font.bold: true }

    ToggleCard {
        objectName: "timelapseToggle"
        on: section.timelapseOn
        title: "Quay Video Timelapse Cả Phiên"
        description: "Quay liên tục từ lúc bắt đầu chụp tới khi bấm \"Tiếp Tục\" hoặc hết phiên, rồi tua nhanh thành 1 clip ngắn."
        onToggled: section.toggleTimelapse()
    }

    OptionCard {
        objectName: "frameCard"
        visible: section.timelapseOn
        title: "Khung Ghép Video Timelapse"
        description: "Clip được ghép vào khung này. PHẢI là PNG có vùng trong suốt — video phủ kín phía dưới và chỉ lộ ra ở vùng trong suốt đó. Clip lấy đúng TỈ LỆ của khung (video bị cắt bớt nếu tỉ lệ khung khác tỉ lệ máy ảnh), độ phân giải không vượt live view để tránh mờ. Bỏ trống = không ghép khung."
        Row {
            id: frameRow
            width: parent.width
            spacing: 12
            Rectangle {
                width: 56
                height: 56
                radius: 4
                color: "#17191f"
                border.color: "#3a3d45"
                Image {
                    id: frameThumb
                    objectName: "frameThumb"
                    anchors.fill: parent
                    anchors.margins: 2
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    cache: false
                    source: section.imageRevision >= 0 ? VideoSettings.frameSource(section.timelapseFrame) : ""
                }
                Text { anchors.centerIn: parent; visible: frameThumb.status !== Image.Ready; text: "🖼️"; font.pixelSize: 22; color: "#b8bcc8" }
            }
            Text {
                width: parent.width - 56 - 2 * 140 - 3 * 12
                anchors.verticalCenter: parent.verticalCenter
                text: section.timelapseFrame !== "" ? section.timelapseFrame : "Chưa chọn khung"
                color: "#ffffff"
                font.pixelSize: 13
                elide: Text.ElideMiddle
            }
            Button {
                id: chooseButton
                height: 40
                width: 140
                anchors.verticalCenter: parent.verticalCenter
                text: "📁 Chọn khung"
                background: Rectangle { radius: 6; color: chooseButton.hovered ? "#1e7eea" : "#1976d2" }
                contentItem: Text { text: chooseButton.text; color: "#ffffff"; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                onClicked: frameDialog.openPicker()
            }
            Button {
                id: clearButton
                height: 40
                objectName: "clearFrameButton"
                width: 140
                anchors.verticalCenter: parent.verticalCenter
                enabled: frameThumb.status === Image.Ready
                text: "🗑️ Xoá"
                background: Rectangle { radius: 6; color: !clearButton.enabled ? "#2a2d35" : (clearButton.hovered ? "#d32f2f" : "#c62828") }
                contentItem: Text { text: clearButton.text; color: "#ffffff"; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                onClicked: section.clearFrame()
            }
        }
        Text {
            objectName: "frameRefusal"
            anchors.top: frameRow.bottom
            anchors.topMargin: 8
            width: parent.width
            visible: section.frameRefusal !== ""
            text: "⚠ " + section.frameRefusal
            color: "#ff6b6b"
            font.pixelSize: 13
            wrapMode: Text.WordWrap
        }
    }

    OptionCard {
        objectName: "durationCard"
        visible: section.timelapseOn
        title: "Thời Lượng Clip Timelapse"
        description: "Toàn bộ quá trình chụp của phiên được nén lại vừa đúng thời lượng này — phiên chụp càng lâu thì clip tua càng nhanh."
        Row {
            width: parent.width
            spacing: 10
            Repeater {
                model: VideoSettings.durationOptions
                ChoiceButton {
                    objectName: "duration_" + modelData.value
                    width: (parent.width - 20) / 3
                    height: 52
                    label: modelData.label
                    selected: section.timelapseDuration === modelData.value
                    onChosen: section.chooseDuration(modelData)
                }
            }
        }
    }

    ImageFilePicker {
        id: frameDialog
        objectName: "videoFramePicker"
        title: "Chọn khung ghép video timelapse (PNG)"
        multiple: false
        nameFilters: ["PNG Files (*.png)"]
        onAccepted: (urls) => section.chooseFrame(urls[0])
    }
}
