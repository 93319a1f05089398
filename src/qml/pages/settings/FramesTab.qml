import QtQuick
import QtQuick.Controls
import Qt.labs.platform as Platform
import "../../js/BoothFlow.js" as Flow
import "../../js/FrameList.js" as FL

// Frames tab: the event's frames with upload, choosing the event's frame, rename, delete (one or
// a selection) and the hole-punch editor. Frames that need punching come back through the page's
// queue (FramePunchQueue). Rules: js/FrameList.js.
Item {
    id: tab
    property var settingsPage: null
    property var _events: typeof eventManager !== "undefined" ? eventManager : null
    readonly property int eventId: settingsPage && settingsPage.eventData && settingsPage.eventData.id !== undefined
                                   ? settingsPage.eventData.id : -1
    readonly property string currentLayout: settingsPage && settingsPage.eventData && settingsPage.eventData.selectedLayout
                                            ? settingsPage.eventData.selectedLayout : ""
    property var layouts: []
    property bool _layoutsLoading: false
    property bool selecting: false
    property var selected: []
    property var actionFrame: null        // {path, fileName} of the action bar, or null
    property var _toDelete: []

    function _toast(text) { if (settingsPage && settingsPage.toast) settingsPage.toast.show(text); }
    function _toastWarning(text) { if (settingsPage && settingsPage.toast) settingsPage.toast.showWarning(text); }

    function refresh() {
        if (!_events || eventId <= 0)
            return;
        _layoutsLoading = true;
        layouts = [];
        _events.requestLayouts(eventId);
    }
    function upload(urls) {
        if (eventId <= 0)
            return;
        urls.forEach(function(u) { _events.uploadLayout(eventId, String(u)); });
        refresh();
    }
    // A press on a frame: toggles it while selecting, otherwise makes it the event's frame.
    function pressFrame(path, fileName) {
        if (selecting) {
            selected = FL.toggle(selected, path);
            return;
        }
        var shown = actionFrame && actionFrame.path === path;
        _events.updateEventLayout(eventId, path);
        if (settingsPage)
            settingsPage.eventData = _events.getEventDetails(eventId);
        actionFrame = shown ? null : { path: path, fileName: fileName };
    }
    function setSelecting(on) { selecting = on; selected = []; }
    function askDelete(paths) { _toDelete = paths; deleteConfirm.open(); }
    function deletePaths(paths) {
        paths.forEach(function(p) { _events.deleteLayout(eventId, p); });
        if (actionFrame && paths.indexOf(actionFrame.path) >= 0)
            actionFrame = null;
        setSelecting(false);
        refresh();
    }
    function rename(path, name) {
        if (!FL.renameValid(name))
            return false;
        _events.renameLayout(eventId, path, name.trim());
        if (actionFrame && actionFrame.path === path)
            actionFrame = null;
        refresh();
        return true;
    }
    function punch(path) {
        if (settingsPage && settingsPage.punchQueue)
            settingsPage.punchQueue.editor.openForPng(eventId, path);
    }

    Component.onCompleted: refresh()
    onEventIdChanged: refresh()
    Connections {
        target: tab._events
        ignoreUnknownSignals: true
        function onLayoutsReady(id, list) { if (id === tab.eventId) { tab._layoutsLoading = false; tab.layouts = list; } }
        function onLayoutUploaded(id) { if (id === tab.eventId) tab.refresh(); }
        function onLayoutLowResolutionWarning(id, message) { if (id === tab.eventId) tab._toastWarning(message); }
        function onLayoutReprocessFinished(count) { tab.refresh(); }
    }

    Platform.FileDialog {
        id: uploadDialog
        title: "Select Layout Templates (PNG)"
        fileMode: Platform.FileDialog.OpenFiles
        nameFilters: ["PNG Images (*.png)"]
        onAccepted: tab.upload(files)
    }
    Popup {
        id: renamePopup
        property string path: ""
        parent: Overlay.overlay
        modal: true; padding: 20; width: 440
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? Math.round((parent.height - height) / 3) : 0
        background: Rectangle { color: "#22262e"; radius: 12; border.color: "#3a3f4a" }
        contentItem: Column {
            spacing: 12
            Text { text: "Đổi tên khung hình"; color: "#ffffff"; font.pixelSize: 18; font.bold: true }
            TextField {
                id: renameField; width: parent.width; placeholderText: "Tên mới (không cần .png)..."
                onAccepted: if (tab.rename(renamePopup.path, text)) renamePopup.close()
            }
            Row {
                spacing: 10
                Button { text: "Hủy"; onClicked: renamePopup.close() }
                Button {
                    text: "Đổi tên"; highlighted: true; enabled: FL.renameValid(renameField.text)
                    onClicked: if (tab.rename(renamePopup.path, renameField.text)) renamePopup.close()
                }
            }
        }
    }
    Popup {
        id: deleteConfirm
        parent: Overlay.overlay
        modal: true; padding: 20; width: 420
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? Math.round((parent.height - height) / 3) : 0
        background: Rectangle { color: "#22262e"; radius: 12; border.color: "#3a3f4a" }
        contentItem: Column {
            spacing: 12
            Text { text: FL.deleteTitle(tab._toDelete.length); color: "#ffffff"; font.pixelSize: 18; font.bold: true }
            Text { text: "Hành động này không thể hoàn tác."; color: "#aaaaaa"; font.pixelSize: 14 }
            Row {
                spacing: 10
                Button { text: "Hủy"; onClicked: deleteConfirm.close() }
                Button { text: "Xóa"; onClicked: { deleteConfirm.close(); tab.deletePaths(tab._toDelete); } }
            }
        }
    }

    Column {
        id: head
        width: parent.width
        spacing: 14
        Text { text: "📋  Lựa chọn mẫu"; color: "#ffffff"; font.pixelSize: 28; font.bold: true }
        Item {
            width: parent.width; height: 40
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: FL.toolbarCaption(tab.selecting, tab.selected.length); color: "#ffffff"; font.pixelSize: 18; font.bold: true
            }
            Row {
                anchors.right: parent.right; spacing: 8
                Button { text: tab.selecting ? "Hủy" : "Chọn"; onClicked: tab.setSelecting(!tab.selecting) }
                Button { visible: tab.selecting; text: "Chọn tất cả"; onClicked: tab.selected = tab.layouts.map(function(l) { return l.path; }) }
                Button { visible: tab.selecting && tab.selected.length > 0; text: "Xóa (" + tab.selected.length + ")"; onClicked: tab.askDelete(tab.selected.slice()) }
                Button { visible: !tab.selecting; text: "+ Tải khung hình"; enabled: tab.eventId > 0; onClicked: uploadDialog.open() }
            }
        }
    }
    GridView {
        id: grid
        anchors.top: head.bottom; anchors.topMargin: 14
        anchors.left: parent.left; anchors.right: parent.right
        anchors.bottom: actionBar.visible ? actionBar.top : parent.bottom
        clip: true
        cellWidth: Math.max(200, width / Math.max(1, Math.floor(width / 230)))
        cellHeight: cellWidth * 1.35
        model: tab.layouts
        delegate: Item {
            width: grid.cellWidth; height: grid.cellHeight
            readonly property bool current: FL.samePath(modelData.path, tab.currentLayout)
            readonly property bool chosen: tab.selected.indexOf(modelData.path) >= 0
            Rectangle {
                anchors.fill: parent; anchors.margins: 8; radius: 10
                color: "#1f2229"
                border.width: parent.current || parent.chosen ? 3 : 1
                border.color: parent.chosen ? "#ffd740" : parent.current ? "#1e7eea" : "#3a3f4a"
                Image {
                    anchors.top: parent.top; anchors.left: parent.left; anchors.right: parent.right
                    anchors.bottom: caption.top; anchors.margins: 10
                    source: Flow.imageUrl(modelData.path); fillMode: Image.PreserveAspectFit
                    asynchronous: true; sourceSize.width: 480; sourceSize.height: 480
                }
                Column {
                    id: caption
                    anchors.bottom: parent.bottom; anchors.bottomMargin: 8; x: 10; width: parent.width - 20
                    Text { width: parent.width; elide: Text.ElideMiddle; text: modelData.fileName; color: "#ffffff"; font.pixelSize: 13 }
                    Text { text: FL.slotText(modelData.metadata) + (current ? "  · ✓ đang dùng" : ""); color: "#aaaaaa"; font.pixelSize: 12 }
                }
                MouseArea { anchors.fill: parent; onClicked: tab.pressFrame(modelData.path, modelData.fileName) }
            }
        }
        Text {
            anchors.centerIn: parent
            visible: tab.layouts.length === 0 && !tab._layoutsLoading
            text: "Không có khung hình, vui lòng tải lên"; color: "#777777"; font.pixelSize: 16
        }
    }
    Rectangle {
        id: actionBar
        objectName: "frameActionBar"
        visible: tab.actionFrame !== null
        anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
        height: visible ? 56 : 0; radius: 10; color: "#22262e"
        Row {
            anchors.verticalCenter: parent.verticalCenter; x: 16; spacing: 10
            Text { width: 260; elide: Text.ElideMiddle; text: tab.actionFrame ? tab.actionFrame.fileName : ""; color: "#ffffff"; font.pixelSize: 14; anchors.verticalCenter: parent.verticalCenter }
            Button { text: "Đổi tên"; onClicked: { renamePopup.path = tab.actionFrame.path; renameField.text = FL.baseName(tab.actionFrame.fileName); renamePopup.open(); } }
            Button { text: "Xóa"; onClicked: tab.askDelete([tab.actionFrame.path]) }
            Button { text: "Đục lỗ"; onClicked: tab.punch(tab.actionFrame.path) }
            Button { text: "✕"; onClicked: tab.actionFrame = null }
        }
    }
}
