import QtQuick

// A titled card of the printer tab.
Rectangle {
    id: card
    property string title: ""
    property string subtitle: ""
    default property alias content: body.data
    width: parent ? parent.width : 600
    height: body.y + body.height + 20
    radius: 10
    color: "#20242c"
    border.color: "#2f3440"
    Column {
        id: head
        x: 20; y: 16
        spacing: 2
        Text { text: card.title; color: "#ffffff"; font.pixelSize: 18; font.bold: true }
        Text { text: card.subtitle; color: "#8a909c"; font.pixelSize: 13; visible: card.subtitle.length > 0 }
    }
    Column {
        id: body
        x: 20
        y: head.y + head.height + 12
        width: card.width - 40
        spacing: 10
    }
}
