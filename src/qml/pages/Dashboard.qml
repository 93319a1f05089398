import QtQuick
import "../components"
import "../components/payment"

// The events dashboard: one full-size area with the event list panel.
Rectangle {
    id: dashboard
    property string backgroundImagePath: ""
    // The window's theme background (appBgColor): the dashboard's own colour and the panel's.
    property color bgColor: "#0D0D14"
    signal eventSelected(int eventId)
    signal settingsClicked(int eventId)
    signal requestNewEvent()
    signal launchEventClicked(int eventId)
    signal logoutRequested()

    color: bgColor

    Loader {
        id: panelLoader
        anchors.fill: parent
        source: "qrc:/components/EventListPanel.qml"
        onLoaded: {
            item.backgroundImagePath = Qt.binding(() => dashboard.backgroundImagePath);
            item.fallbackBgColor = Qt.binding(() => dashboard.bgColor);
        }
    }
    Connections {
        target: panelLoader.item
        ignoreUnknownSignals: true
        function onEventSelected(id) { dashboard.eventSelected(id); }
        function onSettingsClicked(id) { dashboard.settingsClicked(id); }
        function onRequestNewEvent() { dashboard.requestNewEvent(); }
        function onLaunchEventClicked(id) { dashboard.launchEventClicked(id); }
        function onLogoutRequested() { dashboard.logoutRequested(); }
    }

    // Above the event list: notes a stopped run left uncertain, and saves refused under a lock.
    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 170 // below the top bar and the filter row
        spacing: 12
        z: 10
        UncertainCashNotice { objectName: "uncertainCashNotice"; anchors.horizontalCenter: parent.horizontalCenter }
        DatabaseBusyNotice { objectName: "databaseBusyNotice"; anchors.horizontalCenter: parent.horizontalCenter }
    }

    // Shown until the event list panel is part of the build.
    Image {
        anchors.fill: parent
        visible: panelLoader.status !== Loader.Ready && dashboard.backgroundImagePath !== ""
        source: visible ? dashboard.backgroundImagePath : ""
        fillMode: Image.PreserveAspectCrop
    }
    Text {
        anchors.centerIn: parent
        visible: panelLoader.status !== Loader.Ready
        text: "Sự kiện"
        color: "#ffffff"
        opacity: 0.6
        font.pixelSize: 48
        font.bold: true
    }
    Rectangle {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 32
        width: 64
        height: 64
        radius: 32
        visible: panelLoader.status !== Loader.Ready
        color: gearArea.pressed ? "#2a2f3a" : "#1f2229"
        Text { anchors.centerIn: parent; text: "⚙️"; color: "#cfd3da"; font.pixelSize: 30 }
        MouseArea { id: gearArea; anchors.fill: parent; onClicked: dashboard.settingsClicked(-1) }
    }
}
