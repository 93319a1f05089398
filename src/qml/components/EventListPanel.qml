import QtQuick
import QtQuick.Controls
import QtQml.Models
import "../js/EventList.js" as EventList
import "../js/BoothFlow.js" as BoothFlow

// The operator's events dashboard: top bar, search, the event grid and a side panel with the
// selected event or the new-event form.
Item {
    id: panel
    property string backgroundImagePath: ""
    property color fallbackBgColor: "#0D0D14"
    // The event manager; tests hand in a stand-in.
    property var manager: typeof eventManager !== "undefined" ? eventManager : null
    readonly property var eventModel: manager ? manager.eventModel : null

    property int selectedEventId: -1
    property var selectedEventData: ({})
    property string sidePanelMode: "none"
    readonly property bool newEventPanelActive: sidePanelMode === "new"
    property string period: "all"
    property bool sortByName: false
    property int _pendingDeleteId: -1
    property bool _refiltering: false
    property int _renameEventId: -1
    // Set while a save of the manager's runs: what it said when it refused.
    property bool _saving: false
    property string _refusedBusy: ""
    property string _refusedError: ""
    // Frames in the selected event's folder; -1 while none is selected. Without one a guest could
    // not pick a frame, so the event cannot be launched.
    property int selectedFrameCount: -1
    readonly property bool selectedLaunchable: selectedEventId >= 0 && BoothFlow.launchRefusal(selectedFrameCount) === ""

    signal eventSelected(int eventId)
    signal settingsClicked(int eventId)
    signal requestNewEvent()
    signal launchEventClicked(int eventId)
    signal logoutRequested()

    function _setting(key, def) {
        return manager ? manager.getAppSetting(key, def) : def;
    }
    function _details(id) {
        return manager && id >= 0 ? (manager.getEventDetails(id) || {}) : ({});
    }

    function _frameCount(id) {
        return BoothFlow.frameCountOf(manager, id);
    }
    function selectEvent(id) {
        selectedEventId = id;
        selectedEventData = _details(id);
        selectedFrameCount = _frameCount(id);
        eventSelected(id);
        sidePanelMode = "detail";
    }
    function clearSelection() {
        selectedEventId = -1;
        selectedEventData = ({});
        selectedFrameCount = -1;
    }
    function closeSidePanel() {
        clearSelection();
        sidePanelMode = "none";
    }
    function toggleNewEvent() {
        clearSelection();
        sidePanelMode = EventList.toggledNewMode(sidePanelMode);
        if (sidePanelMode === "new")
            requestNewEvent();
    }
    // Runs a save of the manager's: "" when it went through, else the refusal to show (the
    // manager says why by its signals before it returns).
    function _save(call) {
        _refusedBusy = "";
        _refusedError = "";
        _saving = true;
        var ok = call() === true;
        _saving = false;
        return ok ? "" : EventList.saveRefusedText(_refusedBusy, _refusedError);
    }
    function createEvent(name, location, eventDate) {
        if (!manager || !EventList.isValidEventName(name))
            return EventList.saveRefusedText("", EventList.nameRuleText);
        return _save(function() { return manager.createEvent(name, location, eventDate); });
    }
    function search(text) {
        if (eventModel)
            eventModel.searchEvents(text);
    }
    // Applies the date filter and the name order to the grid's view of the model.
    function refilter() {
        if (_refiltering)
            return;
        _refiltering = true;
        var items = visualModel.items;
        var rows = [];
        for (var i = 0; i < items.count; ++i) {
            var m = items.get(i).model;
            rows.push({ index: i, row: m.index, name: m.name, date: m.eventDate || m.updatedAt });
        }
        var order = EventList.visibleOrder(rows, period, sortByName, new Date());
        var current = [];
        for (var c = 0; c < items.count; ++c)
            current.push(c);
        for (var k = 0; k < order.length; ++k) {
            var from = current.indexOf(order[k]);
            if (from !== k) {
                items.move(from, k, 1);
                current.splice(k, 0, current.splice(from, 1)[0]);
            }
        }
        if (items.count > 0)
            items.removeGroups(0, items.count, "shown");
        if (order.length > 0)
            items.addGroups(0, order.length, "shown");
        _refiltering = false;
    }
    onPeriodChanged: refilter()
    onSortByNameChanged: refilter()

    function openSettings(id) {
        if (id >= 0)
            settingsClicked(id);
    }
    function launch(id) {
        if (id >= 0 && BoothFlow.launchRefusal(_frameCount(id)) === "")
            launchEventClicked(id);
    }

    function requestDelete(id) {
        if (id < 0)
            return;
        _pendingDeleteId = id;
        var d = _details(id);
        deleteDialog.eventName = d.name || "";
        deleteDialog.keptFolders = EventList.keptFolders(d.rawPath, d.finalPath);
        deleteDialog.open();
    }
    function confirmDelete() {
        deleteDialog.close();
        if (_setting("security_enabled", "false") === "true") {
            pinDialog.pendingEventId = _pendingDeleteId;
            pinDialog.open();
        } else {
            _deleteNow(_pendingDeleteId);
        }
    }
    function _deleteNow(id) {
        _pendingDeleteId = -1;
        if (id < 0 || !manager)
            return;
        // Read before the row goes: the notice names the event and the folders left on disk.
        var d = _details(id);
        var ok = manager.deleteEvent(id) === true;
        deleteNotice.show(EventList.deletedNotice(d.name || "", EventList.keptFolders(d.rawPath, d.finalPath), ok), ok);
        if (ok)
            closeSidePanel();
    }

    function openRename(id) {
        if (id < 0)
            return;
        if (id !== selectedEventId)
            selectEvent(id);
        _renameEventId = id;
        renameField.text = _details(id).name || "";
        renameRefusal.text = "";
        renameDialog.open();
    }
    function submitRename() {
        if (!EventList.isValidEventName(renameField.text))
            return;
        var name = renameField.text.trim();
        // A refused rename keeps the dialog and the typed name for another try.
        renameRefusal.text = manager ? _save(function() { return manager.updateEventName(_renameEventId, name); }) : "";
        if (renameRefusal.text === "")
            renameDialog.close();
    }

    Connections {
        target: panel.manager
        ignoreUnknownSignals: true
        function onEventUpdated(id) {
            if (id === panel.selectedEventId)
                panel.selectedEventData = panel._details(id);
        }
        // Frames uploaded, renamed or deleted in the settings: the launch state follows.
        function onLayoutUploaded(id) {
            if (id === panel.selectedEventId)
                panel.selectedFrameCount = panel._frameCount(id);
        }
        function onLayoutsReady(id, layouts) {
            if (id === panel.selectedEventId)
                panel.selectedFrameCount = layouts.length;
        }
        function onEventDeleted(id) {
            if (id === panel.selectedEventId)
                panel.closeSidePanel();
        }
        function onError(message) {
            if (panel._saving && panel._refusedError === "")
                panel._refusedError = message;
        }
        function onDatabaseBusy(message) {
            if (panel._saving)
                panel._refusedBusy = message;
        }
    }

    Rectangle {
        anchors.fill: parent
        color: panel.fallbackBgColor
    }
    Image {
        anchors.fill: parent
        visible: panel.backgroundImagePath !== ""
        source: EventList.imageSource(panel.backgroundImagePath)
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }

    TopBar {
        id: topBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        hasSelection: panel.selectedEventId >= 0
        canLaunch: panel.selectedLaunchable
        Component.onCompleted: title = EventList.title(panel._setting("payment_enabled", "false"))
        onDeleteClicked: panel.requestDelete(panel.selectedEventId)
        onSettingsClicked: panel.openSettings(panel.selectedEventId)
        onLaunchClicked: panel.launch(panel.selectedEventId)
        onNewEventClicked: panel.toggleNewEvent()
    }

    Item {
        id: filterBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: topBar.bottom
        height: 84
        TextField {
            id: searchField
            objectName: "searchField"
            anchors.left: parent.left
            anchors.leftMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(560, parent.width - 48)
            height: 54
            font.pixelSize: 19
            color: "#ffffff"
            placeholderText: "Tìm sự kiện của bạn"
            placeholderTextColor: "#9aa0ab"
            leftPadding: 48
            onTextChanged: panel.search(text)
            background: Rectangle {
                radius: 27
                color: "#cc1f2229"
                border.color: searchField.activeFocus ? "#1e7eea" : "#3a3f4a"
                border.width: 2
                Text { x: 16; anchors.verticalCenter: parent.verticalCenter; text: "🔍"; color: "#8a8f9c"; font.pixelSize: 18 }
            }
        }
        Row {
            anchors.left: searchField.right
            anchors.leftMargin: 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            Repeater {
                model: EventList.periods
                DashButton {
                    objectName: "period_" + modelData.key
                    height: 48
                    fontSize: 17
                    text: modelData.label
                    baseColor: panel.period === modelData.key ? "#1e7eea" : "#cc2a2f3a"
                    onClicked: panel.period = modelData.key
                }
            }
            DashButton {
                objectName: "sortByNameButton"
                height: 48
                fontSize: 17
                text: "⬍ Tìm Theo Tên"
                baseColor: panel.sortByName ? "#1e7eea" : "#cc2a2f3a"
                onClicked: panel.sortByName = !panel.sortByName
            }
        }
    }

    GridView {
        id: grid
        objectName: "eventGrid"
        anchors.left: parent.left
        anchors.top: filterBar.bottom
        anchors.bottom: parent.bottom
        anchors.right: sidePanel.left
        anchors.leftMargin: 24
        anchors.topMargin: 8
        clip: true
        cellWidth: 304
        cellHeight: 314
        model: DelegateModel {
            id: visualModel
            model: panel.eventModel
            groups: [ DelegateModelGroup { name: "shown" } ]
            filterOnGroup: "shown"
            items.onChanged: Qt.callLater(panel.refilter)
            delegate: Item {
                width: grid.cellWidth
                height: grid.cellHeight
                EventCard {
                    anchors.centerIn: parent
                    eventName: model.name || ""
                    updatedTime: EventList.updatedCaption(model.updatedAt)
                    thumbnailPath: model.thumbnailPath || ""
                    selectedLayout: EventList.imageSource(model.selectedLayout || "")
                    selected: model.eventId === panel.selectedEventId
                    onClicked: panel.selectEvent(model.eventId)
                }
            }
        }
    }
    Text {
        anchors.centerIn: grid
        visible: grid.count === 0
        text: searchField.text !== "" ? "Không tìm thấy sự kiện" : "Chưa có sự kiện — bấm \"+ Mới\" để tạo"
        color: "#ffffff"
        opacity: 0.6
        font.pixelSize: 22
    }

    Item {
        id: sidePanel
        objectName: "sidePanel"
        anchors.right: parent.right
        anchors.top: filterBar.bottom
        anchors.bottom: parent.bottom
        width: panel.sidePanelMode !== "none" ? 540 : 0
        clip: true
        Behavior on width { NumberAnimation { duration: 220; easing.type: Easing.OutCubic } }

        EventDetailPanel {
            id: detailPanel
            objectName: "eventDetailPanel"
            width: 540
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            manager: panel.manager
            eventId: panel.sidePanelMode === "detail" ? panel.selectedEventId : -1
            eventData: panel.selectedEventData
            frameCount: panel.selectedFrameCount
            onSettingsClicked: (id) => panel.openSettings(id)
            onRenameRequested: (id) => panel.openRename(id)
            onDeleteRequested: (id) => panel.requestDelete(id)
            onCloseRequested: panel.closeSidePanel()
        }
        NewEventPanel {
            id: newEventPanel
            objectName: "newEventPanel"
            width: 540
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            visible: panel.sidePanelMode === "new"
            onCreateRequested: (name, location, eventDate) => newEventPanel.createFinished(panel.createEvent(name, location, eventDate))
            onCloseRequested: panel.closeSidePanel()
        }
    }

    Popup {
        id: deleteDialog
        objectName: "deleteDialog"
        property string eventName: ""
        property var keptFolders: []
        modal: true
        width: 640
        padding: 28
        x: Math.round((panel.width - width) / 2)
        y: Math.max(16, Math.round((panel.height - height) / 2))
        // A popup is drawn in the window's overlay, outside the page's scaling: scaled here with the
        // page about its top-left corner, it sits on the page's centre at every page shape.
        transformOrigin: Item.TopLeft
        scale: panel.Window.window && panel.Window.window._contentScale > 0 ? panel.Window.window._contentScale : 1
        onClosed: Qt.inputMethod.hide()
        background: Rectangle { radius: 16; color: "#1f2229"; border.color: "#3a3f4a"; border.width: 2 }
        contentItem: Column {
            spacing: 16
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "⚠️"; color: "#ffb300"; font.pixelSize: 44 }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: EventList.deleteTitle(deleteDialog.eventName)
                color: "#ffffff"
                font.pixelSize: 24
                font.bold: true
            }
            Text {
                objectName: "deleteKeptText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: EventList.deleteKeptText(deleteDialog.keptFolders)
                color: "#d0d4dc"
                font.pixelSize: 17
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Hành động này không thể hoàn tác."
                color: "#aaaaaa"
                font.pixelSize: 17
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 16
                DashButton {
                    objectName: "deleteCancelButton"
                    text: "Huỷ"
                    onClicked: { deleteDialog.close(); panel._pendingDeleteId = -1; }
                }
                DashButton {
                    objectName: "deleteConfirmButton"
                    text: "Xoá"
                    baseColor: "#c62828"
                    onClicked: panel.confirmDelete()
                }
            }
        }
    }

    AdminPinDialog {
        id: pinDialog
        objectName: "deletePinDialog"
        // In the window's coordinates, as the keyboard it sits above: centred on the page (which
        // is centred in the window) instead of placed from the page's corner at window size.
        parent: Overlay.overlay
        subtitle: "Yêu cầu xác thực để xoá sự kiện"
        onAccepted: panel._deleteNow(pendingEventId)
        onRejected: { pendingEventId = -1; panel._pendingDeleteId = -1; }
    }

    // What the deletion did: the event gone from the list, its folders left on disk (or that it
    // could not be deleted). A tap closes it.
    Rectangle {
        id: deleteNotice
        objectName: "deleteNotice"
        property bool ok: true
        function show(text, ok) {
            noticeText.text = text;
            deleteNotice.ok = ok;
            visible = true;
            noticeTimer.restart();
        }
        visible: false
        z: 10
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 48
        width: Math.min(parent.width - 96, noticeText.implicitWidth + 56)
        height: noticeText.height + 32
        radius: 14
        color: ok ? "#1a2e1a" : "#2e1a1a"
        border.color: ok ? "#2d6a2d" : "#a03030"
        Text {
            id: noticeText
            objectName: "deleteNoticeText"
            anchors.centerIn: parent
            width: parent.width - 56
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: deleteNotice.ok ? "#e6f4e6" : "#ff8a80"
            font.pixelSize: 18
        }
        Timer { id: noticeTimer; interval: 12000; onTriggered: deleteNotice.visible = false }
        MouseArea { anchors.fill: parent; onClicked: deleteNotice.visible = false }
    }

    Popup {
        id: renameDialog
        objectName: "renameDialog"
        modal: true
        width: 600
        padding: 28
        x: Math.round((panel.width - width) / 2)
        y: Math.max(16, Math.round(panel.height * 0.2))
        onOpened: {
            renameField.selectAll();
            renameField.forceActiveFocus();
        }
        onClosed: Qt.inputMethod.hide()
        background: Rectangle { radius: 16; color: "#1f2229"; border.color: "#3a3f4a"; border.width: 2 }
        contentItem: Column {
            spacing: 14
            Text { text: "Tên Sự Kiện"; color: "#ffffff"; font.pixelSize: 22; font.bold: true }
            TextField {
                id: renameField
                objectName: "renameField"
                width: parent.width
                height: 58
                leftPadding: 16
                font.pixelSize: 20
                color: "#ffffff"
                placeholderText: "Nhập Tên Sự Kiện..."
                placeholderTextColor: "#7b818c"
                background: Rectangle {
                    radius: 10
                    color: "#262a33"
                    border.width: 2
                    border.color: EventList.nameMarkedInvalid(renameField.text) ? "#e53935"
                                  : renameField.activeFocus ? "#1e7eea" : "#3a3f4a"
                }
                onAccepted: panel.submitRename()
            }
            Text {
                width: parent.width
                visible: EventList.nameMarkedInvalid(renameField.text)
                text: EventList.nameRuleText
                wrapMode: Text.WordWrap
                color: "#ff6b6b"
                font.pixelSize: 15
            }
            Text {
                id: renameRefusal
                objectName: "renameRefusal"
                width: parent.width
                visible: text !== ""
                wrapMode: Text.Wrap
                color: "#ff6b6b"
                font.pixelSize: 15
            }
            Row {
                anchors.right: parent.right
                spacing: 16
                DashButton { text: "Huỷ"; onClicked: renameDialog.close() }
                DashButton {
                    objectName: "renameSaveButton"
                    text: "Lưu"
                    baseColor: "#1e7eea"
                    enabled: EventList.isValidEventName(renameField.text)
                    onClicked: panel.submitRename()
                }
            }
        }
    }
}
