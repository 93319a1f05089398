import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/js/GuestFlowSettings.js" as GF
import "qrc:/js/CameraConsole.js" as Console
import "qrc:/js/ResultSwitches.js" as RS

// The general tab's guest-flow cards and live-view choices against a recording store and camera.
Item {
    id: root
    width: 1200
    height: 1600

    QtObject {
        id: store
        property var values: ({})
        property var toasts: []
        property var errors: []
        function _setting(key, def) { return values.hasOwnProperty(key) ? values[key] : def; }
        function _setSetting(key, value) { var v = values; v[key] = value; values = v; }
        function _toast(text) { var t = toasts; t.push(text); toasts = t; }
        function _toastError(text) { var t = errors; t.push(text); errors = t; }
        property var warnings: []
        function _toastWarning(text) { var t = warnings; t.push(text); warnings = t; }
    }
    QtObject {
        id: cloud
        property bool configured: true
        function isConfigured() { return configured; }
    }
    QtObject {
        id: camera
        property var calls: []
        function setMaxLiveViewWidth(w) { calls.push(["width", w]); }
        function setTargetLiveViewFps(f) { calls.push(["fps", f]); }
    }

    Component {
        id: guestFlow
        Loader {
            width: 1100
            source: "qrc:/pages/settings/GuestFlowSettings.qml"
            onLoaded: item.store = store
        }
    }
    Component {
        id: liveView
        Loader {
            width: 1100
            source: "qrc:/pages/settings/LiveViewSettingsSection.qml"
            onLoaded: { item.camera = camera; item.store = store; }
        }
    }

    function find(item, name) {
        if (!item)
            return null;
        if (item.objectName === name)
            return item;
        var kids = item.children || [];
        for (var i = 0; i < kids.length; ++i) {
            var found = find(kids[i], name);
            if (found)
                return found;
        }
        return null;
    }

    TestCase {
        name: "GuestFlowSettings"
        when: windowShown

        function build(values) {
            store.values = values || {};
            store.toasts = [];
            var loader = createTemporaryObject(guestFlow, root);
            tryCompare(loader, "status", Loader.Ready, longWaitMs);
            waitForRendering(loader.item, longWaitMs);
            return loader.item;
        }
        function edit(section, name, text) {
            var field = find(section, name);
            verify(field, name);
            field.text = text;
            field.editingFinished();
            return field;
        }

        function test_studioCardsFollowThePaymentMode_data() {
            return [
                { tag: "event mode", payment: "false", shown: false },
                { tag: "studio mode", payment: "true", shown: true }
            ];
        }
        function test_studioCardsFollowThePaymentMode(d) {
            var s = build({ payment_enabled: d.payment });
            verify(find(s, "toggle_filter_enabled").visible);
            verify(find(s, "textField0").visible);
            // The guests' text and signature tools come right after the filter step they belong to.
            var filter = find(s, "toggle_filter_enabled"), textTools = find(s, "textOverlaySettings");
            verify(textTools.visible);
            compare(textTools.y, filter.y + filter.height + s.spacing);
            ["toggle_selfbooth_enabled", "toggle_merge_frametype_enabled", "toggle_default_print_qty_enabled",
             "selfBoothDetails"].forEach(function(n) { compare(find(s, n).visible, d.shown, n); });
        }

        function test_switchesStoreAndSay_data() {
            return GF.toggles.map(function(t) { return { tag: t.key, key: t.key, feature: t.feature }; });
        }
        function test_switchesStoreAndSay(d) {
            var s = build({ payment_enabled: "true" });
            var card = find(s, "toggle_" + d.key);
            compare(card.on, false);
            mouseClick(card, 30, 40);
            compare(store.values[d.key], "true");
            compare(store.toasts[0], "Đã bật: " + d.feature);
            verify(card.on);
            mouseClick(card, card.width - 40, 20);
            compare(store.values[d.key], "false");
            compare(store.toasts[1], "Đã tắt: " + d.feature);
            // The next build reads what was stored.
            store.values[d.key] = "true";
            verify(find(build(store.values), "toggle_" + d.key).on);
        }

        // The default-quantity card grows while on; 0 or nothing typed is stored as 1.
        function test_defaultQuantity() {
            var s = build({ payment_enabled: "true", default_print_qty: "3" });
            var card = find(s, "toggle_default_print_qty_enabled");
            compare(card.height, 80);
            mouseClick(card, 30, 40);
            tryCompare(card, "height", 148, longWaitMs);
            var field = find(s, "quantityField");
            verify(field.visible);
            compare(field.text, "3");
            edit(s, "quantityField", "0");
            compare(store.values.default_print_qty, "1");
            compare(field.text, "1");
            compare(store.toasts[store.toasts.length - 1], "Đã lưu: Số bản in mặc định = 1");
            edit(s, "quantityField", "12");
            compare(store.values.default_print_qty, "12");
            edit(s, "quantityField", "");
            compare(store.values.default_print_qty, "1");
        }

        function test_galleryAddress() {
            var s = build({ payment_enabled: "true" });
            var field = find(s, "galleryField");
            compare(field.placeholderText, GF.defaultGalleryBase);
            edit(s, "galleryField", "  https://anh.example.vn/booth//  ");
            compare(store.values.selfbooth_gallery_base_url, "https://anh.example.vn/booth");
            compare(field.text, "https://anh.example.vn/booth");
            compare(store.toasts, ["Đã lưu URL Gallery Self Booth"]);
            edit(s, "galleryField", "https://anh.example.vn/booth/");
            compare(store.toasts.length, 1, "unchanged: nothing stored again");
            edit(s, "galleryField", "");
            compare(store.values.selfbooth_gallery_base_url, "");
        }

        // Whole đồng from 0 to 100 million; anything else is refused, said, and the stored price stays.
        function test_packagePrices() {
            var s = build({ payment_enabled: "true", selfbooth_time2: "abc", selfbooth_time3: "20", selfbooth_price1: "15000" });
            store.errors = [];
            compare(find(s, "priceField0").text, "15000");
            var f = edit(s, "priceField0", "0");
            compare(store.values.selfbooth_price1, "0");
            compare(f.text, "0");
            compare(store.toasts[0], "Đã lưu giá gói 5 phút: 0 ₫");
            edit(s, "priceField1", "30.000");
            compare(store.values.selfbooth_price2, "30000");
            compare(store.toasts[1], "Đã lưu giá gói 10 phút: 30.000 ₫");
            edit(s, "priceField2", "100000000");
            compare(store.values.selfbooth_price3, "100000000");
            compare(store.toasts[2], "Đã lưu giá gói 20 phút: 100.000.000 ₫");
            edit(s, "priceField1", "30000");
            compare(store.toasts.length, 3, "unchanged: nothing stored again");
            [["-5", "Giá không được âm"], ["abc", "chỉ gồm chữ số"], ["1e12", "chỉ gồm chữ số"],
             ["999999999", "Giá tối đa là 100.000.000 ₫"], ["", "Chưa nhập giá"]].forEach(function(c, i) {
                var field = edit(s, "priceField1", c[0]);
                compare(store.values.selfbooth_price2, "30000", c[0]);
                compare(field.text, "30000", c[0]);
                compare(store.errors.length, i + 1, c[0]);
                verify(store.errors[i].indexOf("Không lưu giá gói 10 phút") === 0, store.errors[i]);
                verify(store.errors[i].indexOf(c[1]) > 0, store.errors[i]);
            });
            compare(store.toasts.length, 3, "a refused price says no \"saved\"");
        }

        function test_countdown() {
            var s = build({ payment_enabled: "true", selfbooth_countdown_seconds: "20" });
            compare(find(s, "countdownValue").text, "10 giây");
            var minus = find(s, "countdownMinus");
            mouseClick(minus);
            compare(store.values.selfbooth_countdown_seconds, "9");
            compare(store.toasts[0], "Đã lưu: Đếm ngược 9 giây trước khi chụp");
            for (var i = 0; i < 10; ++i)
                if (minus.enabled) mouseClick(minus);
            compare(find(s, "countdownValue").text, "3 giây");
            verify(!minus.enabled);
            compare(store.values.selfbooth_countdown_seconds, "3");
            compare(GF.countdownShown("15"), 15);
            compare(GF.countdownShown("2"), 10);
            compare(GF.countdownShown("x"), 10);
        }

        function test_customTexts() {
            var s = build({ landing_touch_text: "Chào bạn" });
            compare(find(s, "textField0").text, "Chào bạn");
            compare(find(s, "textField1").text, "Chạm để chụp ảnh");
            find(s, "textField0").text = "   ";
            mouseClick(find(s, "textSave0"));
            compare(store.values.landing_touch_text, "CHẠM ĐỂ BẮT ĐẦU");
            compare(store.toasts[0], "Đã lưu văn bản Landing Page");
            find(s, "textField1").text = "  Cười lên nào ";
            mouseClick(find(s, "textSave1"));
            compare(store.values.mode_touch_text, "Cười lên nào");
            compare(find(s, "textField1").text, "Cười lên nào");
            compare(store.toasts[1], "Đã lưu văn bản Mode Selection");
        }
    }

    TestCase {
        name: "LiveViewSettings"
        when: windowShown

        function build(values) {
            store.values = values || {};
            store.toasts = [];
            camera.calls = [];
            var loader = createTemporaryObject(liveView, root);
            tryCompare(loader, "status", Loader.Ready, longWaitMs);
            waitForRendering(loader.item, longWaitMs);
            return loader.item;
        }

        function test_choiceIndex_data() {
            return [
                { tag: "listed", list: Console.liveViewWidths, v: "1280", i: 2 },
                { tag: "not listed: first entry", list: Console.liveViewWidths, v: "800", i: 0 },
                { tag: "rate", list: Console.liveViewRates, v: "15", i: 2 },
                { tag: "nothing stored", list: Console.liveViewRates, v: "", i: 0 }
            ];
        }
        function test_choiceIndex(d) { compare(Console.choiceIndex(d.list, d.v), d.i); }

        // A stored value the list lacks shows the first entry and is left as stored.
        function test_choicesStoreAndReachTheCamera() {
            var s = build({ live_view_max_width: "800" });
            var widths = find(s, "liveViewWidthBox");
            var rates = find(s, "liveViewRateBox");
            compare(widths.currentIndex, 0);
            compare(rates.currentIndex, 0);
            compare(store.values.live_view_max_width, "800");
            compare(camera.calls.length, 0);
            widths.activated(2);
            compare(store.values.live_view_max_width, "1280");
            compare(camera.calls[0], ["width", 1280]);
            compare(store.toasts[0], "Đã lưu độ phân giải Live View");
            rates.activated(3);
            compare(store.values.live_view_target_fps, "10");
            compare(camera.calls[1], ["fps", 10]);
            compare(store.toasts[1], "Đã lưu giới hạn FPS Live View");
            compare(find(build({ live_view_max_width: "4000", live_view_target_fps: "20" }), "liveViewWidthBox").currentIndex, 3);
        }

        function test_manualCapture() {
            var s = build({});
            var card = find(s, "toggle_manual_capture_enabled");
            mouseClick(card, 30, 40);
            compare(store.values.manual_capture_enabled, "true");
            compare(store.toasts[0], "Đã bật: Chụp thủ công");
            mouseClick(card, 30, 40);
            compare(store.values.manual_capture_enabled, "false");
            compare(store.toasts[1], "Đã tắt: Chụp thủ công");
        }
    }

    Component {
        id: resultSwitches
        Loader {
            width: 1100
            source: "qrc:/pages/settings/ResultSwitchSettings.qml"
            onLoaded: { item.uploader = cloud; item.store = store; }
        }
    }
    TestCase {
        name: "ResultSwitchSettings"
        when: windowShown

        function build(values) {
            store.values = values || {};
            store.toasts = [];
            var loader = createTemporaryObject(resultSwitches, root);
            tryCompare(loader, "status", Loader.Ready, longWaitMs);
            waitForRendering(loader.item, longWaitMs);
            return loader.item;
        }

        function test_printImmediatelyOnlyInStudio_data() {
            return [{ tag: "event mode", payment: "false", shown: false }, { tag: "studio mode", payment: "true", shown: true }];
        }
        function test_printImmediatelyOnlyInStudio(d) {
            var s = build({ payment_enabled: d.payment });
            ["toggle_flip_photo_enabled", "toggle_qr_code_enabled", "toggle_datetime_overlay_enabled"].forEach(function(n) {
                verify(find(s, n).visible, n);
            });
            compare(find(s, "toggle_print_immediately_enabled").visible, d.shown);
        }

        function test_cardsAsThePartGivesThem() {
            var s = build({ payment_enabled: "true" });
            var texts = {
                flip_photo_enabled: ["Bật Lật Ảnh Sau Khi Chụp", "Khi bật, trang ghép ảnh sẽ có nút lật gương tất cả ảnh đã chụp."],
                print_immediately_enabled: ["Bật IN Ngay Sau Khi Ghép Ảnh", "Khi bật, ghép ảnh xong sẽ in ngay lập tức và trở về màn hình chờ luôn — bỏ qua bước chờ chỉnh QR/đếm ngược ở màn hình kết quả."],
                qr_code_enabled: ["Gán Mã QR Lên Ảnh", "Tự động gán mã QR lên ảnh trước khi in."],
                datetime_overlay_enabled: ["Thêm Ngày Giờ Lên Ảnh", "Tự động chèn ngày giờ lên ảnh trước khi in."]
            };
            Object.keys(texts).forEach(function(k) {
                var card = find(s, "toggle_" + k);
                compare(card.title, texts[k][0]);
                compare(card.description, texts[k][1]);
                compare(String(card.accent), k === "datetime_overlay_enabled" ? "#a855f7" : "#1e7eea");
            });
            compare(RS.cards.map(function(c) { return c.section; }), ["Lật Ảnh", "IN Ngay Sau Khi Ghép Ảnh", "Mã QR Code", ""]);
        }

        // The QR switch without cloud storage: turning it on warns, and the card keeps saying so
        // while it is on; with the cloud configured it is an ordinary switch.
        function test_qrWithoutCloud_data() {
            return [{ tag: "no cloud", configured: false }, { tag: "cloud configured", configured: true }];
        }
        function test_qrWithoutCloud(d) {
            cloud.configured = d.configured;
            store.warnings = [];
            var s = build({});
            var line = find(s, "qrWithoutCloud");
            verify(!line.visible);
            mouseClick(find(s, "toggle_qr_code_enabled"), 30, 40);
            compare(store.values.qr_code_enabled, "true");
            compare(line.visible, !d.configured);
            if (d.configured) {
                compare(store.toasts, ["Đã bật: Mã QR Code"]);
            } else {
                compare(store.warnings, ["Đã bật: Mã QR Code. " + RS.qrWithoutCloudText]);
                verify(line.text.indexOf("Chưa cấu hình cloud") >= 0);
            }
            cloud.configured = true;
        }

        function test_switchesStoreAndSay_data() {
            return [
                { tag: "flip", key: "flip_photo_enabled", feature: "Lật ảnh sau khi chụp" },
                { tag: "print now", key: "print_immediately_enabled", feature: "IN Ngay Sau Khi Ghép Ảnh" },
                { tag: "qr", key: "qr_code_enabled", feature: "Mã QR Code" },
                { tag: "date-time", key: "datetime_overlay_enabled", feature: "Ngày Giờ Lên Ảnh" }
            ];
        }
        function test_switchesStoreAndSay(d) {
            var s = build({ payment_enabled: "true" });
            var card = find(s, "toggle_" + d.key);
            compare(card.on, false);
            mouseClick(card, 30, 40);
            compare(store.values[d.key], "true");
            compare(store.toasts[0], "Đã bật: " + d.feature);
            verify(card.on);
            tryVerify(function() { return String(find(card, "switch").color) === String(card.accent); }, longWaitMs);
            mouseClick(card, card.width - 40, 20);
            compare(store.values[d.key], "false");
            compare(store.toasts[1], "Đã tắt: " + d.feature);
            tryVerify(function() { return String(find(card, "switch").color) === "#3a3d45"; }, longWaitMs);
            store.values[d.key] = "true";
            verify(find(build(store.values), "toggle_" + d.key).on);
        }
    }
}
