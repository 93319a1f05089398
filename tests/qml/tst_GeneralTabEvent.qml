import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/js/EventSettings.js" as Ev

// The general tab's event sections and voucher section against a recording event manager.
Item {
    id: host
    width: 1200; height: 900

    QtObject {
        id: events
        property var settings: ({})
        property var paths: []
        property var counts: ({ 4: [2, 5], 7: [9, 9] })
        property int countReads: 0
        signal printCountChanged(int eventId)
        function getAppSetting(k, d) { return settings[k] !== undefined ? settings[k] : d; }
        function setAppSetting(k, v) { var s = settings; s[k] = v; settings = s; return true; }
        function getEventCutPrintCount(id) { countReads++; return counts[id][0]; }
        function getEventNoCutPrintCount(id) { return counts[id][1]; }
        function updateEventPath(id, field, value) {
            if (value.indexOf("/forbidden") === 0) return false;
            paths.push([id, field, value]);
            return true;
        }
    }
    QtObject {
        id: page
        property var eventData: ({ id: 4, name: "YEP", rawPath: "/data/raw" })
        property var toasts: []
        property QtObject toast: QtObject { function show(t) { page.toasts.push(t); } }
    }

    QtObject {
        id: cloud
        property var asked: []
        signal eventSettingsSynced(int eventId, bool success, string message)
        function syncEventSettings(id) { asked.push(id); }
        function getEventDetails(id) { return { id: id, name: "Synced" }; }
    }
    QtObject {
        id: syncPage
        property var eventData: ({ id: 4, name: "Old" })
        property var shown: []
        property int updates: 0
        signal eventDataUpdated(int eventId)
        onEventDataUpdated: updates++
        property QtObject toast: QtObject {
            function show(t) { syncPage.shown.push("ok:" + t); }
            function showError(t) { syncPage.shown.push("error:" + t); }
            function showWarning(t) { syncPage.shown.push("warning:" + t); }
        }
    }

    TestCase {
        name: "GeneralTabEvent"
        when: windowShown

        function test_voucherSwitch_data() {
            return [
                { tag: "off leaves no method: transfer forced on", on: false, cash: "false", bank: "false",
                  writes: [["bank_transfer_enabled", "true"], ["voucher_enabled", "false"]],
                  notices: ["Đã tự bật Chuyển khoản — cần ít nhất 1 phương thức thanh toán", "Đã tắt: Voucher"] },
                { tag: "off with cash on", on: false, cash: "true", bank: "false",
                  writes: [["voucher_enabled", "false"]], notices: ["Đã tắt: Voucher"] },
                { tag: "on", on: true, cash: "false", bank: "false",
                  writes: [["voucher_enabled", "true"]], notices: ["Đã bật: Voucher"] }
            ];
        }
        function test_voucherSwitch(d) {
            var plan = Ev.voucherSwitch(d.on, d.cash, d.bank);
            compare(plan.writes, d.writes);
            compare(plan.notices, d.notices);
        }

        // The sync button: no event, an answer for another event, failure and success.
        function test_cloudSyncButton() {
            var c = Qt.createComponent("qrc:/components/CloudSyncButton.qml");
            compare(c.status, Component.Ready, c.errorString());
            syncPage.eventData = { id: -1 };
            var b = c.createObject(host, { events: cloud, settingsPage: syncPage });
            b.start();
            compare(syncPage.shown, ["warning:Chưa chọn sự kiện để đồng bộ"]);
            compare(cloud.asked, []);
            syncPage.eventData = { id: 4, name: "Old" };
            b.start();
            verify(b.syncing);
            b.start();                          // no second pull while one waits
            compare(cloud.asked, [4]);
            cloud.eventSettingsSynced(7, true, "Đồng bộ xong");
            verify(!b.syncing);
            compare(syncPage.shown.length, 1);
            compare(syncPage.eventData.name, "Old");
            b.start();
            cloud.eventSettingsSynced(4, false, "Mất mạng — thử lại sau");
            compare(syncPage.shown[1], "error:Mất mạng — thử lại sau");
            b.start();
            cloud.eventSettingsSynced(4, true, "Đồng bộ xong");
            compare(syncPage.shown[2], "ok:✓ Đồng bộ xong");
            compare(syncPage.eventData.name, "Synced");
            compare(syncPage.updates, 1);
            b.destroy();
        }

        function test_names() {
            compare(Ev.headerName({}), "Chưa chọn sự kiện");
            compare(Ev.headerName({ id: 3, name: "" }), "Sự kiện chưa đặt tên");
            compare(Ev.printsName({ id: -1 }), "Chưa chọn sự kiện");
            compare(Ev.startMessage({ id: 3 }), "Chạm để bắt đầu");
            compare(Ev.dateLine({ eventDate: new Date(2026, 4, 1, 10, 0) }), "Ngày sự kiện: 01/05/2026");
            compare(Ev.dateLine({ eventDate: "" }), "");
        }

        function test_sections() {
            var c = Qt.createComponent("qrc:/pages/settings/EventSections.qml");
            compare(c.status, Component.Ready, c.errorString());
            var s = c.createObject(host, { width: 1100, _events: events, settingsPage: page });
            compare(s.cutCount, 2);
            compare(s.noCutCount, 5);
            var reads = events.countReads;
            events.printCountChanged(7);
            compare(events.countReads, reads);
            events.counts = { 4: [3, 5], 7: [9, 9] };
            events.printCountChanged(4);
            compare(s.cutCount, 3);

            // A chosen folder is stored as a local path; the page's map follows; a refusal changes nothing.
            verify(s.takeFolder("rawPath", "file:///photos/New%20Raw"));
            compare(events.paths[0], [4, "rawPath", "/photos/New Raw"]);
            compare(page.eventData.rawPath, "/photos/New Raw");
            verify(!s.takeFolder("finalPath", "file:///forbidden/x"));
            compare(page.eventData.finalPath, undefined);
            s.saveStartMessage("Chạm để bắt đầu");
            compare(page.eventData.startScreenMessage, "Chạm để bắt đầu");
            compare(page.toasts, ["Đã lưu tin nhắn màn hình"]);
            s.destroy();
        }

        function test_voucherSection() {
            events.settings = { payment_enabled: "true", cash_payment_enabled: "false", bank_transfer_enabled: "false" };
            page.toasts = [];
            var c = Qt.createComponent("qrc:/pages/settings/VoucherSettingsSection.qml");
            compare(c.status, Component.Ready, c.errorString());
            var s = c.createObject(host, { width: 1100, _events: events, settingsPage: page });
            verify(s.visible);
            s.setVoucherEnabled(false);
            compare(events.settings.bank_transfer_enabled, "true");
            compare(events.settings.voucher_enabled, "false");
            s.setExpiry("  2026-12-31 ");
            compare(events.settings.voucher_expiry_date, "2026-12-31");
            s.clearExpiry();
            compare(events.settings.voucher_expiry_date, "");
            compare(page.toasts[page.toasts.length - 1], "Đã xóa ngày hết hạn");
            s.destroy();
            events.settings = { payment_enabled: "false" };
            s = c.createObject(host, { _events: events, settingsPage: page });
            verify(!s.visible);
            s.destroy();
        }
    }
}
