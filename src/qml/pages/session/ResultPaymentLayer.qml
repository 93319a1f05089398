import QtQuick
import "qrc:/js/ResultFlow.js" as RF

// The bank-transfer page over the result screen, loaded only when a guest pays there: a paid or
// skipped payment prints, closing it gives the print up.
Loader {
    id: payment
    property var screen: null
    function open() {
        setSource("qrc:/pages/session/PaymentScreen.qml",
                  { eventId: screen.eventId, eventData: screen.eventData || ({}), sessionId: screen.sessionId,
                    printCopies: screen.pendingPrintPhotos, directCutMode: screen.pendingPrintCutMode ? 1 : 0 });
    }
    function close() { source = ""; }
    onStatusChanged: if (status === Loader.Error) { screen.isPrinting = false; screen.printError = RF.texts.callStaff; }

    Connections {
        target: payment.item
        ignoreUnknownSignals: true
        function onCloseClicked() { payment.close(); payment.screen.isPrinting = false; }
        function onPaymentSkipped() { payment.close(); payment.screen.executePrint(); }
        function onPaymentSuccess() {
            var root = payment.screen;
            payment.close();
            var price = parseInt(root._setting(root.pendingPrintCutMode ? "price_cut" : "price_nocut", "0"), 10) || 0;
            var total = price * root.pendingPrintPhotos;
            // A locked database keeps the record for later; false means it could not be kept at all.
            if (root.events && root.events.logRevenue
                    && root.events.logRevenue(root.eventId, root.eventData && root.eventData.name ? root.eventData.name : "",
                                              root.sessionId, root.pendingPrintPhotos, total, 0, total, 0, "transfer", "",
                                              "session", "", root.pendingPrintCutMode ? 1 : 0) !== true)
                console.error("[PAYMENT] transfer revenue record not written:", root.sessionId, total);
            root.executePrint();
        }
    }
}
