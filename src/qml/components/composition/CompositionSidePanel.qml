import QtQuick
import "../../js/PhotoComposition.js" as PC

// Left side of the composition screen: the shots to pick from and a preview of the last one
// tapped. Shows what it is given; reports taps.
Item {
    id: panel

    property var shots: []
    property var slots: []
    property int selectedSlot: -1
    property string previewPath: ""
    property int newPhotoIndex: -1
    property bool newHighlight: false
    property bool newBadgeVisible: false
    // False while the page is covered or files are being rewritten: no images are loaded then.
    property bool imagesShown: true
    property bool isWindows: false

    signal shotTapped(int gridIndex)
    signal previewTapped()

    Text {
        id: gridHint
        x: 12; y: 4
        text: PC.gridHint(panel.selectedSlot, panel.slots)
        color: "#cfd8dc"
        font.pixelSize: 18
    }
    GridView {
        id: grid
        objectName: "shotGrid"
        x: 9
        y: gridHint.y + gridHint.height + 6
        width: parent.width - 12
        height: parent.height * 0.55
        clip: true
        // 3 columns, 6 px apart: each cell carries its share of the spacing.
        cellWidth: Math.floor(width / 3)
        cellHeight: Math.round((cellWidth - 6) * 150 / 215) + 6
        model: panel.shots
        delegate: Item {
            id: cell
            required property int index
            required property var modelData
            readonly property string shot: PC.cleanPath(modelData, panel.isWindows)
            readonly property bool inSlot: PC.isAssigned(panel.slots, shot, panel.isWindows)
            readonly property bool isNew: index === panel.newPhotoIndex && panel.newHighlight
            width: grid.cellWidth - 6
            height: grid.cellHeight - 6
            Rectangle { anchors.fill: parent; color: "#2a2e36"; radius: 6 }
            Image {
                autoTransform: true  // camera photos carry an EXIF orientation
                anchors.fill: parent
                source: panel.imagesShown ? PC.displayUrl(cell.shot) : ""
                sourceSize: Qt.size(width, height)
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                cache: false
            }
            Rectangle {
                anchors.fill: parent
                color: "transparent"
                radius: 6
                border.width: cell.isNew ? 4 : 0
                border.color: "#4caf50"
            }
            Rectangle {
                visible: cell.inSlot
                anchors.fill: parent
                color: "#554caf50"
                radius: 6
                Text { anchors.centerIn: parent; text: "✓"; color: "white"; font.pixelSize: 40; font.bold: true }
            }
            Rectangle {
                visible: cell.isNew
                opacity: panel.newBadgeVisible ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: 800 } }
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 6
                width: 70; height: 28; radius: 14
                color: "#4caf50"
                Text { anchors.centerIn: parent; text: "✓ Mới"; color: "white"; font.pixelSize: 14 }
            }
            MouseArea { anchors.fill: parent; onClicked: panel.shotTapped(cell.index) }
        }
    }

    Text {
        id: previewHint
        x: 12
        y: grid.y + grid.height + 8
        visible: panel.previewPath.length > 0
        text: "🔍 Bấm vào ảnh để xem lớn hơn"
        color: "#cfd8dc"
        font.pixelSize: 16
    }
    Rectangle {
        id: previewBox
        x: 12
        y: previewHint.y + 26
        width: parent.width - 24
        height: parent.height - y - 48
        radius: 8
        color: "#22262e"
        Image {
            autoTransform: true  // camera photos carry an EXIF orientation
            anchors.fill: parent
            anchors.margins: 4
            source: panel.imagesShown ? PC.displayUrl(panel.previewPath) : ""
            sourceSize: Qt.size(width, height)
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            cache: false
        }
        Column {
            visible: panel.previewPath.length === 0
            anchors.centerIn: parent
            spacing: 8
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "🖼️"; color: "#90a4ae"; font.pixelSize: 48 }
            Text {
                horizontalAlignment: Text.AlignHCenter
                text: "Chạm ảnh trong lưới\nhoặc slot để xem trước"
                color: "#90a4ae"
                font.pixelSize: 18
            }
        }
        MouseArea { anchors.fill: parent; onClicked: panel.previewTapped() }
    }
    Text {
        x: 12
        y: previewBox.y + previewBox.height + 10
        text: PC.previewStatus(panel.previewPath, panel.selectedSlot, panel.slots)
        color: "#cfd8dc"
        font.pixelSize: 18
    }
}
