import QtQuick
import QtQuick.Controls
import "../../js/GalleryFlow.js" as GF

// The reprint choices: cut mode, quantity and, when the event sells prints, the price. Blocks the
// screen beneath it; reports choices and closes on cancel or a tap outside.
Item {
    id: dlg

    property string previewSource: ""
    property bool paymentEnabled: false
    property bool dlgCut: false
    property var options: []
    property int selIndex: 0
    readonly property var chosen: GF.choice(options, selIndex, dlgCut)
    // The chosen option's photos and price, and the sheets they take (two strips to a cut sheet).
    readonly property int selPhotos: chosen.photos
    readonly property int selPrice: chosen.price
    readonly property int printBans: chosen.sheets
    readonly property int totalPrice: chosen.total
    readonly property bool mustPay: GF.mustPay(paymentEnabled, totalPrice)
    readonly property real sy: height / 1080

    signal cutChosen(bool cut)
    signal optionChosen(int index)
    signal cancelled()
    signal confirmed()

    visible: false
    z: 2000

    Rectangle {
        anchors.fill: parent; color: "#99000000"
        MouseArea { anchors.fill: parent; onClicked: dlg.cancelled() }
    }
    Rectangle {
        id: box
        anchors.centerIn: parent
        width: 520 * dlg.sy; height: content.implicitHeight + 48 * dlg.sy; radius: 16; color: "white"
        MouseArea { anchors.fill: parent } // taps inside stay inside
        Column {
            id: content
            x: 24 * dlg.sy; y: 24 * dlg.sy
            width: parent.width - 48 * dlg.sy
            spacing: 14 * dlg.sy
            Item {
                width: parent.width; height: 40 * dlg.sy
                Text { anchors.verticalCenter: parent.verticalCenter; text: GF.texts.dialogTitle; font.pixelSize: 26 * dlg.sy; font.bold: true }
                RoundButton { anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter; text: "✕"; onClicked: dlg.cancelled() }
            }
            Image {
                width: parent.width; height: 220 * dlg.sy
                source: dlg.visible ? dlg.previewSource : ""
                sourceSize: Qt.size(600, 400)
                fillMode: Image.PreserveAspectFit; asynchronous: true
            }
            Text { text: GF.texts.cutMode; font.pixelSize: 20 * dlg.sy; color: "#374151" }
            Row {
                spacing: 12
                Repeater {
                    model: [{ cut: false, icon: "▣", label: GF.texts.noCut }, { cut: true, icon: "✂", label: GF.texts.cut }]
                    delegate: Button {
                        objectName: modelData.cut ? "dialogCut" : "dialogNoCut"
                        checkable: true; checked: dlg.dlgCut === modelData.cut
                        text: modelData.icon + " " + modelData.label
                        font.pixelSize: 20 * dlg.sy
                        onClicked: dlg.cutChosen(modelData.cut)
                    }
                }
            }
            Text { text: GF.texts.quantity; font.pixelSize: 20 * dlg.sy; color: "#374151" }
            Flow {
                width: parent.width; spacing: 10
                Repeater {
                    model: dlg.options
                    delegate: Button {
                        objectName: "dialogOption_" + index
                        checkable: true; checked: dlg.selIndex === index
                        text: GF.optionLabel(modelData, dlg.paymentEnabled)
                        font.pixelSize: 20 * dlg.sy
                        onClicked: dlg.optionChosen(index)
                    }
                }
            }
            Rectangle {
                objectName: "dialogPricePanel"
                visible: dlg.paymentEnabled
                width: parent.width; height: priceCol.implicitHeight + 20; radius: 10; color: "#f3f4f6"
                Column {
                    id: priceCol
                    x: 12; y: 10; spacing: 4
                    Text { text: dlg.selPhotos + " ảnh · " + dlg.printBans + " bản"; font.pixelSize: 18 * dlg.sy }
                    Text { visible: dlg.mustPay; text: GF.texts.mustPay; font.pixelSize: 18 * dlg.sy; color: "#b45309" }
                    Text { objectName: "dialogTotal"; text: GF.priceText(dlg.totalPrice); font.pixelSize: 24 * dlg.sy; font.bold: true }
                }
            }
            Row {
                anchors.right: parent.right; spacing: 12
                Button { objectName: "dialogCancel"; text: GF.texts.cancel; font.pixelSize: 20 * dlg.sy; onClicked: dlg.cancelled() }
                Button {
                    id: confirmButton
                    objectName: "dialogConfirm"
                    text: dlg.mustPay ? "💳 " + GF.texts.payAndPrint : "🖨️ " + GF.texts.printPhoto
                    font.pixelSize: 20 * dlg.sy
                    // Plain text: a button's own label reads the "&" of "Thanh Toán & In" as a shortcut mark.
                    contentItem: Text { text: confirmButton.text; font: confirmButton.font; color: confirmButton.palette.buttonText
                                        horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                    onClicked: dlg.confirmed()
                }
            }
        }
    }
}
