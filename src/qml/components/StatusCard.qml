import QtQuick

// The camera's connection at a glance, with a reconnect button while it is gone.
Rectangle {
    id: card
    readonly property var _camera: typeof cameraController !== "undefined" ? cameraController : null
    readonly property bool _connected: _camera ? _camera.isConnected : false
    implicitHeight: 84
    radius: 12
    color: "#20242c"
    border.color: _connected ? "#2e7d32" : "#c62828"

    Rectangle {
        id: dot
        x: 20; anchors.verticalCenter: parent.verticalCenter
        width: 16; height: 16; radius: 8
        color: card._connected ? "#4caf50" : "#ef5350"
        SequentialAnimation on opacity { running: card._connected; loops: Animation.Infinite
            NumberAnimation { to: 0.3; duration: 800 } NumberAnimation { to: 1; duration: 800 } }
    }
    Column {
        anchors.left: dot.right; anchors.leftMargin: 16; anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Text { objectName: "statusText"; text: card._connected ? "SẴN SÀNG" : "MẤT KẾT NỐI"; color: card._connected ? "#81c784" : "#ef9a9a"; font.pixelSize: 18; font.bold: true }
        Row { spacing: 10
            Text { text: "📷 Máy Ảnh"; color: "#ffffff"; font.pixelSize: 15 }
            Text { text: card._camera && card._camera.cameraModel ? card._camera.cameraModel : "No camera"; color: "#aab0bb"; font.pixelSize: 15 } }
    }
    Rectangle {
        objectName: "reconnectButton"
        visible: !card._connected
        anchors.right: parent.right; anchors.rightMargin: 16; anchors.verticalCenter: parent.verticalCenter
        width: rt.implicitWidth + 32; height: 44; radius: 8
        color: ra.pressed ? "#b71c1c" : "#c62828"
        Text { id: rt; anchors.centerIn: parent; text: "KẾT NỐI LẠI CLOUD"; color: "#ffffff"; font.pixelSize: 14; font.bold: true }
        MouseArea { id: ra; anchors.fill: parent; onClicked: if (card._camera) card._camera.connectToServer() }
    }
    Text { visible: card._connected; anchors.right: parent.right; anchors.rightMargin: 20; anchors.verticalCenter: parent.verticalCenter
        text: "OK"; color: "#4caf50"; opacity: 0.5; font.pixelSize: 16; font.bold: true }
}
