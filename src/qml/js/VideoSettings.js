.pragma library
.import "PhotoComposition.js" as PhotoComposition
// Decisions of the settings cards for the session video and the time-lapse.

var resolutionOptions = [
    { value: "1920", label: "1080p\nFull HD" },
    { value: "2560", label: "1440p\n2K" },
    { value: "3840", label: "2160p\n4K" }
];
var durationOptions = [
    { value: "10", label: "10 giây" },
    { value: "12", label: "12 giây" },
    { value: "15", label: "15 giây" }
];
var defaults = {
    video_enabled: "true",
    video_resolution: "1920",
    timelapse_enabled: "false",
    timelapse_frame: "",
    timelapse_duration: "10"
};

// Booleans are on only for the exact text "true".
function isOn(text) {
    return text === "true";
}

function videoToast(on) {
    return on ? "Đã bật: Tạo Video" : "Đã tắt: Tạo Video";
}

function timelapseToast(on) {
    return on ? "Đã bật: Video Timelapse" : "Đã tắt: Video Timelapse";
}

function resolutionToast(label) {
    return "Độ phân giải video: " + String(label).replace("\n", " ");
}

function durationToast(label) {
    return "Thời lượng timelapse: " + label;
}

// Thumbnail address of the stored frame path (empty for none).
function frameSource(path) {
    return PhotoComposition.backgroundUrl(path);
}

// The local path of a file the chooser returned as an address.
function localPath(url) {
    var p = PhotoComposition.cleanPath(String(url === undefined || url === null ? "" : url));
    try {
        return decodeURIComponent(p);
    } catch (e) {
        return p; // a lone "%" is part of the name
    }
}

// Why a chosen time-lapse frame cannot be used ("" when it can): the clip shows only through the
// frame's see-through area, so an unreadable file, another format or an opaque PNG would leave
// the guest's clip without its frame. `info` is what imageFolders.inspectImage answered.
function frameRefusal(fileName, info) {
    var head = "Không dùng được khung \"" + fileName + "\": ";
    if (!info || !info.readable)
        return head + "không đọc được file ảnh.";
    if (info.format !== "png")
        return head + "khung phải là ảnh PNG.";
    if (!info.transparent)
        return head + "khung không có vùng trong suốt cho video.";
    return "";
}
