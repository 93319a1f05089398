import QtQuick
import "../../js/OverlayEditor.js" as OE

// Stickers and texts over the painted preview, moved, pinched and resized in place. Positions are
// fractions of this layer, which covers exactly the painted image.
Item {
    id: overlayRoot
    property var screen

    MouseArea {
        anchors.fill: parent
        onClicked: { overlayRoot.screen.selectedSticker = -1; overlayRoot.screen.selectedText = -1; }
    }

    // Counts as models: delegates live on while their entry changes, so a gesture is not cut off.
    Repeater {
        model: overlayRoot.screen.placedTexts.length
        delegate: OverlayItem {
            required property int index
            host: overlayRoot
            kind: "text"
            itemIndex: index
            data_: overlayRoot.screen.placedTexts[index] || ({})
            selected: overlayRoot.screen.selectedText === index
            z: OE.textZ(index, overlayRoot.screen.selectedText)
        }
    }
    Repeater {
        model: overlayRoot.screen.placedStickers.length
        delegate: OverlayItem {
            required property int index
            host: overlayRoot
            kind: "sticker"
            itemIndex: index
            data_: overlayRoot.screen.placedStickers[index] || ({})
            selected: overlayRoot.screen.selectedSticker === index
            z: OE.stickerZ(index, overlayRoot.screen.selectedSticker)
        }
    }
}
