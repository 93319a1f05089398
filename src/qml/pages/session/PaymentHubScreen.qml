import QtQuick
import QtQuick.Controls
import "qrc:/components"
import "qrc:/components/payment"
import "qrc:/js/Payment.js" as Payment
import "qrc:/js/BoothFlow.js" as Flow

// Guest payment screen: voucher, cash and bank-transfer tabs side by side.
// Contract with the session flow that pushes it:
//   in:  eventId, eventData, sessionId, totalPrice (bound, drops after a discount voucher),
//        printCopies, isCut, voucherEnabled, cashEnabled, qrEnabled
//   out: backClicked(), voucherPaidComplete(code, amount), voucherDiscountApplied(code, type, value)
//        (handled inside the emission), voucherFreeComplete(code), cashPaymentComplete(received),
//        qrPaymentComplete()
// On cashPaymentComplete the change is max(0, received - total) + billAcceptor.overpaidAmount read
// in the handler; the handler has the bill acceptor write the revenue record, which spends the
// money in its books in the same write (recordPayment). Once a payment is complete the guest can neither go back nor switch tabs: the screen
// moves on by itself. Leaving the cash tab or the screen with part of the amount paid in cash is
// confirmed first (that money is not taken off another method; it is booked for staff to hand back).
Item {
    id: screen
    property int eventId: -1
    property var eventData
    property string sessionId: ""
    property int totalPrice: 0
    property int printCopies: 1
    property bool isCut: false
    property bool voucherEnabled: false
    property bool cashEnabled: false
    property bool qrEnabled: true

    signal backClicked()
    signal voucherPaidComplete(string code, int amount)
    signal voucherDiscountApplied(string code, string voucherType, int voucherValue)
    signal voucherFreeComplete(string code)
    signal cashPaymentComplete(int received)
    signal qrPaymentComplete()

    function _setting(key, def) {
        return typeof eventManager !== "undefined" && eventManager ? eventManager.getAppSetting(key, def) : def;
    }
    readonly property var bank: Payment.bankSettings(_setting)
    readonly property var tabs: Payment.enabledTabs(voucherEnabled, cashEnabled, qrEnabled)
    property int _activeTab: tabs[0]
    // A voucher was applied: at most one per screen.
    readonly property bool _voucherLocked: voucherPanel.locked
    readonly property bool paymentDone: Payment.hubLocked(cashPanel.state_.done, transferPanel.paid)
    // Runs `action` now, or once the guest confirms leaving money in the validator.
    function _leaveCash(action) {
        if (!cashPanel.leaveNeedsConfirm) {
            action();
            return;
        }
        leaveDialog.pending = action;
        leaveDialog.open();
    }
    function _chooseTab(tab) {
        if (paymentDone || tab === _activeTab)
            return;
        if (_activeTab === 1)
            _leaveCash(function() { screen._activeTab = tab; });
        else
            _activeTab = tab;
    }
    readonly property var _tabLabels: [{ icon: "🎟️", text: "Voucher" }, { icon: "💵", text: "Tiền Mặt" }, { icon: "📱", text: "Quét QR" }]

    // The window's theme colour as a gradient, with circles drifting while this is the active screen.
    GuestBackground {
        objectName: "paymentBackground"
        running: Flow.screenAnimates(screen.StackView.status === StackView.Active || !screen.StackView.view, screen.visible)
    }

    Text {
        id: title
        anchors.horizontalCenter: parent.horizontalCenter
        y: 30
        text: "Thanh Toán — " + Payment.formatVnd(screen.totalPrice) + " ₫"
        color: "white"; font.pixelSize: 40; font.bold: true
    }

    Row {
        id: tabBar
        anchors.top: title.bottom; anchors.topMargin: 24
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12
        Repeater {
            model: screen.tabs
            Rectangle {
                objectName: "paymentTab" + modelData
                width: Math.min(360, (screen.width - 120) / screen.tabs.length); height: 64; radius: 14
                color: screen._activeTab === modelData ? "#1e7eea" : Qt.rgba(1, 1, 1, 0.08)
                Text {
                    anchors.centerIn: parent
                    text: screen._tabLabels[modelData].icon + "  " + screen._tabLabels[modelData].text
                    color: "white"; font.pixelSize: 22; font.bold: true
                }
                MouseArea { anchors.fill: parent; enabled: !screen.paymentDone; onClicked: screen._chooseTab(modelData) }
            }
        }
    }

    Item {
        anchors { top: tabBar.bottom; bottom: backButton.top; left: parent.left; right: parent.right; margins: 20 }
        VoucherPanel {
            id: voucherPanel
            anchors.fill: parent
            visible: screen._activeTab === 0
            totalPrice: screen.totalPrice
            printCopies: screen.printCopies
            onApplied: (code, type, value) => {
                if (type === "cash") {
                    screen.voucherPaidComplete(code, value);
                    return;
                }
                screen.voucherDiscountApplied(code, type, value);
                if (screen.totalPrice <= 0)
                    screen.voucherFreeComplete(code);
            }
        }
        CashPanel {
            id: cashPanel
            objectName: "cashPanel"
            anchors.fill: parent
            visible: active
            active: screen._activeTab === 1
            totalPrice: screen.totalPrice
            eventId: screen.eventId
            eventName: screen.eventData && screen.eventData.name ? screen.eventData.name : ""
            sessionId: screen.sessionId
            onCompleted: (received) => screen.cashPaymentComplete(received)
        }
        TransferPanel {
            id: transferPanel
            objectName: "transferPanel"
            anchors.fill: parent
            visible: screen._activeTab === 2
            active: screen._activeTab === 2 && !paid
            amount: screen.totalPrice
            bank: screen.bank
            onConfirmed: success.show()
        }
    }

    NavigationButton {
        id: backButton
        objectName: "paymentBack"
        type: "back"
        size: screen.height * 0.07
        anchors { left: parent.left; bottom: parent.bottom; margins: screen.height * 0.03 }
        enabled: !screen.paymentDone
        opacity: enabled ? 1.0 : 0.35
        onClicked: if (!screen.paymentDone) screen._leaveCash(function() { screen.backClicked(); })
    }

    CashLeaveDialog {
        id: leaveDialog
        objectName: "cashLeaveDialog"
        property var pending: null
        parent: screen
        received: cashPanel.received
        onLeave: { var a = pending; pending = null; if (a && !screen.paymentDone) a(); }
    }
    // The amount reached while the question is open: nothing to leave any more.
    Connections {
        target: screen
        function onPaymentDoneChanged() { if (screen.paymentDone) leaveDialog.close() }
    }

    SuccessOverlay { id: success; onFinished: screen.qrPaymentComplete() }
}
