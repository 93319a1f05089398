import QtQuick
import QtTest

// The account tab's print-option prices: whole đồng from 0 to 100 million; "-5", "abc" and
// "1e12" are refused with a notice that says so (no "saved"), the stored price stays, and a
// price of 0 is saved with a warning. Copies are a whole number from 1 to 99.
Item {
    id: host
    width: 1400; height: 900

    QtObject {
        id: page
        property var shown: []
        property QtObject toast: QtObject {
            function show(t) { page.shown.push("ok:" + t); }
            function showWarning(t) { page.shown.push("warning:" + t); }
            function showError(t) { page.shown.push("error:" + t); }
        }
    }

    TestCase {
        name: "AccountTab"
        when: windowShown
        property var tab: null

        function init() {
            page.shown = [];
            var c = Qt.createComponent("qrc:/pages/settings/AccountTab.qml");
            compare(c.status, Component.Ready, c.errorString());
            tab = c.createObject(host, { width: 1200, height: 800, settingsPage: page });
            verify(tab);
        }
        function cleanup() { tab.destroy(); tab = null; }

        function test_refusedPricesSaySoAndKeepTheStoredOne_data() {
            return [
                { tag: "negative", t: "-5", e: "error:Không lưu giá — Giá không được âm: \"-5\"" },
                { tag: "letters", t: "abc", e: "error:Không lưu giá — Giá chỉ gồm chữ số, tính bằng đồng: \"abc\"" },
                { tag: "exponent", t: "1e12", e: "error:Không lưu giá — Giá chỉ gồm chữ số, tính bằng đồng: \"1e12\"" },
                { tag: "too large", t: "250000000", e: "error:Không lưu giá — Giá tối đa là 100.000.000 ₫: \"250000000\"" }
            ];
        }
        function test_refusedPricesSaySoAndKeepTheStoredOne(d) {
            compare(tab._saveOption(false, 1, "price", "80.000"), 80000);
            compare(page.shown[0], "ok:Đã lưu Lựa Chọn In: 80.000 ₫");
            compare(tab._saveOption(false, 1, "price", d.t), 80000);
            compare(tab.nocutOptions[1].price, 80000);
            compare(page.shown.length, 2);
            compare(page.shown[1], d.e);
        }
        // Copies: "abc" or 0 is refused and the stored number stays; a cut sheet's odd number is
        // rounded up to the pair it prints.
        function test_quantities() {
            compare(tab._saveOption(false, 1, "qty", "4"), 4);
            compare(page.shown[0], "ok:Đã lưu Lựa Chọn In");
            compare(tab._saveOption(false, 1, "qty", "abc"), 4);
            compare(tab._saveOption(false, 1, "qty", "0"), 4);
            compare(tab.nocutOptions[1].qty, 4);
            compare(page.shown[1], "error:Không lưu số lượng — Số lượng chỉ gồm chữ số: \"abc\"");
            compare(page.shown[2], "error:Không lưu số lượng — Số lượng từ 1 đến 99: \"0\"");
            compare(tab._saveOption(true, 0, "qty", "3"), 4);
            compare(tab.cutOptions[0].qty, 4);
        }
        function test_zeroIsSavedWithAWarning() {
            compare(tab._saveOption(true, 0, "price", "30000"), 30000);
            compare(tab._saveOption(true, 0, "price", "0"), 0);
            compare(tab.cutOptions[0].price, 0);
            compare(page.shown[1], "warning:Đã lưu Lựa Chọn In — giá 0 ₫: khách in miễn phí");
            // Unchanged: nothing said again.
            compare(tab._saveOption(true, 0, "price", "0"), 0);
            compare(page.shown.length, 2);
        }
    }
}
