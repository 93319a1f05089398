import QtQuick
import QtQuick.Controls
import "../../js/FilterScreen.js" as FS

// The filter screen's left panel: filter grid, strength, the three tabs and the way on.
Rectangle {
    id: panel
    property var screen
    color: "#161922"

    FilterGrid {
        id: grid
        screen: panel.screen
        anchors.top: parent.top; anchors.left: parent.left; anchors.right: parent.right
        anchors.margins: 12
        height: panel.screen.height * 0.30
    }

    Item {
        id: strength
        objectName: "strengthRow"
        visible: panel.screen.selectedFilterId !== ""
        anchors.top: grid.bottom; anchors.left: parent.left; anchors.right: parent.right
        anchors.leftMargin: 12; anchors.rightMargin: 12
        height: visible ? 72 * panel.screen.sy : 0
        Text {
            id: strengthLabel
            anchors.verticalCenter: parent.verticalCenter
            text: FS.texts.strength + " " + FS.percent(panel.screen.filterIntensity)
            color: "white"; font.pixelSize: 16
        }
        Slider {
            objectName: "strengthSlider"
            anchors.left: strengthLabel.right; anchors.leftMargin: 12; anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            from: 0; to: 1; stepSize: 0.01
            value: panel.screen.filterIntensity
            onMoved: panel.screen.setStrength(value)
        }
    }

    Row {
        id: tabBar
        anchors.top: strength.bottom; anchors.left: parent.left; anchors.right: parent.right
        anchors.margins: 12
        height: 54 * panel.screen.sy
        spacing: 6
        Repeater {
            model: FS.tabs
            delegate: Rectangle {
                required property var modelData
                required property int index
                objectName: "tab_" + index
                width: (tabBar.width - 12) / 3; height: tabBar.height
                radius: 8
                color: panel.screen._activeTab === index ? "#2d6cdf" : "#232734"
                Text { anchors.centerIn: parent; text: modelData.icon + " " + modelData.title; color: "white"; font.pixelSize: 15 }
                MouseArea { anchors.fill: parent; onClicked: panel.screen._activeTab = index }
            }
        }
    }

    Flickable {
        id: content
        anchors.top: tabBar.bottom; anchors.bottom: buttons.top
        anchors.left: parent.left; anchors.right: parent.right
        anchors.margins: 12
        clip: true
        contentHeight: tabLoader.item ? tabLoader.item.implicitHeight : 0
        Loader {
            id: tabLoader
            width: content.width
            source: ["SkinTab.qml", "StickerTab.qml", "TextTab.qml"][panel.screen._activeTab]
            onLoaded: item.screen = panel.screen
        }
    }

    Row {
        id: buttons
        anchors.bottom: parent.bottom; anchors.left: parent.left; anchors.right: parent.right
        anchors.margins: 12
        height: 64 * panel.screen.sy
        spacing: 10
        Button {
            objectName: "backButton"
            visible: !panel.screen._settings.paymentEnabled
            enabled: !panel.screen.isProcessingFinal
            width: (buttons.width - 10) * 0.34; height: parent.height
            text: FS.texts.back
            onClicked: panel.screen.goBack()
        }
        Button {
            objectName: "continueButton"
            enabled: panel.screen.canContinue
            width: panel.screen._settings.paymentEnabled ? buttons.width : (buttons.width - 10) * 0.66
            height: parent.height
            text: panel.screen.isProcessingFinal ? FS.texts.processing : FS.texts.next
            onClicked: panel.screen.pressContinue()
            BusyIndicator {
                visible: panel.screen.isProcessingFinal; running: visible
                anchors.left: parent.left; anchors.leftMargin: 8; anchors.verticalCenter: parent.verticalCenter
                height: parent.height * 0.7; width: height
            }
        }
    }
}
