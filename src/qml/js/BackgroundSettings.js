.pragma library
.import "BoothFlow.js" as Flow
// The settings console's background tab ("Hình nền"): which image cards it shows, in which
// order, the file chooser behind each, and how a chosen file becomes the stored path.
// A card's target says where its path lives: "setting" (an app setting), "landing" (the global
// landing background), "dashboard" (the main window's dashboard image), "modeSelection" (the
// open event's mode-selection background).

var imageFilter = "Image Files (*.png *.jpg *.jpeg)";
var videoFilter = "Video Files (*.mp4 *.mov *.avi *.wmv)";
var defaultPlaceholder = "No background set\n(Using default gradient)";

function card(title, key, button, dialog, extra) {
    var c = { kind: "image", target: "setting", title: title, key: key, button: button || "📁 Tải hình nền",
              filter: imageFilter,
              dialog: dialog, placeholder: defaultPlaceholder, thumb: false, payment: false, note: "" };
    for (var k in extra || {})
        c[k] = extra[k];
    return c;
}

// The tab's content, top to bottom; payment cards only while payment is on.
function cards(paymentEnabled) {
    var all = [
        { kind: "idle", title: "Hình nền / Video nền màn hình chờ" },
        card("Hình nền màn hình bắt đầu", "landing_background", "📁 Tải hình nền",
             "Select Landing Page Background (PNG/JPG)", { target: "landing" }),
        card("Hình nền màn hình danh sách sự kiện (Dashboard)", "dashboard_bg_image", "📁 Tải hình nền",
             "Select Dashboard Background (PNG/JPG)",
             { target: "dashboard", placeholder: "No background set\n(Using solid app theme color)" }),
        card("Hình nền màn hình chọn chế độ", "modeSelectionBackground", "📁 Tải Hình Nền",
             "Select Mode Selection Background (PNG/JPG)", { target: "modeSelection" }),
        { kind: "previewCount", title: "Số layout hiển thị đại diện" },
        card("Hình nền trang chọn khung hình", "layout_selection_bg_image", "", "Chọn hình nền trang chọn khung hình (PNG/JPG)"),
        card("Hình nền trang ghép ảnh", "photo_composition_bg_image", "", "Chọn hình nền trang ghép ảnh (PNG/JPG)"),
        card("Hình nền trang kết quả", "result_bg_image", "", "Chọn hình nền trang kết quả (PNG/JPG)"),
        { kind: "section", payment: true, title: "Hình nền màn hình thanh toán",
          note: "Các hình nền sau chỉ xuất hiện khi tính năng Thanh Toán được bật." },
        card("Hình nền trang chọn loại ảnh", "cutmode_bg_image", "", "Chọn hình nền trang chọn loại ảnh (PNG/JPG)", { payment: true }),
        card("Thumbnail ảnh cắt", "cutmode_thumbnail_cut", "📁 Tải thumbnail", "Chọn thumbnail ảnh cắt (PNG/JPG)",
             { payment: true, thumb: true, placeholder: "Chưa có thumbnail" }),
        card("Thumbnail ảnh không cắt", "cutmode_thumbnail_nocut", "📁 Tải thumbnail", "Chọn thumbnail ảnh không cắt (PNG/JPG)",
             { payment: true, thumb: true, placeholder: "Chưa có thumbnail" }),
        card("Thumbnail Self Booth", "sessionmode_thumbnail_selfbooth", "📁 Tải thumbnail", "Chọn thumbnail Self Booth (PNG/JPG)",
             { payment: true, thumb: true, placeholder: "Chưa có thumbnail\n(Dùng emoji 🤳 mặc định)" }),
        card("Thumbnail Dizodivivi", "sessionmode_thumbnail_razaduviva", "📁 Tải thumbnail", "Chọn thumbnail Dizodivivi (PNG/JPG)",
             { payment: true, thumb: true, placeholder: "Chưa có thumbnail\n(Dùng emoji 📸 mặc định)" }),
        card("Hình nền trang chọn số lượng ảnh", "print_quantity_bg_image", "", "Chọn hình nền trang chọn số lượng ảnh (PNG/JPG)", { payment: true }),
        card("Hình nền trang voucher", "voucher_bg_image", "", "Chọn hình nền trang voucher (PNG/JPG)", { payment: true }),
        card("Hình nền trang chọn phương thức thanh toán", "payment_method_bg_image", "",
             "Chọn hình nền trang chọn phương thức thanh toán (PNG/JPG)", { payment: true }),
        card("Hình nền trang thanh toán (QR)", "payment_bg_image", "", "Chọn hình nền trang thanh toán QR (PNG/JPG)", { payment: true }),
        card("Hình ảnh popup sau khi chụp xong", "capture_popup_image", "📁 Tải hình ảnh", "Chọn hình ảnh popup sau khi chụp xong (PNG/JPG)",
             { placeholder: "Chưa cài hình ảnh popup\n(Popup sẽ không hiện nếu chưa cài)",
               note: "Hình ảnh này sẽ hiện dạng popup toàn màn hình ngay sau khi chụp đủ số ảnh. User bấm ✕ để tắt và tiếp tục." }),
        { kind: "tips", title: "💡 Mẹo cho ảnh đẹp" }
    ];
    return all.filter(function(c) {
        return paymentEnabled || !c.payment;
    });
}

// The idle card's two choosers.
var idleImage = { target: "setting", key: "idle_screen_image", title: "Hình nền màn hình chờ", dialog: "Chọn hình nền màn hình chờ (PNG/JPG)", filter: imageFilter };
var idleVideo = { target: "setting", key: "idle_screen_video", title: "Video nền màn hình chờ", dialog: "Chọn video nền màn hình chờ (MP4/MOV/AVI/WMV)", filter: videoFilter };

var previewCounts = [
    { text: "Tắt (mặc định)", value: 0 }, { text: "3 layout", value: 3 }, { text: "5 layout", value: 5 },
    { text: "7 layout", value: 7 }, { text: "11 layout", value: 11 }, { text: "13 layout", value: 13 },
    { text: "15 layout", value: 15 }
];

function previewCountIndex(text) {
    var n = Flow.intOr(text, 0);
    for (var i = 0; i < previewCounts.length; ++i)
        if (previewCounts[i].value === n)
            return i;
    return 0;
}

// A chosen file's address as a local path: "file://" dropped (on Windows "file:///" or the first
// "file:"), then percent-decoded.
function localPath(url, windows) {
    var p = String(url || "");
    if (windows) {
        if (p.indexOf("file:///") === 0) p = p.substring(8);
        else if (p.indexOf("file:") === 0) p = p.substring(5);
    } else if (p.indexOf("file://") === 0) {
        p = p.substring(7);
    }
    try { p = decodeURIComponent(p); } catch (e) {}
    return p;
}

function currentLine(path) {
    return path ? "Current: " + String(path).replace(/^file:\/\/\//, "") : "No custom background set";
}

// What a card is called in a notice.
function cardName(c) {
    var t = c && (c.title || c.label) ? String(c.title || c.label) : "hình nền";
    return t.charAt(0).toLowerCase() + t.slice(1);
}
// Said when a chosen file is stored: which card and the file's name.
function chosenText(c, path) {
    var name = String(path).split(/[\\/]/).pop();
    return name === "" ? "Đã xóa " + cardName(c) : "Đã chọn " + cardName(c) + ": " + name;
}
