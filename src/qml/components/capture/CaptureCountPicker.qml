import QtQuick
import "../../js/CaptureFlow.js" as Flow

// "Số ảnh trong phiên": the guest picks how many photos this session takes; fewer than the photos
// already taken cannot be picked. A tap outside closes it.
Rectangle {
    id: picker
    property var host: null
    signal chosen(int count)
    visible: false
    color: "#99000000"
    function open() { visible = true; }
    function close() { visible = false; }

    MouseArea { anchors.fill: parent; onClicked: picker.close() }
    Rectangle {
        id: box
        anchors.centerIn: parent
        width: Math.min(parent.width * 0.8, 760); height: content.implicitHeight + 56
        radius: 20; color: "#1f2229"; border.color: "#3a3f4a"
        MouseArea { anchors.fill: parent }
        Column {
            id: content
            anchors.centerIn: parent
            width: parent.width - 56
            spacing: 18
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Số ảnh trong phiên"; color: "#ffffff"; font.pixelSize: 30; font.bold: true }
            Text {
                objectName: "countNote"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: text !== ""
                text: picker.host ? Flow.countNote(picker.host.capturedCount) : ""
                color: "#ffb74d"; font.pixelSize: 18
            }
            Grid {
                anchors.horizontalCenter: parent.horizontalCenter
                columns: 5; spacing: 14
                Repeater {
                    model: picker.visible && picker.host ? Flow.countChoices(picker.host.totalPhotos, picker.host.capturedCount) : []
                    Rectangle {
                        objectName: "countChoice_" + modelData.n
                        readonly property bool current: picker.host && picker.host.totalPhotos === modelData.n
                        width: (content.width - 4 * 14) / 5; height: 84; radius: 14
                        color: current ? "#1e7eea" : "#2a2d35"
                        opacity: modelData.enabled ? 1 : 0.35
                        Column {
                            anchors.centerIn: parent
                            Text { anchors.horizontalCenter: parent.horizontalCenter; text: modelData.n; color: "#ffffff"; font.pixelSize: 28; font.bold: true }
                            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "ảnh"; color: "#ccffffff"; font.pixelSize: 15 }
                        }
                        MouseArea { anchors.fill: parent; enabled: modelData.enabled
                            onClicked: { picker.close(); picker.chosen(modelData.n); } }
                    }
                }
            }
        }
    }
}
