import QtQuick
import QtQuick.Controls
import "../../components"
import "../../js/EventSettings.js" as Ev
import "../../js/BackgroundSettings.js" as Bg

// The general tab's sections about the page's event: header, its print counts, save folders and
// the start-screen message. Writes go through updateEventPath; the page's map follows them.
Column {
    id: sections
    property var settingsPage: null
    property var _events: typeof eventManager !== "undefined" ? eventManager : null
    readonly property var eventData: settingsPage && settingsPage.eventData ? settingsPage.eventData : ({})
    readonly property int eventId: eventData.id !== undefined ? eventData.id : -1
    property int cutCount: 0
    property int noCutCount: 0
    spacing: 20

    function _toast(text) { if (settingsPage && settingsPage.toast) settingsPage.toast.show(text); }
    function reloadCounts() {
        cutCount = _events && eventId > 0 ? _events.getEventCutPrintCount(eventId) : 0;
        noCutCount = _events && eventId > 0 ? _events.getEventNoCutPrintCount(eventId) : 0;
    }
    // Stores one field of the event and, on success, the page's map takes it.
    function storeField(field, value) {
        if (!_events || eventId <= 0 || !_events.updateEventPath(eventId, field, value))
            return false;
        if (settingsPage) {
            var m = Object.assign({}, settingsPage.eventData);
            m[field] = value;
            settingsPage.eventData = m;
        }
        return true;
    }
    function takeFolder(field, url) { return storeField(field, Bg.localPath(url, Qt.platform.os === "windows")); }
    function saveStartMessage(text) {
        if (storeField("startScreenMessage", text))
            _toast("Đã lưu tin nhắn màn hình");
    }

    Component.onCompleted: reloadCounts()
    onEventIdChanged: reloadCounts()
    Connections {
        target: sections._events
        ignoreUnknownSignals: true
        function onPrintCountChanged(id) { if (id === sections.eventId) sections.reloadCounts(); }
    }

    // Folders are chosen with the booth's touch picker in folder mode; the folder in use is its
    // first place when it exists.
    ImageFilePicker {
        id: folderDialog
        objectName: "folderPicker"
        property string field: ""
        mode: "folder"
        nameFilters: ["*.mq-folders-only"] // folders only: no file matches
        onFolderChosen: (url) => sections.takeFolder(field, url)
    }
    function chooseFolder(field, title) {
        folderDialog.field = field;
        folderDialog.title = title;
        var current = eventData[field] || "";
        folderDialog.extraPlaces = current !== "" ? [{ name: "Thư mục đang dùng", path: current }] : [];
        folderDialog.openPicker();
    }

    component Caption: Text { color: "#aaaaaa"; font.pixelSize: 14 }
    component PathRow: Row {
        property string label
        property string field
        property string dialogTitle
        spacing: 12
        Text { width: 140; text: parent.label; color: "#ffffff"; font.pixelSize: 15; anchors.verticalCenter: parent.verticalCenter }
        TextField { width: 520; readOnly: true; text: sections.eventData[parent.field] || ""; objectName: parent.field + "Field" }
        Button { text: "Truy Cập..."; enabled: sections.eventId > 0; onClicked: sections.chooseFolder(parent.field, parent.dialogTitle) }
    }

    ConfigSection {
        width: parent.width
        title: "Cấu hình cho sự kiện hiện tại"
        content: Component {
            Column {
                spacing: 6
                Text { objectName: "eventHeaderName"; text: Ev.headerName(sections.eventData); color: "#ffffff"; font.pixelSize: 20; font.bold: true }
                Caption { objectName: "eventDateLine"; visible: text !== ""; text: Ev.dateLine(sections.eventData) }
                Caption { text: "Lưu trữ: trên máy này" }
            }
        }
    }
    ConfigSection {
        width: parent.width
        title: "Ảnh Đã In Của Sự Kiện"
        content: Component {
            Column {
                spacing: 8
                Text { text: Ev.printsName(sections.eventData); color: "#ffffff"; font.pixelSize: 16 }
                Row {
                    spacing: 30
                    Caption { objectName: "cutCount"; text: "✂ Ảnh In Cắt: " + sections.cutCount }
                    Caption { objectName: "noCutCount"; text: "▣ Ảnh In Không Cắt: " + sections.noCutCount }
                }
            }
        }
    }
    ConfigSection {
        width: parent.width
        title: "Thư Mục Lưu "
        content: Component {
            Column {
                spacing: 10
                PathRow { label: "Ảnh Raw"; field: "rawPath"; dialogTitle: "Chọn Thư Mục Ảnh Raw" }
                PathRow { label: "Ảnh Đã Xử Lý"; field: "finalPath"; dialogTitle: "Chọn Thư Mục Ảnh Đã Xử Lý" }
            }
        }
    }
    ConfigSection {
        width: parent.width
        title: "Màn Hình Chờ"
        content: Component {
            Column {
                spacing: 8
                Text { text: "Lời mời trên màn hình chờ"; color: "#ffffff"; font.pixelSize: 15 }
                TextField {
                    objectName: "startMessageField"
                    width: 520
                    enabled: sections.eventId > 0
                    placeholderText: "Nhập lời mời khách chạm để bắt đầu..."
                    text: Ev.startMessage(sections.eventData)
                    onEditingFinished: sections.saveStartMessage(text)
                }
                Caption { text: "Dòng chữ này hiện trên màn hình chờ trong lúc máy đợi khách." }
            }
        }
    }
}
