import QtQuick
import QtQuick.Controls
import QtQuick.Window
import "../components"
import "../js/StaffLock.js" as StaffLock
import "../js/PageStack.js" as PageStack
import "../js/BoothFlow.js" as BoothFlow

// The operator's console: sidebar with eleven tabs, one tab's content at a time.
Item {
    id: page
    objectName: "settingsPage"
    property int currentTab: 0
    property var eventData: ({})
    readonly property var _window: Window.window
    property color themeBgColor: _window && _window.appBgColor !== undefined ? _window.appBgColor : "#1a1d23"
    property color themeTextColor: _window && _window.appTextColor !== undefined ? _window.appTextColor : "#ffffff"
    property color pendingBgColor: "#1a1d23"
    property color pendingTextColor: "#ffffff"
    property bool _ready: false
    property var _lockedTabs: StaffLock.parseLockedTabs(_setting("staff_locked_tabs", "[]"))
    property var _comPorts: []
    property alias toast: autoSavedToast

    signal backClicked()
    signal eventDataUpdated(int eventId)
    signal launchClicked()
    signal changeModeRequested()
    // The interface colours the operator settled on; the window applies them.
    signal themeColorsChosen(color bg, color text)

    readonly property var tabs: [
        { name: "Cài Đặt Chung", icon: "⚙️", file: "GeneralTab.qml" },
        { name: "Cài Đặt Máy Ảnh", icon: "📷", file: "CameraTab.qml" },
        { name: "Cài Đặt Chụp", icon: "📸", file: "CaptureTab.qml" },
        { name: "Cài Đặt Máy In", icon: "🖨️", file: "PrinterTab.qml" },
        { name: "Chia sẻ", icon: "📤", file: "ShareTab.qml" },
        { name: "Khung frame", icon: "📋", file: "FramesTab.qml" },
        { name: "Tài Khoản", icon: "👤", file: "AccountTab.qml" },
        { name: "Hình nền", icon: "🖼️", file: "BackgroundTab.qml" },
        { name: "Bộ Lọc Màu", icon: "🎨", file: "FiltersTab.qml" },
        { name: "Voucher", icon: "🎫", file: "VoucherTab.qml" },
        { name: "Doanh Thu", icon: "💰", file: "RevenueTab.qml" }
    ]

    function _setting(key, def) {
        if (typeof eventManager !== "undefined" && eventManager)
            return eventManager.getAppSetting(key, def);
        return def;
    }
    function _setSetting(key, value) {
        if (typeof eventManager !== "undefined" && eventManager)
            eventManager.setAppSetting(key, value);
    }
    // "Khởi Chạy" launches the page's event only when a guest could pick a frame in it.
    function launch() {
        var events = typeof eventManager !== "undefined" ? eventManager : null;
        // The operator is in the console already: the refusal names the frames tab.
        var why = BoothFlow.launchRefusal(BoothFlow.frameCountOf(events, eventData && eventData.id !== undefined ? eventData.id : -1),
                                          tabs[5].name);
        if (why !== "") {
            autoSavedToast.showError(why, autoSavedToast.refusalMs);
            return;
        }
        launchClicked();
    }
    function _isAdmin() {
        return typeof eventManager !== "undefined" && eventManager ? eventManager.isAdmin === true : false;
    }
    function _isTabLocked(index) {
        return StaffLock.isTabLocked(index, _isAdmin(), _lockedTabs);
    }
    function _requestTab(index) {
        if (_isTabLocked(index)) {
            staffLockDialog.pendingTab = index;
            staffLockDialog.tabName = tabs[index].name;
            staffLockDialog.open();
            return;
        }
        currentTab = index;
    }
    // The top of the on-screen keyboard in the page's coordinates; the page's height while it is
    // down. The tab's content and the page's notices stay above it.
    readonly property real keyboardTop: {
        var r = Qt.inputMethod.keyboardRectangle;
        if (!Qt.inputMethod.visible || !(r.height > 0) || !_window)
            return height;
        var top = mapFromItem(null, 0, r.y).y;
        return Math.max(0, Math.min(height, top));
    }
    // Scrolls the tab so that the field being typed into sits above the keyboard.
    function revealFocusedField() {
        var item = _window ? _window.activeFocusItem : null;
        if (!item || !Qt.inputMethod.visible || keyboardTop >= height)
            return;
        var inside = false;
        for (var p = item; p; p = p.parent)
            if (p === tabLoader) { inside = true; break; }
        if (!inside)
            return;
        var f = item.parent;
        while (f && f !== tabLoader && !(f.contentY !== undefined && f.flick !== undefined))
            f = f.parent;
        if (!f || f === tabLoader)
            return;
        // Wholly inside the part of the tab that shows: the tab ends above the keyboard.
        var fBottom = f.mapToItem(page, 0, f.height).y;
        var limit = Math.min(keyboardTop, fBottom) - 16;
        var bottom = item.mapToItem(page, 0, item.height).y;
        // A line that belongs with the field (its warning below it) is brought up with it.
        var along = item.revealWith;
        if (along && along.visible) {
            // Just shown: its column places it at the next frame, so place it now to measure it.
            along.parent.forceLayout();
            bottom = Math.max(bottom, along.mapToItem(page, 0, along.height).y);
        }
        var top = item.mapToItem(page, 0, 0).y;
        var fTop = f.mapToItem(page, 0, 0).y;
        var delta = bottom > limit ? bottom - limit : (top < fTop ? top - fTop - 24 : 0);
        if (delta === 0)
            return;
        var maxY = Math.max(0, f.contentHeight + f.bottomMargin - f.height) + f.originY;
        f.contentY = Math.max(f.originY - f.topMargin, Math.min(maxY, f.contentY + delta));
    }
    Connections {
        target: Qt.inputMethod
        function onVisibleChanged() { Qt.callLater(page.revealFocusedField); }
        function onKeyboardRectangleChanged() { Qt.callLater(page.revealFocusedField); }
    }
    Connections {
        target: page._window
        ignoreUnknownSignals: true
        function onActiveFocusItemChanged() { Qt.callLater(page.revealFocusedField); }
    }
    function refreshComPorts() {
        var ports = typeof billAcceptor !== "undefined" && billAcceptor ? billAcceptor.availablePorts() : [];
        _comPorts = ports.length > 0 ? ports : ["(Không tìm thấy cổng COM)"];
    }

    Component.onCompleted: {
        pendingBgColor = _setting("app_bg_color", "#1a1d23");
        pendingTextColor = _setting("app_text_color", "#ffffff");
        _ready = true;
        refreshComPorts();
        currentTab = StaffLock.firstUnlockedTab(currentTab, tabs.length, _isAdmin(), _lockedTabs);
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.lighter(page.themeBgColor, 1.12) }
            GradientStop { position: 1; color: Qt.darker(page.themeBgColor, 1.25) }
        }
    }

    component SidebarButton: Rectangle {
        id: sb
        property string icon
        property string label
        signal clicked()
        width: parent ? parent.width : 250
        height: 50
        color: sbArea.pressed ? "#2a2f3a" : (sbArea.containsMouse ? "#22262e" : "transparent")
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            Text { text: sb.icon; color: "#ffffff"; font.pixelSize: 18 }
            Text { text: sb.label; color: "#ffffff"; font.pixelSize: 16 }
        }
        MouseArea { id: sbArea; anchors.fill: parent; hoverEnabled: true; onClicked: sb.clicked() }
    }

    Rectangle {
        id: sidebar
        width: 250
        height: parent.height
        color: "#14161b"

        Column {
            anchors.fill: parent
            Item {
                width: parent.width
                height: 70
                Rectangle {
                    id: homeButton
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: 96
                    height: 40
                    radius: 8
                    color: homeArea.pressed ? "#2a2f3a" : "#1f2229"
                    Row {
                        anchors.centerIn: parent
                        spacing: 6
                        Text { text: "⌂"; color: "#ffffff"; font.pixelSize: 18 }
                        Text { text: "Trang chủ"; color: "#ffffff"; font.pixelSize: 13 }
                    }
                    MouseArea { id: homeArea; anchors.fill: parent; onClicked: page.changeModeRequested() }
                }
                Text {
                    anchors.left: homeButton.right
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Cài Đặt"
                    color: "#ffffff"
                    font.pixelSize: 22
                    font.bold: true
                }
            }

            Repeater {
                model: page.tabs.length
                Rectangle {
                    id: tabRow
                    objectName: "tabButton" + index
                    readonly property bool current: page.currentTab === index
                    width: sidebar.width
                    height: 50
                    color: current ? "#1e7eea" : (tabArea.containsMouse ? "#22262e" : "transparent")
                    Rectangle { visible: tabRow.current; width: 3; height: parent.height; color: "#ffffff" }
                    Row {
                        anchors.left: parent.left
                        anchors.leftMargin: 20
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 12
                        Text { text: page.tabs[index].icon; color: "#ffffff"; font.pixelSize: 18 }
                        Text { text: page.tabs[index].name; color: "#ffffff"; font.pixelSize: 16 }
                    }
                    Text {
                        anchors.right: parent.right
                        anchors.rightMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        visible: page._isTabLocked(index)
                        text: "🔒"
                        color: "#ffffff"
                        font.pixelSize: 14
                    }
                    MouseArea { id: tabArea; anchors.fill: parent; hoverEnabled: true; onClicked: page._requestTab(index) }
                }
            }

            SidebarButton { icon: "↩"; label: "Đổi Chế Độ"; onClicked: page.changeModeRequested() }
            SidebarButton { icon: "▶"; label: "Khởi Chạy"; onClicked: page.launch() }
            SidebarButton { icon: "⌂"; label: "Trang chủ"; onClicked: page.changeModeRequested() }
            Item { width: 1; height: 16 }
            SidebarButton {
                readonly property bool fullScreen: page._window ? page._window.visibility === Window.FullScreen : false
                icon: fullScreen ? "⊡" : "⛶"
                label: fullScreen ? "Cửa Sổ" : "Toàn Màn Hình"
                onClicked: {
                    if (!page._window)
                        return;
                    if (fullScreen)
                        page._window.showNormal();
                    else
                        page._window.showFullScreen();
                    page._setSetting("fullscreen_on_startup",
                                     page._window.visibility === Window.FullScreen ? "true" : "false");
                }
            }
            Rectangle {
                x: 16
                width: sidebar.width - 32
                height: 56
                radius: 8
                color: "#1b2a1f"
                Column {
                    anchors.centerIn: parent
                    spacing: 2
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 6
                        Text { text: "⚡"; color: "#8bc34a"; font.pixelSize: 14 }
                        Text { text: "Tự động lưu"; color: "#8bc34a"; font.pixelSize: 14; font.bold: true }
                    }
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Mọi thay đổi được lưu ngay"; color: "#9aa39a"; font.pixelSize: 11 }
                }
            }
        }
    }

    Rectangle {
        id: contentArea
        anchors.left: sidebar.right
        anchors.right: parent.right
        anchors.top: parent.top
        // The hole-punch queue bar, while frames wait, has its own place under the tab.
        anchors.bottom: punchQueueBar.top
        color: "#1a1d23"

        Loader {
            id: tabLoader
            objectName: "settingsTabLoader"
            anchors.fill: parent
            anchors.margins: 40
            // Above the on-screen keyboard while it is up.
            anchors.bottomMargin: 40 + Math.max(0, contentArea.height - page.keyboardTop)
            source: PageStack.loadableUrl("qrc:/pages/settings/" + page.tabs[page.currentTab].file)
            onLoaded: {
                if (item.hasOwnProperty("settingsPage"))
                    item.settingsPage = page;
            }
        }
        // Title of a tab whose content is not part of the build.
        Text {
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.margins: 40
            visible: tabLoader.status === Loader.Error || tabLoader.status === Loader.Null
            text: page.tabs[page.currentTab].icon + "  " + page.tabs[page.currentTab].name
            color: "#ffffff"
            font.pixelSize: 28
            font.bold: true
        }
    }

    StaffLockDialog {
        id: staffLockDialog
        objectName: "staffLockDialog"
        parent: Overlay.overlay
        onUnlocked: (tab) => page.currentTab = tab
    }

    // Above the keyboard and its round "✕" while the keyboard is up.
    SettingsToast { id: autoSavedToast; objectName: "settingsToast"; bottomLimit: page.keyboardTop < page.height ? page.keyboardTop - 40 : page.height }

    // Camera connects: the brand-switch notice and a failed connect's message, on every tab.
    property alias cameraFeedback: cameraFeedbackItem
    CameraConnectFeedback { id: cameraFeedbackItem; objectName: "cameraFeedback"; toast: autoSavedToast }

    CloudSyncButton {
        objectName: "cloudSyncButton"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: 40
        anchors.topMargin: 2
        height: 34
        settingsPage: page
    }

    // Frames waiting for the hole-punch editor, whichever tab uploaded them.
    property alias punchQueue: punchQueueBar
    FramePunchQueue {
        id: punchQueueBar
        objectName: "punchQueue"
        anchors.left: contentArea.left
        anchors.right: contentArea.right
        anchors.bottom: parent.bottom
        eventId: page.eventData && page.eventData.id !== undefined ? page.eventData.id : -1
    }

    // Frame rebuild progress, whichever tab started it.
    ReprocessDialog { id: reprocessDialog; objectName: "reprocessDialog" }

    // The page's event changed (here or elsewhere): take its details again and tell the window.
    Connections {
        target: typeof eventManager !== "undefined" ? eventManager : null
        ignoreUnknownSignals: true
        function onEventUpdated(eventId) {
            if (!page.eventData || page.eventData.id !== eventId)
                return;
            page.eventData = eventManager.getEventDetails(eventId);
            page.eventDataUpdated(eventId);
        }
        // A frame of the page's event that could not be rebuilt (say, after the resolution mode
        // changed) is kept from guests; the operator learns it whichever tab is open.
        function onLayoutRebuildFailed(eventId, fileName, reason) {
            if (!page.eventData || page.eventData.id !== eventId)
                return;
            autoSavedToast.showError("Khung \"" + fileName + "\" tạm ẩn với khách — " + reason);
        }
        // A save refused under another program's lock: shown after the gesture is done, so the
        // tab's own "saved" notice never stands in for it.
        function onDatabaseBusy(message) { Qt.callLater(autoSavedToast.showError, message); }
    }

    // Colour edits settle for 600 ms before they are applied and stored once.
    Timer {
        id: colorApplyTimer
        objectName: "colorApplyTimer"
        interval: 600
        onTriggered: {
            page.themeColorsChosen(page.pendingBgColor, page.pendingTextColor);
            autoSavedToast.show("Màu giao diện đã được cập nhật");
        }
    }
    onPendingBgColorChanged: if (_ready) colorApplyTimer.restart()
    onPendingTextColorChanged: if (_ready) colorApplyTimer.restart()
}
