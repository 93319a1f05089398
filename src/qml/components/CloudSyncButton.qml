import QtQuick

// "Đồng bộ" above the settings tabs: pulls the page's event from the cloud dashboard and reports
// the answer; an answer for another event only ends the wait.
Rectangle {
    id: button
    property var events: typeof eventManager !== "undefined" ? eventManager : null
    property var settingsPage: null
    readonly property int eventId: settingsPage && settingsPage.eventData && settingsPage.eventData.id !== undefined
                                   ? settingsPage.eventData.id : -1
    property bool syncing: false

    function start() {
        if (syncing)
            return;
        if (eventId <= 0) {
            settingsPage.toast.showWarning("Chưa chọn sự kiện để đồng bộ");
            return;
        }
        syncing = true;
        events.syncEventSettings(eventId);
    }
    function answered(id, success, message) {
        syncing = false;
        if (id !== eventId)
            return;
        if (!success) {
            settingsPage.toast.showError(message);
            return;
        }
        settingsPage.toast.show("✓ " + message);
        settingsPage.eventData = events.getEventDetails(id);
        settingsPage.eventDataUpdated(id);
    }

    Connections {
        target: button.events
        ignoreUnknownSignals: true
        function onEventSettingsSynced(eventId, success, message) { button.answered(eventId, success, message); }
    }

    width: label.implicitWidth + 28
    height: 38
    radius: 8
    color: syncing ? "#3a3d45" : area.pressed ? "#15609f" : "#1e7eea"
    Text {
        id: label
        anchors.centerIn: parent
        text: button.syncing ? "⏳ Đang đồng bộ..." : "☁ Đồng bộ"
        color: "#ffffff"
        font.pixelSize: 14
        font.bold: true
    }
    MouseArea { id: area; anchors.fill: parent; enabled: !button.syncing; onClicked: button.start() }
}
