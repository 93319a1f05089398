import QtQuick
import QtQuick.Controls
import "../../components"
import "../../js/BoothFlow.js" as Flow
import "../../js/FrameList.js" as FL
import "../../js/HolePunch.js" as HP

// Frames tab: the event's frames with upload, choosing the event's frame, rename, delete (one or
// a selection), the hole-punch editor, the default-position editor and, with the category switch
// on, the category manager. Frames that need punching come back through the page's queue
// (FramePunchQueue). Rules: js/FrameList.js.
Item {
    id: tab
    objectName: "framesTab"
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
    // Category view: frames sorted by the "Cat__name.png" prefix (FrameList.js).
    property bool categoryMode: false
    property var categories: []
    property var _pending: ({})           // lower-case base name -> category, for "+ Frame" uploads
    property int _settingsVersion: 0      // bumped when a category's keys change so cells re-read them
    // Uploads refused since the tab opened ({fileName, reason}), newest first, until dismissed.
    property var refused: []
    // Frames kept away from guests because their last rebuild failed ({fileName, path, reason}).
    property var failedFrames: []

    function _toast(text) { if (settingsPage && settingsPage.toast) settingsPage.toast.show(text); }
    function _toastWarning(text) { if (settingsPage && settingsPage.toast) settingsPage.toast.showWarning(text); }

    function refresh() {
        if (!_events || eventId <= 0)
            return;
        failedFrames = _events.getFailedLayouts(eventId);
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
    // A refused upload: said at once and kept listed above the frames until dismissed.
    function noteRefused(fileName, reason) {
        refused = FL.addRefusal(refused, fileName, reason);
        if (settingsPage && settingsPage.toast)
            settingsPage.toast.showError(FL.refusalText(fileName, reason));
    }
    function dismissRefused(index) { refused = refused.filter(function(r, i) { return i !== index; }); }
    function retryFailed() {
        if (_events && eventId > 0)
            _events.retryFailedLayouts(eventId);
    }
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
    function _setting(key, fallback) { return _events ? _events.getAppSetting(key, fallback) : fallback; }
    function loadCategories() {
        categoryMode = Flow.isTrue(_setting("frame_category_enabled", "false"));
        categories = Flow.splitCollections(_setting("frame_categories", ""));
    }
    function setCategoryMode(on) {
        _events.setAppSetting("frame_category_enabled", on ? "true" : "false");
        categoryMode = on;
        _toast(on ? "Đã bật: Chọn theo nhóm" : "Đã tắt: Chọn theo nhóm");
    }
    function _saveCategories(list) {
        categories = list;
        _events.setAppSetting("frame_categories", FL.joinCategories(list));
    }
    function addCategory() { _saveCategories(categories.concat([FL.newCategoryName(categories)])); }
    function deleteCategory(name) {
        _saveCategories(categories.filter(function(c) { return c !== name; }));
        _events.setAppSetting("cate_thumb_" + name, "");
        ++_settingsVersion;
    }
    function renameCategory(oldName, newName) {
        var plan = FL.renameCategory(categories, oldName, newName, layouts);
        if (plan.error) {
            if (settingsPage && settingsPage.toast) settingsPage.toast.showError(plan.error);
            return false;
        }
        if (plan.skip)
            return false;
        var to = String(newName).trim();
        var thumb = _setting("cate_thumb_" + oldName, "");
        if (thumb !== "") {
            _events.setAppSetting("cate_thumb_" + to, thumb);
            _events.setAppSetting("cate_thumb_" + oldName, "");
        }
        plan.renames.forEach(function(r) { _events.renameLayout(eventId, r.path, r.name); });
        _saveCategories(plan.categories);
        ++_settingsVersion;
        refresh();
        return true;
    }
    function isTemplate(name) { return Flow.isTrue(_setting("cate_template_" + name, "false")); }
    function toggleTemplate(name) {
        var on = !isTemplate(name);
        _events.setAppSetting("cate_template_" + name, on ? "true" : "false");
        ++_settingsVersion;
        _toast("Nhóm \"" + name + "\"" + (on ? ": chụp theo mẫu" : ": chụp manual (theo Số ảnh chụp)"));
    }
    function setThumbnail(name, url) {
        _events.setAppSetting("cate_thumb_" + name, HP.plainPath(String(url)));
        ++_settingsVersion;
    }
    function uploadToCategory(name, urls) {
        if (eventId <= 0)
            return;
        var p = Object.assign({}, _pending);
        urls.forEach(function(u) {
            var file = HP.plainPath(String(u)).split("/").pop();
            p[FL.baseName(file).toLowerCase()] = name;
        });
        _pending = p;
        upload(urls);
    }
    // After each list: rename "Khác" frames uploaded through a category's "+ Frame".
    function _applyPending() {
        var r = FL.assignPending(layouts, _pending);
        _pending = r.pending;
        r.renames.forEach(function(x) { _events.renameLayout(eventId, x.path, x.name); });
        if (r.renames.length > 0)
            refresh();
    }
    function openPositions(path) { positionEditor.openFor(path); }
    function punch(path) {
        if (settingsPage && settingsPage.punchQueue)
            settingsPage.punchQueue.editor.openForPng(eventId, path);
    }

    Component.onCompleted: { loadCategories(); refresh(); }
    onEventIdChanged: refresh()
    Connections {
        target: tab._events
        ignoreUnknownSignals: true
        function onLayoutsReady(id, list) {
            if (id !== tab.eventId)
                return;
            tab._layoutsLoading = false;
            tab.layouts = list;
            tab._applyPending();
        }
        function onLayoutUploaded(id) { if (id === tab.eventId) tab.refresh(); }
        function onLayoutLowResolutionWarning(id, message) { if (id === tab.eventId) tab._toastWarning(message); }
        function onLayoutUploadFailed(id, fileName, reason) { if (id === tab.eventId) tab.noteRefused(fileName, reason); }
        function onLayoutRebuildFailed(id, fileName, reason) { if (id === tab.eventId) tab.refresh(); }
        function onEventLayoutNormalised(id, processed) { if (id === tab.eventId) tab.refresh(); }
        function onLayoutReprocessFinished(count) { tab.refresh(); }
    }

    ImageFilePicker {
        id: uploadDialog
        objectName: "framePicker"
        title: "Chọn khung hình để tải lên (PNG)"
        nameFilters: ["*.png"]
        onAccepted: (urls) => tab.upload(urls)
    }
    ImageFilePicker {
        id: categoryUploadDialog
        property string category: ""
        title: "Chọn khung hình cho nhóm (PNG)"
        nameFilters: ["*.png"]
        onAccepted: (urls) => tab.uploadToCategory(category, urls)
    }
    ImageFilePicker {
        id: thumbDialog
        property string category: ""
        title: "Chọn thumbnail cho nhóm khung hình (PNG/JPG)"
        multiple: false
        onAccepted: (urls) => tab.setThumbnail(category, urls[0])
    }
    FramePositionEditor { id: positionEditor; objectName: "positionEditor"; settingsPage: tab.settingsPage; events: tab._events }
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
        Rectangle {
            width: parent.width; height: categoryHelp.implicitHeight + 56; radius: 10; color: "#1f2229"
            Column {
                x: 16; y: 12; width: parent.width - 120; spacing: 6
                Text { text: "Chọn khung hình theo nhóm (category)"; color: "#ffffff"; font.pixelSize: 16; font.bold: true }
                Text {
                    id: categoryHelp; width: parent.width; wrapMode: Text.Wrap; color: "#aaaaaa"; font.pixelSize: 13
                    text: "Khi bật, trang chọn kiểu chụp sẽ hiển thị các nhóm khung hình (kèm thumbnail) thay vì Ảnh Cắt / Ảnh Không Cắt. Tắt → quay về chia theo cắt / không cắt như cũ."
                }
            }
            Switch {
                objectName: "categorySwitch"
                anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter
                checked: tab.categoryMode
                onToggled: tab.setCategoryMode(checked)
            }
        }
        // Refused uploads, with why, until the operator dismisses them.
        Repeater {
            model: tab.refused
            Rectangle {
                objectName: "refusedFrame" + index
                width: head.width; height: refusedText.implicitHeight + 20; radius: 8
                color: "#3a1818"; border.color: "#f44336"
                Text {
                    id: refusedText
                    objectName: "refusedText" + index
                    x: 14; width: parent.width - 70; anchors.verticalCenter: parent.verticalCenter
                    wrapMode: Text.Wrap; color: "#ffcdd2"; font.pixelSize: 14
                    text: FL.refusalText(modelData.fileName, modelData.reason)
                }
                Button {
                    anchors.right: parent.right; anchors.rightMargin: 8; anchors.verticalCenter: parent.verticalCenter
                    text: "✕"; onClicked: tab.dismissRefused(index)
                }
            }
        }
        // Frames whose rebuild failed: kept from guests until a rebuild or a new upload succeeds.
        Rectangle {
            objectName: "failedFramesPanel"
            visible: tab.failedFrames.length > 0
            width: parent.width; height: visible ? failedColumn.implicitHeight + 24 : 0; radius: 8
            color: "#3a2a12"; border.color: "#ff9800"
            Column {
                id: failedColumn
                x: 14; y: 12; width: parent.width - 28; spacing: 6
                Text {
                    width: parent.width; wrapMode: Text.Wrap; color: "#ffcc80"; font.pixelSize: 15; font.bold: true
                    text: FL.failedHeading(tab.failedFrames.length)
                }
                Repeater {
                    model: tab.failedFrames
                    Row {
                        spacing: 10
                        Text {
                            width: failedColumn.width - 90; wrapMode: Text.Wrap; color: "#ffe0b2"; font.pixelSize: 13
                            anchors.verticalCenter: parent.verticalCenter
                            text: "• " + modelData.fileName + ": " + modelData.reason
                        }
                        Button { text: "Xóa"; onClicked: tab.askDelete([modelData.path]) }
                    }
                }
                Button { objectName: "retryFailedFrames"; text: "Dựng lại"; onClicked: tab.retryFailed() }
            }
        }
        Item {
            visible: !tab.categoryMode
            width: parent.width; height: visible ? 40 : 0
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: FL.toolbarCaption(tab.selecting, tab.selected.length); color: "#ffffff"; font.pixelSize: 18; font.bold: true
            }
            Row {
                anchors.right: parent.right; spacing: 8
                Button { text: tab.selecting ? "Hủy" : "Chọn"; onClicked: tab.setSelecting(!tab.selecting) }
                Button { visible: tab.selecting; text: "Chọn tất cả"; onClicked: tab.selected = tab.layouts.map(function(l) { return l.path; }) }
                Button { visible: tab.selecting && tab.selected.length > 0; text: "Xóa (" + tab.selected.length + ")"; onClicked: tab.askDelete(tab.selected.slice()) }
                Button { visible: !tab.selecting; text: "+ Tải khung hình"; enabled: tab.eventId > 0; onClicked: uploadDialog.openPicker() }
            }
        }
    }
    GridView {
        id: grid
        visible: !tab.categoryMode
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
    // Category manager: replaces toolbar and grid while the category switch is on.
    Item {
        id: categoryView
        objectName: "categoryView"
        visible: tab.categoryMode
        anchors.top: head.bottom; anchors.topMargin: 14
        anchors.left: parent.left; anchors.right: parent.right
        anchors.bottom: actionBar.visible ? actionBar.top : parent.bottom
        Item {
            id: categoryHead
            width: parent.width; height: 40
            Text { anchors.verticalCenter: parent.verticalCenter; text: "Nhóm khung hình"; color: "#ffffff"; font.pixelSize: 18; font.bold: true }
            Button { anchors.right: parent.right; text: "+ Thêm nhóm"; onClicked: tab.addCategory() }
        }
        Text {
            anchors.top: categoryHead.bottom; anchors.topMargin: 30; anchors.horizontalCenter: parent.horizontalCenter
            visible: tab.categories.length === 0
            text: "Chưa có nhóm nào. Bấm \"+ Thêm nhóm\" để tạo."; color: "#777777"; font.pixelSize: 16
        }
        ListView {
            id: categoryList
            anchors.top: categoryHead.bottom; anchors.topMargin: 10
            anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
            clip: true; spacing: 12
            model: tab.categories
            delegate: Rectangle {
                id: catCard
                required property string modelData
                readonly property var frames: FL.framesOf(tab.layouts, modelData)
                readonly property string thumb: tab._settingsVersion >= 0 ? tab._setting("cate_thumb_" + modelData, "") : ""
                readonly property bool template: tab._settingsVersion >= 0 && tab.isTemplate(modelData)
                readonly property int columns: Math.max(1, Math.floor((width - 24) / 130))
                width: categoryList.width; radius: 10; color: "#1f2229"; border.color: "#3a3f4a"
                height: catTop.height + catFrames.height + 36
                Row {
                    id: catTop
                    x: 12; y: 12; spacing: 10; height: 64
                    Rectangle {
                        width: 64; height: 64; radius: 8; color: "#2a2e37"
                        Image { anchors.fill: parent; anchors.margins: 2; visible: catCard.thumb !== ""; source: Flow.imageUrl(catCard.thumb); fillMode: Image.PreserveAspectFit; sourceSize.width: 128; sourceSize.height: 128 }
                        Text { anchors.centerIn: parent; visible: catCard.thumb === ""; text: "🖼"; color: "#8a8f9c"; font.pixelSize: 28 }
                    }
                    TextField {
                        width: 220; anchors.verticalCenter: parent.verticalCenter; text: catCard.modelData
                        onEditingFinished: if (!tab.renameCategory(catCard.modelData, text)) text = catCard.modelData
                    }
                    Button { anchors.verticalCenter: parent.verticalCenter; text: "Theo mẫu"; checkable: true; checked: catCard.template; onClicked: tab.toggleTemplate(catCard.modelData) }
                    Button { anchors.verticalCenter: parent.verticalCenter; text: "+ Frame"; enabled: tab.eventId > 0; onClicked: { categoryUploadDialog.category = catCard.modelData; categoryUploadDialog.openPicker(); } }
                    Button { anchors.verticalCenter: parent.verticalCenter; text: "Thumbnail"; onClicked: { thumbDialog.category = catCard.modelData; thumbDialog.openPicker(); } }
                    Button { anchors.verticalCenter: parent.verticalCenter; text: "Xóa"; onClicked: tab.deleteCategory(catCard.modelData) }
                }
                Item {
                    id: catFrames
                    x: 12; y: catTop.y + catTop.height + 12; width: parent.width - 24
                    height: catCard.frames.length === 0 ? 30 : Math.ceil(catCard.frames.length / catCard.columns) * (width / catCard.columns) * 1.45
                    Text { visible: catCard.frames.length === 0; text: "Chưa có frame. Bấm \"+ Frame\" để thêm."; color: "#777777"; font.pixelSize: 14 }
                    Grid {
                        anchors.fill: parent; columns: catCard.columns
                        Repeater {
                            model: catCard.frames
                            delegate: Rectangle {
                                required property var modelData
                                readonly property bool current: FL.samePath(modelData.path, tab.currentLayout)
                                width: catFrames.width / catCard.columns; height: width * 1.45
                                color: "transparent"; radius: 8
                                border.width: current ? 3 : 1; border.color: current ? "#1e7eea" : "#3a3f4a"
                                Image {
                                    anchors.top: parent.top; anchors.left: parent.left; anchors.right: parent.right
                                    anchors.bottom: cellButtons.top; anchors.margins: 6
                                    source: Flow.imageUrl(modelData.path); fillMode: Image.PreserveAspectFit
                                    asynchronous: true; sourceSize.width: 200; sourceSize.height: 200
                                    MouseArea { anchors.fill: parent; onClicked: tab.pressFrame(modelData.path, modelData.fileName) }
                                }
                                Row {
                                    id: cellButtons
                                    anchors.bottom: parent.bottom; anchors.bottomMargin: 6; anchors.horizontalCenter: parent.horizontalCenter; spacing: 4
                                    Button { text: "Vị trí"; font.pixelSize: 11; onClicked: tab.openPositions(modelData.path) }
                                    Button { text: "Xóa"; font.pixelSize: 11; onClicked: tab.askDelete([modelData.path]) }
                                }
                            }
                        }
                    }
                }
            }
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
            Button { text: "Vị trí"; onClicked: tab.openPositions(tab.actionFrame.path) }
            Button { text: "Xóa"; onClicked: tab.askDelete([tab.actionFrame.path]) }
            Button { text: "Đục lỗ"; onClicked: tab.punch(tab.actionFrame.path) }
            Button { text: "✕"; onClicked: tab.actionFrame = null }
        }
    }
}
