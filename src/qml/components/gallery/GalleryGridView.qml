import QtQuick
import QtQuick.Controls
import "../../js/GalleryFlow.js" as GF

// The gallery's grid: header, filter tabs, the loading and empty states, and the photo cells.
// Shows what it is given; reports taps.
Item {
    id: grid

    property var allPhotos: []
    property var photos: []
    property string filter: "all"
    property bool loading: false
    property var selectedPhoto: null
    readonly property real sy: height / 1080
    readonly property real sx: width / 1920

    signal backClicked()
    signal reloadClicked()
    signal filterChosen(string key)
    signal photoChosen(var photo)

    Row {
        id: header
        x: 40 * grid.sx; y: 24 * grid.sy
        width: parent.width - 80 * grid.sx; height: 72 * grid.sy
        spacing: 24 * grid.sx
        Button {
            objectName: "galleryBack"
            height: parent.height
            text: "←  " + GF.texts.back
            font.pixelSize: 24 * grid.sy
            onClicked: grid.backClicked()
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: GF.texts.title
            font.pixelSize: 40 * grid.sy; font.bold: true; color: "#1f2937"
        }
        Button {
            objectName: "galleryReload"
            height: parent.height
            text: "🔄"
            font.pixelSize: 28 * grid.sy
            onClicked: grid.reloadClicked()
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            radius: height / 2; color: "#e0ecff"
            width: badgeText.implicitWidth + 32 * grid.sx; height: 52 * grid.sy
            Text {
                id: badgeText
                objectName: "galleryCountBadge"
                anchors.centerIn: parent
                text: "🖼️ " + grid.photos.length + " / " + grid.allPhotos.length + " ảnh"
                font.pixelSize: 22 * grid.sy; color: "#1e3a8a"
            }
        }
    }

    Row {
        id: tabRow
        anchors.top: header.bottom; anchors.topMargin: 18 * grid.sy
        x: header.x
        spacing: 14 * grid.sx
        Repeater {
            model: GF.tabs
            delegate: Rectangle {
                objectName: "galleryTab_" + modelData.key
                readonly property bool active: grid.filter === modelData.key
                width: tabText.implicitWidth + 40 * grid.sx; height: 54 * grid.sy; radius: 27 * grid.sy
                color: active ? "#1e7eea" : "white"
                border.color: active ? "#1e7eea" : "#d1d5db"
                Text {
                    id: tabText
                    anchors.centerIn: parent
                    text: modelData.icon + " " + modelData.label + " (" + GF.tabCount(grid.allPhotos, modelData.key) + ")"
                    color: parent.active ? "white" : "#374151"; font.pixelSize: 22 * grid.sy
                }
                MouseArea { anchors.fill: parent; onClicked: grid.filterChosen(modelData.key) }
            }
        }
    }

    Item {
        id: body
        anchors { top: tabRow.bottom; topMargin: 20 * grid.sy; left: parent.left; right: parent.right; bottom: parent.bottom }

        Column {
            anchors.centerIn: parent
            visible: grid.loading
            spacing: 16
            BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: grid.loading }
            Text { objectName: "galleryLoading"; text: GF.texts.loading; font.pixelSize: 24 * grid.sy; color: "#6b7280" }
        }

        Column {
            objectName: "galleryEmpty"
            anchors.centerIn: parent
            visible: !grid.loading && grid.photos.length === 0
            spacing: 12 * grid.sy
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "🖼️"; color: "#9ca3af"; font.pixelSize: 80 * grid.sy }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: GF.texts.empty; font.pixelSize: 32 * grid.sy; font.bold: true; color: "#374151" }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: GF.texts.emptyHint; font.pixelSize: 22 * grid.sy; color: "#6b7280" }
        }

        GridView {
            id: photoGrid
            objectName: "galleryGrid"
            anchors.fill: parent
            anchors.leftMargin: 40 * grid.sx; anchors.rightMargin: 40 * grid.sx
            visible: !grid.loading && grid.photos.length > 0
            clip: true
            cellWidth: 290 * grid.sy; cellHeight: 290 * grid.sy
            model: grid.loading ? [] : grid.photos
            delegate: Item {
                width: photoGrid.cellWidth; height: photoGrid.cellHeight
                Rectangle {
                    id: cell
                    objectName: "galleryCell_" + index
                    anchors.centerIn: parent
                    width: 270 * grid.sy; height: width; radius: 10
                    clip: true
                    color: "#e5e7eb"
                    scale: hover.containsMouse ? 1.04 : 1.0
                    readonly property bool selected: grid.selectedPhoto !== null && grid.selectedPhoto.id === modelData.id
                    border.width: selected || hover.containsMouse ? 3 : 0
                    border.color: selected ? "#f59e0b" : "#1e7eea"
                    Behavior on scale { NumberAnimation { duration: 120 } }
                    Image {
                        id: thumb
                        anchors.fill: parent; anchors.margins: cell.border.width
                        source: GF.displayUrl(modelData.filePath)
                        sourceSize: Qt.size(270, 270)
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true; cache: true
                    }
                    BusyIndicator { anchors.centerIn: parent; running: thumb.status === Image.Loading; visible: running }
                    Text { anchors.centerIn: parent; visible: thumb.status === Image.Error; text: "❌"; color: "#e53935"; font.pixelSize: 40 * grid.sy }
                    Rectangle {
                        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                        height: 36 * grid.sy; color: "#99000000"
                        Text {
                            anchors.verticalCenter: parent.verticalCenter; x: 10
                            text: "🕐 " + GF.formatTime(modelData.createdAt, "short")
                            color: "white"; font.pixelSize: 16 * grid.sy
                        }
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter; anchors.right: parent.right; anchors.rightMargin: 8
                            width: 24 * grid.sy; height: width; radius: 4
                            color: modelData.sessionId ? "#22c55e" : "#9ca3af"
                            Text { anchors.centerIn: parent; text: "Q"; color: "white"; font.pixelSize: 14 * grid.sy; font.bold: true }
                        }
                    }
                    MouseArea { id: hover; anchors.fill: parent; hoverEnabled: true; onClicked: grid.photoChosen(modelData) }
                }
            }
        }
    }
}
