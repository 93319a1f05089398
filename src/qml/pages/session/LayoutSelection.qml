import QtQuick
import QtQuick.Controls
import QtQuick.Window
import "../../components"
import "../../js/BoothFlow.js" as Flow

// The frame picker: a centred carousel of the event's frames that pass the size and collection
// filters; continue reports the current one.
Item {
    id: root
    property int eventId: -1
    property var eventData: ({})
    property string frameType: ""
    property string collectionId: ""
    property bool showBackButton: false
    signal layoutSelected(string layoutPath, int slotCount, string printLabel, int printPrice)
    signal closeClicked()
    signal backClicked()

    // The manager start-up published; tests may hand in their own.
    property var _events: typeof eventManager !== "undefined" ? eventManager : null
    property bool loading: false
    property var layouts: []
    property int currentIndex: -1
    readonly property string _previewCount: _events ? _events.getAppSetting("layout_preview_count", "0") : "0"

    function reload() {
        if (!_events || eventId <= 0)
            return;
        layouts = [];
        currentIndex = -1;
        loading = true;
        _events.requestLayouts(eventId);
    }
    function choose() {
        if (currentIndex < 0 || currentIndex >= layouts.length)
            return false;
        var l = layouts[currentIndex];
        layoutSelected(l.path, l.slotCount, "", 0);
        return true;
    }
    Component.onCompleted: reload()
    Connections {
        target: root._events
        ignoreUnknownSignals: true
        function onLayoutsReady(id, list) {
            if (id !== root.eventId)
                return;
            root.loading = false;
            root.layouts = root.layouts.concat(Flow.filterLayouts(list, root.frameType, root.collectionId));
            if (root.currentIndex < 0 && root.layouts.length > 0)
                root.currentIndex = 0;
        }
    }

    // Background: the picker's own image, else the dashboard's, else plain with a dark vignette;
    // the circles drift over the plain one.
    readonly property string _bgImage: {
        var bg = _events ? _events.getAppSetting("layout_selection_bg_image", "") : "";
        if (bg === "" && Window.window && Window.window.dashboardBgImage) bg = Window.window.dashboardBgImage;
        return Flow.imageUrl(bg);
    }
    readonly property string _titleImage: Flow.imageUrl(_events ? _events.getAppSetting("layout_title_bg_image", "") : "")
    GuestBackground {
        objectName: "layoutBackground"
        topColor: "#0D0D14"; bottomColor: "#0D0D14"
        circleOpacity: 0.1
        imagePath: root._bgImage
        running: Flow.screenAnimates(root.StackView.status === StackView.Active, root.visible)
    }
    Rectangle {
        objectName: "layoutVignette"
        anchors.fill: parent
        visible: root._bgImage === ""
        gradient: Gradient {
            GradientStop { position: 0; color: "#cc000000" }
            GradientStop { position: 0.4; color: "transparent" }
            GradientStop { position: 0.8; color: "transparent" }
            GradientStop { position: 1; color: "#ed000000" }
        }
    }
    Rectangle {
        objectName: "layoutTitle"
        anchors.horizontalCenter: parent.horizontalCenter; y: root.height * 0.03
        width: root.width / 3; height: root.height * 0.065; radius: height / 2
        color: "#40000000"; border.color: "#8cffffff"
        // Over the pill's straight middle: an image has square corners, which the round ends
        // would otherwise show outside the border.
        Image {
            objectName: "layoutTitleImage"
            anchors.fill: parent
            anchors.leftMargin: parent.radius; anchors.rightMargin: parent.radius
            anchors.topMargin: parent.border.width; anchors.bottomMargin: parent.border.width
            visible: root._titleImage !== ""
            source: root._titleImage
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
        }
        Text { anchors.centerIn: parent; text: "Chọn Khung Hình"; color: "white"; font.bold: true; font.pixelSize: parent.height * 0.5 }
    }

    Column {
        anchors.centerIn: parent; spacing: 16; visible: root.loading
        BusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: root.loading }
        Text { text: "Đang tải khung hình..."; color: "white"; font.pixelSize: root.height * 0.03 }
    }
    Column {
        anchors.centerIn: parent; spacing: 16; visible: !root.loading && root.layouts.length === 0
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "🖼️"; color: "white"; font.pixelSize: root.height * 0.08 }
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Chưa có khung hình nào"; color: "white"; font.bold: true; font.pixelSize: root.height * 0.035 }
        Text { anchors.horizontalCenter: parent.horizontalCenter; horizontalAlignment: Text.AlignHCenter; text: "Vui lòng upload layout trong Cài Đặt Event\nrồi nhấn Tải lại để tiếp tục."; color: "#bbffffff"; font.pixelSize: root.height * 0.025 }
        Rectangle {
            objectName: "layoutReload"
            anchors.horizontalCenter: parent.horizontalCenter
            width: reloadRow.implicitWidth + height * 0.667; height: root.height * 0.07; radius: height / 2
            color: reloadArea.pressed ? "#1565c0" : reloadArea.containsMouse ? "#3a93f5" : "#1e7eea"
            Behavior on color { ColorAnimation { duration: 150 } }
            Row {
                id: reloadRow
                anchors.centerIn: parent
                spacing: parent.height * 0.156
                Text { text: "↻"; color: "white"; font.bold: true; font.pixelSize: Math.round(parent.parent.height * 0.36) }
                Text { text: "Tải lại"; color: "white"; font.bold: true; font.pixelSize: Math.round(parent.parent.height * 0.296); anchors.verticalCenter: parent.verticalCenter }
            }
            MouseArea { id: reloadArea; anchors.fill: parent; hoverEnabled: true; onClicked: root.reload() }
        }
    }

    ListView {
        id: carousel
        objectName: "layoutCarousel"
        // Hidden while empty: the list would take the taps meant for the reload button under it.
        visible: root.layouts.length > 0
        anchors.left: parent.left; anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        height: root.height * 0.62
        orientation: ListView.Horizontal
        model: root.layouts
        currentIndex: root.currentIndex
        highlightRangeMode: ListView.StrictlyEnforceRange
        readonly property var sizing: Flow.carouselSizing(root._previewCount, width, height)
        // The current frame's settled width, so that the range keeps it in the middle.
        readonly property real currentWidth: {
            var l = root.currentIndex >= 0 && root.currentIndex < root.layouts.length ? root.layouts[root.currentIndex] : null;
            var aspect = l && l.width > 0 && l.height > 0 ? l.width / l.height : 0.72;
            return Flow.carouselFrameWidth(sizing, height * 0.92, aspect, true);
        }
        preferredHighlightBegin: (width - currentWidth) / 2
        preferredHighlightEnd: (width + currentWidth) / 2
        highlightMoveDuration: 280
        spacing: sizing.spacing
        flickDeceleration: 2500; maximumFlickVelocity: 5000
        boundsBehavior: Flickable.StopAtBounds
        onCurrentIndexChanged: root.currentIndex = currentIndex
        delegate: Item {
            readonly property bool current: index === root.currentIndex
            readonly property real aspect: modelData.width > 0 && modelData.height > 0 ? modelData.width / modelData.height : 0.72
            width: Flow.carouselFrameWidth(carousel.sizing, height, aspect, current); height: carousel.height * (current ? 0.92 : 0.55)
            Behavior on width { NumberAnimation { duration: 260; easing.type: Easing.OutCubic } }
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            opacity: current ? 1 : 0.45
            Behavior on height { NumberAnimation { duration: 260; easing.type: Easing.OutCubic } }
            Image {
                anchors.fill: parent; fillMode: Image.PreserveAspectFit
                source: modelData.path; sourceSize.width: 480; sourceSize.height: 480; asynchronous: true
            }
            Rectangle {
                visible: parent.current; width: 44; height: 44; radius: 22; color: "#1e7eea"
                anchors.right: parent.right; anchors.top: parent.top
                Text { anchors.centerIn: parent; text: "✓"; color: "white"; font.bold: true; font.pixelSize: 24 }
            }
            // A tap (less than 10 px of sideways travel) picks the frame; a longer move is the
            // list's flick, which takes the press away from here.
            MouseArea {
                property real _pressX: 0
                anchors.fill: parent
                onPressed: (mouse) => { _pressX = mouse.x; }
                onReleased: (mouse) => { if (Flow.isTap(mouse.x - _pressX)) root.currentIndex = index; }
            }
        }
    }
    // Round arrows on both sides step one frame; the one that leads nowhere fades.
    Repeater {
        model: [{ glyph: "‹", step: -1, name: "layoutPrev" }, { glyph: "›", step: 1, name: "layoutNext" }]
        Rectangle {
            objectName: modelData.name
            visible: root.layouts.length > 0
            width: root.width * 0.04; height: width; radius: width / 2
            anchors.verticalCenter: carousel.verticalCenter
            x: modelData.step < 0 ? root.width * 0.02 : root.width * 0.98 - width
            color: arrowArea.pressed ? "#1e7eea" : "#66000000"
            border.color: "#8cffffff"; border.width: 2
            opacity: Flow.arrowOpacity(root.currentIndex, root.layouts.length, modelData.step)
            Behavior on opacity { NumberAnimation { duration: 200 } }
            Text {
                anchors.centerIn: parent; anchors.verticalCenterOffset: -parent.height * 0.06
                text: modelData.glyph; color: "white"; font.bold: true; font.pixelSize: parent.height * 0.7
            }
            MouseArea {
                id: arrowArea
                anchors.fill: parent
                onClicked: root.currentIndex = Flow.stepFrame(root.currentIndex, root.layouts.length, modelData.step)
            }
        }
    }
    Text {
        visible: root.layouts.length > 0
        anchors.horizontalCenter: parent.horizontalCenter; anchors.bottom: parent.bottom; anchors.bottomMargin: root.height * 0.06
        text: (root.currentIndex + 1) + " / " + root.layouts.length; color: "white"; font.pixelSize: root.height * 0.03
    }
    Row {
        objectName: "pageDots"
        visible: root.layouts.length >= 2 && root.layouts.length <= 20
        anchors.horizontalCenter: parent.horizontalCenter; anchors.bottom: parent.bottom; anchors.bottomMargin: root.height * 0.025
        spacing: root.height * 0.008
        Repeater {
            model: parent.visible ? root.layouts.length : 0
            Rectangle {
                width: index === root.currentIndex ? root.height * 0.03 : root.height * 0.01; height: root.height * 0.01; radius: height / 2
                color: index === root.currentIndex ? "#1e7eea" : "#66ffffff"
                Behavior on width { NumberAnimation { duration: 200 } }
            }
        }
    }

    NavigationButton { type: "close"; size: root.height * 0.0833; anchors.right: parent.right; anchors.top: parent.top; anchors.margins: root.height * 0.03; onClicked: root.closeClicked() }
    NavigationButton { visible: root.showBackButton; type: "back"; size: root.height * 0.09; anchors.left: parent.left; anchors.bottom: parent.bottom; anchors.margins: root.height * 0.04; onClicked: root.backClicked() }
    NavigationButton {
        objectName: "layoutContinue"
        visible: !root.loading && root.layouts.length > 0
        opacity: root.currentIndex < 0 ? 0.35 : 1
        type: "continue"; size: root.height * 0.112; width: root.width * 0.18
        anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: root.height * 0.04
        onClicked: root.choose()
    }
}
