.pragma library
// Decisions of the beauty test screen of the settings console (pages/settings/BeautyFilterTestScreen.qml):
// which preview a change asks for, what an answer shows, and what the save buttons report.
// Plain data in, plain data out.

var debounceMs = 350;
var toastMs = 2600;

var texts = {
    title: "Test Bộ Lọc Màu & Làm Mịn Da",
    filters: "Bộ lọc màu",
    capture: "📷 Chụp ảnh",
    capturing: "Đang chụp…",
    retake: "↺ Chụp lại",
    saveEvent: "Cài đặt Cho Sự kiện",
    saveAll: "Áp cho tất cả sự kiện",
    saving: "Đang lưu…",
    savedEvent: "✓ Đã lưu cho sự kiện này",
    saveFailed: "✕ Lưu thất bại, vui lòng thử lại",
    noneUpdated: "Không có sự kiện nào được cập nhật",
    confirmTitle: "Áp dụng cho tất cả sự kiện?",
    confirmText: "Bộ lọc màu, màu da và mức độ làm mịn da hiện tại sẽ được lưu làm mặc định cho TẤT CẢ sự kiện trong database.",
    cancel: "Huỷ",
    confirm: "Xác nhận"
};

// A local path as a file address; file addresses and empty texts stay as they are.
function toUrl(path) {
    var p = String(path || "");
    if (p === "" || p.indexOf("file:") === 0)
        return p;
    return "file:///" + p.replace(/\\/g, "/").replace(/^\/+/, "");
}

// What a fired debounce computes: "none" without a shot, "beauty" (a filter may follow), "filter",
// or "shot" (the plain test shot again).
function previewStep(hasShot, beautyEnabled, filterId) {
    if (!hasShot)
        return "none";
    if (beautyEnabled)
        return "beauty";
    return filterId ? "filter" : "shot";
}

// beautyPreviewReady: "keep" the old preview, "filter" the smoothed image next, or "show" it.
function afterBeauty(resultPath, filterId) {
    if (!resultPath)
        return "keep";
    return filterId ? "filter" : "show";
}

function saveEventText(ok) { return ok ? texts.savedEvent : texts.saveFailed; }
function saveAllText(count) { return count > 0 ? "✓ Đã áp dụng cho " + count + " sự kiện" : texts.noneUpdated; }
function canSaveForEvent(eventData) { return !!eventData && Number(eventData.id) > 0; }

function captureButton(hasShot, capturing, connected) {
    if (hasShot)
        return { text: texts.retake, enabled: true, width: 140 };
    return { text: capturing ? texts.capturing : texts.capture, enabled: connected && !capturing, width: 180 };
}
