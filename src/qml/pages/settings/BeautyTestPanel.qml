import QtQuick
import QtQuick.Controls
import "../../js/BeautyTest.js" as BT
import "../../js/FilterScreen.js" as FS

// The beauty test screen's left panel: filter tiles, skin smoothing and the two save buttons.
Rectangle {
    id: panel
    property var page
    color: "#0f1115"
    Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: "#2a2d35" }
    readonly property int tileW: Math.floor((width - 36) / 3)
    readonly property int tileH: Math.floor(tileW * 78 / 64)

    Flickable {
        anchors.top: parent.top; anchors.bottom: saveRow.top
        anchors.left: parent.left; anchors.right: parent.right; anchors.margins: 12
        clip: true
        contentHeight: col.height
        Column {
            id: col
            width: parent.width
            spacing: 12
            Text { text: BT.texts.filters; color: "white"; font.pixelSize: 18; font.bold: true }
            Flow {
                width: parent.width; spacing: 6
                Repeater {
                    model: [{ id: "", name: FS.texts.original, original: true }].concat(panel.page.filterList)
                    delegate: Rectangle {
                        required property var modelData
                        required property int index
                        readonly property bool selected: (modelData.id || "") === panel.page.selectedFilterId
                        objectName: "testTile_" + index
                        width: panel.tileW; height: panel.tileH; radius: 8
                        color: selected ? "#3a3d55" : "#1f2229"
                        border.color: selected ? "#6c5ce7" : "#3a3d45"; border.width: selected ? 2 : 1
                        clip: true
                        Image {
                            anchors.fill: parent; anchors.margins: 4; anchors.bottomMargin: 26
                            visible: !!modelData.thumbnailPath
                            source: modelData.thumbnailPath ? BT.toUrl(modelData.thumbnailPath) : ""
                            fillMode: Image.PreserveAspectCrop; cache: false; asynchronous: true
                        }
                        Text { anchors.centerIn: parent; anchors.verticalCenterOffset: -10; visible: !modelData.thumbnailPath
                               text: modelData.original ? "✕" : "🎨"; color: "white"; font.pixelSize: 26 }
                        Text { anchors.bottom: parent.bottom; anchors.bottomMargin: 4; width: parent.width; horizontalAlignment: Text.AlignHCenter
                               elide: Text.ElideRight; text: modelData.name || ""; color: "white"; font.pixelSize: 13 }
                        MouseArea { anchors.fill: parent; onClicked: panel.page.chooseFilter(modelData.id || "") }
                    }
                }
            }
            Text { visible: panel.page.filterList.length === 0; text: FS.texts.noFilters; color: "#9aa0ad"; font.pixelSize: 14 }
            Row {
                spacing: 12
                Text { text: FS.texts.skinSwitch; color: "white"; font.pixelSize: 17; anchors.verticalCenter: parent.verticalCenter }
                Switch { objectName: "testBeautySwitch"; checked: panel.page.beautyEnabled; onToggled: panel.page.setBeauty(checked) }
            }
            Rectangle {
                visible: panel.page.beautyEnabled && panel.page.skinColor === ""
                width: parent.width; height: 60; radius: 8
                color: "#1f2229"; border.color: panel.page._skinTapMode ? "#2fa85c" : "#e0a030"
                Column {
                    anchors.centerIn: parent
                    Text { text: panel.page._skinTapMode ? FS.texts.waitingSkin : FS.texts.pickSkin; font.pixelSize: 15
                           color: panel.page._skinTapMode ? "#2fa85c" : "#e0a030" }
                    Text { text: panel.page._skinTapMode ? FS.texts.waitingSkinLine : FS.texts.pickSkinLine; font.pixelSize: 13
                           color: panel.page._skinTapMode ? "#2fa85c" : "#e0a030" }
                }
                MouseArea { anchors.fill: parent; onClicked: panel.page._skinTapMode = !panel.page._skinTapMode }
            }
            Column {
                visible: panel.page.beautyEnabled && panel.page.skinColor !== ""
                width: parent.width; spacing: 8
                Row {
                    spacing: 12
                    Rectangle {
                        width: 40; height: 40; radius: 20; color: panel.page.skinColor || "transparent"; border.color: "white"
                        Text { anchors.centerIn: parent; text: "✕"; color: "white"; style: Text.Outline }
                        MouseArea { anchors.fill: parent; onClicked: panel.page.clearSkin() }
                    }
                    Text { anchors.verticalCenter: parent.verticalCenter; text: FS.texts.repick; color: "#8fb4ff"; font.underline: true
                           MouseArea { anchors.fill: parent; onClicked: panel.page.clearSkin() } }
                }
                Text { text: FS.texts.intensity + " " + FS.percent(panel.page.beautyIntensity); color: "white"; font.pixelSize: 15 }
                Slider { width: parent.width; from: 0.1; to: 1.0; stepSize: 0.05; value: panel.page.beautyIntensity
                         onMoved: { panel.page.beautyIntensity = value; panel.page.changed(); } }
                Text { text: FS.texts.sharpness + " " + FS.sharpnessLabel(panel.page.beautySharpness); color: "white"; font.pixelSize: 15 }
                Slider { width: parent.width; from: 0; to: 1; stepSize: 0.05; value: panel.page.beautySharpness
                         onMoved: { panel.page.beautySharpness = value; panel.page.changed(); } }
            }
        }
    }
    Column {
        id: saveRow
        anchors.bottom: parent.bottom; anchors.left: parent.left; anchors.right: parent.right; anchors.margins: 12
        spacing: 8
        Button {
            objectName: "saveEvent"
            visible: BT.canSaveForEvent(panel.page.eventData)
            width: parent.width; text: BT.texts.saveEvent
            onClicked: panel.page.saveForEvent()
        }
        Button {
            objectName: "saveAll"
            width: parent.width
            enabled: !panel.page._applyAllBusy; opacity: enabled ? 1 : 0.5
            text: panel.page._applyAllBusy ? BT.texts.saving : BT.texts.saveAll
            onClicked: panel.page.askSaveForAll()
        }
    }
}
