import QtQuick
import QtQuick.Controls
import "../../components"
import "../../components/payment"
import "../../js/Payment.js" as Payment
import "../../js/ShareStatus.js" as Share

// "Tài Khoản" tab: receiving account and notification-service key, print options with prices,
// payment methods and the bill validator, and the cloud-storage credentials. Every change is
// stored at once.
Flickable {
    id: tab
    property var settingsPage: null
    contentHeight: column.height + 40
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    function _setting(key, def) {
        return typeof eventManager !== "undefined" && eventManager ? eventManager.getAppSetting(key, def) : def;
    }
    function _setSetting(key, value) {
        if (typeof eventManager !== "undefined" && eventManager)
            eventManager.setAppSetting(key, value);
    }
    function _toast(text) { if (settingsPage) settingsPage.toast.show(text); }

    // Cloud storage: the access key is shown (masked until revealed); the stored secret never
    // comes to the screen, only its hint, and an empty secret keeps the stored one.
    property var _uploader: typeof s3Uploader !== "undefined" ? s3Uploader : null
    property string secretHint: _uploader ? _uploader.secretKeyHint() : ""
    function saveCredentials(accessKey, secret) {
        // A field left without a change says nothing; an access key typed before any secret
        // waits for the secret's entry, which saves both.
        if (_uploader && secret.trim() === ""
                && (accessKey.trim() === _uploader.getAccessKey() || secretHint === ""))
            return false;
        if (_uploader && _uploader.saveCredentials(accessKey.trim(), secret.trim())) {
            secretHint = _uploader.secretKeyHint();
            _toast("AWS credentials đã lưu");
            return true;
        }
        _toastError("Không lưu được AWS credentials");
        return false;
    }

    // Credential fields show what is typed only after the reveal code; off whenever the tab opens.
    property bool revealed: false
    // The payment test: the checker lives for the program; the tab shows its last result.
    readonly property var checker: typeof paymentCheck !== "undefined" ? paymentCheck : null
    property bool testShown: false
    property bool testPassed: false
    property var testLines: []
    Connections {
        target: tab.checker
        function onFinished() {
            tab.testLines = tab.checker.lines;
            tab.testPassed = tab.checker.passed;
            tab.testShown = true;
        }
    }
    // What is tested is what the booth will use: changed fields are stored first.
    function _runPaymentTest(bankText, accountText, keyText) {
        var fields = Payment.fieldsToStore(bankText, accountText, keyText, _setting);
        for (var i = 0; i < fields.length; ++i)
            _setSetting(fields[i].key, fields[i].value);
        checker.run(_setting("payment_bank_id", ""), _setting("payment_account_no", ""), _setting("payment_sepay_key", ""),
                    _setting("payment_va_enabled", "false") === "true", _setting("payment_va_account_no", ""));
    }
    readonly property bool paymentEnabled: _setting("payment_enabled", "false") === "true"
    property var cutOptions: []
    property var nocutOptions: []
    Component.onCompleted: {
        var kinds = [{ key: "print_options_cut", cut: true }, { key: "print_options_nocut", cut: false }];
        for (var i = 0; i < kinds.length; ++i) {
            var loaded = Payment.loadPrintOptions(_setting(kinds[i].key, ""), kinds[i].cut);
            if (loaded.changed)
                _setSetting(kinds[i].key, JSON.stringify(loaded.options));
            if (kinds[i].cut) cutOptions = loaded.options; else nocutOptions = loaded.options;
        }
    }
    function _toastError(text) { if (settingsPage) settingsPage.toast.showError(text); }
    function _toastWarning(text) { if (settingsPage) settingsPage.toast.showWarning(text); }
    // Saves one field of a print option; returns the value the field shows afterwards (a refused
    // price leaves the stored one).
    function _saveOption(cut, row, member, text) {
        var list = (cut ? cutOptions : nocutOptions).slice();
        if (member === "price") {
            var before = list[row] ? list[row].price : 0;
            var p = Payment.parsePrice(text);
            if (!p.ok) {
                _toastError(Payment.priceRefused(p.error));
                return before;
            }
            if (p.value === before)
                return before;
            list[row] = Object.assign({}, list[row]);
            list[row].price = p.value;
            if (cut) cutOptions = list; else nocutOptions = list;
            _setSetting(cut ? "print_options_cut" : "print_options_nocut", JSON.stringify(list));
            if (p.value === 0)
                _toastWarning("Đã lưu Lựa Chọn In — giá 0 ₫: khách in miễn phí");
            else
                _toast("Đã lưu Lựa Chọn In: " + Payment.formatVnd(p.value) + " ₫");
            return p.value;
        }
        var q = Payment.parseQuantity(text);
        if (!q.ok) {
            _toastError(Payment.quantityRefused(q.error));
            return list[row] ? list[row].qty : 0;
        }
        var v = q.value;
        var corrected = cut && member === "qty" && Payment.evenQty(v) !== v;
        if (cut && member === "qty") v = Payment.evenQty(v);
        list[row] = Object.assign({}, list[row]);
        list[row][member] = v;
        if (cut) cutOptions = list; else nocutOptions = list;
        _setSetting(cut ? "print_options_cut" : "print_options_nocut", JSON.stringify(list));
        _toast(corrected ? "Dạng Cắt: số lượng ảnh in phải là số chẵn — đã làm tròn thành " + v : "Đã lưu Lựa Chọn In");
        return v;
    }

    Column {
        id: column
        width: tab.width
        spacing: 20
        Text { text: "👤  Tài Khoản"; color: "#ffffff"; font.pixelSize: 28; font.bold: true }
        Text {
            visible: !tab.paymentEnabled
            text: "Thanh toán chỉ dùng ở chế độ Studio (có thu phí)."
            color: "#aaaaaa"; font.pixelSize: 16
        }

        ConfigSection {
            visible: tab.paymentEnabled
            width: parent.width
            title: "Cấu Hình Thanh Toán Seepay"
            content: Component {
                Column {
                    spacing: 12
                    SettingField { id: bankField; label: "Mã Ngân Hàng (Bank ID / BIN)"; value: tab._setting("payment_bank_id", "")
                        onEdited: tab.testShown = false
                        onSaved: (t) => { tab._setSetting("payment_bank_id", t); tab._toast("Đã lưu Mã Ngân Hàng") } }
                    SettingField { id: accountField; label: "Số Tài Khoản"; value: tab._setting("payment_account_no", "")
                        onEdited: tab.testShown = false
                        onSaved: (t) => { tab._setSetting("payment_account_no", t); tab._toast("Đã lưu Số Tài Khoản") } }
                    SettingField { label: "Chủ Tài Khoản"; value: tab._setting("payment_account_name", "")
                        onSaved: (t) => { tab._setSetting("payment_account_name", t); tab._toast("Đã lưu Chủ Tài Khoản") } }
                    SettingField {
                        id: keyField
                        label: "API Key Seepay"; secret: true; revealed: tab.revealed
                        property string stored: tab._setting("payment_sepay_key", "")
                        value: stored
                        onEdited: tab.testShown = false
                        onSaved: (t) => {
                            if (t === stored) return;
                            tab._setSetting("payment_sepay_key", t);
                            stored = t;
                            tab.testShown = false;
                            tab._toast("Đã lưu API Key Seepay");
                        }
                    }
                    Button {
                        objectName: "paymentTestButton"
                        readonly property bool busy: !!tab.checker && tab.checker.running
                        text: busy ? "Đang test…" : "🧪 Test Thanh Toán"
                        enabled: !!tab.checker && !busy
                        onClicked: {
                            tab._runPaymentTest(bankField.text, accountField.text, keyField.text);
                            keyField.stored = tab._setting("payment_sepay_key", "");
                        }
                    }
                    Rectangle {
                        objectName: "paymentTestResult"
                        visible: tab.testShown
                        width: 560; height: resultLines.height + 20; radius: 8
                        color: tab.testPassed ? "#16361f" : "#3a1818"
                        border.color: tab.testPassed ? "#4caf50" : "#f44336"
                        Column {
                            id: resultLines
                            x: 10; y: 10; width: parent.width - 20; spacing: 4
                            Repeater {
                                model: tab.testLines
                                Text {
                                    width: parent.width; wrapMode: Text.WordWrap
                                    text: Payment.testLineText(modelData)
                                    color: modelData.ok ? "#a5d6a7" : "#ef9a9a"; font.pixelSize: 13
                                }
                            }
                        }
                    }
                    Switch {
                        palette.windowText: "white"
                        id: vaSwitch
                        text: "Dùng tài khoản ảo (VA)"
                        checked: tab._setting("payment_va_enabled", "false") === "true"
                        onToggled: { tab._setSetting("payment_va_enabled", checked ? "true" : "false");
                                     tab._toast(checked ? "Đã bật tài khoản ảo (VA)" : "Đã tắt tài khoản ảo (VA)") }
                    }
                    Text { text: vaSwitch.checked ? "QR & chuyển khoản dùng số VA do SePay cấp" : "Dùng số tài khoản chính (mặc định)"; color: "#aaaaaa"; font.pixelSize: 13 }
                    SettingField { visible: vaSwitch.checked; label: "Số Tài Khoản Ảo (VA)"; value: tab._setting("payment_va_account_no", "")
                        onSaved: (t) => { tab._setSetting("payment_va_account_no", t); tab._toast("Đã lưu Số Tài Khoản Ảo (VA)") } }
                }
            }
        }

        ConfigSection {
            visible: tab.paymentEnabled
            width: parent.width
            title: "Cài Đặt Lựa Chọn In"
            content: Component {
                Column {
                    spacing: 10
                    Repeater {
                        model: [{ cut: true, title: "✂ Dạng Cắt" }, { cut: false, title: "🖼 Dạng Không Cắt" }]
                        Column {
                            id: group
                            readonly property bool cut: modelData.cut
                            readonly property string enabledKey: cut ? "print_option4_cut_enabled" : "print_option4_nocut_enabled"
                            property bool fourthOn: tab._setting(enabledKey, "false") === "true"
                            spacing: 6
                            Text { text: modelData.title; color: "white"; font.pixelSize: 17; font.bold: true }
                            Text { visible: group.cut; text: "1 lần in ra 2 ảnh cắt đôi — số lượng ảnh in phải luôn là số chẵn (tự làm tròn nếu nhập số lẻ)."; color: "#aaaaaa"; font.pixelSize: 13 }
                            Text {
                                objectName: "freeOptionsWarning_" + (group.cut ? "cut" : "nocut")
                                readonly property string warning: Payment.freeOptionsWarning(
                                    Payment.freeOptions(group.cut ? tab.cutOptions : tab.nocutOptions, group.fourthOn))
                                visible: warning !== ""
                                text: warning
                                color: "#ffb74d"; font.pixelSize: 13
                            }
                            Repeater {
                                model: 4
                                Row {
                                    spacing: 12
                                    readonly property var option: (group.cut ? tab.cutOptions : tab.nocutOptions)[index] || { qty: 0, price: 0 }
                                    readonly property bool rowEnabled: index < 3 || group.fourthOn
                                    Text { width: 30; text: (index + 1) + "."; color: "white"; font.pixelSize: 15; anchors.verticalCenter: parent.verticalCenter }
                                    Text { text: "Số lượng (ảnh in)"; color: "#cccccc"; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
                                    TextField { width: 90; enabled: rowEnabled; text: option.qty; inputMethodHints: Qt.ImhDigitsOnly
                                        objectName: "optionQty_" + (group.cut ? "cut" : "nocut") + index
                                        onEditingFinished: text = String(tab._saveOption(group.cut, index, "qty", text)) }
                                    Text { text: "Giá tiền (₫)"; color: "#cccccc"; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
                                    TextField { width: 140; enabled: rowEnabled; text: option.price; inputMethodHints: Qt.ImhDigitsOnly
                                        objectName: "optionPrice_" + (group.cut ? "cut" : "nocut") + index
                                        onEditingFinished: text = String(tab._saveOption(group.cut, index, "price", text)) }
                                    Switch {
                                        palette.windowText: "white"
                                        visible: index === 3
                                        checked: group.fourthOn
                                        onToggled: { group.fourthOn = checked; tab._setSetting(group.enabledKey, checked ? "true" : "false");
                                                     tab._toast(checked ? "Đã bật lựa chọn 4" : "Đã tắt lựa chọn 4") }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        ConfigSection {
            visible: tab.paymentEnabled
            width: parent.width
            title: "Phương Thức Thanh Toán"
            content: Component {
                Column {
                    spacing: 8
                    Switch {
                        palette.windowText: "white"
                        id: cashSwitch
                        objectName: "cashPaymentSwitch"
                        text: "Cho phép thanh toán tiền mặt"
                        checked: tab._setting("cash_payment_enabled", "false") === "true"
                        onToggled: tab._toggleMethod(true, checked, qrSwitch.checked)
                    }
                    Text { text: cashSwitch.checked ? "Người dùng có thể chọn tiền mặt hoặc QR" : "Chỉ thanh toán qua QR (mặc định)"; color: "#aaaaaa"; font.pixelSize: 13 }
                    Switch {
                        palette.windowText: "white"
                        id: qrSwitch
                        text: "Cho phép thanh toán chuyển khoản"
                        checked: tab._setting("bank_transfer_enabled", "true") === "true"
                        onToggled: tab._toggleMethod(false, checked, cashSwitch.checked)
                    }
                    Text { text: qrSwitch.checked ? "Người dùng có thể quét QR ngân hàng để thanh toán" : "Tắt QR ngân hàng — chỉ nhận tiền mặt"; color: "#aaaaaa"; font.pixelSize: 13 }
                }
            }
        }

        ConfigSection {
            visible: tab.paymentEnabled
            width: parent.width
            title: "Cấu Hình Máy Đọc Tiền"
            content: Component {
                BillValidatorSection { settingsPage: tab.settingsPage; onNotice: (t) => tab._toast(t) }
            }
        }

        ConfigSection {
            objectName: "awsSection"
            width: parent.width
            title: "Cấu Hình AWS"
            content: Component {
                Column {
                    spacing: 6
                    Text { text: "Mã Truy cập "; color: "#cccccc"; font.pixelSize: 14 }
                    TextField {
                        id: accessField; objectName: "accessKeyField"; width: 420
                        text: tab._uploader ? tab._uploader.getAccessKey() : ""
                        echoMode: tab.revealed ? TextInput.Normal : TextInput.Password
                        onEditingFinished: tab.saveCredentials(accessField.text, secretField.text)
                    }
                    Text { text: "Mã Bí Mật"; color: "#cccccc"; font.pixelSize: 14 }
                    TextField {
                        id: secretField; objectName: "secretKeyField"; width: 420
                        echoMode: tab.revealed ? TextInput.Normal : TextInput.Password
                        placeholderText: Share.secretPlaceholder(tab.secretHint, "Nhập mã bí mật")
                        onEditingFinished: if (text.trim() !== "") { tab.saveCredentials(accessField.text, text); text = ""; }
                    }
                }
            }
        }

        Row {
            spacing: 8
            Text { text: "⚡"; color: "#8bc34a"; font.pixelSize: 16; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "Tự động lưu"; color: "#aaaaaa"; font.pixelSize: 14; anchors.verticalCenter: parent.verticalCenter }
            Button {
                objectName: "revealButton"
                text: tab.revealed ? "Ẩn mã" : "Hiển thị mã"
                onClicked: if (tab.revealed) tab.revealed = false; else revealDialog.open()
            }
        }
    }

    RevealCodeDialog {
        id: revealDialog
        parent: Overlay.overlay
        onRevealed: tab.revealed = true
    }

    function _toggleMethod(isCash, on, otherOn) {
        _setSetting(isCash ? "cash_payment_enabled" : "bank_transfer_enabled", on ? "true" : "false");
        var r = Payment.toggleMethod(isCash, on, otherOn, _setting("voucher_enabled", "false") === "true");
        if (r.enableVoucher)
            _setSetting("voucher_enabled", "true");
        _toast(r.notice);
    }
}
