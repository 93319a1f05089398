import QtQuick

// A settings card with a switch: a click anywhere on its 80 px head flips it; the owner stores the
// value and says so. The switch and border take `accent` while on. Content given to it shows
// under the head while the switch is on, and the card then grows to openHeight.
Rectangle {
    id: card
    property bool on: false
    property string title
    property string description
    property real openHeight: 80
    // The colour of the switch and border while on.
    property color accent: "#1e7eea"
    default property alias content: body.data
    signal toggled()
    width: parent ? parent.width : 600
    height: on ? Math.max(80, openHeight) : 80
    radius: 8
    clip: true
    color: cardArea.containsMouse ? (on ? "#1e2d40" : "#252830") : "#1f2229"
    border.color: on ? accent : "#3a3d45"
    Behavior on color { ColorAnimation { duration: 150 } }
    Behavior on height { NumberAnimation { duration: 200 } }
    Rectangle {
        id: track
        objectName: "switch"
        x: 20
        y: 40 - height / 2
        width: 48
        height: 26
        radius: 13
        color: card.on ? card.accent : "#3a3d45"
        Behavior on color { ColorAnimation { duration: 200 } }
        Rectangle {
            width: 22
            height: 22
            radius: 11
            y: 2
            x: card.on ? track.width - width - 2 : 2
            color: "#ffffff"
            Behavior on x { NumberAnimation { duration: 200 } }
        }
    }
    Column {
        anchors.left: track.right
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: 40 - height / 2
        spacing: 4
        Text { text: card.title; color: "#ffffff"; font.pixelSize: 16; font.bold: true }
        Text { width: parent.width; text: card.description; color: "#b8bcc8"; font.pixelSize: 12; wrapMode: Text.WordWrap; maximumLineCount: 3; elide: Text.ElideRight }
    }
    MouseArea { id: cardArea; width: parent.width; height: 80; hoverEnabled: true; onClicked: card.toggled() }
    Item {
        id: body
        x: track.x + track.width + 16
        y: 80
        width: parent.width - x - 16
        height: parent.height - 80
        visible: card.on
    }
}
