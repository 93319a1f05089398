import QtQuick
import QtTest

// The capture tab loaded as the settings page loads its tabs (the page handed in afterwards)
// shows the open event's capture rhythm, not the card's defaults.
Item {
    id: root
    width: 1200; height: 800

    QtObject {
        id: page
        property var eventData: ({ id: 7, shootingMode: 1, manualPhotoCount: 6, firstShotCountdown: 6,
                                   nextShotCountdown: 5, shotInterval: 1500 })
        signal eventDataUpdated(int eventId)
    }
    Loader {
        id: loader
        anchors.fill: parent
        source: "qrc:/pages/settings/CaptureTab.qml"
        onLoaded: item.settingsPage = page
    }

    TestCase {
        name: "CaptureTab"
        when: windowShown

        function find(item, name) {
            if (!item)
                return null;
            if (item.objectName === name)
                return item;
            for (var i = 0; i < item.children.length; ++i) {
                var f = find(item.children[i], name);
                if (f)
                    return f;
            }
            return null;
        }

        function test_showsTheEventsRhythm() {
            tryCompare(loader, "status", Loader.Ready, longWaitMs);
            var card = find(loader.item, "captureSettingsCard");
            verify(card);
            compare(card.eventData.manualPhotoCount, 6);
            compare(find(loader.item, "firstCountdown").value, 6);
            compare(find(loader.item, "pauseText").text, "1.5");
            // A later change of the page's event is followed too.
            page.eventData = { id: 8, shootingMode: 1, manualPhotoCount: 2, firstShotCountdown: 1,
                               nextShotCountdown: 1, shotInterval: 0 };
            compare(find(loader.item, "firstCountdown").value, 1);
            compare(card.eventData.manualPhotoCount, 2);
        }
    }
}
