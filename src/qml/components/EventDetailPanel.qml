import QtQuick
import "../js/EventList.js" as EventList
import "../js/BoothFlow.js" as BoothFlow

// The selected event: name, place, date, statistics and its actions.
Rectangle {
    id: detail
    property int eventId: -1
    property var eventData: ({})
    property var manager: null
    // Frames of the event; -1 while not known.
    property int frameCount: -1
    property var stats: ({ photos: 0, prints: 0, cut: 0, noCut: 0, pending: 0 })
    signal settingsClicked(int eventId)
    signal renameRequested(int eventId)
    signal deleteRequested(int eventId)
    signal closeRequested()

    color: "#f01a1c22"
    visible: eventId !== -1

    function _positive(value) {
        var n = Number(value);
        return isFinite(n) && n > 0 ? n : 0;
    }
    function reloadStats() {
        if (!manager || eventId < 0)
            return;
        var d = manager.getEventDetails(eventId) || {};
        stats = {
            photos: EventList.count(d, "totalPhotos"),
            prints: EventList.count(d, "printCount"),
            pending: EventList.count(d, "pendingFiles"),
            cut: _positive(manager.getEventCutPrintCount(eventId)),
            noCut: _positive(manager.getEventNoCutPrintCount(eventId))
        };
    }

    onEventIdChanged: reloadStats()
    onVisibleChanged: if (visible) reloadStats()
    Component.onCompleted: reloadStats()

    Timer {
        objectName: "statsTimer"
        interval: 5000
        repeat: true
        running: EventList.shouldPollStats(detail.visible, detail.eventId)
        onTriggered: detail.reloadStats()
    }
    Connections {
        target: detail.manager
        ignoreUnknownSignals: true
        function onPrintCountChanged(id) { if (id === detail.eventId) detail.reloadStats(); }
    }

    readonly property var _mode: EventList.captureMode(eventData ? eventData.captureMode : "")

    Flickable {
        anchors.fill: parent
        anchors.margins: 28
        contentHeight: column.implicitHeight
        clip: true
        Column {
            id: column
            width: parent.width
            spacing: 18

            Item {
                width: parent.width
                height: 72
                Text { id: icon; text: "📷"; color: "#cfd3da"; font.pixelSize: 44; anchors.verticalCenter: parent.verticalCenter }
                Column {
                    anchors.left: icon.right
                    anchors.leftMargin: 14
                    anchors.right: closeBtn.left
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        width: parent.width
                        text: EventList.detailName(detail.eventData ? detail.eventData.name : "")
                        elide: Text.ElideRight
                        color: "#ffffff"
                        font.pixelSize: 26
                        font.bold: true
                    }
                    Text {
                        objectName: "launchState"
                        visible: detail.frameCount >= 0
                        width: parent.width; wrapMode: Text.WordWrap
                        text: detail.frameCount > 0 ? "Sẵn sàng khởi chạy" : BoothFlow.launchRefusal(detail.frameCount)
                        color: detail.frameCount > 0 ? "#4caf50" : "#ffb74d"; font.pixelSize: 16
                    }
                }
                Rectangle {
                    id: closeBtn
                    objectName: "detailCloseButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 48; height: 48; radius: 24
                    color: closeArea.pressed ? "#3a3f4a" : "#2a2f3a"
                    Text { anchors.centerIn: parent; text: "✕"; color: "#ffffff"; font.pixelSize: 22 }
                    MouseArea { id: closeArea; anchors.fill: parent; onClicked: detail.closeRequested() }
                }
            }

            Text {
                visible: !!(detail.eventData && detail.eventData.location)
                text: "📍 " + (detail.eventData ? detail.eventData.location || "" : "")
                color: "#cfd3da"
                font.pixelSize: 18
            }
            Text {
                visible: !!(detail.eventData && detail.eventData.eventDate)
                text: "📅 " + EventList.displayDate(detail.eventData ? detail.eventData.eventDate : "")
                color: "#cfd3da"
                font.pixelSize: 18
            }

            Text { text: "THỐNG KÊ"; color: "#9aa0ab"; font.pixelSize: 16; font.bold: true; font.letterSpacing: 2 }
            Grid {
                columns: 2
                spacing: 12
                width: parent.width
                Repeater {
                    model: [
                        { label: "📸 Ảnh đã chụp", value: String(detail.stats.photos) },
                        { label: "🖨️ Ảnh đã in", value: String(detail.stats.prints) },
                        { label: "✂ Ảnh in cắt", value: String(detail.stats.cut) },
                        { label: "▣ Ảnh in không cắt", value: String(detail.stats.noCut) },
                        { label: detail._mode.label, value: detail._mode.icon },
                        { label: "☁️ Chờ upload", value: String(detail.stats.pending) }
                    ]
                    Rectangle {
                        width: (column.width - 12) / 2
                        height: 92
                        radius: 12
                        color: "#262a33"
                        Column {
                            anchors.centerIn: parent
                            spacing: 4
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: modelData.value
                                color: "#ffffff"
                                font.pixelSize: 24
                                font.bold: true
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: modelData.label
                                color: "#9aa0ab"
                                font.pixelSize: 15
                            }
                        }
                    }
                }
            }

            Repeater {
                model: [
                    { name: "detailSettingsButton", label: "⚙  Cài đặt", colour: "#1e7eea" },
                    { name: "detailRenameButton", label: "✏  Đổi tên", colour: "#2a2f3a" },
                    { name: "detailDeleteButton", label: "🗑  Xoá sự kiện", colour: "#8e2a2a" }
                ]
                DashButton {
                    objectName: modelData.name
                    width: column.width
                    height: 58
                    text: modelData.label
                    baseColor: modelData.colour
                    onClicked: {
                        if (index === 0)
                            detail.settingsClicked(detail.eventId);
                        else if (index === 1)
                            detail.renameRequested(detail.eventId);
                        else
                            detail.deleteRequested(detail.eventId);
                    }
                }
            }
        }
    }
}
