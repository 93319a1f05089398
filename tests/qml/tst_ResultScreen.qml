import QtQuick
import QtTest

// The result screen walked with recording stand-ins for the managers: the collage shows, a print
// goes to the session print recorder with the guest's count, the QR shows the gallery address,
// a printer failure shows the guest text and can be retried, the countdown ends the session.
Item {
id: host
width: 1280; height: 720
TestCase {
    id: tc
    name: "ResultScreen"
    when: windowShown
    width: 1280; height: 720

    property var settings: ({})
    property var sent: []
    property var screen: null
    property Item held: null // cleared when the screen is gone

    QtObject {
        id: fakePrints
        signal outcome(bool success, string message)
        property bool accept: true
        property bool busy: false
        property int recorded: 0
        property int abandoned: 0
        function begin(eventId, sessionId, source, photos, cut, paper, quality, overlays) { recorded++; return true; }
        function abandon() { abandoned++; }
        property string refusal: ""
        function send(eventId, sessionId, path, photos, cut, paper, quality, sheets) {
            tc.sent.push({ eventId: eventId, sessionId: sessionId, path: path, photos: photos, cut: cut,
                           paper: paper, quality: quality, sheets: sheets });
            return accept;
        }
    }
    QtObject {
        id: fakeEvents
        property var sessionPrints: fakePrints
        signal qrLocalReady(string localPath)
        signal qrOverlayReady(string resultPath, bool success)
        signal dateTimeOverlayReady(string resultPath, bool success)
        signal appSettingChanged(string key, string value)
        property int qrRequests: 0
        function getAppSetting(k, d) { return tc.settings[k] !== undefined ? tc.settings[k] : d; }
        function downloadQrAsync(payload, sid) { qrRequests++; }
        property real aspect: 1.0
        property var meta: ({})
        function getLayoutAspect(p) { return aspect; }
        function loadLayoutMetadata(p) { return meta; }
        property var qrOverlays: []
        function applyQrOverlayAsync(path, url, mode, x, y, size) { qrOverlays.push({ path: path, mode: mode }); }
        property var stamps: []
        function applyDateTimeOverlayAsync(path, x, y, font, c1, c2, c3, c4, sep, t, d, m, yr, n, vertical) {
            stamps.push({ path: path, font: font, color: c1, sep: sep, n: n });
        }
    }
    QtObject {
        id: fakeUploader
        function buildSessionUrl(hwid, eventId, sid) { return "https://photos.example/" + hwid + "/" + eventId + "/" + sid; }
    }
    QtObject { id: fakeConfig; property string selectedPrinter: "DS-RX1"; property string resolution: "300dpi"; property bool cutMode: false }
    QtObject { id: fakePrinter; signal autoPrintScanStarted(); signal autoPrintScanProgress(string m); signal autoPrintScanFinished(bool ok, string name)
               signal errorOccurred(string error) }

    SignalSpy { id: finishedSpy; signalName: "finished" }

    // Layout and printer as most tests want them; a test changes them before make().
    function init() {
        fakeEvents.aspect = 1.0;
        fakeEvents.meta = {};
        fakeConfig.selectedPrinter = "DS-RX1";
    }

    function make(s, props) {
        settings = s;
        sent = [];
        fakePrints.accept = true;
        fakePrints.busy = false;
        fakePrints.refusal = "";
        fakeEvents.qrRequests = 0;
        fakeEvents.qrOverlays = [];
        var p = { events: fakeEvents, uploader: fakeUploader, printerCfg: fakeConfig, printer: fakePrinter, machine: null,
                  collagePath: "qrc:/logo.png", eventId: 7, sessionId: "S42", hwid: "HW1",
                  eventData: { paperSize: "6x8", autoCut: false, name: "Tiệc" } };
        for (var k in props) p[k] = props[k];
        screen = createTemporaryObject(Qt.createComponent("qrc:/pages/session/ResultScreen.qml"), host, p);
        verify(screen, "screen created");
        screen.width = tc.width; screen.height = tc.height;
        finishedSpy.clear();
        finishedSpy.target = screen;
        return screen;
    }
    function child(name) { return findChild(screen, name); }

    function test_eventModePrintAndRetry() {
        make({}, {});
        tryCompare(child("resultImage"), "status", Image.Ready, longWaitMs);
        compare(child("countdownBadge").visible, false);
        child("eventPrintButton").clicked();
        var dlg = child("printDialog");
        verify(dlg.visible);
        // Every control of the dialog is a finger's size on the 1080-line screen.
        ["dialogLess", "dialogMore", "dialogCancel", "dialogPrint"].forEach(function(name) {
            var b = child(name);
            verify(b.height >= 72 && b.width >= 72, name + " " + b.width + "x" + b.height);
        });
        verify(child("dialogCancel").width >= 200 && child("dialogPrint").width >= 200);
        dlg.more(); dlg.more();
        compare(dlg.photos, 3);
        child("dialogPrint").clicked();
        compare(child("statusText").text, "Processing...");
        compare(sent.length, 1);
        compare(sent[0].photos, 3);
        compare(sent[0].cut, false);
        compare(sent[0].paper, "6x8");
        compare(sent[0].quality, 300);
        compare(sent[0].sessionId, "S42");
        compare(sent[0].eventId, 7);
        verify(screen.isPrinting);
        compare(child("eventPrintButton").enabled, false);

        fakePrints.outcome(false, "Image file not found: /x.jpg");
        compare(screen.isPrinting, false);
        compare(child("statusText").text, "Chưa in được ảnh. Vui lòng gọi nhân viên hỗ trợ.");
        verify(child("eventPrintButton").enabled); // the guest may try again

        child("eventPrintButton").clicked();
        child("dialogPrint").clicked();
        compare(sent.length, 2);
        fakePrints.outcome(true, "Print job sent: 1 copies");
        compare(child("statusText").text, "Đã gửi lệnh in ✓");
        tryCompare(child("statusLine"), "visible", false, longWaitMs); // the status clears by itself
        compare(finishedSpy.count, 0);
    }

    function test_printerMessageForGuestsStays() {
        make({}, {});
        screen.pendingPrintPhotos = 1;
        screen.executePrint();
        fakePrints.outcome(false, "Máy in hết giấy");
        compare(child("statusText").text, "Máy in hết giấy");
    }

    function test_noPrinterManagerShowsError() {
        make({}, {});
        fakePrints.accept = false;
        screen.executePrint();
        compare(screen.isPrinting, false);
        compare(child("statusText").text, "Chưa in được ảnh. Vui lòng gọi nhân viên hỗ trợ.");
    }

    // A print refused because the printer still holds an earlier one says so to the guest.
    function test_refusedPrintSaysWhy() {
        make({}, {});
        fakePrints.accept = false;
        fakePrints.refusal = "Máy in chưa xong bản in trước. Vui lòng gọi nhân viên hỗ trợ.";
        screen.executePrint();
        compare(screen.isPrinting, false);
        compare(child("statusText").text, "Máy in chưa xong bản in trước. Vui lòng gọi nhân viên hỗ trợ.");
        verify(child("eventPrintButton").enabled); // the guest may try again once it is through
    }

    // The stamp's style chosen in its popup is the style printed.
    function test_dateTimeStyleReachesPrint() {
        fakeEvents.stamps = [];
        make({ datetime_overlay_enabled: "true" }, {});
        tryCompare(child("resultImage"), "status", Image.Ready, longWaitMs);
        var box = child("dtBox");
        tryCompare(box, "visible", true, longWaitMs);
        mouseClick(box);
        var popup = child("dtPopup");
        verify(popup.visible);
        mouseClick(child("dtColor_2"));
        child("dtSep_1").clicked();
        compare(child("dtPreview").text.indexOf("."), 10);
        child("dtDone").clicked();
        verify(!popup.visible);
        screen.pendingPrintPhotos = 1;
        screen.executePrint();
        compare(fakeEvents.stamps.length, 1);
        compare(fakeEvents.stamps[0].color, "#ffff00");
        compare(fakeEvents.stamps[0].sep, ".");
        compare(fakeEvents.stamps[0].font, box.fontSize);
        fakeEvents.dateTimeOverlayReady("/tmp/stamped.jpg", true);
        compare(sent.length, 1);
        compare(sent[0].path, "/tmp/stamped.jpg");
    }

    // The guest's date-time switch on the panel: off by default it reads "Ngày giờ"; turning it on
    // shows the stamp and opens its popup; "🎨 Tùy chỉnh màu & kiểu" is there only while it is on.
    function test_dateTimeToggleOnThePanel() {
        fakeEvents.stamps = [];
        make({}, {});
        tryCompare(child("resultImage"), "status", Image.Ready, longWaitMs);
        var toggle = child("dtToggle");
        var style = child("dtStyleButton");
        var popup = child("dtPopup");
        compare(toggle.text, "🕐 Ngày giờ");
        verify(!style.visible);
        verify(!child("dtBox").visible);
        mouseClick(toggle);
        compare(toggle.text, "🕐 Ẩn giờ");
        verify(popup.visible, "turning the stamp on opens its popup");
        tryCompare(child("dtBox"), "visible", true, longWaitMs);
        child("dtDone").clicked();
        verify(!popup.visible);
        verify(style.visible);
        compare(style.text, "🎨 Tùy chỉnh màu & kiểu");
        mouseClick(style);
        verify(popup.visible);
        child("dtDone").clicked();
        mouseClick(toggle);
        compare(toggle.text, "🕐 Ngày giờ");
        verify(!popup.visible);
        verify(!style.visible);
        tryCompare(child("dtBox"), "visible", false, longWaitMs);
        screen.pendingPrintPhotos = 1;
        screen.executePrint();
        compare(fakeEvents.stamps.length, 0, "a stamp turned off is not printed");
        compare(sent.length, 1);
    }

    // The console's QR switch reaches a result screen that is open.
    function test_qrSettingFollowsTheConsole() {
        make({}, {});
        tryCompare(child("resultImage"), "status", Image.Ready, longWaitMs);
        verify(!screen.overlayShowsQr);
        compare(child("qrToggle").text, "📱 Thêm QR");
        fakeEvents.appSettingChanged("qr_code_enabled", "true");
        verify(screen.overlayShowsQr);
        compare(child("qrToggle").text, "📱 Ẩn QR");
        tryCompare(child("qrBox"), "visible", true, longWaitMs);
    }

    function test_studioQrAndCountdown() {
        make({ payment_enabled: "true", result_screen_countdown: "2" },
             { prePaymentDone: true, prePaymentCopies: 4, prePaymentCutMode: true });
        compare(fakeEvents.qrRequests > 0, true);
        compare(child("studioQr").source.toString(),
                "image://qrgen/" + encodeURIComponent("https://photos.example/HW1/7/S42"));
        verify(child("countdownBadge").visible);
        tryCompare(finishedSpy, "count", 1, longWaitMs);
        compare(sent.length, 1);
        compare(sent[0].photos, 4);
        compare(sent[0].cut, true);
        compare(sent[0].sheets, 2);
        compare(child("studioPrintButton").text, "⏳ Đang in...");
        // The outcome after the guest left is the recorder's business; the screen ignores nothing it asked for.
        fakePrints.outcome(true, "ok");
        compare(child("studioPrintButton").text, "✓ Đã gửi in");
        compare(child("studioPrintButton").enabled, false);
    }

    function test_eventCountdownOffAndNoQrWithoutSession() {
        make({}, { sessionId: "" });
        compare(screen._qrPayload, "");
        compare(fakeEvents.qrRequests, 0);
        wait(1200);
        compare(finishedSpy.count, 0);
    }

    function test_printImmediatelyWithoutImageRecovers() {
        make({ payment_enabled: "true", print_immediately_enabled: "true" }, { prePaymentDone: true, collagePath: "" });
        compare(child("coverText").text, "Không thể in ảnh (ảnh chưa sẵn sàng).\nĐang kết thúc lượt chụp...");
        compare(sent.length, 0);
        tryCompare(finishedSpy, "count", 1, longWaitMs);
    }

    function test_studioNewSessionPrintsFirst() {
        make({ payment_enabled: "true", result_screen_countdown: "60" }, { prePaymentDone: true });
        child("newSessionButton").clicked();
        compare(sent.length, 1);
        compare(finishedSpy.count, 1);
    }

    // The file URL of the image becomes the local path the printer manager gets.
    function test_sentPathIsLocal() {
        make({}, { collagePath: "file:///tmp/ti%E1%BB%87c%20c%C6%B0%E1%BB%9Bi/final.jpg" });
        screen.executePrint();
        compare(sent.length, 1);
        compare(sent[0].path, "/tmp/tiệc cưới/final.jpg");
        compare(screen._lastAutoScanPath, "/tmp/tiệc cưới/final.jpg");
    }

    // Without a frame preset the stamp is 1.5 mm high on the real frame and sits 7 real pixels
    // left of the QR box; it follows the QR box when the guest's QR turns on.
    function test_stampFallbacksBesideTheQr() {
        fakeEvents.meta = { width: 1200, height: 1800 }; // 2 x 3 inches at 600 dpi
        make({ datetime_overlay_enabled: "true" },
             { eventData: { paperSize: "6x4", autoCut: false, name: "Tiệc", selectedLayout: "/f/khung.png" } });
        tryCompare(child("resultImage"), "status", Image.Ready, longWaitMs);
        var box = child("dtBox"), qr = child("qrBox"), area = box.parent;
        tryCompare(box, "visible", true, longWaitMs);
        tryVerify(function() { return Math.abs(box.fontSize - 1.5 / 76.2) < 1e-6; }, longWaitMs, "font " + box.fontSize);
        verify(!qr.visible);
        tryVerify(function() { return Math.abs(box.x - Math.max(0, Math.min(0.05 * area.stripW, area.stripW - box.width))) < 1; }, longWaitMs);
        fakeEvents.appSettingChanged("qr_code_enabled", "true");
        tryVerify(function() { return qr.visible && qr.width > 0; }, longWaitMs);
        var gap = 7 / 1800 * area.height;
        tryVerify(function() { return Math.abs(box.x + box.width + gap - qr.x) < 1; }, longWaitMs,
                  "stamp right edge " + (box.x + box.width) + ", QR at " + qr.x);
        fuzzyCompare(box.y + box.height, qr.y + qr.height, 1);
    }

    // Without the frame's size the stamp keeps 0.045 of the height.
    function test_stampWithoutFrameSize() {
        make({ datetime_overlay_enabled: "true" }, {});
        tryCompare(child("dtBox"), "visible", true, longWaitMs);
        compare(child("dtBox").fontSize, 0.045);
    }

    // A printer switched to a QW410 on a 5x15 frame makes two columns: the QR box and the stamp
    // are placed again inside the left one.
    function test_layoutFlagsPlaceAgain() {
        fakeEvents.aspect = 0.3;
        fakeEvents.meta = { width: 600, height: 1800 };
        make({ datetime_overlay_enabled: "true", qr_code_enabled: "true" },
             { eventData: { paperSize: "6x4", autoCut: false, name: "Tiệc", selectedLayout: "/f/strip.png" } });
        tryCompare(child("resultImage"), "status", Image.Ready, longWaitMs);
        var qr = child("qrBox"), box = child("dtBox"), area = qr.parent;
        tryVerify(function() { return qr.width > 0 && box.visible; }, longWaitMs);
        verify(qr.x + qr.width > area.width / 2, "one strip: the QR box sits at the right edge");
        fakeConfig.selectedPrinter = "DNP QW410";
        verify(area.isQW4105x15);
        tryVerify(function() { return qr.x + qr.width <= area.width / 2 + 0.5; }, longWaitMs, "QR box at " + qr.x);
        tryVerify(function() { return box.x + box.width <= area.width / 2 + 0.5; }, longWaitMs, "stamp at " + box.x);
        compare(findChild(qr, "qrMirrorImage").parent.visible, true);
    }

    // A cached QR image that cannot be read gives way to the locally drawn code, wherever the
    // code shows: the QR box, its mirror and the Studio panel.
    function test_brokenCachedQrFallsBack() {
        fakeEvents.aspect = 0.3;
        fakeConfig.selectedPrinter = "DNP QW410";
        make({ payment_enabled: "true", result_screen_countdown: "600", qr_code_enabled: "true" },
             { prePaymentDone: true, eventData: { paperSize: "6x4", autoCut: false, name: "T", selectedLayout: "/f/s.png" } });
        var drawn = "image://qrgen/" + encodeURIComponent("https://photos.example/HW1/7/S42");
        ignoreWarning(new RegExp("cached QR image failed"));
        fakeEvents.qrLocalReady("file:///nonexistent/qr_S42.png");
        compare(screen.qrLocalPath, "file:///nonexistent/qr_S42.png");
        tryCompare(screen, "qrLocalPath", "", longWaitMs);
        compare(child("studioQr").source.toString(), drawn);
        compare(child("qrMirrorImage").source.toString(), drawn);
        verify(child("studioQrHint").visible);
        compare(child("studioQrHint").text, "Kéo để di chuyển · Kéo góc ⤡ để phóng to/thu nhỏ QR");
    }

    // "In Ảnh", then "← Quay lại" at once: the guest stays until the print is handed over (the
    // back button waits for it), and a screen that goes before then drops the print's record, so
    // it does not come out at the next start. Once handed over, leaving keeps the print.
    function test_leavingBeforeThePrintIsSent() {
        make({ qr_code_enabled: "true" }, {});
        fakePrints.recorded = 0;
        fakePrints.abandoned = 0;
        tryCompare(child("resultImage"), "status", Image.Ready, longWaitMs);
        tryVerify(function() { return child("qrBox").width > 0; }, longWaitMs);
        verify(child("eventBackButton").enabled);
        screen.executePrint();
        compare(fakePrints.recorded, 1);
        compare(fakeEvents.qrOverlays.length, 1);
        verify(screen.printBeingSent);
        compare(child("eventBackButton").enabled, false);
        fakeEvents.qrOverlayReady("/tmp/with-qr.jpg", true);
        compare(sent.length, 1);
        verify(child("eventBackButton").enabled); // with the recorder now, it outlives the screen
        held = screen;
        screen.destroy();
        tryCompare(tc, "held", null);
        compare(fakePrints.abandoned, 0);

        make({ qr_code_enabled: "true" }, {});
        tryVerify(function() { return child("qrBox").width > 0; }, longWaitMs);
        screen.executePrint();
        verify(screen.printBeingSent);
        held = screen;
        screen.destroy(); // an idle time-out or the operator takes the screen away meanwhile
        tryCompare(tc, "held", null);
        compare(fakePrints.abandoned, 1);
        fakeEvents.qrOverlayReady("/tmp/with-qr.jpg", true);
        compare(sent.length, 0, "a print the screen gave up went out");
    }

    // A printer status error ends a print that has not reached the printer at once, and nothing
    // of it goes out afterwards; while the spooler job runs, that job's own result settles it.
    function test_printerErrorEndsThePrint() {
        make({ qr_code_enabled: "true" }, {});
        tryCompare(child("resultImage"), "status", Image.Ready, longWaitMs);
        tryVerify(function() { return child("qrBox").width > 0; }, longWaitMs);
        screen.executePrint();
        compare(fakeEvents.qrOverlays.length, 1);
        verify(screen.isPrinting);
        ignoreWarning(new RegExp("printer error"));
        fakePrinter.errorOccurred("Failed to initialize port: USB001");
        compare(screen.isPrinting, false);
        compare(child("statusText").text, "Chưa in được ảnh. Vui lòng gọi nhân viên hỗ trợ.");
        verify(child("eventPrintButton").enabled);
        fakeEvents.qrOverlayReady("/tmp/with-qr.jpg", true);
        compare(sent.length, 0, "a print reported as failed went out");

        // Again, until the job is with the printer: a status error then waits for the job.
        screen.executePrint();
        fakeEvents.qrOverlayReady("/tmp/with-qr.jpg", true);
        compare(sent.length, 1);
        fakePrints.busy = true;
        ignoreWarning(new RegExp("printer error"));
        fakePrinter.errorOccurred("SDK not loaded");
        verify(screen.isPrinting);
        fakePrints.busy = false;
        fakePrints.outcome(true, "Print job sent: 1 copies");
        compare(child("statusText").text, "Đã gửi lệnh in ✓");

        // No print in progress: nothing changes for the guest.
        ignoreWarning(new RegExp("printer error"));
        fakePrinter.errorOccurred("Failed to load CyStat64.dll");
        compare(child("statusText").text, "Đã gửi lệnh in ✓");
    }

    // The guest opens the QR screen while the print's QR is being drawn: the result screen is
    // covered, and the stamp the guest left on still goes on the print.
    function test_stampSurvivesACoveringScreen() {
        fakeEvents.stamps = [];
        make({ datetime_overlay_enabled: "true", qr_code_enabled: "true" }, {});
        tryCompare(child("resultImage"), "status", Image.Ready, longWaitMs);
        tryVerify(function() { return child("qrBox").width > 0; }, longWaitMs);
        tryCompare(child("dtBox"), "visible", true, longWaitMs);
        screen.pendingPrintPhotos = 1;
        screen.executePrint();
        compare(fakeEvents.qrOverlays.length, 1);
        screen.visible = false; // the QR screen is pushed over it
        fakeEvents.qrOverlayReady("/tmp/final_qr.jpg", true);
        compare(fakeEvents.stamps.length, 1, "the stamp was left off a covered screen's print");
        compare(fakeEvents.stamps[0].path, "/tmp/final_qr.jpg");
        fakeEvents.dateTimeOverlayReady("/tmp/final_qr_dt.jpg", true);
        compare(sent.length, 1);
        compare(sent[0].path, "/tmp/final_qr_dt.jpg");
    }

    // A paid Studio print stopped before the printer got it can be asked for again.
    function test_studioPrintStoppedCanBeAskedAgain() {
        make({ payment_enabled: "true", result_screen_countdown: "600", qr_code_enabled: "true" }, { prePaymentDone: true });
        tryVerify(function() { return child("qrBox").width > 0; }, longWaitMs);
        child("studioPrintButton").clicked();
        compare(fakeEvents.qrOverlays.length, 1);
        ignoreWarning(new RegExp("printer error"));
        fakePrinter.errorOccurred("Failed to initialize port: USB001");
        compare(child("studioPrintButton").text, "🖨️ In Ảnh");
        verify(child("studioPrintButton").enabled);
        compare(finishedSpy.count, 0);
    }

    // The new-session button pulses while the screen is the one shown, and stops when it is not.
    function test_newSessionPulses() {
        make({}, {});
        var b = child("newSessionButton");
        tryVerify(function() { return b.scale > 1.01; }, longWaitMs);
        screen.visible = false;
        tryCompare(b, "scale", 1.0, longWaitMs);
    }

    // Six still circles of white at 6 %, placed and sized by the page.
    function test_backgroundCircles() {
        make({}, {});
        var circles = [];
        for (var i = 0; i < screen.children.length; ++i) {
            var c = screen.children[i];
            if (c.objectName === "bgCircle") circles.push(c);
        }
        compare(circles.length, 6);
        var dw = screen.width / 1920;
        for (i = 0; i < 6; ++i) {
            fuzzyCompare(circles[i].width, 110 * dw + i * 28 * dw, 0.01);
            compare(circles[i].opacity, 0.06);
            compare(circles[i].x, (i * 317 + 90) % screen.width);
            compare(circles[i].y, (i * 211 + 70) % screen.height);
        }
    }
}
}
