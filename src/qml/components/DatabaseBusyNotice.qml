import QtQuick

// Across the top of the dashboard for a few seconds when a save the operator asked for (a new or
// renamed event, a setting) was refused because another program holds the database.
Rectangle {
    id: notice
    property var events: typeof eventManager !== "undefined" ? eventManager : null
    property string text: ""
    property int duration: 6000

    function show(message) {
        text = message;
        visible = true;
        hideTimer.restart();
    }

    visible: false
    width: Math.min(parent ? parent.width * 0.6 : 800, 900)
    height: label.implicitHeight + 28
    radius: 12
    color: "#3a1414"
    border.color: "#e53935"
    border.width: 2

    Text {
        id: label
        anchors.centerIn: parent
        width: parent.width - 32
        text: notice.text
        color: "#ffcdd2"
        font.pixelSize: 17
        font.bold: true
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }
    Timer { id: hideTimer; interval: notice.duration; onTriggered: notice.visible = false }
    MouseArea { anchors.fill: parent; onClicked: notice.visible = false }
    Connections {
        target: notice.events
        ignoreUnknownSignals: true
        function onDatabaseBusy(message) { notice.show(message); }
    }
}
