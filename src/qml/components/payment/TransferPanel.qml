import QtQuick
import QtQuick.Controls
import com.razaduviva.payment 1.0
import "qrc:/js/Payment.js" as Payment

// The QR code for a bank transfer and its confirmation. Polls only while `active`; reports
// `confirmed()` once a transfer matched (reference, amount, account, time, unused id).
Item {
    id: panel
    property bool active: false
    property int amount: 0
    property var bank: ({ bankId: "", accountNo: "", accountName: "", key: "", configured: false })
    property alias poller: poller
    readonly property bool paid: poller.paid
    signal confirmed()

    BankTransferPoller {
        id: poller
        apiKey: panel.bank.key
        accountNo: panel.bank.accountNo
        amount: panel.amount
        active: panel.active
        onPaymentConfirmed: panel.confirmed()
    }

    Row {
        anchors.centerIn: parent
        spacing: 40
        Rectangle {
            width: 300; height: 300; radius: 16; color: "white"
            visible: panel.bank.configured
            Image {
                id: qr
                anchors.centerIn: parent
                width: 260; height: 260
                asynchronous: true; cache: true
                sourceSize: Qt.size(300, 300)
                source: Payment.qrImageUrl(panel.bank.bankId, panel.bank.accountNo, panel.amount, poller.reference, panel.bank.accountName)
                onStatusChanged: if (status === Image.Error) console.warn("PaymentScreen: Failed to load QR image from", source)
            }
            BusyIndicator { anchors.centerIn: parent; running: qr.status === Image.Loading }
        }
        Column {
            visible: !panel.bank.configured
            width: 300; spacing: 8
            anchors.verticalCenter: parent.verticalCenter
            Text { width: parent.width; wrapMode: Text.Wrap; text: "Thanh toán chuyển khoản tạm thời không dùng được."; color: "white"; font.pixelSize: 20 }
            Text { width: parent.width; wrapMode: Text.Wrap; text: "Vui lòng chọn Tiền Mặt hoặc gọi nhân viên hỗ trợ."; color: "#d0d0d8"; font.pixelSize: 18 }
        }
        Column {
            spacing: 10
            width: 520
            Text { text: "Số tiền"; color: "#c8c8d0"; font.pixelSize: 18 }
            Text { text: Payment.formatVnd(panel.amount) + " ₫"; color: "#4cd964"; font.pixelSize: 36; font.bold: true }
            Text { text: "Ngân hàng: " + panel.bank.bankId; color: "white"; font.pixelSize: 18 }
            Text { text: "Số TK: " + panel.bank.accountNo; color: "white"; font.pixelSize: 18 }
            Text { text: "Chủ TK: " + panel.bank.accountName; color: "white"; font.pixelSize: 18 }
            Rectangle {
                width: parent.width; height: 86; radius: 10; color: Qt.rgba(1, 1, 1, 0.08)
                Column {
                    anchors.centerIn: parent; spacing: 4
                    Text { text: "Nội dung chuyển khoản"; color: "#c8c8d0"; font.pixelSize: 16 }
                    Text { text: "Nhập chính xác nội dung sau:"; color: "#c8c8d0"; font.pixelSize: 14 }
                    Text { objectName: "paymentReference"; text: poller.reference; color: "#ffd166"; font.pixelSize: 26; font.bold: true }
                }
            }
            Repeater {
                model: ["1. Mở app ngân hàng và chọn Chuyển khoản", "2. Quét mã QR hoặc nhập số tài khoản",
                        "3. Nhập số tiền chính xác", "4. Nhập nội dung: " + poller.reference, "5. Xác nhận chuyển khoản"]
                Text { text: modelData; color: "#d0d0d8"; font.pixelSize: 16 }
            }
            Text {
                text: poller.paid ? "Thanh toán thành công!" : "Đang chờ xác nhận thanh toán..."
                color: poller.paid ? "#4cd964" : "#ffd166"; font.pixelSize: 18
            }
        }
    }
}
