import QtQuick
import QtQuick.Controls
import "../../js/OverlayEditor.js" as OE

// Tab "Sticker": the library's stickers, a tap places one; the selected one can be reset or removed.
Column {
    id: tab
    property var screen: null
    spacing: 10
    readonly property real tileSide: (width - 32) / 3

    Text { text: OE.texts.stickerTitle; color: "white"; font.pixelSize: 17 }
    Text {
        objectName: "noStickers"
        visible: !!tab.screen && tab.screen.stickerItems.length === 0
        text: OE.texts.noStickers; color: "#9aa0ad"; font.pixelSize: 15
    }
    Grid {
        columns: 3; spacing: 8
        Repeater {
            model: tab.screen ? tab.screen.stickerItems : []
            delegate: Rectangle {
                required property var modelData
                required property int index
                objectName: "stickerTile_" + index
                width: tab.tileSide; height: tab.tileSide
                radius: 8; color: "#232734"
                Image {
                    anchors.fill: parent; anchors.margins: 6
                    source: OE.fileUrl(modelData.path)
                    sourceSize.width: 120; sourceSize.height: 120
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                }
                MouseArea { anchors.fill: parent; onClicked: tab.screen.addSticker(modelData.path) }
            }
        }
    }
    Rectangle {
        objectName: "selectedStickerBox"
        visible: !!tab.screen && tab.screen.selectedSticker >= 0
        width: tab.width; height: 96; radius: 10
        color: "#232734"
        Column {
            anchors.centerIn: parent; spacing: 8
            Text { text: OE.texts.selectedSticker; color: "white"; font.pixelSize: 15 }
            Row {
                spacing: 10
                Button { objectName: "stickerResetSize"; text: OE.texts.resetSize
                         onClicked: tab.screen.setSticker(tab.screen.selectedSticker, "wN", OE.stickerWidth.initial) }
                Button { objectName: "stickerRemove"; text: OE.texts.remove
                         onClicked: tab.screen.removeSticker(tab.screen.selectedSticker) }
            }
        }
    }
}
