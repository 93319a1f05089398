import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/js/BackgroundSettings.js" as Bg

// The background tab against a recording event manager: a chosen file is stored as a local path
// where its card keeps it, clearing stores the empty text, and the payment cards follow the mode.
Item {
    id: host
    width: 1400; height: 900

    QtObject {
        id: events
        property var settings: ({})
        property string landing: ""
        property var paths: ({})
        function getAppSetting(k, d) { return settings[k] !== undefined ? settings[k] : d; }
        function setAppSetting(k, v) { var s = settings; s[k] = v; settings = s; return true; }
        function getGlobalLandingBackground() { return landing; }
        function setGlobalLandingBackground(p) { if (p.indexOf("bad") >= 0) return false; landing = p; return true; }
        function updateEventPath(id, type, p) { var x = paths; x[id + ":" + type] = p; paths = x; return true; }
        function getEventDetails(id) { return { id: id, modeSelectionBackground: paths[id + ":modeSelectionBackground"] || "" }; }
    }
    QtObject {
        id: page
        property var eventData: ({ id: 4 })
        property var toasts: []
        property int updates: 0
        property var errors: []
        property QtObject toast: QtObject { function show(t) { page.toasts.push(t); } function showError(t) { page.errors.push(t); } }
        signal eventDataUpdated(int eventId)
        onEventDataUpdated: updates++
    }

    TestCase {
        id: tc
        name: "BackgroundTab"
        when: windowShown
        property var tab: null

        function make(payment) {
            events.settings = { payment_enabled: payment ? "true" : "false" };
            events.landing = "";
            events.paths = {};
            page.toasts = [];
            page.errors = [];
            page.updates = 0;
            var c = Qt.createComponent("qrc:/pages/settings/BackgroundTab.qml");
            compare(c.status, Component.Ready, c.errorString());
            tab = c.createObject(host, { width: 1100, height: 900, _events: events, settingsPage: page });
            verify(tab);
            waitForRendering(tab, longWaitMs);
            return tab;
        }
        function cleanup() { if (tab) tab.destroy(); tab = null; }
        function cardOf(key) { return tab.cards.filter(function(c) { return c.key === key; })[0]; }

        function test_localPath_data() {
            return [
                { tag: "unix url", url: "file:///home/a/b%20c.png", win: false, want: "/home/a/b c.png" },
                { tag: "windows url", url: "file:///C:/Users/a%23.png", win: true, want: "C:/Users/a#.png" },
                { tag: "windows file:", url: "file:C:/x.png", win: true, want: "C:/x.png" },
                { tag: "plain path", url: "/tmp/x.png", win: false, want: "/tmp/x.png" },
                { tag: "bad escape kept", url: "file:///tmp/100%.png", win: false, want: "/tmp/100%.png" }
            ];
        }
        function test_localPath(d) { compare(Bg.localPath(d.url, d.win), d.want); }

        function test_paymentCardsFollowTheMode() {
            make(false);
            verify(!cardOf("payment_bg_image"));
            verify(!cardOf("sessionmode_thumbnail_selfbooth"));
            verify(cardOf("result_bg_image"));
            compare(tab.cards[0].kind, "idle");
            compare(tab.cards[tab.cards.length - 1].kind, "tips");
            tab.destroy();
            make(true);
            verify(cardOf("payment_bg_image"));
            compare(cardOf("sessionmode_thumbnail_selfbooth").placeholder, "Chưa có thumbnail\n(Dùng emoji 🤳 mặc định)");
        }

        // Choose, see the path, clear: the guest screen then falls back to its gradient.
        function test_chooseAndClear() {
            make(false);
            var c = cardOf("result_bg_image");
            verify(!findChild(tab, "clear_result_bg_image").enabled);
            compare(findChild(tab, "current_result_bg_image").text, "No custom background set");
            verify(tab.take(c, "file:///srv/bg/k%E1%BA%BFt.png"));
            compare(events.settings.result_bg_image, "/srv/bg/kết.png");
            compare(findChild(tab, "current_result_bg_image").text, "Current: /srv/bg/kết.png");
            compare(page.toasts[page.toasts.length - 1], "Đã chọn " + Bg.cardName(c) + ": kết.png");
            compare(page.updates, 1);
            var clear = findChild(tab, "clear_result_bg_image");
            verify(clear.enabled);
            clear.clicked(); // far below the fold: the button's own signal
            compare(events.settings.result_bg_image, "");
            verify(!clear.enabled);
            // The idle video row.
            verify(tab.take(Bg.idleVideo, "file:///v/loop.mp4"));
            compare(events.settings.idle_screen_video, "/v/loop.mp4");
            compare(findChild(tab, "current_idle_screen_video").text, "/v/loop.mp4");
        }

        // With the booth's copier: nothing is stored until the copy in the booth's folder exists;
        // the copy's path is stored and said; a failed copy stores nothing and says why.
        function test_chosenFileIsCopiedFirst() {
            make(false);
            var keeper = Qt.createQmlObject('import QtQuick; QtObject { property var asked: []; signal fileKept(string s, string k, string e); '
                                            + 'function keepChosenFile(p) { asked = asked.concat([p]); } }', tab);
            tab.keeper = keeper;
            var c = cardOf("result_bg_image");
            verify(tab.take(c, "file:///media/usb/n%E1%BB%81n.jpg"));
            compare(keeper.asked, ["/media/usb/nền.jpg"]);
            compare(events.settings.result_bg_image, undefined);
            keeper.fileKept("/media/usb/nền.jpg", "/var/lib/Marquelan/backgrounds/nền.jpg", "");
            compare(events.settings.result_bg_image, "/var/lib/Marquelan/backgrounds/nền.jpg");
            compare(page.toasts[page.toasts.length - 1], "Đã chọn " + Bg.cardName(c) + ": nền.jpg");
            verify(tab.take(c, "file:///media/usb/b.jpg"));
            keeper.fileKept("/media/usb/b.jpg", "", "ổ đầy");
            compare(events.settings.result_bg_image, "/var/lib/Marquelan/backgrounds/nền.jpg");
            compare(page.errors, ["Không chép được " + Bg.cardName(c) + " vào máy: ổ đầy"]);
        }

        function test_specialTargets() {
            make(false);
            verify(!tab.take(cardOf("landing_background"), "file:///bad/x.png"), "refused: no refresh");
            compare(page.updates, 0);
            verify(tab.take(cardOf("landing_background"), "file:///ok/x.png"));
            compare(events.landing, "/ok/x.png");
            verify(tab.take(cardOf("modeSelectionBackground"), "file:///m/x.png"));
            compare(events.paths["4:modeSelectionBackground"], "/m/x.png");
            compare(findChild(tab, "current_modeSelectionBackground").text, "Current: /m/x.png");
            findChild(tab, "clear_modeSelectionBackground").clicked();
            compare(events.paths["4:modeSelectionBackground"], "");
        }

        function test_previewCount() {
            make(false);
            events.settings.layout_preview_count = "7";
            tab.destroy();
            var c = Qt.createComponent("qrc:/pages/settings/BackgroundTab.qml");
            events.settings = { layout_preview_count: "7" };
            tab = c.createObject(host, { width: 1100, height: 900, _events: events, settingsPage: page });
            var box = findChild(tab, "previewCountBox");
            compare(box.currentIndex, 3);
            box.activated(2);
            compare(events.settings.layout_preview_count, "5");
            compare(page.toasts[page.toasts.length - 1], "Đã lưu số layout hiển thị");
        }
    }
}
