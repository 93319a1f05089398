import QtQuick
import QtTest

// The gallery walked with recording stand-ins for the managers: the event's photos and tabs, a
// reprint through the fallback scan counted once, outcomes of other screens' prints ignored,
// refusals shown, printer status errors left to the job's own outcome, and a paid reprint with a
// print voucher.
Item {
id: host
width: 1280; height: 720
TestCase {
    id: tc
    name: "GalleryScreen"
    when: windowShown
    width: 1280; height: 720

    property var settings: ({})
    property var rows: []
    property var sent: []
    property var counted: []
    property var scans: []
    property var revenue: []
    property var redeemed: []
    property var screen: null

    QtObject {
        id: fakeEvents
        signal error(string message)
        property int lastCount: 0
        property bool lastCut: false
        function getAppSetting(k, d) { return tc.settings[k] !== undefined ? tc.settings[k] : d; }
        function getEventPhotos(id) { return id === 7 ? tc.rows : []; }
        function printPhotoFromGalleryWithOptions(id, path, copies, cut) {
            tc.sent.push({ id: id, path: path, copies: copies, cut: cut });
            lastCount = cut ? copies * 2 : copies;
            lastCut = cut;
            return ++fakePrinter.lastId;
        }
        function getLastGalleryPrintPhotoCount() { return lastCount; }
        function getLastGalleryPrintCutMode() { return lastCut; }
        function incrementPrintCount(id, n, cut) { tc.counted.push({ id: id, n: n, cut: cut }); }
        function logRevenue(id, name, sid, copies, required, cash, transfer, change, method, shift, source, note, cut) {
            tc.revenue.push({ copies: copies, required: required, cash: cash, transfer: transfer, change: change, method: method,
                              source: source, cut: cut, sid: sid, note: note, by: "events" });
            return true;
        }
        function redeemVoucher(code, sid, amount, id) { tc.redeemed.push({ code: code, sid: sid, amount: amount }); return true; }
    }
    QtObject {
        id: fakePrinter
        signal printFinished(bool success, string message, int jobId)
        signal errorOccurred(string error)
        property int lastId: 0
        function nextJobId() { return lastId + 1; }
        // Outcome of the newest job; `other` for a job of another screen.
        function finish(ok, message, other) { printFinished(ok, message, other ? lastId + 100 : lastId); }
        signal autoPrintScanStarted()
        signal autoPrintScanProgress(string message)
        signal autoPrintScanFinished(bool success, string printerName)
        function autoFindAndPrint(path, copies, cut, quality) {
            tc.scans.push({ path: path, copies: copies, cut: cut, quality: quality });
            return ++lastId;
        }
    }
    // The bill acceptor: money taken outside a payment waits in its pot until a record names it;
    // it writes cash records itself, spending the money in the same write.
    QtObject {
        id: fakeBills
        property int overpaidAmount: 0
        property var settled: []
        function recordPayment(r, booked) {
            tc.revenue.push({ copies: r.printCount, required: r.amountRequired, cash: r.cashReceived, transfer: 0,
                              change: r.changeAmount, method: "cash", source: r.source, cut: r.cutMode, sid: r.sessionId,
                              note: r.note, by: "bills" });
            settled = settled.concat([booked]);
            overpaidAmount -= booked;
            return true;
        }
    }
    QtObject { id: fakeConfig; property string resolution: "300dpi"; property int saved: 0; function saveGlobal() { saved++; } }
    QtObject {
        id: fakeUploader
        function buildSessionUrl(hwid, eventId, sid) { return "https://photos.example/" + hwid + "/" + eventId + "/" + sid; }
    }
    SignalSpy { id: backSpy; signalName: "backClicked" }

    function make(eventId, s) {
        settings = s || {};
        rows = [
            { id: 4, eventId: 7, type: "printed", sessionId: "S1", filePath: "qrc:/logo.png#printed", createdAt: new Date(2026, 4, 1, 10, 3) },
            { id: 3, eventId: 7, type: "collage", sessionId: "S1", filePath: "qrc:/logo.png#collage", createdAt: new Date(2026, 4, 1, 10, 2) },
            { id: 2, eventId: 7, type: "original", sessionId: "S1", filePath: "qrc:/logo.png#o1", createdAt: new Date(2026, 4, 1, 10, 1) },
            { id: 1, eventId: 7, type: "original", sessionId: "", filePath: "qrc:/logo.png#lone", createdAt: new Date(2026, 4, 1, 9, 0) }
        ];
        sent = []; counted = []; scans = []; revenue = []; redeemed = [];
        fakeBills.overpaidAmount = 0; fakeBills.settled = [];
        fakeConfig.saved = 0;
        var component = Qt.createComponent("qrc:/pages/session/GalleryScreen.qml");
        verify(component.status === Component.Ready, component.errorString());
        screen = createTemporaryObject(component, host,
                                       { events: fakeEvents, printer: fakePrinter, printerCfg: fakeConfig, uploader: fakeUploader, bills: fakeBills,
                                         eventId: eventId, hwid: "HW1", eventData: { autoCut: true, name: "Tiệc" },
                                         paymentPage: Qt.resolvedUrl("data/PaymentHubStandIn.qml") });
        verify(screen, "screen created");
        screen.width = tc.width; screen.height = tc.height;
        backSpy.clear();
        backSpy.target = screen;
        tryCompare(screen, "isLoading", false, longWaitMs);
        return screen;
    }
    function child(name) { return findChild(screen, name); }
    function openPhoto(index) {
        screen.selectedPhoto = screen.allPhotos[index];
        tryCompare(child("galleryDetail"), "opacity", 1, longWaitMs);
    }
    function printWith(cut, option) {
        child("detailPrint").clicked();
        var dlg = child("galleryPrintDialog");
        verify(dlg.visible);
        if (cut !== dlg.dlgCut)
            child(cut ? "dialogCut" : "dialogNoCut").clicked();
        child("dialogOption_" + option).clicked();
        child("dialogConfirm").clicked();
        verify(!dlg.visible);
    }

    function test_listsAndTabs() {
        make(7);
        compare(screen.allPhotos.length, 4);
        compare(child("galleryCountBadge").text, "🖼️ 4 / 4 ảnh");
        mouseClick(child("galleryTab_collage"));
        compare(screen.filteredPhotos.length, 1);
        compare(child("galleryCountBadge").text, "🖼️ 1 / 4 ảnh");
        verify(!child("galleryEmpty").visible);

        openPhoto(1);
        compare(child("detailTitle").text.indexOf("🖼️  Ảnh Collage"), 0);
        compare(child("qrLinkText").text, "https://photos.example/HW1/7/S1");
        compare(screen.sessionPhotos.length, 3);
        // A photo without a session: the placeholder, no address, no session photos.
        openPhoto(3);
        verify(child("qrPlaceholder").visible);
        compare(screen.qrLink, "");
        compare(screen.sessionPhotos.length, 0);
        keyClick(Qt.Key_Escape);
        compare(screen.selectedPhoto, null);
        keyClick(Qt.Key_Escape);
        compare(backSpy.count, 1);
    }

    function test_emptyEvent() {
        make(8);
        verify(child("galleryEmpty").visible);
        compare(child("galleryCountBadge").text, "🖼️ 0 / 0 ảnh");
    }

    // The collage of a session with a finished print reprints that print; a failed first attempt
    // tries the other printers, and the print is counted once with the first attempt's figures.
    function test_reprintThroughScanCountsOnce() {
        make(7);
        openPhoto(1);
        printWith(true, 1); // 4 photos: 2 sheets
        compare(sent.length, 1);
        compare(sent[0].path, "qrc:/logo.png#printed");
        compare(sent[0].copies, 2);
        compare(sent[0].cut, true);
        verify(screen.isPrinting);
        compare(child("detailPrint").enabled, false);
        compare(child("detailPrint").text, "Đang in...");

        fakePrinter.finish(false, "offline");
        compare(scans.length, 1);
        compare(scans[0].path, "qrc:/logo.png#printed");
        compare(scans[0].copies, 2);
        compare(scans[0].quality, 300);
        compare(screen.printMessage, "");
        fakePrinter.autoPrintScanStarted();
        verify(child("galleryScanWindow").visible);
        fakePrinter.autoPrintScanProgress("Thử máy in 2...");
        compare(child("scanStatus").text, "Thử máy in 2...");
        fakePrinter.autoPrintScanFinished(true, "DS-RX1");
        compare(fakeConfig.saved, 1);
        fakePrinter.finish(true, "sent");

        compare(screen.isPrinting, false);
        compare(child("printMessage").text, "✅ Đã gửi lệnh in");
        compare(counted.length, 1);
        compare(counted[0].n, 4);
        compare(counted[0].cut, true);
        tryCompare(child("galleryScanWindow"), "visible", false, longWaitMs);
        tryCompare(screen, "printMessage", "", longWaitMs);
    }

    // Outcomes of prints the gallery did not start change nothing here, also while its own print
    // runs; nor do the printer's status errors: only its own job's outcome ends it.
    function test_otherScreensOutcomesIgnored() {
        make(7);
        openPhoto(2);
        fakePrinter.finish(false, "result screen job failed", true);
        fakePrinter.finish(true, "result screen job done", true);
        fakePrinter.errorOccurred("paper out");
        compare(scans.length, 0);
        compare(counted.length, 0);
        compare(screen.printMessage, "");
        verify(child("detailPrint").enabled);

        printWith(false, 0);
        verify(screen.isPrinting);
        fakePrinter.finish(true, "result screen job done", true);
        fakePrinter.finish(false, "QR sheet failed", true);
        fakePrinter.errorOccurred("Printer offline");
        verify(screen.isPrinting);
        compare(scans.length, 0);
        compare(counted.length, 0);
        fakePrinter.finish(true, "sent");
        compare(screen.isPrinting, false);
        compare(counted.length, 1);
    }

    function test_refusalsAndErrorsReachScreen_data() {
        return [{ tag: "event manager refuses" }, { tag: "scan fails" }];
    }
    function test_refusalsAndErrorsReachScreen(d) {
        make(7);
        openPhoto(2);
        printWith(false, 0);
        verify(screen.isPrinting);
        if (d.tag === "event manager refuses") {
            fakeEvents.error("Cannot load image file");
        } else {
            fakePrinter.finish(false, "offline");
            fakePrinter.finish(false, "no printer online");
        }
        compare(screen.isPrinting, false);
        compare(child("printMessage").text, "❌ Chưa in được ảnh. Vui lòng gọi nhân viên hỗ trợ.");
        compare(counted.length, 0);
        verify(child("detailPrint").enabled); // the operator can try again
    }

    // A paid reprint: a print voucher adds a sheet, and the sheets printed are the sheets recorded.
    function test_paidReprintWithPrintVoucher() {
        make(7, { payment_enabled: "true", print_options_nocut: "[{\"qty\":1,\"price\":20000},{\"qty\":2,\"price\":35000}]" });
        openPhoto(2);
        printWith(false, 0);
        compare(sent.length, 0);
        var layer = child("galleryPayment");
        verify(layer.item, "payment screen shown");
        compare(layer.item.totalPrice, 20000);
        compare(layer.item.printCopies, 1);
        layer.item.voucherDiscountApplied("PV1", "print", 1);
        compare(layer.item.printCopies, 2);
        compare(layer.item.sessionId, "S1");
        compare(layer.item.qrEnabled, true);
        layer.item.qrPaymentComplete();
        tryCompare(layer, "item", null, longWaitMs);
        compare(sent.length, 1);
        compare(sent[0].copies, 2);
        compare(revenue.length, 1);
        compare(revenue[0].copies, 2);
        compare(revenue[0].method, "transfer");
        compare(revenue[0].transfer, 20000);
        compare(revenue[0].source, "reprint");
        compare(revenue[0].sid, "S1");
        compare(redeemed.length, 1);
        compare(redeemed[0].code, "PV1");

        // Payment off: the same prices print at once.
        settings.payment_enabled = "false";
        fakePrinter.finish(true, "ok");
        printWith(false, 1);
        compare(sent.length, 2);
        compare(sent[1].copies, 2);
        verify(!child("galleryPayment").item);
    }

    // A reprint paid in cash while the bill acceptor holds 10 000 taken outside a payment: the
    // bill acceptor writes the record, which names that money, and takes it out of the pot with it.
    function test_cashReprintRecordsOverpaidMoney() {
        make(7, { payment_enabled: "true", print_options_nocut: "[{\"qty\":1,\"price\":20000}]" });
        fakeBills.overpaidAmount = 10000;
        openPhoto(2);
        printWith(false, 0);
        var layer = child("galleryPayment");
        verify(layer.item);
        layer.item.cashPaymentComplete(20000);
        tryCompare(layer, "item", null, longWaitMs);
        compare(revenue.length, 1);
        compare(revenue[0].method, "cash");
        compare(revenue[0].cash, 30000);
        compare(revenue[0].change, 10000);
        verify(revenue[0].note.indexOf("10000") > 0);
        compare(revenue[0].by, "bills"); // the record and the spent money in one write
        compare(fakeBills.settled, [10000]);
        compare(fakeBills.overpaidAmount, 0);
        compare(sent.length, 1);
    }

    function test_paymentBackReopensDialog() {
        make(7, { payment_enabled: "true", print_options_cut: "[{\"qty\":2,\"price\":10000}]" });
        openPhoto(1);
        printWith(true, 0);
        var layer = child("galleryPayment");
        verify(layer.item);
        layer.item.backClicked();
        tryCompare(layer, "item", null, longWaitMs);
        var dlg = child("galleryPrintDialog");
        verify(dlg.visible);
        compare(dlg.dlgCut, true);
        compare(dlg.selIndex, 0);
        child("dialogCancel").clicked();
        verify(!dlg.visible);
        compare(sent.length, 0);
    }
}
}
