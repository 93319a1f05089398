import QtQuick
import QtQuick.Controls
import "../../js/GalleryFlow.js" as GF

// One photo of the gallery: the photo, its print bar, the QR code of its session's gallery and the
// other photos of that session. Shows what it is given; reports taps.
Rectangle {
    id: detail

    property var photo: null
    property var sessionPhotos: []
    property string qrLink: ""
    property bool isPrinting: false
    property string printMessage: ""
    readonly property real sy: height / 1080
    readonly property real sx: width / 1920
    readonly property bool isCollage: photo !== null && photo.type === "collage"

    signal closeClicked()
    signal printClicked()
    signal photoChosen(var photo)

    color: "#F5F6F8"

    Rectangle {
        id: bar
        width: parent.width; height: 84 * detail.sy
        color: "white"
        Button {
            objectName: "detailBack"
            anchors.verticalCenter: parent.verticalCenter; x: 30 * detail.sx
            text: "←  " + GF.texts.list
            font.pixelSize: 22 * detail.sy
            onClicked: detail.closeClicked()
        }
        Text {
            objectName: "detailTitle"
            anchors.centerIn: parent
            text: detail.photo ? (detail.isCollage ? GF.texts.collageTitle : GF.texts.originalTitle)
                                 + "  •  " + GF.formatTime(detail.photo.createdAt, "long") : ""
            font.pixelSize: 28 * detail.sy; font.bold: true; color: "#1f2937"
        }
        RoundButton {
            objectName: "detailClose"
            anchors.verticalCenter: parent.verticalCenter; anchors.right: parent.right; anchors.rightMargin: 30 * detail.sx
            text: "✕"; font.pixelSize: 24 * detail.sy
            onClicked: detail.closeClicked()
        }
    }

    Item {
        id: mainArea
        anchors { top: bar.bottom; left: parent.left; bottom: parent.bottom; right: sidePanel.left; margins: 24 * detail.sy }
        Rectangle {
            id: photoFrame
            anchors { top: parent.top; left: parent.left; right: parent.right; bottom: printBar.top; bottomMargin: 16 * detail.sy }
            radius: 12; color: "#111318"
            Image {
                id: large
                objectName: "detailImage"
                anchors.fill: parent; anchors.margins: 12
                source: detail.photo ? GF.displayUrl(detail.photo.filePath) : ""
                sourceSize: Qt.size(1280, 1280)
                fillMode: Image.PreserveAspectFit
                asynchronous: true; cache: false
            }
            Text { anchors.centerIn: parent; visible: large.status === Image.Error; text: "❌"; color: "#e53935"; font.pixelSize: 60 }
            Row {
                x: 20; y: 20; spacing: 10
                Rectangle {
                    width: typeText.implicitWidth + 24; height: 36 * detail.sy; radius: height / 2
                    color: detail.isCollage ? "#7c3aed" : "#2563eb"
                    Text { id: typeText; anchors.centerIn: parent; text: detail.isCollage ? "Collage" : "Original"; color: "white"; font.pixelSize: 18 * detail.sy }
                }
                Rectangle {
                    width: timeText.implicitWidth + 24; height: 36 * detail.sy; radius: height / 2; color: "#99000000"
                    Text { id: timeText; anchors.centerIn: parent; text: detail.photo ? "🕐 " + GF.formatTime(detail.photo.createdAt) : ""; color: "white"; font.pixelSize: 18 * detail.sy }
                }
            }
        }
        Row {
            id: printBar
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 80 * detail.sy
            spacing: 16 * detail.sx
            Rectangle {
                objectName: "printMessagePanel"
                visible: detail.printMessage !== ""
                width: parent.width - printButton.width - parent.spacing; height: parent.height; radius: 10
                color: GF.messageIsSuccess(detail.printMessage) ? "#dcfce7" : "#fee2e2"
                Text {
                    objectName: "printMessage"
                    anchors.fill: parent; anchors.margins: 12
                    verticalAlignment: Text.AlignVCenter; wrapMode: Text.WordWrap
                    text: detail.printMessage
                    color: GF.messageIsSuccess(detail.printMessage) ? "#166534" : "#991b1b"
                    font.pixelSize: 22 * detail.sy
                }
            }
            Item { visible: detail.printMessage === ""; width: parent.width - printButton.width - parent.spacing; height: 1 }
            Button {
                id: printButton
                objectName: "detailPrint"
                width: 360 * detail.sx; height: parent.height
                enabled: !detail.isPrinting && detail.photo !== null
                text: detail.isPrinting ? GF.texts.printing : GF.texts.print
                font.pixelSize: 24 * detail.sy
                onClicked: detail.printClicked()
                BusyIndicator { anchors.left: parent.left; anchors.verticalCenter: parent.verticalCenter; height: parent.height * 0.7; running: detail.isPrinting; visible: running }
            }
        }
    }

    Column {
        id: sidePanel
        anchors { top: bar.bottom; right: parent.right; bottom: parent.bottom; margins: 24 * detail.sy }
        width: 370 * detail.sx
        spacing: 14 * detail.sy
        Text { text: GF.texts.qrTitle; font.pixelSize: 24 * detail.sy; font.bold: true; color: "#1f2937" }
        Rectangle {
            objectName: "qrBox"
            width: Math.min(250 * detail.sy, parent.width); height: width; radius: 12; color: "white"
            border.color: "#e5e7eb"
            Image {
                id: qrImage
                objectName: "detailQr"
                anchors.fill: parent; anchors.margins: 12
                visible: detail.qrLink !== ""
                source: GF.qrSource(detail.qrLink)
                sourceSize: Qt.size(340, 340)
                smooth: false; cache: false; asynchronous: true
            }
            Text { anchors.centerIn: parent; visible: detail.qrLink !== "" && qrImage.status === Image.Error; text: GF.texts.qrFailed; font.pixelSize: 16 * detail.sy }
            Column {
                objectName: "qrPlaceholder"
                anchors.centerIn: parent
                visible: detail.qrLink === "" && detail.photo !== null && !detail.photo.sessionId
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "⏳"; color: "#6b7280"; font.pixelSize: 40 * detail.sy }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: GF.texts.qrMissing; font.pixelSize: 18 * detail.sy; color: "#6b7280" }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: GF.texts.qrNotUploaded; font.pixelSize: 16 * detail.sy; color: "#9ca3af" }
            }
        }
        Text {
            objectName: "qrLinkText"
            width: parent.width; elide: Text.ElideMiddle
            text: detail.qrLink; visible: text !== ""
            font.pixelSize: 16 * detail.sy; color: "#2563eb"
        }
        Text { text: GF.texts.samePhotos; font.pixelSize: 20 * detail.sy; color: "#6b7280" }
        ListView {
            id: sessionList
            objectName: "sessionList"
            width: parent.width; height: parent.height - y
            clip: true; spacing: 6
            model: detail.sessionPhotos
            delegate: Rectangle {
                width: sessionList.width; height: 80 * detail.sy; radius: 8
                readonly property bool current: detail.photo !== null && detail.photo.id === modelData.id
                color: current ? "#dbeafe" : "white"
                Row {
                    anchors.verticalCenter: parent.verticalCenter; x: 8; spacing: 12
                    Image {
                        width: 64 * detail.sy; height: width
                        source: GF.displayUrl(modelData.filePath); sourceSize: Qt.size(64, 64)
                        fillMode: Image.PreserveAspectCrop; asynchronous: true
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        Text { text: modelData.type === "collage" ? "🖼️  Collage" : "📷  Ảnh gốc #" + (index + 1); font.pixelSize: 18 * detail.sy }
                        Text { text: GF.formatTime(modelData.createdAt); font.pixelSize: 14 * detail.sy; color: "#6b7280" }
                    }
                }
                MouseArea { anchors.fill: parent; onClicked: detail.photoChosen(modelData) }
            }
        }
    }
}
