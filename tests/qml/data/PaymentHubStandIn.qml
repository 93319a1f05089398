import QtQuick

// The payment hub's contract without its payment parts, for screens that open it.
Item {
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
}
