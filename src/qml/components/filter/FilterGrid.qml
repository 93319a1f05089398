import QtQuick
import "../../js/FilterScreen.js" as FS

// The filter tiles: "Gốc" first, then the library's filters (favourites only when there are any).
Item {
    id: grid
    property var screen
    readonly property var tile: FS.tileSize(width)

    Item {
        id: favBadge
        objectName: "favoritesBadge"
        visible: grid.screen.showingFavoritesOnly && !grid.screen._previewLoading
        width: parent.width
        height: visible ? favText.implicitHeight + 6 : 0
        Text { id: favText; text: FS.texts.favoritesOnly; color: "#ffd166"; font.pixelSize: 15 }
    }
    Text {
        objectName: "noFilters"
        visible: grid.screen.filterList.length === 0
        anchors.top: favBadge.bottom; anchors.topMargin: grid.tile.height + 16
        anchors.horizontalCenter: parent.horizontalCenter
        text: FS.texts.noFilters
        color: "#9aa0ad"; font.pixelSize: 15
    }
    GridView {
        id: view
        objectName: "filterGrid"
        anchors.top: favBadge.bottom; anchors.bottom: parent.bottom
        anchors.left: parent.left; anchors.right: parent.right
        clip: true
        cellWidth: grid.tile.width + 12; cellHeight: grid.tile.height + 12
        model: [{ id: "", name: FS.texts.original, original: true }].concat(grid.screen.filterList)
        delegate: Rectangle {
            required property var modelData
            required property int index
            readonly property bool selected: (modelData.id || "") === grid.screen.selectedFilterId
            objectName: "filterTile_" + index
            width: grid.tile.width; height: grid.tile.height
            radius: 10
            color: selected ? "#2d6cdf" : "#232734"
            border.color: selected ? "#8fb4ff" : "#343a4a"; border.width: 2
            Item {
                id: thumb
                anchors.top: parent.top; anchors.left: parent.left; anchors.right: parent.right
                anchors.margins: 6
                height: parent.height - 34
                clip: true
                Image {
                    anchors.fill: parent
                    visible: !!modelData.thumbnailPath
                    source: modelData.thumbnailPath ? FS.thumbnailUrl(modelData.thumbnailPath) : ""
                    fillMode: Image.PreserveAspectCrop
                    cache: false; asynchronous: true
                }
                Text {
                    anchors.centerIn: parent
                    visible: !modelData.thumbnailPath
                    text: modelData.original ? "✕" : "🎨"
                    color: "white"; font.pixelSize: 30
                }
            }
            Text {
                anchors.bottom: parent.bottom; anchors.bottomMargin: 6
                anchors.horizontalCenter: parent.horizontalCenter
                width: parent.width - 8
                horizontalAlignment: Text.AlignHCenter; elide: Text.ElideRight
                text: modelData.name || ""
                color: "white"; font.pixelSize: 14
            }
            Text { visible: selected; text: "✓"; color: "white"; font.pixelSize: 18; font.bold: true
                   anchors.top: parent.top; anchors.right: parent.right; anchors.margins: 6 }
            MouseArea {
                anchors.fill: parent
                onClicked: modelData.original ? grid.screen.chooseOriginal() : grid.screen.chooseFilter(modelData.id)
            }
        }
    }
}
