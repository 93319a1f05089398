import QtQuick
import QtQuick.Controls
import "../../components"
import "../../js/EventSettings.js" as Ev

// Studio mode's voucher switch and the global voucher expiry date (stored as typed).
ConfigSection {
    id: section
    property var settingsPage: null
    property var _events: typeof eventManager !== "undefined" ? eventManager : null
    visible: _setting("payment_enabled", "false") === "true"
    title: "Voucher"

    function _setting(key, def) { return _events ? _events.getAppSetting(key, def) : def; }
    function _toast(text) { if (settingsPage && settingsPage.toast) settingsPage.toast.show(text); }
    function setVoucherEnabled(on) {
        var plan = Ev.voucherSwitch(on, _setting("cash_payment_enabled", "false"), _setting("bank_transfer_enabled", "true"));
        plan.writes.forEach(function(w) { _events.setAppSetting(w[0], w[1]); });
        plan.notices.forEach(function(t) { _toast(t); });
    }
    function setExpiry(text) {
        _events.setAppSetting("voucher_expiry_date", text.trim());
        _toast("Đã lưu ngày hết hạn voucher");
    }
    function clearExpiry() {
        _events.setAppSetting("voucher_expiry_date", "");
        _toast("Đã xóa ngày hết hạn");
    }

    content: Component {
        Column {
            spacing: 10
            Row {
                spacing: 16
                Column {
                    width: 520
                    Text { text: "Bật Voucher"; color: "#ffffff"; font.pixelSize: 15 }
                    Text { text: "Hiện màn hình nhập mã giảm giá / thêm lượt in trước khi thanh toán"; color: "#aaaaaa"; font.pixelSize: 13 }
                }
                Switch {
                    objectName: "voucherSwitch"
                    checked: section._setting("voucher_enabled", "false") === "true"
                    onToggled: section.setVoucherEnabled(checked)
                }
            }
            Text { text: "Ngày hết hạn voucher (để trống = không hết hạn)"; color: "#ffffff"; font.pixelSize: 15 }
            Text { text: "Áp dụng cho tất cả voucher. Định dạng: YYYY-MM-DD (ví dụ: 2026-12-31)"; color: "#aaaaaa"; font.pixelSize: 13 }
            Row {
                spacing: 10
                TextField {
                    id: expiryField
                    objectName: "expiryField"
                    width: 200
                    placeholderText: "YYYY-MM-DD"
                    text: section._setting("voucher_expiry_date", "")
                    onEditingFinished: section.setExpiry(text)
                }
                Button { text: "Xóa"; onClicked: { expiryField.text = ""; section.clearExpiry(); } }
            }
        }
    }
}
