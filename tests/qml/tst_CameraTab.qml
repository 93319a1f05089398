import QtQuick
import QtQuick.Controls
import QtTest

// Camera connects are reported by the settings page, whichever tab is shown: the failed-connect
// message names the brand that failed (the one the operator just chose, or, for a reconnect that
// no switch started, the brand in use), and the camera tab hands a brand switch to the page.
Item {
    id: host
    width: 1400; height: 900

    QtObject {
        id: camera
        property bool isConnected: false
        property string cameraType: "Nikon"
        property var availableSources: ["Canon", "Nikon", "Sony"]
        signal connectFinished(bool success)
        function setCameraType(t) { cameraType = t; }
        property int connects: 0
        function connectAsync() { connects++; }
        function setMirrorMode(on) {}
        function scanWebcams() {}
    }
    QtObject {
        id: pageToast
        property var errors: []
        function show(t) {}
        function showError(t) { errors.push(t); }
    }

    TestCase {
        name: "CameraTab"
        when: windowShown
        property var feedback: null
        property var tab: null

        function init() {
            camera.cameraType = "Nikon";
            camera.connects = 0;
            pageToast.errors = [];
            var f = Qt.createComponent("qrc:/components/CameraConnectFeedback.qml");
            compare(f.status, Component.Ready, f.errorString());
            feedback = f.createObject(host, { camera: camera, toast: pageToast });
            verify(feedback);
        }
        function cleanup() {
            if (tab) tab.destroy();
            tab = null;
            if (feedback) feedback.destroy();
            feedback = null;
        }
        function openTab() {
            var page = { toast: pageToast, cameraFeedback: feedback };
            var c = Qt.createComponent("qrc:/pages/settings/CameraTab.qml");
            compare(c.status, Component.Ready, c.errorString());
            tab = c.createObject(host, { width: 1200, height: 900, _camera: camera, settingsPage: page });
            verify(tab);
        }

        function test_reconnectNamesTheBrandInUse() {
            camera.connectFinished(false);
            compare(pageToast.errors.length, 1);
            compare(pageToast.errors[0], "Không tìm thấy Nikon. Kiểm tra kết nối USB.");
        }
        function test_switchNamesTheChosenBrand() {
            openTab();
            tab.chooseSource("Sony");
            compare(camera.connects, 1);
            verify(feedback.switching);
            camera.cameraType = "Canon"; // whatever the controller reports meanwhile
            camera.connectFinished(false);
            compare(pageToast.errors.length, 1);
            verify(pageToast.errors[0].indexOf("Không tìm thấy Sony") === 0, pageToast.errors[0]);
            tryCompare(feedback, "switching", false, longWaitMs);
        }
        // The tab is gone (the operator opened another tab) when the connect answers.
        function test_failureAfterTheTabClosedIsStillSaid() {
            openTab();
            tab.chooseSource("Sony");
            tab.destroy();
            tab = null;
            wait(0);
            camera.connectFinished(false);
            compare(pageToast.errors.length, 1);
            verify(pageToast.errors[0].indexOf("Không tìm thấy Sony") === 0, pageToast.errors[0]);
            tryCompare(feedback, "switching", false, longWaitMs);
        }
        function test_successClosesTheNoticeQuietly() {
            feedback.switchTo("Canon");
            verify(feedback.switching);
            camera.connectFinished(true);
            compare(pageToast.errors.length, 0);
            tryCompare(feedback, "switching", false, longWaitMs);
        }
    }
}
