import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/components"
import "qrc:/js/ShareStatus.js" as Share

// The sharing tab against stand-ins for the uploader and the event manager: the upload card's
// states, the refresh triggers, and a dashboard token whose stored value never reaches the screen.
Item {
    id: host
    width: 1200; height: 900

    QtObject {
        id: uploader
        signal uploadFinished(string url)
        signal pendingCountChanged(int count)
        signal networkOnline()
        signal networkOffline()
        function buildEventUrl(hwid, id) { return "https://gallery.example/" + hwid + "/" + id; }
    }
    QtObject {
        id: cms
        property string token: ""
        property bool fail: false
        property var calls: []
        function accessTokenHint() { return token ? "••••" + token.slice(-4) : ""; }
        function saveAccessToken(t) { calls.push(t); if (fail) return false; if (t !== "") token = t; return true; }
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

    // The settings page's own notice, for what the operator reads.
    SettingsToast { id: realToast }
    QtObject {
        id: pageWithToast
        property var eventData: ({ id: 4, name: "YEP" })
        property var toast: realToast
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

        // The dashboard token field: never filled with the stored token, only its hint; an entry
        // is trimmed and replaces the token, an empty one keeps it, a refused save says so.
        function test_cloudToken_data() {
            return [
                { tag: "first token", stored: "", entry: " tok-AB12cdEF ", fail: false,
                  before: "Nhập mã truy cập", sent: "tok-AB12cdEF", after: "Đang dùng ••••cdEF — nhập để thay",
                  toast: "Đã lưu mã truy cập cloud" },
                { tag: "replaced", stored: "old-9999", entry: "new-1234", fail: false,
                  before: "Đang dùng ••••9999 — nhập để thay", sent: "new-1234", after: "Đang dùng ••••1234 — nhập để thay",
                  toast: "Đã lưu mã truy cập cloud" },
                { tag: "blank entry keeps it", stored: "old-9999", entry: "   ", fail: false,
                  before: "Đang dùng ••••9999 — nhập để thay", sent: "", after: "Đang dùng ••••9999 — nhập để thay",
                  toast: "" },
                { tag: "save refused", stored: "old-9999", entry: "new-1234", fail: true,
                  before: "Đang dùng ••••9999 — nhập để thay", sent: "new-1234", after: "Đang dùng ••••9999 — nhập để thay",
                  toast: "error:Không lưu được mã truy cập cloud" }
            ];
        }
        function test_cloudToken(d) {
            cms.token = d.stored; cms.fail = d.fail; cms.calls = []; page.toasts = [];
            var tab = createTemporaryObject(Qt.createComponent("qrc:/pages/settings/ShareTab.qml"), host,
                                            { settingsPage: page, _events: events, _uploader: uploader, _cms: cms, hwid: "HW1" });
            var field = findChild(tab, "cloudTokenField");
            compare(field.text, "");
            compare(field.placeholderText, d.before);
            field.text = d.entry;
            field.editingFinished();
            compare(field.text, "");
            compare(cms.calls, [d.sent]);
            compare(field.placeholderText, d.after);
            compare(page.toasts.length > 0 ? page.toasts[page.toasts.length - 1] : "", d.toast);
        }

        // With the QR on prints and no cloud storage the tab says the QR will not work yet.
        function test_qrWithoutCloud_data() {
            return [{ tag: "qr on, no cloud", qr: "true", configured: false, shown: true },
                    { tag: "qr on, cloud set", qr: "true", configured: true, shown: false },
                    { tag: "qr off", qr: "false", configured: false, shown: false }];
        }
        function test_qrWithoutCloud(d) {
            var ev = Qt.createQmlObject('import QtQuick; QtObject { signal qrCodeSaved(bool s, string p); property string qr: "' + d.qr
                                        + '"; function getAppSetting(k, def) { return k === "qr_code_enabled" ? qr : def; } '
                                        + 'function getEventUploadStats(id) { return {}; } }', host);
            var up = Qt.createQmlObject('import QtQuick; QtObject { property bool c: ' + d.configured
                                        + '; function isConfigured() { return c; } function networkState() { return "online"; } '
                                        + 'function buildEventUrl(h, i) { return "https://g.example/" + i; } }', host);
            var tab = createTemporaryObject(Qt.createComponent("qrc:/pages/settings/ShareTab.qml"), host,
                                            { width: 1100, height: 900, settingsPage: page, _events: ev, _uploader: up, hwid: "HW1" });
            compare(findChild(tab, "qrWithoutCloud").visible, d.shown);
            // It points to where the storage credentials are: the account tab, not this one.
            var warning = findChild(tab, "qrWithoutCloud").text;
            verify(warning.indexOf("tab Chia sẻ") < 0, warning);
            verify(warning.indexOf("(tab Tài Khoản, mục Cấu Hình AWS)") > 0, warning);
            compare(findChild(tab, "accessKeyField"), null);
        }

        // The saved QR is said once, with one tick: "✓ Đã lưu mã QR: " and the path.
        function test_qrSavedNoticeReadsOnce() {
            var tab = createTemporaryObject(Qt.createComponent("qrc:/pages/settings/ShareTab.qml"), host,
                                            { width: 1100, height: 900, settingsPage: pageWithToast, _events: events,
                                              _uploader: uploader, hwid: "HW1" });
            events.qrCodeSaved(true, "/home/op/Pictures/QR_YEP.png");
            tryCompare(realToast, "opened", true, longWaitMs);
            var icon = findChild(realToast.contentItem, "toastIcon");
            var text = findChild(realToast.contentItem, "toastText");
            var shown = (icon.visible ? icon.text + " " : "") + text.text;
            compare(shown, "✓ Đã lưu mã QR: /home/op/Pictures/QR_YEP.png");
            // Another notice keeps its sign.
            realToast.show("AWS credentials đã lưu");
            verify(icon.visible);
            compare(icon.text, "✓");
            realToast.close();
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
