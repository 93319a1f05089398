import QtQuick

// The dashboard's top bar: logo, delete, title, settings, launch and new event.
Rectangle {
    id: bar
    property bool hasSelection: false
    property string title: ""
    signal deleteClicked()
    signal settingsClicked()
    signal launchClicked()
    signal newEventClicked()

    height: 88
    color: "#cc15171d"

    component BarButton: Rectangle {
        id: btn
        property string label: ""
        property bool enabledState: true
        property color baseColor: "#2a2f3a"
        signal activated()
        width: Math.max(120, caption.implicitWidth + 40)
        height: 52
        radius: 12
        color: area.pressed && enabledState ? Qt.darker(baseColor, 1.3) : baseColor
        opacity: enabledState ? 1.0 : 0.35
        Text {
            id: caption
            anchors.centerIn: parent
            text: btn.label
            color: "#ffffff"
            font.pixelSize: 20
            font.bold: true
        }
        MouseArea {
            id: area
            anchors.fill: parent
            enabled: btn.enabledState
            onClicked: btn.activated()
        }
    }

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
        BarButton {
            objectName: "deleteButton"
            label: "Xóa"
            baseColor: "#8e2a2a"
            enabledState: bar.hasSelection
            onActivated: bar.deleteClicked()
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
        BarButton {
            objectName: "settingsButton"
            label: "Cài Đặt"
            enabledState: bar.hasSelection
            onActivated: bar.settingsClicked()
        }
        BarButton {
            id: launchButton
            objectName: "launchButton"
            label: "Khởi Chạy"
            baseColor: "#1e7eea"
            enabledState: bar.hasSelection
            onActivated: bar.launchClicked()
            SequentialAnimation on scale {
                running: bar.hasSelection
                loops: Animation.Infinite
                alwaysRunToEnd: true
                NumberAnimation { to: 1.06; duration: 900; easing.type: Easing.InOutSine }
                NumberAnimation { to: 1.0; duration: 900; easing.type: Easing.InOutSine }
            }
        }
        BarButton {
            objectName: "newButton"
            label: "+ Mới"
            baseColor: "#2e7d32"
            onActivated: bar.newEventClicked()
        }
    }
}
