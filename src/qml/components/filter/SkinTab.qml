import QtQuick
import QtQuick.Controls
import "../../js/FilterScreen.js" as FS

// Tab "Làm Mịn Da": skin smoothing with colours picked on the preview, and brightness.
Column {
    id: tab
    property var screen: null
    spacing: 12
    readonly property bool on: !!screen && screen.beautyEnabled
    readonly property var colors: screen ? screen._skinColors : []

    Row {
        spacing: 12
        Text { text: FS.texts.skinSwitch; color: "white"; font.pixelSize: 17; anchors.verticalCenter: parent.verticalCenter }
        Switch {
            objectName: "beautySwitch"
            checked: tab.on
            onToggled: tab.screen.setBeautyEnabled(checked)
        }
    }
    Rectangle {
        objectName: "skinHint"
        visible: tab.on && tab.colors.length === 0
        width: tab.width; height: 64
        radius: 10
        color: tab.screen && tab.screen._skinTapMode ? "#3b2f12" : "#232734"
        border.color: "#ffd166"
        Column {
            anchors.centerIn: parent
            Text { text: tab.screen && tab.screen._skinTapMode ? FS.texts.waitingSkin : FS.texts.pickSkin; color: "white"; font.pixelSize: 16 }
            Text { text: tab.screen && tab.screen._skinTapMode ? FS.texts.waitingSkinLine : FS.texts.pickSkinLine; color: "#c9cdd6"; font.pixelSize: 13 }
        }
        MouseArea { anchors.fill: parent; onClicked: tab.screen._skinTapMode = !tab.screen._skinTapMode }
    }
    Column {
        visible: tab.on && tab.colors.length > 0
        spacing: 8
        width: tab.width
        Row {
            spacing: 10; width: parent.width
            Text { text: FS.texts.intensity + " " + FS.percent(tab.screen ? tab.screen.beautyIntensity : 0); color: "white"; font.pixelSize: 15; width: 130 }
            Slider {
                objectName: "beautyIntensitySlider"
                width: parent.width - 140
                from: 0.1; to: 1.0; stepSize: 0.05
                value: tab.screen ? tab.screen.beautyIntensity : 0.7
                onMoved: tab.screen.setBeautyValue("intensity", value)
            }
        }
        Row {
            spacing: 10; width: parent.width
            Text { text: FS.texts.sharpness + " " + FS.sharpnessLabel(tab.screen ? tab.screen._beautySharpness : 0.5); color: "white"; font.pixelSize: 15; width: 130 }
            Slider {
                objectName: "sharpnessSlider"
                width: parent.width - 140
                from: 0; to: 1; stepSize: 0.05
                value: tab.screen ? tab.screen._beautySharpness : 0.5
                onMoved: tab.screen.setBeautyValue("sharpness", value)
            }
        }
        Row {
            spacing: 8
            Repeater {
                model: tab.colors
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    objectName: "skinSwatch_" + index
                    width: 40; height: 40; radius: 20
                    color: modelData; border.color: "white"; border.width: 2
                    Text { anchors.centerIn: parent; text: "✕"; color: "white"; style: Text.Outline; font.pixelSize: 14 }
                    MouseArea { anchors.fill: parent; onClicked: tab.screen.removeSkinColor(index) }
                }
            }
            Rectangle {
                objectName: "addSkinButton"
                visible: tab.colors.length < FS.maxSkinColors
                width: 40; height: 40; radius: 20
                color: "#232734"; border.color: "#8fb4ff"
                Text { anchors.centerIn: parent; text: tab.screen && tab.screen._skinTapMode ? "✋" : "+"; color: "white"; font.pixelSize: 18 }
                MouseArea { anchors.fill: parent; onClicked: tab.screen._skinTapMode = !tab.screen._skinTapMode }
            }
        }
        Text {
            text: FS.texts.repick; color: "#8fb4ff"; font.pixelSize: 14; font.underline: true
            MouseArea { anchors.fill: parent; onClicked: tab.screen.repickSkin() }
        }
    }
    Rectangle { width: tab.width; height: 1; color: "#343a4a" }
    Row {
        spacing: 10; width: parent.width
        Text {
            objectName: "brightnessLabel"
            text: FS.texts.brightness + " " + FS.brightnessLabel(tab.screen ? tab.screen.brightness : 0)
            color: "white"; font.pixelSize: 15; width: 130
        }
        Slider {
            objectName: "brightnessSlider"
            width: parent.width - 140
            from: -1; to: 1; stepSize: 0.02
            value: tab.screen ? tab.screen.brightness : 0
            onMoved: tab.screen.brightness = value
        }
    }
    Row {
        spacing: 8
        Button { objectName: "darkerButton"; text: FS.texts.darker; onClicked: tab.screen.brightness = FS.stepBrightness(tab.screen.brightness, -0.1) }
        Button { objectName: "resetBrightnessButton"; text: FS.texts.resetBrightness; onClicked: tab.screen.brightness = 0 }
        Button { objectName: "lighterButton"; text: FS.texts.lighter; onClicked: tab.screen.brightness = FS.stepBrightness(tab.screen.brightness, 0.1) }
    }
}
