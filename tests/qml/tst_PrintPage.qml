import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/js/PrinterSettings.js" as PS

Item {
    id: root
    width: 1280
    height: 900

    QtObject {
        id: fakeManager
        property bool isConnected: false
        property string status: "Hết giấy"
        property var cutterModes: []
        property var prints: []
        property int statusChecks: 0
        signal printFinished(bool success, string message)
        function setCutterMode(mode) { cutterModes = cutterModes.concat([mode]); return true; }
        function printImage(url, copies, size) { prints = prints.concat([[url, copies, size]]); }
        function checkStatus() { ++statusChecks; }
    }

    StackView { id: stack; anchors.fill: parent }
    Component { id: settingsStandIn; Item {} }

    TestCase {
        name: "PrintPage"
        when: windowShown
        property var page: null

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
            if (item.contentItem && item.contentItem !== item) {
                var inContent = findByName(item.contentItem, name);
                if (inContent)
                    return inContent;
            }
            return null;
        }
        function buttonByText(item, text) {
            if (!item)
                return null;
            if (item.text === text && item.clicked !== undefined)
                return item;
            var kids = item.children || [];
            for (var i = 0; i < kids.length; ++i) {
                var found = buttonByText(kids[i], text);
                if (found)
                    return found;
            }
            return null;
        }

        function init() {
            fakeManager.cutterModes = [];
            fakeManager.prints = [];
            fakeManager.statusChecks = 0;
            fakeManager.isConnected = false;
            stack.clear();
            stack.push(settingsStandIn, {}, StackView.Immediate);
            stack.push("qrc:/pages/settings/PrintPage.qml", { manager: fakeManager }, StackView.Immediate);
            page = stack.currentItem;
            verify(page !== null);
            waitForRendering(page, longWaitMs);
        }

        function test_printOnlyWithAnImageAndWithTheChosenSettings() {
            const printNow = findByName(page, "printNowButton");
            verify(!printNow.enabled);
            compare(fakeManager.prints.length, 0);

            page.imageUrl = PS.droppedImage(["file:///photos/a.jpg", "file:///photos/b.jpg"], page.imageUrl);
            compare(page.imageUrl, "file:///photos/a.jpg");
            verify(printNow.enabled);
            findByName(page, "sizeBox").currentIndex = 1;
            findByName(page, "copiesBox").value = 3;
            printNow.clicked();
            compare(fakeManager.prints.length, 1);
            compare(fakeManager.prints[0], ["file:///photos/a.jpg", 3, "6x8"]);

            // An empty drop keeps the image.
            compare(PS.droppedImage([], page.imageUrl), "file:///photos/a.jpg");
        }

        function test_noCutBoxSendsTheCutterMode() {
            const box = findByName(page, "noCutBox");
            verify(!box.checked);
            box.toggle();
            box.toggle();
            compare(fakeManager.cutterModes, [1, 0]);
        }

        function test_statusFrameFollowsTheConnection() {
            const frame = findByName(page, "statusFrame");
            compare(findByName(page, "statusText").text, "Hết giấy");
            verify(Qt.colorEqual(frame.border.color, "#f44336"));
            fakeManager.isConnected = true;
            fakeManager.status = "";
            verify(Qt.colorEqual(frame.border.color, "#4caf50"));
            compare(findByName(page, "statusText").text, "Sẵn sàng");
            buttonByText(page, "Làm Mới").clicked();
            compare(fakeManager.statusChecks, 1);
            fakeManager.status = "Hết giấy";
        }

        function test_backLeavesThePage() {
            compare(stack.depth, 2);
            mouseClick(buttonByText(page.header, "Back"));
            tryCompare(stack, "depth", 1, longWaitMs);
        }
    }
}
