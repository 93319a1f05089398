import QtQuick

// Capture-screen notices: a transient one with a shrinking bar, and a persistent one that waits
// for "Thử lại" or "Bỏ qua".
Item {
    id: toast
    property string text: ""
    property bool persistent: false
    property bool shown: false
    signal retryClicked()
    signal skipClicked()

    // A transient error notice (4 s).
    function showTransient(message) { _showFor(message, errHideTimer); }
    // The Event mode's "still saving" notice (2.5 s).
    function showSavingWait(message) { _showFor(message, savingWaitHideTimer); }
    function _showFor(message, timer) {
        _stopTimers(); text = message; persistent = false; shown = true; timer.restart();
        bar.width = box.width; barAnim.duration = timer.interval; barAnim.restart();
    }
    function _stopTimers() { errHideTimer.stop(); savingWaitHideTimer.stop(); }
    function showPersistent(message) {
        _stopTimers(); text = message; persistent = true; shown = true;
    }
    function hide() { _stopTimers(); shown = false; }

    Timer { id: errHideTimer; interval: 4000; onTriggered: toast.shown = false }
    Timer { id: savingWaitHideTimer; interval: 2500; onTriggered: toast.shown = false }
    MouseArea { anchors.fill: parent; visible: toast.shown && toast.persistent }
    Rectangle { anchors.fill: parent; color: "#99000000"; visible: toast.shown && toast.persistent }

    Rectangle {
        id: box
        objectName: "captureToastBox"
        visible: toast.shown
        anchors.horizontalCenter: parent.horizontalCenter
        y: toast.persistent ? (parent.height - height) / 2 : parent.height * 0.12
        width: Math.min(parent.width * 0.7, 900)
        height: content.implicitHeight + 48
        radius: 16
        color: toast.persistent ? "#2a1414" : "#c62828"
        border.color: "#ef5350"; border.width: toast.persistent ? 2 : 0
        clip: true
        Column {
            id: content
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 20
            Text { objectName: "captureToastText"; width: parent.width; text: toast.text; color: "#ffffff"; wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter; font.pixelSize: toast.persistent ? 26 : 22; font.bold: true }
            Row {
                visible: toast.persistent
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 24
                ToastButton { objectName: "retryButton"; label: "Thử lại"; accent: true; onClicked: toast.retryClicked() }
                ToastButton { objectName: "skipButton"; label: "Bỏ qua"; onClicked: toast.skipClicked() }
            }
        }
        Rectangle { id: bar; visible: !toast.persistent; anchors.bottom: parent.bottom; height: 4; color: "#ffffff"; opacity: 0.7
            NumberAnimation on width { id: barAnim; to: 0; running: false } }
    }

    component ToastButton: Rectangle {
        property string label
        property bool accent: false
        signal clicked()
        width: Math.max(180, t.implicitWidth + 48); height: 64; radius: 32
        color: accent ? (a.pressed ? "#1565c0" : "#1e7eea") : (a.pressed ? "#3a3f4a" : "#2a2d35")
        Text { id: t; anchors.centerIn: parent; text: parent.label; color: "#ffffff"; font.pixelSize: 22; font.bold: true }
        MouseArea { id: a; anchors.fill: parent; onClicked: parent.clicked() }
    }
}
