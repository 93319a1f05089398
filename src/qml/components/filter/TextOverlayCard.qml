import QtQuick
import QtQuick.Controls

// General tab card: lets guests type texts and sign on the filter screen ("text_overlay_enabled").
// A screen already open keeps the value it read when it was created.
Column {
    id: card
    property var events: typeof eventManager !== "undefined" ? eventManager : null
    property var toast: null
    property bool enabledNow: events ? events.getAppSetting("text_overlay_enabled", "false") === "true" : false
    spacing: 10

    function flip() {
        enabledNow = !enabledNow;
        if (events)
            events.setAppSetting("text_overlay_enabled", enabledNow ? "true" : "false");
        if (toast)
            toast.show(enabledNow ? "Đã bật: Thêm chữ & Ký tên" : "Đã tắt: Thêm chữ & Ký tên");
    }

    Text { text: "Thêm Chữ & Ký Tên"; color: "#ffffff"; font.pixelSize: 20; font.bold: true }
    Rectangle {
        objectName: "textOverlayCard"
        width: card.width; height: 84; radius: 10
        color: "#1a1d23"
        Switch {
            id: sw
            anchors.left: parent.left; anchors.leftMargin: 12; anchors.verticalCenter: parent.verticalCenter
            checked: card.enabledNow
            enabled: false  // the whole card flips it
        }
        Column {
            anchors.left: sw.right; anchors.leftMargin: 12; anchors.right: parent.right; anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            Text { text: "Bật Thêm Chữ & Ký Tên"; color: "#ffffff"; font.pixelSize: 16 }
            Text { width: parent.width; wrapMode: Text.WordWrap; color: "#aaaaaa"; font.pixelSize: 13
                   text: "Khi bật, khách có thể gõ chữ, chọn font/màu và ký tên bằng cảm ứng lên ảnh tại màn chọn bộ lọc." }
        }
        MouseArea { anchors.fill: parent; onClicked: card.flip() }
    }
}
