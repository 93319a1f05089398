import QtQuick
import "../../components"

// Capture tab: the capture rhythm of the page's event.
Flickable {
    id: tab
    objectName: "captureTab"
    property var settingsPage: null
    contentHeight: column.height + 40
    clip: true
    // The settings page is handed in after the tab is built: take the event's values then, or
    // the card would show (and save back) its defaults instead of the event's settings.
    onSettingsPageChanged: if (settingsPage) card.eventData = settingsPage.eventData
    boundsBehavior: Flickable.StopAtBounds

    Column {
        id: column
        width: tab.width
        spacing: 20
        Text { visible: !tab.settingsPage || !tab.settingsPage.eventData || !(tab.settingsPage.eventData.id > 0)
            text: "Chọn một sự kiện để chỉnh cài đặt chụp."; color: "#ffb74d"; font.pixelSize: 15 }
        CaptureSettingsCard {
            id: card
            objectName: "captureSettingsCard"
            width: parent.width
            Component.onCompleted: if (tab.settingsPage) eventData = tab.settingsPage.eventData
            // The page keeps the event's map; after a save it reloads it and tells the window.
            onSaved: {
                var page = tab.settingsPage;
                if (!page || !(eventData && eventData.id > 0) || typeof eventManager === "undefined") return;
                page.eventData = eventManager.getEventDetails(eventData.id);
                page.eventDataUpdated(eventData.id);
            }
        }
        Connections {
            target: tab.settingsPage
            function onEventDataChanged() { card.eventData = tab.settingsPage.eventData; }
        }
    }
}
