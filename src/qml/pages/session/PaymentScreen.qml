import QtQuick
import QtQuick.Controls
import "qrc:/components"
import "qrc:/components/payment"
import "qrc:/js/Payment.js" as Payment

// Bank-transfer payment for prints ordered on the result screen (a full-screen overlay).
// Contract with the caller:
//   in:  eventId, eventData (its autoCut), sessionId, printCopies, canGoBack, directPrice,
//        directTotalPrice, directCutMode (-1 event, 0 uncut, 1 cut), slotCount, printLabel
//   out: closeClicked(), backClicked(), paymentSuccess(), paymentSkipped() (payment off,
//        nothing to pay, or transfer not configured; emitted after creation has finished)
Item {
    id: screen
    property int eventId: -1
    property var eventData: ({})
    property string sessionId: ""
    property int printCopies: 1
    property bool canGoBack: false
    property int directPrice: -1
    property int directTotalPrice: -1
    property int directCutMode: -1
    property int slotCount: 0
    property string printLabel: ""

    signal closeClicked()
    signal backClicked()
    signal paymentSuccess()
    signal paymentSkipped()

    function _setting(key, def) {
        return typeof eventManager !== "undefined" && eventManager ? eventManager.getAppSetting(key, def) : def;
    }
    readonly property var bank: Payment.bankSettings(_setting)
    readonly property string sePayKey: bank.key
    readonly property string paymentRef: transfer.poller.reference
    readonly property bool isCut: directCutMode >= 0 ? directCutMode > 0
        : !!(eventData && eventData.autoCut) && typeof printerConfig !== "undefined" && !!printerConfig && printerConfig.cutMode
    readonly property int price: Payment.fallbackAmount(directTotalPrice, directPrice, printCopies, isCut,
                                                        _setting("price_cut", "0"), _setting("price_nocut", "0"))
    // The price of one copy, for the log.
    readonly property int unitPrice: directPrice >= 0 ? directPrice
        : Payment.toInt(isCut ? _setting("price_cut", "0") : _setting("price_nocut", "0"))
    property bool _skipping: false
    property bool _succeeded: false
    function _succeed() {
        if (_succeeded) return;
        _succeeded = true;
        paymentSuccess();
    }

    Component.onCompleted: {
        var enabled = _setting("payment_enabled", "false") === "true";
        var reasons = Payment.skipReasons(enabled, price, bank);
        if (bank.usesVa)
            console.log("[PAYMENT] Dùng tài khoản ảo (VA):", bank.accountNo);
        console.log("[PAYMENT] ========================================");
        console.log("[PAYMENT] Session ID  :", sessionId);
        console.log("[PAYMENT] Payment Ref :", paymentRef);
        console.log("[PAYMENT] Price/bản  :", unitPrice, "VND");
        console.log("[PAYMENT] Print copies:", printCopies);
        console.log("[PAYMENT] Total price :", price, "VND");
        console.log("[PAYMENT] Cut mode    :", isCut);
        console.log("[PAYMENT] Enabled     :", enabled);
        console.log("[PAYMENT] Bank ID     :", bank.bankId);
        console.log("[PAYMENT] Account No  :", bank.accountNo || "(empty)");
        console.log("[PAYMENT] SePay key   :", sePayKey ? "(set)" : "(empty - NOT configured)");
        console.log("[PAYMENT] ========================================");
        if (reasons.length > 0) {
            console.log("[PAYMENT] SKIPPING payment. Reason:", reasons.join(", "));
            _skipping = true;
            Qt.callLater(screen.paymentSkipped);
            return;
        }
        console.log("[PAYMENT] Starting SePay poll every 3s...");
    }

    // The operator's picture, cropped to fill; without one a plain background with circles
    // drifting while the screen is shown.
    readonly property string _background: _setting("payment_bg_image", "")
    Rectangle {
        anchors.fill: parent
        color: "#14141c"
        DriftingCircles {
            objectName: "paymentCircles"
            anchors.fill: parent
            count: screen._background === "" ? 12 : 0
            circleOpacity: 0.06
            running: screen.visible
        }
        Image {
            anchors.fill: parent
            fillMode: Image.PreserveAspectCrop
            sourceSize: Qt.size(2560, 1440)
            asynchronous: true
            source: screen._background === "" ? ""
                : (/^(http|file:|qrc:)/.test(screen._background) ? screen._background
                                                                  : "file:" + screen._background.replace(/\\/g, "/"))
        }
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 30; spacing: 20
        Text { text: "Thanh Toán"; color: "white"; font.pixelSize: 42; font.bold: true }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: chip.implicitWidth + 28; height: 40; radius: 20
            color: transfer.paid ? "#1f7a3a" : (transfer.poller.checking ? "#1e5fa8" : "#7a5a00")
            Text {
                id: chip
                anchors.centerIn: parent
                text: transfer.paid ? "✓ Đã thanh toán" : (transfer.poller.checking ? "Đang kiểm tra" : "Chờ thanh toán")
                color: "white"; font.pixelSize: 18
            }
        }
    }

    TransferPanel {
        id: transfer
        anchors { fill: parent; topMargin: 110; bottomMargin: 110 }
        active: !screen._skipping && !paid
        amount: screen.price
        bank: screen.bank
        onConfirmed: success.show()
    }

    Button {
        anchors { left: parent.left; bottom: parent.bottom; margins: 24 }
        visible: !transfer.paid
        width: 180; height: 60; font.pixelSize: 20
        text: "←  Quay lại"
        onClicked: screen.canGoBack ? screen.backClicked() : screen.closeClicked()
    }
    Button {
        anchors { right: parent.right; bottom: parent.bottom; margins: 24 }
        width: 200; height: 60; font.pixelSize: 20
        opacity: transfer.paid ? 1 : 0.35
        text: "Tiếp tục  →"
        onClicked: if (transfer.paid) screen._succeed()
    }

    SuccessOverlay { id: success; onFinished: screen._succeed() }
}
