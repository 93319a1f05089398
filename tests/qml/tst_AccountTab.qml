import QtQuick
import QtTest

// The account tab's print-option prices: whole đồng from 0 to 100 million; "-5", "abc" and
// "1e12" are refused with a notice that says so (no "saved"), the stored price stays, and a
// price of 0 is saved with a warning. Copies are a whole number from 1 to 99.
Item {
    id: host
    width: 1400; height: 900

    // The cloud-storage front: the stored secret never comes out, only its hint.
    QtObject {
        id: uploader
        property var saved: []
        property bool fail: false
        property string secret: "old-secret-9xYz"
        function getAccessKey() { return "AKIA-TEST"; }
        function secretKeyHint() { return secret ? "••••" + secret.slice(-4) : ""; }
        function saveCredentials(a, s) {
            saved.push([a, s]);
            if (fail) return false;
            if (s !== "") secret = s;
            return true;
        }
    }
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
            uploader.saved = []; uploader.fail = false; uploader.secret = "old-secret-9xYz";
            tab = c.createObject(host, { width: 1200, height: 800, settingsPage: page, _uploader: uploader });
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

        // The storage credentials, on this tab in either mode, behind the tab's reveal switch: the
        // access key is masked until revealed, the stored secret never shows (only its hint), an
        // entry is trimmed and saved with the access key, an empty secret keeps the stored one.
        function test_awsCredentials() {
            verify(!tab.paymentEnabled);
            var access = findChild(tab, "accessKeyField");
            var secret = findChild(tab, "secretKeyField");
            verify(access && secret);
            verify(access.visible && secret.visible);
            compare(access.text, "AKIA-TEST");
            compare(access.echoMode, TextInput.Password);
            compare(secret.echoMode, TextInput.Password);
            compare(secret.text, "");
            compare(secret.placeholderText, "Đang dùng ••••9xYz — nhập để thay");
            tab.revealed = true;
            compare(access.echoMode, TextInput.Normal);
            compare(secret.echoMode, TextInput.Normal);
            compare(secret.text, "", "revealing never brings the stored secret");

            access.text = " AKIA-NEW ";
            access.editingFinished();
            compare(uploader.saved, [["AKIA-NEW", ""]]);
            compare(page.shown[page.shown.length - 1], "ok:AWS credentials đã lưu");
            secret.text = " new-secret-AB12 ";
            secret.editingFinished();
            compare(uploader.saved[1], ["AKIA-NEW", "new-secret-AB12"]);
            compare(secret.text, "");
            compare(secret.placeholderText, "Đang dùng ••••AB12 — nhập để thay");
            // A blank entry saves nothing.
            secret.text = "   ";
            secret.editingFinished();
            compare(uploader.saved.length, 2);
            uploader.fail = true;
            access.editingFinished();
            compare(page.shown[page.shown.length - 1], "error:Không lưu được AWS credentials");
        }
        // Leaving the access field unchanged saves and says nothing. Without any secret yet, an
        // access key waits for the secret's entry, which saves both: no "saved" for a pair that
        // could not sign anything, no error on the way to the secret field.
        function test_awsFieldsWithNothingToSave() {
            var access = findChild(tab, "accessKeyField");
            var secret = findChild(tab, "secretKeyField");
            access.editingFinished();
            compare(uploader.saved.length, 0);
            compare(page.shown.length, 0);

            uploader.secret = "";
            tab.secretHint = uploader.secretKeyHint();
            compare(secret.placeholderText, "Nhập mã bí mật");
            access.text = "AKIA-FIRST";
            access.editingFinished();
            compare(uploader.saved.length, 0);
            compare(page.shown.length, 0);
            secret.text = "first-secret-0001";
            secret.editingFinished();
            compare(uploader.saved, [["AKIA-FIRST", "first-secret-0001"]]);
            compare(page.shown, ["ok:AWS credentials đã lưu"]);
        }
    }
}
