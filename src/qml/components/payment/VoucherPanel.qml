import QtQuick
import QtQuick.Controls
import "qrc:/js/Payment.js" as Payment

// Voucher keypad. Validation goes through eventManager.validateVoucher(code, amount), which
// answers { valid, type, value }; one voucher per screen.
Item {
    id: panel
    property int totalPrice: 0
    property int printCopies: 1
    property string prefix: typeof eventManager !== "undefined" && eventManager ? eventManager.currentEmployeePrefix : ""
    property string digits: ""
    property string resultType: ""
    property int resultValue: 0
    property string matchedCode: ""
    property string errorMsg: ""
    property bool locked: false
    signal applied(string code, string type, int value)

    function _validate(code) {
        if (typeof eventManager === "undefined" || !eventManager)
            return null;
        var r = eventManager.validateVoucher(code, totalPrice);
        return r && r.valid ? r : null;
    }
    function _revalidate() {
        resultType = ""; resultValue = 0; matchedCode = "";
        if (digits === "")
            return;
        var r = _validate(digits), code = digits;
        if (!r && prefix !== "") {
            code = (prefix + "-" + digits).toUpperCase();
            r = _validate(code);
        }
        if (r) { matchedCode = code; resultType = r.type; resultValue = r.value; }
    }
    function press(key) {
        if (locked) return;
        if (key === "Xóa") { digits = ""; errorMsg = ""; _revalidate(); return; }
        if (key === "⌫") digits = digits.slice(0, -1);
        else if (digits.length < 12) digits += key;
        errorMsg = "";
        _revalidate();
    }
    function apply() {
        if (resultType === "") { errorMsg = "Sai mã voucher"; return; }
        locked = true;
        applied(matchedCode, resultType, resultValue);
    }
    readonly property string status: locked ? "✓  Đã áp dụng thành công"
        : resultType === "cash" ? "✓  Voucher hợp lệ — Thanh toán đủ " + Payment.formatVnd(resultValue) + " ₫"
        : resultType === "discount" && resultValue >= totalPrice ? "✓  Miễn phí! Giảm " + Payment.formatVnd(resultValue) + " ₫ — Còn lại: 0 ₫"
        : resultType === "discount" ? "✓  Giảm " + Payment.formatVnd(resultValue) + " ₫ — Còn lại: " + Payment.formatVnd(Math.max(0, totalPrice - resultValue)) + " ₫"
        : resultType === "print" ? "✓  Tặng thêm +" + resultValue + " tờ — Tổng in: " + (printCopies + resultValue) + " tờ"
        : errorMsg !== "" ? "✕  " + errorMsg
        : digits === "" ? "Nhập mã voucher rồi bấm Áp dụng" : "Đang nhập mã..."

    Column {
        anchors.centerIn: parent
        spacing: 14
        Rectangle {
            width: 420; height: 64; radius: 12; color: Qt.rgba(1, 1, 1, 0.1)
            // The code typed so far with a blinking cursor after it (before the hint while empty),
            // until a voucher is applied.
            Row {
                anchors.centerIn: parent
                spacing: 2
                layoutDirection: panel.digits === "" ? Qt.RightToLeft : Qt.LeftToRight
                Text {
                    objectName: "voucherCode"
                    text: panel.digits === "" ? "Nhập mã voucher" : panel.digits
                    color: panel.digits === "" ? "#8a8a96" : "white"; font.pixelSize: 28
                }
                Rectangle {
                    id: cursor
                    objectName: "voucherCursor"
                    property bool lit: true
                    anchors.verticalCenter: parent.verticalCenter
                    width: 3; height: 34; radius: 1
                    color: "white"
                    opacity: lit && !panel.locked ? 1 : 0
                    Timer {
                        interval: 520; repeat: true
                        running: !panel.locked && panel.visible
                        onTriggered: cursor.lit = !cursor.lit
                    }
                }
            }
        }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: panel.status; color: "white"; font.pixelSize: 18 }
        Grid {
            anchors.horizontalCenter: parent.horizontalCenter
            columns: 3; spacing: 10
            Repeater {
                model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "Xóa", "0", "⌫"]
                Button { width: 130; height: 64; text: modelData; enabled: !panel.locked; font.pixelSize: 22; onClicked: panel.press(modelData) }
            }
        }
        Button {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 420; height: 60; font.pixelSize: 20
            text: panel.locked ? "✓  Đã áp dụng" : "Áp dụng Voucher  →"
            enabled: panel.resultType !== "" && !panel.locked
            onClicked: panel.apply()
        }
    }
}
