import QtQuick

// The dashboard's top bar: logo, delete, title, settings, launch and new event.
Rectangle {
    id: bar
    property bool hasSelection: false
    // The selected event has a frame a guest can pick.
    property bool canLaunch: hasSelection
    property string title: ""
    signal deleteClicked()
    signal settingsClicked()
    signal launchClicked()
    signal newEventClicked()

    height: 88
    color: "#cc15171d"

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 20
        Item {
            width: logo.status === Image.Ready ? logo.paintedWidth : wordmark.implicitWidth
            height: 56
            Image {
                id: logo
                height: 56
                // Decode at bar height so the implicit width is the drawn width.
                sourceSize.height: 56
                fillMode: Image.PreserveAspectFit
                source: "qrc:/logo.png"
            }
            Text {
                id: wordmark
                anchors.verticalCenter: parent.verticalCenter
                visible: logo.status !== Image.Ready
                text: "Marquelan"
                color: "#ffffff"
                font.pixelSize: 26
                font.bold: true
            }
        }
        DashButton {
            objectName: "deleteButton"
            text: "Xóa"
            baseColor: "#8e2a2a"
            enabled: bar.hasSelection
            onClicked: bar.deleteClicked()
        }
    }

    Text {
        anchors.centerIn: parent
        text: bar.title
        color: "#ffffff"
        font.pixelSize: 30
        font.bold: true
    }

    Row {
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        spacing: 14
        DashButton {
            objectName: "settingsButton"
            text: "Cài Đặt"
            enabled: bar.hasSelection
            onClicked: bar.settingsClicked()
        }
        DashButton {
            id: launchButton
            objectName: "launchButton"
            text: "Khởi Chạy"
            baseColor: "#1e7eea"
            enabled: bar.canLaunch
            onClicked: bar.launchClicked()
            SequentialAnimation on glow {
                running: bar.canLaunch
                loops: Animation.Infinite
                onRunningChanged: if (!running) launchButton.glow = 0
                NumberAnimation { from: 0; to: 1; duration: 1100; easing.type: Easing.InOutSine }
                NumberAnimation { from: 1; to: 0; duration: 1100; easing.type: Easing.InOutSine }
            }
        }
        DashButton {
            objectName: "newButton"
            text: "+ Mới"
            baseColor: "#2e7d32"
            onClicked: bar.newEventClicked()
        }
    }
}
