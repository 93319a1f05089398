import QtQuick
import QtQuick.Controls
import "../../js/PhotoComposition.js" as PC

// A shot shown over the whole screen, with a way back and, where allowed, a retake.
Rectangle {
    id: view

    property bool open: false
    property string path: ""
    property bool fromSlot: false
    property int gridIndex: -1
    property bool retakeAllowed: true

    signal backClicked()
    signal retakeClicked()

    visible: open
    color: "#ee000000"
    MouseArea { anchors.fill: parent } // keeps touches off the page underneath
    Text {
        x: 24; y: 16
        text: view.fromSlot ? "Ảnh từ slot" : "Ảnh #" + (view.gridIndex + 1)
        color: "white"
        font.pixelSize: 26
    }
    Image {
        autoTransform: true  // camera photos carry an EXIF orientation
        anchors.fill: parent
        anchors.margins: 80
        source: view.open ? PC.displayUrl(view.path) : ""
        sourceSize: Qt.size(width, height)
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        cache: false
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        spacing: 24
        Button { text: "Quay Lại"; onClicked: view.backClicked() }
        Button {
            objectName: "retakeButton"
            visible: view.retakeAllowed
            text: "Chụp Lại"
            onClicked: view.retakeClicked()
        }
    }
}
