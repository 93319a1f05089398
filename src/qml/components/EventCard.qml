import QtQuick

// One event on the dashboard grid: its selected frame, name and caption.
Rectangle {
    id: card
    property string eventName: ""
    property string updatedTime: ""
    property string thumbnailPath: ""
    property string selectedLayout: ""
    property bool selected: false
    signal clicked()

    width: 280
    height: 290
    radius: 16
    color: "#1f2229"
    border.width: selected ? 4 : 1
    border.color: selected ? "#1e7eea" : "#3a3f4a"

    Rectangle {
        id: thumbBox
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        height: 190
        radius: 10
        color: "#14161b"
        clip: true
        Image {
            id: thumb
            anchors.fill: parent
            anchors.margins: 6
            asynchronous: true
            sourceSize.width: 480
            sourceSize.height: 480
            fillMode: Image.PreserveAspectFit
            source: card.selectedLayout
        }
        Text {
            anchors.centerIn: parent
            visible: thumb.status !== Image.Ready
            text: "📷"
            color: "#8a8f9c"
            font.pixelSize: 56
            opacity: 0.5
        }
    }
    Text {
        id: nameText
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: thumbBox.bottom
        anchors.margins: 14
        text: card.eventName
        elide: Text.ElideRight
        color: "#ffffff"
        font.pixelSize: 22
        font.bold: true
    }
    Text {
        anchors.left: nameText.left
        anchors.right: nameText.right
        anchors.top: nameText.bottom
        anchors.topMargin: 4
        text: card.updatedTime
        elide: Text.ElideRight
        color: "#9aa0ab"
        font.pixelSize: 16
    }
    Rectangle {
        visible: card.selected
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: -8
        width: 40
        height: 40
        radius: 20
        color: "#1e7eea"
        Text { anchors.centerIn: parent; text: "✓"; color: "#ffffff"; font.pixelSize: 22; font.bold: true }
    }

    MouseArea {
        id: cardArea
        anchors.fill: parent
        hoverEnabled: true
        onClicked: card.clicked()
    }
    Rectangle {
        anchors.horizontalCenter: thumbBox.horizontalCenter
        anchors.bottom: thumbBox.bottom
        anchors.bottomMargin: 12
        width: 150
        height: 44
        radius: 22
        visible: cardArea.containsMouse
        color: "#dd1e7eea"
        Text { anchors.centerIn: parent; text: "⚙ Cấu Hình"; color: "#ffffff"; font.pixelSize: 18 }
    }
}
