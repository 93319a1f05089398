import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/components/payment"
import "qrc:/js/PinGuard.js" as PinGuard

Item {
    id: root
    width: 800
    height: 600

    Component {
        id: dialogComponent
        RevealCodeDialog { property int reveals: 0; onRevealed: ++reveals }
    }

    TestCase {
        name: "RevealCodeDialog"
        when: windowShown
        property var dialog: null

        function findByName(item, name) {
            if (!item)
                return null;
            if (item.objectName === name)
                return item;
            var kids = item.children || [];
            for (var i = 0; i < kids.length; ++i) {
                var found = findByName(kids[i], name);
                if (found)
                    return found;
            }
            return null;
        }
        function enter(code) {
            findByName(dialog.contentItem, "revealCodeField").text = code;
            dialog.submit();
        }

        function init() {
            PinGuard.reset("credential_reveal_pin");
            dialog = createTemporaryObject(dialogComponent, root);
            dialog.open();
            tryCompare(dialog, "opened", true, longWaitMs);
        }

        function test_defaultCodeReveals() {
            compare(dialog.expectedCode, "6085");
            enter("6085");
            compare(dialog.reveals, 1);
            tryCompare(dialog, "visible", false, longWaitMs);
        }

        // The code is the setting's value: the built-in one no longer opens.
        function test_codeFollowsTheSetting() {
            dialog.expectedCode = "2468";
            enter("6085");
            compare(dialog.reveals, 0);
            verify(dialog.visible);
            const error = findByName(dialog.contentItem, "revealCodeError");
            verify(error.visible);
            compare(error.text, "Mã không chính xác");
            compare(findByName(dialog.contentItem, "revealCodeField").text, "");
            enter("2468");
            compare(dialog.reveals, 1);
        }

        // After three wrong tries even the right code waits.
        function test_wrongTriesBackOff() {
            enter("1111");
            enter("2222");
            enter("3333");
            enter("6085");
            compare(dialog.reveals, 0);
            verify(findByName(dialog.contentItem, "revealCodeError").text.indexOf("Thử lại sau") === 0);
        }

        function test_openingClearsTheLastTry() {
            enter("1111");
            dialog.close();
            dialog.open();
            tryCompare(dialog, "opened", true, longWaitMs);
            verify(!findByName(dialog.contentItem, "revealCodeError").visible);
        }
    }
}
