import QtQuick
import QtQuick.Controls
import "../../js/Payment.js" as Pay

// The operator's notice of notes whose fate the booth cannot know: the program stopped while the
// bill validator held each one, between its booking and the accept byte. Neither booked nor
// dropped until the operator has looked in the cash box: "Có trong hộp tiền" books it as money
// to hand back, "Máy đã trả lại" drops it.
Rectangle {
    id: notice
    property var bills: typeof billAcceptor !== "undefined" ? billAcceptor : null
    readonly property var notes: bills && bills.uncertainNotes ? bills.uncertainNotes : []

    // "2026-12-15T14:03:12" -> "14:03 15/12/2026"; anything else as it is.
    function when(iso) {
        var m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})/.exec(String(iso || ""));
        return m ? m[4] + ":" + m[5] + " " + m[3] + "/" + m[2] + "/" + m[1] : String(iso || "");
    }

    visible: notes.length > 0
    width: Math.min(parent ? parent.width * 0.7 : 900, 1000)
    height: column.implicitHeight + 32
    radius: 14
    color: "#2a1f0a"
    border.color: "#f9a825"
    border.width: 2

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 10
        Text {
            width: parent.width
            text: "⚠ Tờ tiền chưa rõ — máy tắt khi đầu đọc đang giữ tờ tiền: có thể đã nhận hoặc đã trả lại. Kiểm tra hộp tiền."
            color: "#ffe082"
            font.pixelSize: 17
            font.bold: true
            wrapMode: Text.WordWrap
        }
        Repeater {
            model: notice.notes
            delegate: Row {
                required property var modelData
                spacing: 12
                Text {
                    objectName: "uncertainNoteText"
                    anchors.verticalCenter: parent.verticalCenter
                    width: column.width - confirmButton.width - dismissButton.width - 24
                    text: Pay.formatVnd(modelData.amount) + " ₫ — lúc " + notice.when(modelData.at)
                    color: "#fff8e1"
                    font.pixelSize: 16
                    elide: Text.ElideRight
                }
                Button {
                    id: confirmButton
                    objectName: "uncertainNoteKept"
                    text: "Có trong hộp tiền"
                    onClicked: if (notice.bills) notice.bills.confirmUncertainNote(modelData.id)
                }
                Button {
                    id: dismissButton
                    objectName: "uncertainNoteReturned"
                    text: "Máy đã trả lại"
                    onClicked: if (notice.bills) notice.bills.dismissUncertainNote(modelData.id)
                }
            }
        }
    }
}
