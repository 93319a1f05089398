import QtQuick
import QtQuick.Controls
import QtTest

// The camera tab's failed-connect message names the brand that failed: the one the operator just
// chose, or, for a reconnect the tab did not start, the brand in use.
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
        function connectAsync() {}
        function setMirrorMode(on) {}
        function scanWebcams() {}
    }
    QtObject {
        id: page
        property var errors: []
        property QtObject toast: QtObject {
            function show(t) {}
            function showError(t) { page.errors.push(t); }
        }
    }

    TestCase {
        name: "CameraTab"
        when: windowShown
        property var tab: null

        function init() {
            camera.cameraType = "Nikon";
            page.errors = [];
            var c = Qt.createComponent("qrc:/pages/settings/CameraTab.qml");
            compare(c.status, Component.Ready, c.errorString());
            tab = c.createObject(host, { width: 1200, height: 900, _camera: camera, settingsPage: page });
            verify(tab);
        }
        function cleanup() { if (tab) tab.destroy(); tab = null; }

        function test_reconnectNamesTheBrandInUse() {
            camera.connectFinished(false);
            compare(page.errors.length, 1);
            verify(page.errors[0].indexOf("Không tìm thấy Nikon") === 0, page.errors[0]);
        }
        function test_switchNamesTheChosenBrand() {
            tab.chooseSource("Sony");
            camera.cameraType = "Canon"; // whatever the controller reports meanwhile
            camera.connectFinished(false);
            compare(page.errors.length, 1);
            verify(page.errors[0].indexOf("Không tìm thấy Sony") === 0, page.errors[0]);
        }
    }
}
