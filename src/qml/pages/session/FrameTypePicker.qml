import QtQuick
import QtQuick.Window
import QtQuick.Controls
import "../../components"
import "../../js/BoothFlow.js" as Flow

// Print size: strip 5x15 or standard 10x15.
Item {
    id: root
    signal frameTypeChosen(string frameType)
    signal backClicked()
    property string selected: ""
    readonly property var _events: typeof eventManager !== "undefined" ? eventManager : null
    function _setting(key) { return _events ? _events.getAppSetting(key, "") : ""; }

    GuestBackground {
        running: Flow.screenAnimates(root.StackView.status === StackView.Active, root.visible)
        imagePath: root._setting("frametype_bg_image")
    }
    Text {
        id: title
        anchors.horizontalCenter: parent.horizontalCenter; y: root.height * 0.06
        text: "Chọn Khổ Ảnh"; color: "white"; opacity: 0.92; font.bold: true; font.pixelSize: root.height * 0.04
    }
    // The cards, centred in the space below the title.
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        y: (title.y + title.height + root.height - height) / 2
        spacing: root.width * 0.06
        ChoiceCard {
            width: root.width * 0.38; height: root.height * 0.48; thumbFraction: 0.64
            title: "Strip 5×15 cm"; subtitle: "2 hoặc 4 ảnh nhỏ"; emoji: "🗂️"; accent: "#1e7eea"
            thumbnail: Flow.imageUrl(root._setting("frametype_thumbnail_5x15"))
            selected: root.selected === "5x15"; onTapped: root.selected = "5x15"
        }
        ChoiceCard {
            width: root.width * 0.38; height: root.height * 0.48; thumbFraction: 0.64
            title: "Tiêu chuẩn 10×15 cm"; subtitle: "1, 2 hoặc 4 ảnh"; emoji: "🖼️"; accent: "#4caf50"
            thumbnail: Flow.imageUrl(root._setting("frametype_thumbnail_10x15"))
            selected: root.selected === "10x15"; onTapped: root.selected = "10x15"
        }
    }
    NavigationButton { type: "back"; size: root.height * 0.07; anchors.left: parent.left; anchors.bottom: parent.bottom; anchors.margins: root.height * 0.04; onClicked: root.backClicked() }
    NavigationButton {
        type: "continue"; size: root.height * 0.07; anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: root.height * 0.04
        opacity: root.selected === "" ? 0.35 : 1.0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        onClicked: if (root.selected !== "") root.frameTypeChosen(root.selected)
    }
}
