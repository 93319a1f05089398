import QtQuick
import QtQuick.Controls
import "../../components"
import "../../components/revenue"
import "../../js/Revenue.js" as R
import "../../js/BackgroundSettings.js" as Bg
import "../../js/PinGuard.js" as PinGuard

// Revenue tab: the day's (or all, or another day's) revenue rows with their sums, CSV export and
// the end-of-day clear. With security on, clearing and exporting pass the admin PIN typed here to
// the event manager, which checks it. Rules and texts: js/Revenue.js.
Flickable {
    id: tab
    property var settingsPage: null
    property var _events: typeof eventManager !== "undefined" ? eventManager : null
    readonly property bool isAdmin: _events ? _events.isAdmin === true : false
    readonly property bool secured: _events ? _events.getAppSetting("security_enabled", "false") === "true" : false
    property string sortBy: "time"
    property string filterMode: "today"
    property string filterDate: R.dateText(new Date())
    property int empFilterId: -1
    property var employees: []
    property var names: ({})
    property var rows: []
    property var summary: R.summary([])

    contentHeight: column.height + 40
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    function _toast(text) { if (settingsPage && settingsPage.toast) settingsPage.toast.show(text); }
    function _toastError(text) { if (settingsPage && settingsPage.toast) settingsPage.toast.showError(text); }

    function reload() {
        if (!_events)
            return;
        employees = _events.getEmployees();
        var map = {};
        employees.forEach(function(e) { map[e.id] = e.full_name || ""; });
        names = map;
        var all = _events.getRevenueRecords(sortBy, R.employeeArg(isAdmin, empFilterId));
        rows = R.filterRows(all, filterMode, filterDate, new Date());
        summary = R.summary(rows);
    }
    function setSort(s) { sortBy = s; reload(); }
    function setMode(m) { filterMode = m; if (m !== "custom") reload(); }
    // Another day typed as D/M/YYYY or YYYY-MM-DD; other input is ignored.
    function goToDate(text) {
        var d = R.parseFilterDate(text);
        if (d === "")
            return false;
        filterDate = d;
        reload();
        return true;
    }
    // Runs `action(pin)` at once without security, else after the PIN popup.
    function _guarded(action) {
        if (!secured) {
            action("");
            return;
        }
        pinPopup.note = "";
        pinPopup.action = action;
        pinPopup.open();
    }
    function clearAll(pin) {
        if (!_events.clearRevenueRecords(pin)) {
            _toastError(secured ? "Sai mã PIN quản trị" : "Không xóa được dữ liệu doanh thu");
            return false;
        }
        reload();
        _toast("Đã xóa toàn bộ dữ liệu doanh thu");
        return true;
    }
    function exportTo(url, pin) {
        var path = Bg.localPath(url, Qt.platform.os === "windows");
        if (secured) {
            // A refused PIN is said as such, and the chosen file waits for the next try.
            var r = PinGuard.check("admin_pin", pin, _events.getAppSetting("admin_pin", "7351"), Date.now());
            if (!r.ok) {
                var wait = PinGuard.waitMs("admin_pin", Date.now());
                pinPopup.note = wait > 0 ? PinGuard.waitText(wait) : "Sai mã PIN quản trị — chưa xuất file";
                _toastError(pinPopup.note);
                pinPopup.action = function(p) { tab.exportTo(url, p); };
                pinPopup.open();
                return false;
            }
        }
        if (_events.exportRevenueToCSV(path, pin)) {
            _toast("Đã xuất doanh thu: " + path);
            return true;
        }
        _toastError("Xuất thất bại — kiểm tra quyền ghi file");
        return false;
    }

    Component.onCompleted: reload()

    // Where to write the export: a folder of the booth's touch picker (a USB drive, Downloads).
    ImageFilePicker {
        id: csvDialog
        objectName: "csvSavePicker"
        title: "Lưu file doanh thu"
        mode: "save"
        nameFilters: ["*.csv"]
        defaultSuffix: "csv"
        fileName: "doanh-thu-" + Qt.formatDateTime(new Date(), "yyyyMMdd-HHmm") + ".csv"
        onSaveChosen: (url) => tab._guarded(function(pin) { tab.exportTo(url, pin); })
    }
    Popup {
        id: confirmClear
        objectName: "confirmClear"
        parent: Overlay.overlay
        modal: true; padding: 20; width: 420
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? Math.round((parent.height - height) / 3) : 0
        background: Rectangle { color: "#22262e"; radius: 12; border.color: "#3a3f4a" }
        contentItem: Column {
            spacing: 12
            Text { text: "Xác nhận xóa dữ liệu doanh thu?"; color: "#ffffff"; font.pixelSize: 18; font.bold: true }
            Text { text: "Tất cả bản ghi sẽ bị xóa vĩnh viễn."; color: "#aaaaaa"; font.pixelSize: 14 }
            Row {
                spacing: 10
                Button { text: "Hủy"; onClicked: confirmClear.close() }
                Button { text: "Xóa hết"; onClicked: { confirmClear.close(); tab._guarded(tab.clearAll); } }
            }
        }
    }
    Popup {
        id: pinPopup
        objectName: "pinPopup"
        property var action: null
        // Why the last try was refused; empty on a fresh ask.
        property string note: ""
        function submit() { var pin = pinField.text; var a = action; pinField.text = ""; note = ""; close(); if (a) a(pin); }
        parent: Overlay.overlay
        modal: true; padding: 20; width: 380
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? Math.round((parent.height - height) / 3) : 0
        onOpened: { pinField.text = ""; pinField.forceActiveFocus(); }
        onClosed: pinField.text = ""
        background: Rectangle { color: "#22262e"; radius: 12; border.color: "#3a3f4a" }
        contentItem: Column {
            spacing: 12
            Text { text: "🔒 Nhập mã PIN quản trị"; color: "#ffffff"; font.pixelSize: 18; font.bold: true }
            Text { objectName: "pinNote"; visible: pinPopup.note.length > 0; text: pinPopup.note; color: "#ff6b6b"; font.pixelSize: 14 }
            TextField {
                id: pinField; objectName: "pinField"; width: parent.width
                echoMode: TextInput.Password; inputMethodHints: Qt.ImhDigitsOnly
                onAccepted: pinPopup.submit()
            }
            Row {
                spacing: 10
                Button { text: "Hủy"; onClicked: { pinPopup.note = ""; pinPopup.close(); } }
                Button { text: "Xác nhận"; highlighted: true; onClicked: pinPopup.submit() }
            }
        }
    }

    component Card: Rectangle {
        property string icon
        property string label
        property string value
        width: (column.width - 6 * 10) / 7; height: 86; radius: 10; color: "#1f2229"
        Column {
            anchors.centerIn: parent; spacing: 2
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: parent.parent.icon; color: "#ffffff"; font.pixelSize: 18 }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: parent.parent.value; color: "#ffffff"; font.pixelSize: 15; font.bold: true }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: parent.parent.label; color: "#aaaaaa"; font.pixelSize: 12 }
        }
    }
    component Pill: Rectangle {
        property string text
        property bool active
        signal clicked()
        width: pillText.implicitWidth + 24; height: 32; radius: 16
        color: active ? "#1e7eea" : "#2a2f3a"
        Text { id: pillText; anchors.centerIn: parent; text: parent.text; color: "#ffffff"; font.pixelSize: 13 }
        MouseArea { anchors.fill: parent; onClicked: parent.clicked() }
    }

    Column {
        id: column
        width: tab.width
        spacing: 14

        Item {
            width: parent.width; height: 40
            Text { text: "💰  Doanh Thu"; color: "#ffffff"; font.pixelSize: 28; font.bold: true }
            Row {
                anchors.right: parent.right; spacing: 8
                Button { text: "🔄"; ToolTip.text: "Làm mới"; ToolTip.visible: hovered; onClicked: tab.reload() }
                Button { text: "📊 Xuất Excel (CSV)"; onClicked: csvDialog.openPicker() }
                Button { objectName: "clearButton"; text: "🗑 Xóa Cuối Ngày"; onClicked: confirmClear.open() }
            }
        }
        Row {
            spacing: 10
            Card { icon: "💰"; label: "Tổng Doanh Thu"; value: R.money(tab.summary.total_revenue) }
            Card { icon: "✅"; label: "Thực Nhận"; value: R.money(tab.summary.total_received) }
            Card { icon: "💵"; label: "Tiền Mặt"; value: R.money(tab.summary.total_cash) }
            Card { icon: "🏦"; label: "Chuyển Khoản"; value: R.money(tab.summary.total_transfer) }
            Card { icon: "🎫"; label: "Voucher"; value: R.money(tab.summary.total_voucher) }
            Card { icon: "↩️"; label: "Tiền Thừa"; value: R.money(tab.summary.total_change) }
            Card { icon: "📋"; label: "Số Giao Dịch"; value: String(tab.summary.record_count) }
        }
        Row {
            spacing: 8
            Text { text: "📅 Xem:"; color: "#ffffff"; font.pixelSize: 14; anchors.verticalCenter: parent.verticalCenter }
            Pill { text: "Hôm Nay (" + R.dayText(new Date()) + ")"; active: tab.filterMode === "today"; onClicked: tab.setMode("today") }
            Pill { text: "Tất Cả"; active: tab.filterMode === "all"; onClicked: tab.setMode("all") }
            Pill { text: "Ngày Khác"; active: tab.filterMode === "custom"; onClicked: tab.setMode("custom") }
            TextField {
                id: dateField; visible: tab.filterMode === "custom"; width: 140; placeholderText: "DD/MM/YYYY"
                onEditingFinished: tab.goToDate(text)
            }
            Button { visible: tab.filterMode === "custom"; text: "Go"; onClicked: tab.goToDate(dateField.text) }
            Item { width: 20; height: 1 }
            Text { visible: tab.isAdmin; text: "👤 NV:"; color: "#ffffff"; font.pixelSize: 14; anchors.verticalCenter: parent.verticalCenter }
            ComboBox {
                visible: tab.isAdmin; width: 220
                model: ["Tất cả nhân viên"].concat(tab.employees.map(function(e) { return tab.names[e.id]; }))
                onActivated: (i) => { tab.empFilterId = i === 0 ? -1 : tab.employees[i - 1].id; tab.reload(); }
            }
        }
        Row {
            spacing: 8
            Text { text: "Sắp xếp:"; color: "#ffffff"; font.pixelSize: 14; anchors.verticalCenter: parent.verticalCenter }
            Pill { text: "⏱ Thời Gian"; active: tab.sortBy === "time"; onClicked: tab.setSort("time") }
            Pill { text: "💵 Tiền Mặt"; active: tab.sortBy === "cash"; onClicked: tab.setSort("cash") }
            Pill { text: "🏦 Chuyển Khoản"; active: tab.sortBy === "transfer"; onClicked: tab.setSort("transfer") }
            Text {
                anchors.verticalCenter: parent.verticalCenter; color: "#aaaaaa"; font.pixelSize: 13
                text: tab.sortBy === "cash" ? "· Chỉ hiển thị cột Tiền Mặt" : tab.sortBy === "transfer" ? "· Chỉ hiển thị cột Chuyển Khoản" : ""
            }
            Text { anchors.verticalCenter: parent.verticalCenter; text: tab.rows.length + " giao dịch"; color: "#aaaaaa"; font.pixelSize: 13 }
        }
        RevenueTable {
            id: table
            objectName: "revenueTable"
            width: parent.width
            rows: tab.rows
            names: tab.names
            sortBy: tab.sortBy
            summary: tab.summary
            emptyText: R.emptyText(tab.filterMode)
        }
    }
}
