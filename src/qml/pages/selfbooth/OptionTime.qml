import QtQuick
import QtQuick.Controls
import "../../js/SelfBooth.js" as SelfBooth

// Self booth: the guest picks a package of minutes; a tap anywhere on a card chooses it.
Item {
    id: root
    signal timeSelected(int minutes, int price)
    signal backClicked()

    readonly property var _events: typeof eventManager !== "undefined" ? eventManager : null
    function _get(key, def) { return _events ? _events.getAppSetting(key, def) : def; }
    readonly property var packages: SelfBooth.packages(_get)
    readonly property real s: SelfBooth.scale(width, height)
    readonly property bool portrait: height > width

    SelfBoothBackground {
        imagePath: root._get("selfbooth_bg_option", "")
        running: root.StackView ? root.StackView.status === 2 : true
    }

    Rectangle {
        objectName: "selfBoothBack"
        x: 32 * root.s; y: 32 * root.s
        width: backText.implicitWidth + 48 * root.s; height: 64 * root.s; radius: height / 2
        border.color: "#40ffffff"
        gradient: Gradient { GradientStop { position: 0; color: backArea.pressed ? "#40ffffff" : "#26ffffff" } }
        Text { id: backText; anchors.centerIn: parent; text: "← Quay lại"; color: "white"; font.pixelSize: 26 * root.s; font.bold: true }
        MouseArea { id: backArea; anchors.fill: parent; onClicked: root.backClicked() }
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        y: (root.portrait ? 130 : 90) * root.s
        spacing: 14 * root.s
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Chọn Thời Gian Chụp"; color: "white"; font.bold: true; font.pixelSize: 64 * root.s }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Bạn muốn chụp trong bao lâu?"; color: "#ccffffff"; font.pixelSize: 30 * root.s }
    }

    Grid {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: 70 * root.s
        columns: root.portrait ? 1 : 3
        spacing: 40 * root.s
        Repeater {
            model: root.packages
            Rectangle {
                objectName: "package" + index
                width: (root.portrait ? 560 : 380) * root.s
                height: (root.portrait ? 300 : 440) * root.s
                radius: 32 * root.s
                color: modelData.color
                scale: cardArea.pressed ? 0.96 : 1.0
                Behavior on scale { NumberAnimation { duration: 120 } }
                Column {
                    anchors.centerIn: parent
                    spacing: 8 * root.s
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: modelData.minutes; color: "white"; font.bold: true; font.pixelSize: (root.portrait ? 110 : 150) * root.s }
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: "phút"; color: "#e6ffffff"; font.pixelSize: 38 * root.s }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: modelData.price > 0
                        text: SelfBooth.priceLabel(modelData.price); color: "white"; font.bold: true; font.pixelSize: 34 * root.s
                    }
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 160 * root.s; height: 56 * root.s; radius: height / 2
                        gradient: Gradient { GradientStop { position: 0; color: "white" } } // no seams when scaled
                        Text { anchors.centerIn: parent; text: "Chọn"; color: modelData.color; font.bold: true; font.pixelSize: 28 * root.s }
                    }
                }
                MouseArea { id: cardArea; anchors.fill: parent; onClicked: root.timeSelected(modelData.minutes, modelData.price) }
            }
        }
    }
}
