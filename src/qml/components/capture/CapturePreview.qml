import QtQuick

// Full-screen look at one taken photo, with "Quay Lại" and "Chụp Lại".
Rectangle {
    id: preview
    property int slotIndex: -1
    property string source: ""
    signal retake(int index)
    visible: slotIndex >= 0
    color: "#ee000000"

    function openFor(index) {
        var screen = parent;
        var s = screen && screen.sessionPhotos ? screen.sessionPhotos.get(index) : null;
        source = s ? (s.realPath !== "" ? s.realPath : s.path) : "";
        slotIndex = index;
    }
    function close() { slotIndex = -1; }

    MouseArea { anchors.fill: parent }
    Text { id: title; anchors.top: parent.top; anchors.topMargin: 24; anchors.horizontalCenter: parent.horizontalCenter
        text: "Ảnh " + (preview.slotIndex + 1); color: "#ffffff"; font.pixelSize: 30; font.bold: true }
    Image { anchors.top: title.bottom; anchors.bottom: buttons.top; anchors.left: parent.left; anchors.right: parent.right
        anchors.margins: 24; fillMode: Image.PreserveAspectFit; asynchronous: true; sourceSize.height: 1200
        source: preview.visible ? preview.source : "" }
    Row {
        id: buttons
        anchors.bottom: parent.bottom; anchors.bottomMargin: 32; anchors.horizontalCenter: parent.horizontalCenter
        spacing: 32
        PreviewButton { label: "Quay Lại"; onClicked: preview.close() }
        PreviewButton { label: "📷  Chụp Lại"; accent: true
            onClicked: { var i = preview.slotIndex; preview.close(); preview.retake(i); } }
    }

    component PreviewButton: Rectangle {
        property string label
        property bool accent: false
        signal clicked()
        width: Math.max(220, t.implicitWidth + 60); height: 72; radius: 36
        color: accent ? (a.pressed ? "#1565c0" : "#1e7eea") : (a.pressed ? "#3a3f4a" : "#2a2d35")
        Text { id: t; anchors.centerIn: parent; text: parent.label; color: "#ffffff"; font.pixelSize: 24; font.bold: true }
        MouseArea { id: a; anchors.fill: parent; onClicked: parent.clicked() }
    }
}
