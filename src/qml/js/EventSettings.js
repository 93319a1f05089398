.pragma library
// Texts of the general tab's event sections, and the voucher switch of Studio mode.

// The event name in the header: none without an event, a stand-in when it has no name.
function headerName(data) {
    if (!data || !(data.id > 0))
        return "No Event Selected";
    return data.name ? data.name : "Untitled Event";
}
function printsName(data) {
    if (!data || !(data.id > 0))
        return "Chưa chọn sự kiện";
    return data.name ? data.name : "Sự kiện hiện tại";
}
function startMessage(data) { return data && data.startScreenMessage ? data.startScreenMessage : "Tap screen to start"; }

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
