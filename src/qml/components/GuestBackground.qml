import QtQuick
import QtQuick.Window
import "../js/BoothFlow.js" as Flow

// Guest-screen background: a vertical gradient of the window's theme colour with drifting circles,
// or a configured image cropped to fill instead.
Rectangle {
    id: root
    property color theme: Flow.themeColor(Window.window)
    property color topColor: Qt.lighter(theme, 1.08)
    property color bottomColor: Qt.darker(theme, 1.30)
    property string imagePath: ""
    property int circles: 12
    property real circleOpacity: 0.06
    property bool running: true
    // The circles themselves, for screens that move them their own way.
    property alias drift: circleItems
    anchors.fill: parent
    gradient: Gradient {
        GradientStop { position: 0; color: root.topColor }
        GradientStop { position: 1; color: root.bottomColor }
    }
    DriftingCircles {
        id: circleItems
        objectName: "driftingCircles"
        anchors.fill: parent
        count: root.imagePath === "" ? root.circles : 0
        circleOpacity: root.circleOpacity
        running: root.running && root.visible
    }
    Image {
        anchors.fill: parent
        visible: root.imagePath !== ""
        source: Flow.imageUrl(root.imagePath)
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        sourceSize: Qt.size(2560, 1440) // an operator's photo is decoded at screen size
        onStatusChanged: if (status === Image.Error) console.warn("[Guest] background image not loaded:", source)
    }
}
