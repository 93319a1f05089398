import QtQuick

// The settings preview of the live view; holds one viewer registration for its whole life.
Rectangle {
    id: card
    property var eventData: null
    readonly property var _camera: typeof cameraController !== "undefined" ? cameraController : null
    readonly property bool _active: _camera ? _camera.isLiveViewActive : false
    radius: 12
    color: "#20242c"
    border.width: 2
    border.color: _active ? "#2e7d32" : "#343a46"

    Component.onCompleted: if (_camera) _camera.addLiveViewViewer()
    Component.onDestruction: if (_camera) _camera.removeLiveViewViewer()

    Row {
        id: head
        x: 16; y: 12; spacing: 10
        Text { text: "LIVE PREVIEW"; color: "#ffffff"; font.pixelSize: 15; font.bold: true }
        Rectangle { visible: card._active; width: hd.implicitWidth + 14; height: 22; radius: 11; color: "#1e7eea"
            Text { id: hd; anchors.centerIn: parent; text: "HD Ready"; color: "#ffffff"; font.pixelSize: 12 } }
    }
    LiveViewPanel {
        anchors.top: head.bottom; anchors.topMargin: 10
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: foot.top
        anchors.margins: 12
        fillMode: Image.PreserveAspectFit
        isActive: card._active
        eventData: card.eventData
    }
    Row {
        id: foot
        anchors.left: parent.left; anchors.leftMargin: 16; anchors.bottom: parent.bottom; anchors.bottomMargin: 10
        spacing: 10; height: 24
        Rectangle { anchors.verticalCenter: parent.verticalCenter; width: 10; height: 10; radius: 5
            color: card._active ? "#4caf50" : "#6b7280"
            SequentialAnimation on opacity { running: card._active; loops: Animation.Infinite
                NumberAnimation { to: 0.3; duration: 800 } NumberAnimation { to: 1; duration: 800 } } }
        Text { anchors.verticalCenter: parent.verticalCenter; text: card._active ? "LIVE VIEW ACTIVE" : "Live View Offline"; color: "#ffffff"; font.pixelSize: 13; font.bold: true }
        Text { anchors.verticalCenter: parent.verticalCenter; text: card._active ? "Service running continuously" : "Waiting for connection..."; color: "#8a909b"; font.pixelSize: 13 }
    }
}
