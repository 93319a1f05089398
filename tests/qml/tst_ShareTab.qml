import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/js/ShareStatus.js" as Share

// The sharing tab against stand-ins for the uploader and the event manager: the upload card's
// states, the refresh triggers, and credentials whose stored secret never reaches the screen.
Item {
    id: host
    width: 1200; height: 900

    QtObject {
        id: uploader
        property var saved: []
        signal uploadFinished(string url)
        signal pendingCountChanged(int count)
        signal networkOnline()
        signal networkOffline()
        function buildEventUrl(hwid, id) { return "https://gallery.example/" + hwid + "/" + id; }
        function getAccessKey() { return "AKIA-TEST"; }
        function secretKeyHint() { return "••••9xYz"; }
        function saveCredentials(a, s) { saved.push([a, s]); return true; }
    }
    QtObject {
        id: events
        property var upload: ({ totalPhotos: 10, pendingFiles: 3, isOnline: false })
        property int reads: 0
        signal qrCodeSaved(bool success, string path)
        function getEventUploadStats(id) { reads++; return upload; }
        function saveQrCode(src, name) {}
        function printQrCode(src, name) {}
    }
    QtObject {
        id: page
        property var eventData: ({ id: 4, name: "YEP" })
        property var toasts: []
        property QtObject toast: QtObject {
            function show(t) { page.toasts.push(t); }
            function showError(t) { page.toasts.push("error:" + t); }
        }
    }

    TestCase {
        name: "ShareTab"
        when: windowShown

        function test_card_data() {
            return [
                { tag: "offline with 3 of 10 waiting", s: { totalPhotos: 10, pendingFiles: 3, isOnline: false },
                  counter: "7/10 ảnh đã upload", pending: "3 chờ", pendingColor: "#f87171", bar: "#ef4444", fraction: 0.7,
                  line: "Mất mạng — sẽ tự upload khi có kết nối trở lại.", pulse: true },
                { tag: "online and waiting", s: { totalPhotos: 10, pendingFiles: 3, isOnline: true },
                  counter: "7/10 ảnh đã upload", pending: "3 chờ", pendingColor: "#fbbf24", bar: "#f59e0b", fraction: 0.7,
                  line: "Đang upload...", pulse: false },
                { tag: "all done", s: { totalPhotos: 10, pendingFiles: 0, isOnline: true },
                  counter: "10/10 ảnh đã upload", pending: "✓", pendingColor: "#4ade80", bar: "#22c55e", fraction: 1,
                  line: "", pulse: false },
                { tag: "nothing yet, defaults", s: {},
                  counter: "0/0 ảnh đã upload", pending: "", pendingColor: "#4ade80", bar: "#22c55e", fraction: 0,
                  line: "", pulse: false }
            ];
        }
        function test_card(d) {
            var s = Share.stats(d.s);
            compare(Share.counterText(s), d.counter);
            compare(Share.pendingText(s), d.pending);
            compare(Share.pendingColor(s), d.pendingColor);
            compare(Share.barColor(s), d.bar);
            fuzzyCompare(Share.barFraction(s), d.fraction, 0.001);
            compare(Share.statusLine(s), d.line);
            compare(Share.pulses(s), d.pulse);
        }

        function test_tab() {
            compare(Share.qrSource("https://g.example/a b"), "image://qrgen/https%3A%2F%2Fg.example%2Fa%20b");
            var c = Qt.createComponent("qrc:/pages/settings/ShareTab.qml");
            compare(c.status, Component.Ready, c.errorString());
            var tab = c.createObject(host, { width: 1100, height: 900, settingsPage: page, _events: events,
                                             _uploader: uploader, _printers: null, hwid: "HW1" });
            compare(tab.eventUrl, "https://gallery.example/HW1/4");
            compare(findChild(tab, "uploadCounter").text, "7/10 ảnh đã upload");
            // Uploads finish: the pending count signal refreshes the card.
            events.upload = { totalPhotos: 10, pendingFiles: 0, isOnline: true };
            uploader.pendingCountChanged(0);
            compare(findChild(tab, "uploadCounter").text, "10/10 ảnh đã upload");
            uploader.networkOffline();
            compare(tab.stats.online, false);

            // The secret field starts empty, shows only the hint; an empty secret keeps the stored one.
            var secret = findChild(tab, "secretKeyField");
            compare(secret.text, "");
            verify(secret.placeholderText.indexOf("••••9xYz") >= 0);
            verify(tab.saveCredentials(" AKIA-NEW ", ""));
            compare(uploader.saved[0], ["AKIA-NEW", ""]);
            compare(page.toasts[page.toasts.length - 1], "AWS credentials đã lưu");

            events.qrCodeSaved(false, "");
            compare(page.toasts[page.toasts.length - 1], "error:Lưu mã QR thất bại — kiểm tra mạng/quyền ghi");
            tab.destroy();

            page.eventData = { id: -1 };
            var reads = events.reads;
            tab = c.createObject(host, { settingsPage: page, _events: events, _uploader: uploader, hwid: "HW1" });
            compare(tab.eventUrl, "");
            verify(!findChild(tab, "uploadCard").visible);
            compare(events.reads, reads);
            tab.destroy();
        }
    }
}
