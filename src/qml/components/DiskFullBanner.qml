import QtQuick
import QtQuick.Controls

// Red while a guest session's photos wait for room on the disk; closes by itself once they are
// saved. Closed by hand, it comes back with the next session that cannot be saved.
Popup {
    id: banner
    objectName: "diskFullBanner"
    property var events: null
    readonly property bool storageFull: !!(events && events.storageFull)

    parent: Overlay.overlay
    modal: false
    closePolicy: Popup.NoAutoClose
    width: parent ? parent.width * 0.55 : 500
    height: parent ? parent.height * 0.12 : 110
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? parent.height * 0.19 : 0
    padding: 0

    onStorageFullChanged: storageFull ? open() : close()
    Component.onCompleted: if (storageFull) open()
    Connections {
        target: banner.events
        ignoreUnknownSignals: true
        function onSessionPhotosIncomplete(failedPhotos) { if (banner.storageFull) banner.open(); }
    }

    background: Rectangle {
        radius: banner.height * 0.14
        color: "#1f0d0d"
        border.color: "#e53935"
        border.width: 2
    }
    // Built the first time it opens: start-up makes the window without it.
    property bool _built: false
    onAboutToShow: _built = true
    contentItem: Loader {
        active: banner._built
        sourceComponent: Item {
            Column {
                anchors.left: parent.left
                anchors.leftMargin: 20
                anchors.right: closeButton.left
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Row {
                    spacing: 10
                    Text { text: "▲"; color: "#ef5350"; font.pixelSize: 20 }
                    Text { text: "Ổ đĩa đã đầy"; color: "#ffcdd2"; font.pixelSize: 20; font.bold: true }
                }
                Text {
                    width: parent.width
                    text: "Ảnh đã chụp vẫn được giữ, sẽ tự động lưu khi ổ đĩa có chỗ trống"
                    color: "#ef9a9a"
                    font.pixelSize: 15
                    elide: Text.ElideRight
                }
            }
            RoundButton {
                id: closeButton
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: "✕"
                onClicked: banner.close()
            }
        }
    }
}
