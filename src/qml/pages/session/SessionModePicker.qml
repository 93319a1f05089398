import QtQuick
import QtQuick.Window
import QtQuick.Controls
import "../../components"
import "../../js/BoothFlow.js" as Flow

// Photo booth or self booth; the choice is emitted by the continue button.
Item {
    id: root
    signal selfBoothChosen()
    signal razaduvivaChosen()
    signal backClicked()
    property string selected: ""
    readonly property var _events: typeof eventManager !== "undefined" ? eventManager : null
    function _setting(key) { return _events ? _events.getAppSetting(key, "") : ""; }
    function _continue() {
        if (selected === "self") selfBoothChosen();
        else if (selected === "booth") razaduvivaChosen();
    }
    Component.onCompleted: if (Window.window && Window.window.visibility !== Window.FullScreen && Window.window.visible) Window.window.showFullScreen()

    GuestBackground { running: Flow.screenAnimates(root.StackView.status === StackView.Active, root.visible) }
    Text {
        id: title
        anchors.horizontalCenter: parent.horizontalCenter; y: root.height * 0.06
        text: "Chọn Chế Độ Chụp"; color: "white"; opacity: 0.92; font.bold: true; font.pixelSize: root.height * 0.04
    }
    // The cards, centred in the space below the title.
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        y: (title.y + title.height + root.height - height) / 2
        spacing: root.width * 0.06
        ChoiceCard {
            width: root.width * 0.38; height: root.height * 0.48
            title: "SELF BOOTH"; subtitle: "Tự chụp theo thời gian"; emoji: "🤳"; accent: "#a030a0"
            thumbnail: Flow.imageUrl(root._setting("sessionmode_thumbnail_selfbooth"))
            selected: root.selected === "self"; onTapped: root.selected = "self"
        }
        ChoiceCard {
            width: root.width * 0.38; height: root.height * 0.48
            title: "RAZADUVIVA"; subtitle: "Chụp có nhân viên hỗ trợ"; emoji: "📸"; accent: "#1e6eea"
            thumbnail: Flow.imageUrl(root._setting("sessionmode_thumbnail_razaduviva"))
            selected: root.selected === "booth"; onTapped: root.selected = "booth"
        }
    }
    NavigationButton { type: "back"; size: root.height * 0.07; anchors.left: parent.left; anchors.bottom: parent.bottom; anchors.margins: root.height * 0.04; onClicked: root.backClicked() }
    NavigationButton {
        type: "continue"; size: root.height * 0.07; anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: root.height * 0.04
        opacity: root.selected === "" ? 0.35 : 1.0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        onClicked: root._continue()
    }
}
