import QtQuick
import "qrc:/js/Payment.js" as Payment

// Cash through the bill validator. Owns a validator session exactly while `sessionActive`.
// Each session counts only its own bills: money counted when the guest leaves the tab or the
// screen is not carried into a later session, the validator books it on its own for staff.
Item {
    id: panel
    property bool active: false
    property int totalPrice: 0
    // Whose payment this is, for the books.
    property int eventId: -1
    property string eventName: ""
    property string sessionId: ""
    property var acceptor: typeof billAcceptor !== "undefined" ? billAcceptor : null
    property bool sessionActive: false
    property string errorText: ""
    property bool lostBanner: false
    property int flashTick: 0
    readonly property int received: acceptor ? acceptor.receivedAmount : 0
    readonly property var state_: Payment.cashState(received, totalPrice, sessionActive)
    readonly property bool leaveNeedsConfirm: Payment.cashLeaveNeedsConfirm(sessionActive, received, state_.done)
    signal completed(int received)

    function _enter() {
        if (totalPrice <= 0)
            return;
        if (!acceptor || !acceptor.connected) {
            errorText = "Thanh toán tiền mặt tạm thời không dùng được. Vui lòng chọn Quét QR hoặc gọi nhân viên.";
            return;
        }
        errorText = "";
        acceptor.startSession(totalPrice, eventId, eventName, sessionId);
        sessionActive = true;
    }
    function _leave() {
        if (sessionActive && acceptor)
            acceptor.stopSession();
        sessionActive = false;
    }
    onActiveChanged: active ? _enter() : _leave()
    Component.onDestruction: if (sessionActive && acceptor) acceptor.stopSession()

    Timer { id: doneDelay; interval: 1200; onTriggered: panel.completed(panel.received) }
    onState_Changed: if (state_.done && !doneDelay.running) doneDelay.start()

    Connections {
        target: panel.acceptor
        function onBillAccepted() { panel.flashTick++ }
        function onErrorOccurred(message) {
            var text = Payment.cashErrorText(message, panel.acceptor.reconnecting);
            if (text === "")
                return;
            console.warn("[PaymentHub] Lỗi máy đọc tiền:", message);
            panel.errorText = text;
        }
        function onConnectedChanged() {
            if (!panel.acceptor.connected && !panel.state_.done) {
                panel.errorText = "";
                panel.lostBanner = true;
            } else if (panel.acceptor.connected) {
                panel.lostBanner = false;
                panel.errorText = "";
            }
        }
        function onRunningChanged() { if (panel.acceptor.running) panel.lostBanner = false }
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width * 0.9, 900)
        spacing: 18
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: panel.state_.done ? "✅  Thanh Toán Thành Công!" : "💵  Đưa tiền vào máy đọc"
            color: "white"; font.pixelSize: 30; font.bold: true
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 16
            Repeater {
                model: [
                    { label: "Cần thanh toán", value: Payment.formatVnd(panel.totalPrice) + " ₫" },
                    { label: "Đã nhận", value: Payment.formatVnd(panel.received) + " ₫" },
                    panel.state_.done
                        ? { label: "Tiền thừa", value: (panel.state_.change > 0 ? "+ " : "") + Payment.formatVnd(panel.state_.change) + " ₫" }
                        : { label: "Còn lại", value: Payment.formatVnd(panel.state_.remaining) + " ₫" }
                ]
                Rectangle {
                    width: 260; height: 120; radius: 14
                    color: Qt.rgba(1, 1, 1, 0.08)
                    border.color: index === 1 ? "#4cd964" : Qt.rgba(1, 1, 1, 0.25)
                    border.width: index === 1 ? flashWidth : 1
                    property real flashWidth: 1
                    Column {
                        anchors.centerIn: parent
                        spacing: 8
                        Text { anchors.horizontalCenter: parent.horizontalCenter; text: modelData.label; color: "#c8c8d0"; font.pixelSize: 18 }
                        Text { anchors.horizontalCenter: parent.horizontalCenter; text: modelData.value; color: "white"; font.pixelSize: 28; font.bold: true }
                    }
                    SequentialAnimation on flashWidth {
                        id: cardFlash
                        running: false
                        NumberAnimation { to: 3; duration: 80 }
                        NumberAnimation { to: 1; duration: 300 }
                    }
                    Connections { target: panel; function onFlashTickChanged() { if (index === 1) cardFlash.restart() } }
                }
            }
        }
        Rectangle {
            width: parent.width; height: 14; radius: 7; color: Qt.rgba(1, 1, 1, 0.12)
            Rectangle { width: parent.width * panel.state_.progress; height: parent.height; radius: 7; color: "#4cd964" }
        }
        Rectangle {
            visible: panel.lostBanner
            width: parent.width; height: 60; radius: 10; color: "#7a3b00"
            Text {
                id: lostText
                anchors.centerIn: parent
                text: "Mất kết nối máy đọc tiền — đang kết nối lại, vui lòng chờ..."
                color: "white"; font.pixelSize: 20
                SequentialAnimation on opacity {
                    running: panel.lostBanner; loops: Animation.Infinite
                    NumberAnimation { to: 0.4; duration: 400 }
                    NumberAnimation { to: 1; duration: 400 }
                }
            }
        }
        Text {
            visible: panel.errorText !== ""
            width: parent.width; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignHCenter
            text: panel.errorText; color: "#ff6b6b"; font.pixelSize: 20
        }
        Rectangle {
            visible: !panel.state_.done && !panel.lostBanner
            width: parent.width; height: 110; radius: 12; color: Qt.rgba(1, 1, 1, 0.06)
            Column {
                anchors.centerIn: parent; spacing: 6
                Text { text: "💡  Hướng dẫn"; color: "white"; font.pixelSize: 20; font.bold: true }
                Text { text: "Đưa tiền vào máy đọc. Máy sẽ tự động nhận và đếm số tiền."; color: "#d0d0d8"; font.pixelSize: 18 }
                Text { text: "Hỗ trợ: 10.000 ₫ · 20.000 ₫ · 50.000 ₫ · 100.000 ₫ · 200.000 ₫ · 500.000 ₫"; color: "#d0d0d8"; font.pixelSize: 18 }
            }
        }
        Text {
            visible: panel.state_.done
            anchors.horizontalCenter: parent.horizontalCenter
            text: "✅  Đang xử lý, vui lòng chờ..."; color: "#4cd964"; font.pixelSize: 22
        }
    }
}
