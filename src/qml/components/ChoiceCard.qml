import QtQuick

// A choice card of the session-mode and frame-type pickers.
Rectangle {
    id: card
    property string title: ""
    property string subtitle: ""
    property string emoji: ""
    property color accent: "#1e7eea"
    property string thumbnail: ""
    property real thumbFraction: 0.3
    property bool selected: false
    signal tapped()

    color: "#1f2229"
    radius: height * 0.05
    border.width: selected ? 3 : 2
    border.color: selected ? "white" : accent
    scale: area.pressed ? 0.96 : (selected || area.containsMouse ? 1.03 : 1.0)
    Behavior on scale { NumberAnimation { duration: 120 } }

    // The selected card's outer glow: five rings outside its frame, fading outwards (drawn below it).
    Repeater {
        objectName: "cardGlow"
        model: card.selected ? 5 : 0
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.margins: -(index + 1)
            radius: card.radius + index + 1
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.55 * (1 - index / 5))
        }
    }

    Image {
        id: thumb
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height * 0.12
        width: parent.width * 0.8
        height: parent.height * card.thumbFraction
        fillMode: Image.PreserveAspectFit
        source: card.thumbnail
        asynchronous: true
    }
    Text {
        anchors.centerIn: thumb
        visible: thumb.status !== Image.Ready
        text: card.emoji
        color: "white"
        font.pixelSize: card.height * 0.16
    }
    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: card.height * 0.1
        spacing: card.height * 0.02
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: card.title; color: "white"; font.bold: true; font.pixelSize: card.height * 0.07 }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: card.subtitle; color: "#ccffffff"; font.pixelSize: card.height * 0.045 }
    }
    Rectangle {
        visible: card.selected
        width: card.height * 0.1; height: width; radius: width / 2
        color: card.accent
        anchors.right: parent.right; anchors.top: parent.top; anchors.margins: card.height * 0.04
        Text { anchors.centerIn: parent; text: "✓"; color: "white"; font.bold: true; font.pixelSize: parent.height * 0.6 }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: card.tapped()
    }
}
