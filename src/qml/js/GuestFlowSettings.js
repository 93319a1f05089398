.pragma library
.import "BoothFlow.js" as Flow
.import "SelfBooth.js" as SelfBooth
.import "Payment.js" as Payment
// Decisions of the general tab's guest-flow cards: which steps the guest sees, the self-booth
// packages and the custom texts. Values come in as typed and go out as the text to store.

// The switch cards, in the tab's order. paymentOnly cards exist only in the paid Studio mode.
var toggles = [
    { section: "Bộ Lọc Màu", title: "Bật Bộ Lọc Màu", key: "filter_enabled", feature: "Bộ lọc màu", paymentOnly: false,
      description: "Khi bật, màn chọn bộ lọc xuất hiện sau khi ghép ảnh, kèm cụm sticker để dán lên ảnh trước khi in. Quản lý thư viện bộ lọc & sticker ở tab Bộ lọc màu." },
    { section: "Self Booth", title: "Bật SelfBooth", key: "selfbooth_enabled", feature: "SelfBooth", paymentOnly: true,
      description: "Khi bật, lúc Khởi Chạy sẽ hiện màn hình cho khách chọn Self Booth hoặc Dizodivivi trước khi vào chụp." },
    { section: "Gộp Frame To/Nhỏ", title: "Bật Gộp Frame To/Nhỏ", key: "merge_frametype_enabled", feature: "Gộp Frame To/Nhỏ", paymentOnly: true,
      description: "Khi bật, bỏ qua bước chọn khổ ảnh (5x15/10x15) — vào thẳng trang chọn khung hình, gộp chung tất cả khổ." },
    { section: "Mặc Định Số Lượng Bản In", title: "Bật Mặc Định Số Lượng Bản In", key: "default_print_qty_enabled",
      feature: "Mặc Định Số Lượng Bản In", paymentOnly: true,
      description: "Khi bật, bỏ qua bước chọn số lượng ảnh in — tự động in theo số bản đã cấu hình bên dưới. Số bản phải khớp với 1 mốc số lượng đã đặt giá ở tab Tài Khoản." }
];

function toggle(key) {
    for (var i = 0; i < toggles.length; ++i)
        if (toggles[i].key === key) return toggles[i];
    return null;
}

// Whether a card shows, decided by payment_enabled when the tab is built.
function shown(card, paymentOn) { return !card.paymentOnly || paymentOn; }

function toggleToast(on, feature) { return (on ? "Đã bật: " : "Đã tắt: ") + feature; }

// ---- self booth

var galleryHint = "QR khách quét sẽ trỏ tới: URL này + /{mã máy}/{mã phiên}. Để trống sẽ dùng mặc định.";
var priceHint = "Khách chọn mốc thời gian xong sẽ phải thanh toán số tiền này (Voucher / Tiền mặt / Chuyển khoản). Để 0 = miễn phí, vào chụp luôn.";
var defaultGalleryBase = SelfBooth.defaultGalleryBase;

// The gallery base as stored: trimmed, without trailing slashes.
function galleryToStore(text) { return String(text === undefined || text === null ? "" : text).trim().replace(/\/+$/, ""); }

var countdownMin = 3;
var countdownMax = 15;
var countdownDefault = 10;
// A stored countdown outside 3..15 (or unreadable) reads as 10.
function countdownShown(stored) {
    var n = Flow.intOr(stored, countdownDefault);
    return n < countdownMin || n > countdownMax ? countdownDefault : n;
}
function countdownStep(value, dir) { return Math.max(countdownMin, Math.min(countdownMax, value + dir)); }
function countdownToast(value) { return "Đã lưu: Đếm ngược " + value + " giây trước khi chụp"; }

var maxPrice = Payment.maxPrice;
// A stored package price as the field shows it: unreadable or negative is 0, above 100 million is
// 100 million (what the package screen would make of it).
function priceToStore(text) {
    var n = Flow.intOr(String(text === undefined || text === null ? "" : text).trim(), 0);
    return Math.min(maxPrice, Math.max(0, n));
}
// A package price as typed: { ok, value } or { ok: false, error } (Payment.parsePrice).
function parsePrice(text) { return Payment.parsePrice(text); }
function priceRefused(minutes, error) { return "Không lưu giá gói " + minutes + " phút — " + error; }
// The three packages' minutes for the price labels (selfbooth_timeN or its default).
function packageMinutes(get) {
    return SelfBooth.packages(get).map(function(p) { return p.minutes; });
}
function priceToast(minutes, price) { return "Đã lưu giá gói " + minutes + " phút: " + Flow.formatPrice(price); }

// ---- default print quantity

// The quantity as stored: 0 or unreadable is 1, at most 99.
function quantityToStore(text) {
    var n = Flow.intOr(String(text === undefined || text === null ? "" : text).trim(), 0);
    return n < 1 ? 1 : Math.min(99, n);
}
function quantityToast(value) { return "Đã lưu: Số bản in mặc định = " + value; }

// ---- custom texts

var texts = [
    { key: "landing_touch_text", title: "Văn bản màn hình chờ (Landing Page)", fallback: "CHẠM ĐỂ BẮT ĐẦU",
      toast: "Đã lưu văn bản Landing Page" },
    { key: "mode_touch_text", title: "Văn bản màn hình chụp (Mode Selection)", fallback: "Chạm để chụp ảnh",
      toast: "Đã lưu văn bản Mode Selection" }
];
// What "Lưu" stores: the trimmed text, or the default when that is empty.
function textToStore(text, fallback) {
    var t = String(text === undefined || text === null ? "" : text).trim();
    return t !== "" ? t : fallback;
}
