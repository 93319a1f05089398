import QtQuick
import QtQuick.Window
import QtQuick.Controls
import "../../components"
import "../../js/BoothFlow.js" as Flow

// The frame collections the operator set up; a tap on one chooses it at once.
Item {
    id: root
    property string frameType: ""
    signal collectionChosen(string collectionId)
    signal closeClicked()
    signal backClicked()

    readonly property var _events: typeof eventManager !== "undefined" ? eventManager : null
    function _setting(key) { return _events ? _events.getAppSetting(key, "") : ""; }
    readonly property var collections: Flow.splitCollections(_setting("frame_categories"))
    readonly property real _topBar: height * 0.09

    GuestBackground {
        imagePath: Flow.imageUrl(root._setting("collection_bg_image"))
        running: Flow.screenAnimates(root.StackView.status === StackView.Active, root.visible)
    }
    Item {
        id: topBar
        width: parent.width; height: root._topBar
        NavigationButton {
            objectName: "collectionClose"
            type: "close"
            anchors.right: parent.right; anchors.rightMargin: root.height * 0.03; anchors.verticalCenter: parent.verticalCenter
            size: root._topBar * 0.8
            onClicked: root.closeClicked()
        }
    }
    Text {
        id: title
        anchors.horizontalCenter: parent.horizontalCenter; y: root._topBar + root.height * 0.03
        text: "Chọn Bộ Sưu Tập"; color: "white"; opacity: 0.92; font.bold: true; font.pixelSize: root.height * 0.04
    }
    Text {
        objectName: "collectionEmpty"
        anchors.centerIn: parent
        visible: root.collections.length === 0
        horizontalAlignment: Text.AlignHCenter
        text: "Chưa có bộ sưu tập nào.\nVui lòng thêm trong Cài đặt → Khung frame."
        color: "#ccffffff"; font.pixelSize: root.height * 0.03
    }
    Flickable {
        id: area
        readonly property int columns: Math.min(3, Math.max(1, root.collections.length))
        readonly property real cellW: root.width * 0.28
        readonly property real cellH: root.height * 0.43
        anchors.top: title.bottom; anchors.topMargin: root.height * 0.03
        anchors.bottom: back.top; anchors.bottomMargin: root.height * 0.02
        anchors.horizontalCenter: parent.horizontalCenter
        width: columns * cellW
        contentHeight: grid.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        Grid {
            id: grid
            columns: area.columns
            Repeater {
                model: root.collections
                Item {
                    width: area.cellW; height: area.cellH
                    Rectangle {
                        objectName: "collection_" + modelData
                        anchors.centerIn: parent
                        width: parent.width * 0.9; height: parent.height * 0.93
                        radius: 18; color: "#1f2229"; border.color: "#3a3f4a"; border.width: 2
                        scale: tap.pressed ? 0.96 : 1.0
                        Behavior on scale { NumberAnimation { duration: 120 } }
                        Item {
                            id: thumbArea
                            anchors.top: parent.top; anchors.left: parent.left; anchors.right: parent.right; anchors.margins: 12
                            height: parent.height * 0.65
                            Image {
                                id: thumb
                                anchors.fill: parent
                                fillMode: Image.PreserveAspectFit
                                asynchronous: true
                                sourceSize.height: 480
                                source: Flow.imageUrl(root._setting("cate_thumb_" + modelData))
                            }
                            Text { anchors.centerIn: parent; visible: thumb.status !== Image.Ready; text: "🗂️"; color: "#8a8f9c"; font.pixelSize: parent.height * 0.4 }
                        }
                        Text {
                            anchors.top: thumbArea.bottom; anchors.bottom: parent.bottom
                            anchors.left: parent.left; anchors.right: parent.right; anchors.margins: 12
                            horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                            text: modelData; color: "white"; font.bold: true; font.pixelSize: root.height * 0.03
                        }
                        MouseArea { id: tap; anchors.fill: parent; onClicked: root.collectionChosen(modelData) }
                    }
                }
            }
        }
    }
    NavigationButton {
        id: back
        type: "back"; size: root.height * 0.07
        anchors.left: parent.left; anchors.bottom: parent.bottom; anchors.margins: root.height * 0.04
        onClicked: root.backClicked()
    }
}
