.pragma library
.import "BoothFlow.js" as Flow
// Texts of the general tab's event sections, and the voucher switch of Studio mode.

// The event name in the header: none without an event, a stand-in when it has no name.
function headerName(data) {
    if (!data || !(data.id > 0))
        return "Chưa chọn sự kiện";
    return data.name ? data.name : "Sự kiện chưa đặt tên";
}
function printsName(data) {
    if (!data || !(data.id > 0))
        return "Chưa chọn sự kiện";
    return data.name ? data.name : "Sự kiện hiện tại";
}
// The event's date as the operator set it, "" without one.
function dateLine(data) {
    var d = data && data.eventDate ? new Date(data.eventDate) : null;
    if (!d || isNaN(d.getTime()))
        return "";
    function two(n) { return (n < 10 ? "0" : "") + n; }
    return "Ngày sự kiện: " + two(d.getDate()) + "/" + two(d.getMonth() + 1) + "/" + d.getFullYear();
}
// What the idle screen shows while it waits for a guest (the same rule as the idle screen's).
function startMessage(data) { return Flow.startMessage(data); }

// Turning the voucher step off: which settings to write and what to say, in order.
// Returns { writes: [[key, value]...], notices: [text...] }.
function voucherSwitch(on, cashSetting, bankSetting) {
    var out = { writes: [], notices: [] };
    if (!on && cashSetting !== "true" && bankSetting !== "true") {
        out.writes.push(["bank_transfer_enabled", "true"]);
        out.notices.push("Đã tự bật Chuyển khoản — cần ít nhất 1 phương thức thanh toán");
    }
    out.writes.push(["voucher_enabled", on ? "true" : "false"]);
    out.notices.push(on ? "Đã bật: Voucher" : "Đã tắt: Voucher");
    return out;
}
