import QtQuick
import QtQuick.Controls
import "../../js/OverlayEditor.js" as OE

// Tab "Chữ & Ký": typed texts in a chosen font, size and colour, and the signature pad.
Column {
    id: tab
    property var screen: null
    spacing: 10
    readonly property bool on: !!screen && screen._settings.textOn
    readonly property var fonts: Qt.fontFamilies()

    Text { objectName: "textTabTitle"; text: tab.on ? OE.texts.textTitle : OE.texts.textOffTitle; color: "white"; font.pixelSize: 17 }
    Text { visible: !tab.on; text: OE.texts.textOffLine; color: "#9aa0ad"; font.pixelSize: 14; width: tab.width; wrapMode: Text.WordWrap }

    Column {
        visible: tab.on
        spacing: 10
        width: tab.width
        TextField {
            objectName: "textInput"
            width: parent.width
            placeholderText: tab.screen && tab.screen.selectedText >= 0 ? OE.texts.editing : OE.texts.placeholder
            text: tab.screen ? tab.screen.inputText : ""
            onTextEdited: tab.screen.textInputChanged(text)
        }
        ComboBox {
            objectName: "fontList"
            width: parent.width
            model: tab.fonts
            currentIndex: OE.fontIndex(tab.fonts, tab.screen ? tab.screen.pendingStyle.fontFamily : OE.defaultStyle.fontFamily)
            onActivated: (i) => tab.screen.setPendingStyle("fontFamily", tab.fonts[i])
        }
        Row {
            spacing: 10; width: parent.width
            Text { text: OE.texts.size + " " + Math.round((tab.screen ? tab.screen.pendingStyle.fontSize : 0) * 100) + "%"
                   color: "white"; font.pixelSize: 15; width: 110 }
            Slider {
                objectName: "fontSizeSlider"
                width: parent.width - 120
                from: OE.fontSize.sliderMin; to: OE.fontSize.sliderMax; stepSize: OE.fontSize.step
                value: tab.screen ? tab.screen.pendingStyle.fontSize : OE.defaultStyle.fontSize
                onMoved: tab.screen.setPendingStyle("fontSize", value)
            }
        }
        Row {
            spacing: 8
            Repeater {
                model: OE.swatches
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    objectName: "swatch_" + index
                    width: 34; height: 34; radius: 17
                    color: modelData
                    border.width: tab.screen && tab.screen.pendingStyle.colorHex === modelData ? 3 : 1
                    border.color: tab.screen && tab.screen.pendingStyle.colorHex === modelData ? "#8fb4ff" : "#555b6b"
                    MouseArea { anchors.fill: parent; onClicked: tab.screen.setPendingStyle("colorHex", modelData) }
                }
            }
        }
        Row {
            spacing: 10
            Button { objectName: "textDone"; text: OE.texts.done; opacity: tab.screen && tab.screen.selectedText >= 0 ? 1 : 0
                     enabled: opacity > 0; onClicked: tab.screen.textDone() }
            Button { objectName: "signButton"; text: OE.texts.sign; onClicked: tab.screen.openSignaturePad() }
        }
        Repeater {
            model: tab.screen ? tab.screen.placedTexts : []
            delegate: Rectangle {
                required property var modelData
                required property int index
                objectName: "textRow_" + index
                width: tab.width; height: 40; radius: 6
                color: tab.screen.selectedText === index ? "#2d6cdf" : "#232734"
                Text { anchors.left: parent.left; anchors.leftMargin: 10; anchors.verticalCenter: parent.verticalCenter
                       width: parent.width - 60; elide: Text.ElideRight
                       text: modelData.text; color: modelData.colorHex; font.family: modelData.fontFamily; font.pixelSize: 17 }
                MouseArea { anchors.fill: parent; onClicked: tab.screen.selectTextForEditing(index) }
                Text { anchors.right: parent.right; anchors.rightMargin: 10; anchors.verticalCenter: parent.verticalCenter
                       text: "✕"; color: "white"; font.pixelSize: 16
                       MouseArea { anchors.fill: parent; anchors.margins: -8; onClicked: tab.screen.removeText(index) } }
            }
        }
    }
}
