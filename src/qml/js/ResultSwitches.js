.pragma library
// The four switches of the result and photo composition screens (settings console, general tab):
// which cards show, their texts, colours and notices. Values are stored as "true" / "false".

var cards = [
    { section: "Lật Ảnh", title: "Bật Lật Ảnh Sau Khi Chụp", key: "flip_photo_enabled",
      description: "Khi bật, trang ghép ảnh sẽ có nút lật gương tất cả ảnh đã chụp.",
      feature: "Lật ảnh sau khi chụp", accent: "#1e7eea", paymentOnly: false,
      onNotice: "Đã bật: Lật ảnh sau khi chụp", offNotice: "Đã tắt: Lật ảnh sau khi chụp" },
    { section: "IN Ngay Sau Khi Ghép Ảnh", title: "Bật IN Ngay Sau Khi Ghép Ảnh", key: "print_immediately_enabled",
      description: "Khi bật, ghép ảnh xong sẽ in ngay lập tức và trở về màn hình chờ luôn — bỏ qua bước chờ chỉnh QR/đếm ngược ở màn hình kết quả.",
      feature: "IN Ngay Sau Khi Ghép Ảnh", accent: "#1e7eea", paymentOnly: true,
      onNotice: "Đã bật: IN Ngay Sau Khi Ghép Ảnh", offNotice: "Đã tắt: IN Ngay Sau Khi Ghép Ảnh" },
    { section: "Mã QR Code", title: "Gán Mã QR Lên Ảnh", key: "qr_code_enabled",
      description: "Tự động gán mã QR lên ảnh trước khi in.",
      feature: "Mã QR Code", accent: "#1e7eea", paymentOnly: false,
      onNotice: "Đã bật: Mã QR Code", offNotice: "Đã tắt: Mã QR Code" },
    // Same section as the QR card: no heading of its own.
    { section: "", title: "Thêm Ngày Giờ Lên Ảnh", key: "datetime_overlay_enabled",
      description: "Tự động chèn ngày giờ lên ảnh trước khi in.",
      feature: "Ngày Giờ Lên Ảnh", accent: "#a855f7", paymentOnly: false,
      onNotice: "Đã bật: Ngày Giờ Lên Ảnh", offNotice: "Đã tắt: Ngày Giờ Lên Ảnh" }
];

function card(key) {
    for (var i = 0; i < cards.length; ++i)
        if (cards[i].key === key) return cards[i];
    return null;
}

// Whether a card shows: the print-immediately card only in the paid Studio mode, decided by
// payment_enabled when the settings page is built.
function shown(c, paymentOn) { return !!c && (!c.paymentOnly || !!paymentOn); }

function notice(on, c) { return on ? c.onNotice : c.offNotice; }

function stored(on) { return on ? "true" : "false"; }

// Said while the QR goes onto prints and no cloud storage is set up: the uploads wait on the
// booth, so the guests' QR codes lead to an empty gallery until someone configures the cloud.
// Said on the general tab and the Share tab; the cloud-storage credentials are on the account tab.
var qrWithoutCloudText = "⚠ Chưa cấu hình cloud — mã QR trên ảnh chưa mở được ảnh của khách cho tới khi cấu hình cloud (tab Tài Khoản, mục Cấu Hình AWS).";
function qrWithoutCloud(qrOn, cloudConfigured) { return !!qrOn && cloudConfigured === false; }
