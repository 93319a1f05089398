import QtQuick
import QtQuick.Controls

// Covers the screen while the collage is made; shows why when it could not be.
Rectangle {
    id: overlay

    property bool busy: false
    // Empty while waiting; else what went wrong.
    property string problem: ""

    visible: busy
    color: "#cc000000"
    MouseArea { anchors.fill: parent }
    Column {
        anchors.centerIn: parent
        spacing: 12
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: overlay.busy && overlay.problem.length === 0
            visible: running
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: overlay.problem.length > 0 ? "Không thể ghép ảnh" : "Đang ghép ảnh…"
            color: "white"
            font.pixelSize: 30
            font.bold: true
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: overlay.problem.length > 0 ? overlay.problem : "Vui lòng chờ, đừng tắt màn hình"
            color: "#cfd8dc"
            font.pixelSize: 20
        }
    }
}
