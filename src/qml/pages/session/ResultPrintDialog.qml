import QtQuick
import QtQuick.Controls
import "qrc:/js/ResultFlow.js" as RF

// Event mode's print options: cut mode and the number of photos.
Rectangle {
    id: dlg
    objectName: "printDialog"
    property int perSheet: 2
    property url previewSource
    property bool cut: false
    // The cut mode the guest chose here.
    readonly property bool selectedCutMode: cut
    property int photos: 1
    signal printRequested(bool cut, int photos)

    visible: false
    color: "#aa000000"
    function openFor(eventData) {
        var o = RF.dialogOpen(eventData, perSheet);
        cut = o.cut;
        photos = o.photos;
        visible = true;
    }
    function close() { visible = false; }
    function less() { if (RF.canDecrease(photos, cut, perSheet)) photos -= RF.dialogStep(cut, perSheet); }
    function more() { if (RF.canIncrease(photos, cut, perSheet)) photos += RF.dialogStep(cut, perSheet); }
    function flipCut() { var o = RF.dialogOpen({ autoCut: !cut }, perSheet); cut = o.cut; photos = o.photos; }

    MouseArea { anchors.fill: parent }
    // Sized for a finger on the kiosk's screen, not for a mouse.
    component TouchButton: Rectangle {
        id: tb
        property alias text: label.text
        property bool primary: false
        signal clicked()
        height: 80; radius: 16
        opacity: enabled ? 1 : 0.4
        color: area.pressed ? (primary ? "#1763c4" : "#3a3f4a") : (primary ? "#1e7eea" : "#2f333c")
        border.color: primary ? "#1e7eea" : "#555b66"
        Text { id: label; anchors.centerIn: parent; color: "white"; font.pixelSize: 28; font.bold: true }
        MouseArea { id: area; anchors.fill: parent; onClicked: tb.clicked() }
    }
    Rectangle {
        anchors.centerIn: parent; width: 600; height: 640; radius: 18; color: "#23262e"
        Column {
            anchors { fill: parent; margins: 24 }
            spacing: 16
            Text { text: RF.texts.dialogTitle; color: "white"; font.bold: true; font.pixelSize: 28 }
            Rectangle {
                width: parent.width; height: 72; radius: 10; color: "#2f333c"
                Column { anchors.centerIn: parent
                    Text { text: "🔪 Chế độ cắt: " + (dlg.cut ? "CẮT" : "KHÔNG CẮT"); color: "white"; font.pixelSize: 20 }
                    Text { text: RF.cutLabel(dlg.cut, dlg.perSheet); color: "#aab"; font.pixelSize: 16 } }
                MouseArea { anchors.fill: parent; onClicked: dlg.flipCut() }
            }
            Image { width: parent.width; height: 140; fillMode: Image.PreserveAspectFit; source: dlg.visible ? dlg.previewSource : ""
                    sourceSize.width: 480; sourceSize.height: 140; cache: false; asynchronous: true
                    Text { anchors.centerIn: parent; visible: parent.status !== Image.Ready; text: "Ảnh Xem Trước"; color: "#889" } }
            Text { text: "Số ảnh in"; color: "white"; font.pixelSize: 20 }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 24
                TouchButton { objectName: "dialogLess"; width: 80; text: "-"; enabled: RF.canDecrease(dlg.photos, dlg.cut, dlg.perSheet); onClicked: dlg.less() }
                Text { objectName: "photoCount"; text: dlg.photos + " ảnh"; color: "white"; font.pixelSize: 30; width: 140; height: 80
                       horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                TouchButton { objectName: "dialogMore"; width: 80; text: "+"; enabled: RF.canIncrease(dlg.photos, dlg.cut, dlg.perSheet); onClicked: dlg.more() }
            }
            Text { text: "→ Gửi máy in: " + RF.sheetsFor(dlg.photos, dlg.cut, dlg.perSheet) + " bản"; color: "#8fd"; font.pixelSize: 18 }
            Row {
                spacing: 16
                TouchButton { objectName: "dialogCancel"; width: (parent.parent.width - 16) / 2; text: "Huỷ"; onClicked: dlg.close() }
                TouchButton { objectName: "dialogPrint"; width: (parent.parent.width - 16) / 2; primary: true; text: "In Ảnh"
                              onClicked: dlg.printRequested(dlg.cut, dlg.photos) }
            }
        }
    }
}
