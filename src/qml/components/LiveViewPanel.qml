import QtQuick

// The camera's live view, pulled from the "live" image provider: at most one update per
// event-loop turn, always of the newest frame; frozen while pauseFrameUpdates is set.
Rectangle {
    id: panel
    property bool isActive: false
    property bool pauseFrameUpdates: false
    property int fillMode: Image.PreserveAspectCrop
    property string errorMessage: ""
    property var eventData: null
    property real overlayOffset: 0     // moves the notices down, clear of what an owner draws centred
    property bool showNotices: true    // false: only the picture (a background)
    property int frameCounter: 0
    property bool _scheduled: false
    readonly property var _camera: typeof cameraController !== "undefined" ? cameraController : null
    readonly property bool _connected: _camera ? _camera.isConnected : false
    readonly property bool _connecting: _camera ? _camera.isConnecting : false

    color: "#000000"
    clip: true

    function _pull() {
        _scheduled = false;
        if (!isActive || pauseFrameUpdates)
            return;
        frameCounter += 1;
        frame.source = "image://live/frame_" + frameCounter;
    }

    Connections {
        target: panel._camera
        ignoreUnknownSignals: true
        function onFrameReady() {
            if (panel.pauseFrameUpdates || panel._scheduled)
                return;
            panel._scheduled = true;
            Qt.callLater(panel._pull);
        }
    }

    Image {
        id: frame
        objectName: "liveFrame"
        anchors.fill: parent
        fillMode: panel.fillMode
        asynchronous: false
        cache: false
        visible: panel.isActive
    }

    // Overlays, highest priority first.
    Rectangle {
        anchors.fill: parent
        color: "#101217"
        visible: !panel.isActive && panel.showNotices
        Column {
            anchors.centerIn: parent
            anchors.verticalCenterOffset: panel.overlayOffset
            spacing: 12
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "📷"; color: "#cfd3da"; font.pixelSize: Math.max(28, panel.height * 0.08) }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Máy ảnh đang khởi động…"; color: "#cfd3da"; font.pixelSize: Math.max(14, panel.height * 0.03) }
        }
    }
    Rectangle {
        objectName: "liveDisconnectedOverlay"
        anchors.fill: parent
        color: "#cc101217"
        visible: panel.isActive && !panel._connected && panel.showNotices
        Column {
            anchors.centerIn: parent
            anchors.verticalCenterOffset: panel.overlayOffset
            width: parent.width * 0.8
            spacing: 12
            BusyIndicatorRing { anchors.horizontalCenter: parent.horizontalCenter; visible: panel._connecting }
            Text {
                width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.WordWrap
                visible: panel._connecting
                text: "Đang kiểm tra kết nối camera..."; color: "#ffffff"; font.pixelSize: Math.max(14, panel.height * 0.03)
            }
            Text { anchors.horizontalCenter: parent.horizontalCenter; visible: !panel._connecting; text: "⚠"; color: "#ffb300"; font.pixelSize: Math.max(28, panel.height * 0.08) }
            Text {
                width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.WordWrap
                visible: !panel._connecting
                text: "Camera đã bị ngắt kết nối"; color: "#ffffff"; font.bold: true; font.pixelSize: Math.max(16, panel.height * 0.035)
            }
            Text {
                width: parent.width; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.WordWrap
                visible: !panel._connecting
                text: "Hệ thống đang tự kết nối lại, vui lòng chờ giây lát.\nNếu chờ lâu, vui lòng gọi nhân viên hỗ trợ."
                color: "#cfd3da"; font.pixelSize: Math.max(12, panel.height * 0.022)
            }
        }
    }
    Rectangle {
        visible: panel.errorMessage !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(parent.width - 40, errText.implicitWidth + 40)
        height: errText.implicitHeight + 16
        radius: height / 2
        color: "#d32f2f"
        Text { id: errText; anchors.centerIn: parent; width: parent.width - 40; horizontalAlignment: Text.AlignHCenter; elide: Text.ElideRight; text: panel.errorMessage; color: "#ffffff"; font.pixelSize: 16 }
    }

    component BusyIndicatorRing: Rectangle {
        width: 48; height: 48; radius: 24
        color: "transparent"; border.color: "#ffffff"; border.width: 4
        Rectangle { width: 12; height: 12; radius: 6; color: "#1e7eea"; x: 18; y: -4 }
        RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite; running: visible }
    }
}
