import QtQuick
import QtQuick.Controls
import "../../js/PrinterSettings.js" as PS
import ".."

// Paper of the printer tab: size for the test print, cut mode, download resolution, dark-tone
// gamma, the ICC card and the cut shift.
Card {
    id: card
    property var tab: null
    readonly property var cfg: tab ? tab.cfg : null
    readonly property string paperText: sizeBox.currentText
    readonly property bool cutChecked: cutBox.checked
    readonly property string resolutionText: PS.resolutionEntries[PS.resolutionIndex(cfg ? cfg.resolution : "")]
    readonly property real gamma: cfg ? cfg.printGamma : 1.0
    title: "Cấu hình giấy"
    subtitle: "Chọn kích thước giấy"

    Text { text: "Kích Thước"; color: "#ffffff"; font.pixelSize: 14 }
    ComboBox { id: sizeBox; width: 320; model: PS.paperEntries }

    Text { text: "Chế độ cắt"; color: "#ffffff"; font.pixelSize: 14 }
    CheckBox {
        id: cutBox
        checked: card.cfg ? card.cfg.cutMode : false
        text: checked ? "Chế độ cắt — Cắt đôi ảnh" : "Không cắt — In toàn bộ ảnh"
        // The style's label colour is dark: unreadable on this card.
        palette.windowText: "#ffffff"
        onToggled: card.cfg.cutMode = checked
    }

    Text { text: "Độ phân giải ảnh trong khung"; color: "#ffffff"; font.pixelSize: 14 }
    Text { width: parent.width; wrapMode: Text.WordWrap; color: "#a8aeb9"; font.pixelSize: 13; text: "Chỉ ảnh hưởng file khách tải qua mã QR — bản in KHÔNG đổi " + "(máy in luôn chốt ở 2480×3688)." }
    ComboBox {
        id: downloadBox
        objectName: "downloadResolutionBox"
        width: 520; model: PS.downloadEntries
        currentIndex: card.tab && card.tab.em ? card.tab.em.digitalResolutionMode() : 0
        onActivated: (index) => {
            const id = card.tab.settingsPage && card.tab.settingsPage.eventData && card.tab.settingsPage.eventData.id > 0 ? card.tab.settingsPage.eventData.id : -1;
            if (card.tab.em) card.tab.em.setDigitalResolution(String(index), id);
        }
    }
    Text {
        visible: downloadBox.currentIndex > 0
        width: parent.width; wrapMode: Text.WordWrap; color: "#ffb300"; font.pixelSize: 13
        text: downloadBox.currentIndex === 1
              ? "Mốc cân bằng: mọi khổ giấy đều dưới 35MP nên nhẹ cho máy, mà layout 1 ô " + "đã gần chạm đúng độ phân giải ảnh gốc. Nên thử mốc này trước."
              : "⚠ Khung frame phải đủ lớn (layout 1 ô: cỡ 6000×4000 hoặc 4000×6000), " + "nếu không frame sẽ bị phóng to và nhoè. Layout 1–2 ô đạt đúng độ phân " + "giải ảnh gốc; layout nhiều ô hơn bị giới hạn ở 100MP để máy không hết RAM."
    }

    Text { text: "Bù tông vùng tối khi in"; color: "#ffffff"; font.pixelSize: 14 }
    Text { width: parent.width; wrapMode: Text.WordWrap; color: "#a8aeb9"; font.pixelSize: 13; text: "Tăng khi ảnh in ra tối hơn trên màn hình và mất chi tiết ở tóc, mắt, nếp vải. " + "Chỉ ảnh hưởng bản in — ảnh khách tải về không đổi. 1.00 = không bù." }
    Row {
        spacing: 10
        StepRow {
            valueText: PS.gammaText(card.gamma)
            highlighted: card.gamma > 1.001
            canDown: card.gamma > 1.001; canUp: card.gamma < 1.599
            onDown: card.cfg.printGamma = PS.gammaDown(card.gamma)
            onUp: card.cfg.printGamma = PS.gammaUp(card.gamma)
        }
        Button { text: "Đặt lại"; enabled: card.gamma > 1.001; onClicked: card.cfg.printGamma = 1.0 }
    }

    IccProfileCard { width: parent.width; config: card.cfg }

    Column {
        visible: cutBox.checked
        width: parent.width
        spacing: 8
        readonly property int shift: card.cfg ? card.cfg.cutShift : 0
        readonly property int def: card.cfg ? card.cfg.cutShiftDefault : 0
        Rectangle { width: parent.width; height: 1; color: "#2f3440" }
        Text { text: "Bù vị trí cắt (khổ 5x15 dọc)"; color: "#ffffff"; font.pixelSize: 14 }
        Text { width: parent.width; wrapMode: Text.WordWrap; color: "#a8aeb9"; font.pixelSize: 13; text: "Chỉnh khi 2 tấm cắt ra không cân nhau. Dương = dịch ảnh sang trái. " + "Mặc định " + (parent.def / 24).toFixed(1) + " mm." }
        Row {
            spacing: 10
            StepRow {
                objectName: "cutShiftStep"
                valueText: PS.shiftMmText(parent.parent.shift)
                subText: parent.parent.shift + " px"
                highlighted: parent.parent.shift !== parent.parent.def
                canDown: parent.parent.shift > -240; canUp: parent.parent.shift < 240
                onDown: card.cfg.cutShift = PS.shiftDown(parent.parent.shift)
                onUp: card.cfg.cutShift = PS.shiftUp(parent.parent.shift)
            }
            Button { anchors.verticalCenter: parent.verticalCenter; text: "Đặt lại"; enabled: parent.parent.shift !== parent.parent.def; onClicked: card.cfg.cutShift = parent.parent.def }
        }
    }
}
