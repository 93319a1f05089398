import QtQuick
import QtQuick.Controls
import "../../components"
import "../../js/PrinterSettings.js" as PS

// "Máy In(DNP RX1)": printing one chosen image straight to the selected printer, outside any
// session, with the printer's status at the top. Opened from the printer tab.
Page {
    id: page
    objectName: "printPage"
    title: "Máy In(DNP RX1)"
    property var manager: typeof printerManager !== "undefined" ? printerManager : null
    property string imageUrl: ""
    readonly property var printerState: PS.toolStatus(manager ? manager.isConnected : false, manager ? manager.status : "")

    background: Rectangle { color: "#1e1e1e" }

    header: Rectangle {
        height: 56; color: "#333333"
        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: 12; spacing: 16
            Button {
                objectName: "backButton"
                text: "Back"
                onClicked: if (page.StackView.view) page.StackView.view.pop()
            }
            Text { anchors.verticalCenter: parent.verticalCenter; text: "Cài đặt máy in"; color: "#ffffff"; font.pixelSize: 20 }
        }
    }

    Connections {
        target: page.manager
        function onPrintFinished(success, message) { console.log("In Thành Công: " + message) }
    }

    Column {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        Rectangle {
            objectName: "statusFrame"
            width: parent.width; height: 60; radius: 5
            color: "#2d2d2d"; border.width: 2
            border.color: page.printerState.ready ? "#4caf50" : "#f44336"
            Row {
                anchors.verticalCenter: parent.verticalCenter
                x: 12; spacing: 12
                Text { anchors.verticalCenter: parent.verticalCenter; text: "Trạng Thái:"; color: "#ffffff"; font.pixelSize: 16 }
                Text {
                    objectName: "statusText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.printerState.text; font.pixelSize: 16
                    color: page.printerState.ready ? "#8bc34a" : "#ff8a80"
                }
            }
            Button {
                anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter
                text: "Làm Mới"
                onClicked: if (page.manager) page.manager.checkStatus()
            }
        }

        Rectangle {
            id: preview
            objectName: "preview"
            width: parent.width
            height: parent.height - 60 - controls.height - chooseButton.height - printButton.height - 4 * parent.spacing
            color: "black"; border.color: "#444444"
            Image {
                anchors.fill: parent; anchors.margins: 2
                source: page.imageUrl
                fillMode: Image.PreserveAspectFit
                asynchronous: true
            }
            Text {
                anchors.centerIn: parent
                visible: page.imageUrl.length === 0
                text: "Không có ảnh chọn"; color: "#555555"; font.pixelSize: 18
            }
            DropArea {
                objectName: "dropArea"
                anchors.fill: parent
                onDropped: (drop) => page.imageUrl = PS.droppedImage(drop.urls, page.imageUrl)
            }
        }

        Button {
            id: chooseButton
            text: "Chọn Ảnh"
            onClicked: fileDialog.openPicker()
        }

        Grid {
            id: controls
            columns: 2; columnSpacing: 16; rowSpacing: 8
            verticalItemAlignment: Grid.AlignVCenter
            Text { text: "Kích thước in:"; color: "#ffffff"; font.pixelSize: 15 }
            ComboBox { id: sizeBox; objectName: "sizeBox"; width: 160; model: PS.toolSizeEntries; currentIndex: 0 }
            Text { text: "Số bản in:"; color: "#ffffff"; font.pixelSize: 15 }
            SpinBox { id: copiesBox; objectName: "copiesBox"; from: 1; to: 10; value: 1; editable: true }
            Text { text: "Chế độ cắt:"; color: "#ffffff"; font.pixelSize: 15 }
            CheckBox {
                id: noCut
                objectName: "noCutBox"
                text: "Không cắt"; checked: false
                palette.windowText: "white"
                onCheckedChanged: if (page.manager) page.manager.setCutterMode(PS.cutterModeFor(checked))
            }
        }

        Button {
            id: printButton
            objectName: "printNowButton"
            width: parent.width; height: 50
            enabled: PS.canPrintNow(page.imageUrl)
            contentItem: Text {
                text: "In Ngay"; color: "#ffffff"; font.bold: true; font.pixelSize: 18
                horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                opacity: printButton.enabled ? 1 : 0.5
            }
            background: Rectangle { color: "#4caf50"; radius: 4; opacity: printButton.enabled ? 1 : 0.4 }
            onClicked: if (page.manager) page.manager.printImage(page.imageUrl, copiesBox.value, PS.toolPageSize(sizeBox.currentIndex))
        }
    }

    ImageFilePicker {
        id: fileDialog
        objectName: "printImagePicker"
        title: "Vui lòng chọn ảnh"
        multiple: false
        nameFilters: ["*.jpg", "*.jpeg", "*.png"]
        onAccepted: (urls) => page.imageUrl = String(urls[0])
    }
}
