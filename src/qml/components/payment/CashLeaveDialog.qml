import QtQuick
import QtQuick.Controls
import "qrc:/js/Payment.js" as Payment

// Asked before the guest leaves the cash tab or the payment screen with part of the amount in
// the validator. `leave()` when the guest goes anyway; staying only closes the dialog.
Popup {
    id: dialog
    property int received: 0
    signal leave()

    modal: true
    closePolicy: Popup.NoAutoClose
    width: Math.min(parent ? parent.width - 80 : 760, 760)
    padding: 32
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    // A popup is drawn in the window's overlay, outside the page's scaling: scaled here by the
    // page's scale about its top-left corner, it is centred on the page at every page shape.
    transformOrigin: Item.TopLeft
    scale: parent && parent.Window.window && parent.Window.window._contentScale > 0 ? parent.Window.window._contentScale : 1
    background: Rectangle { radius: 18; color: "#1f2229"; border.color: "#ffb020"; border.width: 2 }
    contentItem: Column {
        width: dialog.availableWidth
        spacing: 18
        Text {
            width: parent.width; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignHCenter
            text: "Bạn đã đưa vào máy " + Payment.formatVnd(dialog.received) + " ₫"
            color: "white"; font.pixelSize: 30; font.bold: true
        }
        Text {
            width: parent.width; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignHCenter
            text: "Số tiền này chưa đủ để thanh toán và không được trừ khi bạn chọn cách thanh toán khác. "
                  + "Nếu rời đi, vui lòng gọi nhân viên để nhận lại tiền."
            color: "#d0d0d8"; font.pixelSize: 20
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 20
            Button {
                objectName: "cashLeaveStay"
                width: 300; height: 70; font.pixelSize: 22; font.bold: true
                text: "Tiếp tục đưa tiền"
                onClicked: dialog.close()
            }
            Button {
                objectName: "cashLeaveGo"
                width: 300; height: 70; font.pixelSize: 22
                text: "Rời đi"
                onClicked: { dialog.close(); dialog.leave(); }
            }
        }
    }
}
