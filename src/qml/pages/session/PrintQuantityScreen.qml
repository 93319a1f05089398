import QtQuick
import QtQuick.Window
import QtQuick.Controls
import "../../components"
import "../../js/BoothFlow.js" as Flow

// Number of prints and its price in the Studio flow.
Item {
    id: root
    property string layoutPath: ""
    property int slotCount: 3
    property bool eventAutoCut: false
    signal continueClicked(int copies, int totalPrice, bool isCut)
    signal closeClicked()
    signal backClicked()

    readonly property var _events: typeof eventManager !== "undefined" ? eventManager : null
    function _get(key, def) { return _events ? _events.getAppSetting(key, def) : def; }
    property var options: []
    property int selectedQty: 0
    readonly property int selectedPrice: {
        for (var i = 0; i < options.length; ++i)
            if (options[i].qty === selectedQty) return options[i].price;
        return 0;
    }
    Component.onCompleted: {
        options = Flow.printOptions(_get, eventAutoCut);
        selectedQty = options.length ? options[0].qty : 0;
    }

    GuestBackground {
        circleOpacity: 0.1
        imagePath: root._get("print_quantity_bg_image", "")
        running: Flow.screenAnimates(root.StackView.status === StackView.Active, root.visible)
    }
    // The chosen frame on the left (40 % of the row), the quantities on the right.
    Row {
        id: row
        anchors.centerIn: parent
        width: root.width * 0.9
        Column {
            width: row.width * 0.4; spacing: 20
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Khung hình đã chọn"; color: "white"; font.bold: true; font.pixelSize: root.height * 0.035 }
            Image {
                width: parent.width; height: root.height * 0.6; fillMode: Image.PreserveAspectFit; asynchronous: true
                source: root.layoutPath; sourceSize.width: root.width / 4; sourceSize.height: root.height * 0.85
            }
        }
        Column {
            width: row.width * 0.6
            spacing: root.height * 0.04
            Text { text: "Chọn số lượng"; color: "white"; font.bold: true; font.pixelSize: root.height * 0.04 }
            Row {
                spacing: root.height * 0.03
                Repeater {
                    model: root.options
                    Column {
                        spacing: 8
                        Rectangle {
                            width: root.height * 0.14; height: width; radius: width / 2
                            color: modelData.qty === root.selectedQty ? "#1e7eea" : "#2a2d35"
                            border.color: "#55ffffff"
                            Column {
                                anchors.centerIn: parent
                                Text { anchors.horizontalCenter: parent.horizontalCenter; text: modelData.qty; color: "white"; font.bold: true; font.pixelSize: root.height * 0.045 }
                                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "ảnh in"; color: "white"; font.pixelSize: root.height * 0.018 }
                            }
                            MouseArea { anchors.fill: parent; onClicked: root.selectedQty = modelData.qty }
                        }
                        Text { anchors.horizontalCenter: parent.horizontalCenter; text: Flow.formatPrice(modelData.price); color: "#ddffffff"; font.pixelSize: root.height * 0.022 }
                    }
                }
            }
            Rectangle {
                width: root.width * 0.4; height: root.height * 0.1; radius: 16; color: "#33000000"; border.color: "#55ffffff"
                Text { anchors.centerIn: parent; text: "Tổng thanh toán:  " + Flow.formatPrice(root.selectedPrice); color: "white"; font.bold: true; font.pixelSize: root.height * 0.032 }
            }
        }
    }
    NavigationButton { type: "back"; size: root.height * 0.09; anchors.left: parent.left; anchors.bottom: parent.bottom; anchors.margins: root.height * 0.04; onClicked: root.backClicked() }
    NavigationButton {
        type: "continue"; size: root.height * 0.09; anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: root.height * 0.04
        onClicked: root.continueClicked(root.selectedQty, root.selectedPrice, root.eventAutoCut)
    }
    NavigationButton {
        visible: root._get("payment_enabled", "false") !== "true"
        type: "close"; size: root.height * 0.0833; anchors.right: parent.right; anchors.top: parent.top; anchors.margins: root.height * 0.03
        onClicked: root.closeClicked()
    }
}
