import QtQuick
import QtQuick.Controls
import "../../components"
import "../../components/voucher"
import "../../js/Vouchers.js" as V
import "../../js/BackgroundSettings.js" as Bg

// Voucher tab (Studio mode): counters, work shifts, the shared validity, batch and VIP creation,
// and the two voucher lists. Rules and texts: js/Vouchers.js.
Flickable {
    id: tab
    property var settingsPage: null
    property var _events: typeof eventManager !== "undefined" ? eventManager : null
    readonly property bool studio: _setting("payment_enabled", "false") === "true"
    readonly property bool loggedIn: _events ? _events.isLoggedIn === true : false
    property var shifts: V.parseShifts(_setting("voucher_shifts", ""))
    property int shiftIndex: -1
    property string validFrom: ""
    property string validUntil: ""
    property var counts: ({ all: 0, unused: 0, used: 0 })

    contentHeight: column.height + 40
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    function _setting(key, def) { return _events ? _events.getAppSetting(key, def) : def; }
    function _toast(text) { if (settingsPage && settingsPage.toast) settingsPage.toast.show(text); }
    function _toastError(text) { if (settingsPage && settingsPage.toast) settingsPage.toast.showError(text); }

    function reloadCounts() {
        if (_events)
            counts = { all: _events.getVoucherCount("all"), unused: _events.getVoucherCount("unused"),
                       used: _events.getVoucherCount("used") };
    }
    function reloadLists() { moneyList.reload(); printList.reload(); reloadCounts(); }

    function chooseShift(index) {
        shiftIndex = index;
        if (index < 0 || index >= shifts.length)
            return;
        var v = V.shiftValidity(shifts[index], new Date());
        validFrom = v.from;
        validUntil = v.until;
    }
    function saveShift(index, name, start, end) {
        var r = V.saveShift(shifts, index, name, start, end);
        shifts = r.shifts;
        _events.setAppSetting("voucher_shifts", JSON.stringify(shifts));
        _toast((r.added ? "Đã thêm ca: " : "Đã cập nhật ca: ") + r.name);
        if (r.added)
            chooseShift(r.index);
    }
    function removeShift(index) {
        shifts = V.removeShift(shifts, index);
        shiftIndex = -1;
        _events.setAppSetting("voucher_shifts", JSON.stringify(shifts));
        _toast("Đã xóa ca");
    }
    // Shared by both creation panels; returns the new codes.
    function createBatch(type, valueText, countText) {
        var value = V.positiveInt(valueText), count = V.positiveInt(countText);
        if (value <= 0 || count <= 0) {
            _toastError("Giá trị không hợp lệ");
            return [];
        }
        var shift = shiftIndex >= 0 && shiftIndex < shifts.length ? shifts[shiftIndex].name : "";
        var codes = _events.generateVouchers(value, count, V.toIso(validFrom), V.toIso(validUntil), shift, type);
        if (codes.length > 0) {
            _toast("Đã tạo " + codes.length + (type === "print" ? " voucher thêm in" : " voucher giảm tiền"));
            reloadLists();
        }
        return codes;
    }
    function createVip(code, usesText, type, valueText) {
        var value = V.positiveInt(valueText);
        if (value <= 0) {
            _toastError("Giá trị không hợp lệ");
            return false;
        }
        var shift = shiftIndex >= 0 && shiftIndex < shifts.length ? shifts[shiftIndex].name : "";
        var r = _events.createVipVoucher(code.trim(), type, value, V.positiveInt(usesText), V.toIso(validFrom),
                                         V.toIso(validUntil), shift);
        if (r && r.ok) {
            _toast("Đã tạo mã VIP: " + r.code);
            reloadLists();
            return true;
        }
        _toastError(r && r.error ? r.error : "Không tạo được mã VIP");
        return false;
    }
    function saveText(text) { saveDialog.text = text; saveDialog.openPicker(); }
    function writeText(url, text) {
        if (_events && _events.writeTextFile(url, text))
            _toast("Đã lưu file voucher: " + Bg.localPath(url, Qt.platform.os === "windows"));
        else
            _toastError("Lưu file thất bại");
    }

    Component.onCompleted: reloadCounts()

    // Where to write the codes: a folder of the booth's touch picker (a USB drive, Downloads).
    ImageFilePicker {
        id: saveDialog
        objectName: "voucherSavePicker"
        property string text: ""
        title: "Lưu file voucher TXT"
        mode: "save"
        nameFilters: ["*.txt"]
        defaultSuffix: "txt"
        fileName: "voucher-" + Qt.formatDateTime(new Date(), "yyyyMMdd-HHmm") + ".txt"
        onSaveChosen: (url) => tab.writeText(url, text)
    }
    DateTimePicker {
        id: picker
        property bool forUntil: false
        parent: Overlay.overlay
        onAccepted: { if (forUntil) tab.validUntil = displayText; else tab.validFrom = displayText; }
    }
    ShiftDialog {
        id: shiftDialog
        parent: Overlay.overlay
        canRemove: tab.shifts.length > 1
        onSaved: (index, name, start, end) => tab.saveShift(index, name, start, end)
        onRemoved: (index) => tab.removeShift(index)
    }

    component Field: TextField {
        width: 160; color: "#ffffff"; font.pixelSize: 14
        background: Rectangle { color: "#0f1115"; radius: 6; border.color: "#3a3f4a" }
    }
    component Label2: Text { color: "#aaaaaa"; font.pixelSize: 13 }
    // A button whose label is plain text: a button's own label reads "&" as a shortcut mark
    // ("Chọn ngày & giờ" showed as "Chọn ngày _giờ").
    component PlainButton: Button {
        id: plain
        contentItem: Text {
            text: plain.text; font: plain.font; color: plain.palette.buttonText; elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
        }
    }
    component Counter: Rectangle {
        property string label
        property int value
        width: 160; height: 70; radius: 10; color: "#1f2229"
        Column {
            anchors.centerIn: parent
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: parent.parent.value; color: "#ffffff"; font.pixelSize: 24; font.bold: true }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: parent.parent.label; color: "#aaaaaa"; font.pixelSize: 13 }
        }
    }
    component CreatePanel: Rectangle {
        id: cp
        property string heading
        property string valueLabel
        property string valueDefault
        property string type
        property var codes: []
        width: (column.width - 16) / 2
        height: cpBody.height + 24
        radius: 10; color: "#1f2229"
        Column {
            id: cpBody
            x: 12; y: 12; width: parent.width - 24; spacing: 8
            Text { text: cp.heading; color: "#ffffff"; font.pixelSize: 16; font.bold: true }
            Row {
                spacing: 12
                Column { Label2 { text: cp.valueLabel } Field { id: valueField; objectName: cp.type + "Value"; text: cp.valueDefault } }
                Column { Label2 { text: "Số lượng" } Field { id: countField; objectName: cp.type + "Count"; width: 90; text: "1" } }
            }
            Row {
                spacing: 10
                Button { text: "Tạo Voucher"; enabled: tab.loggedIn; onClicked: cp.codes = tab.createBatch(cp.type, valueField.text, countField.text) }
                Button {
                    visible: cp.codes.length > 0; text: "Tải TXT ↓"
                    onClicked: tab.saveText(V.batchText(cp.type, V.positiveInt(valueField.text), tab.validFrom, tab.validUntil, cp.codes, new Date()))
                }
            }
            Text { visible: cp.codes.length > 0; width: parent.width; wrapMode: Text.Wrap; text: cp.codes.join("  "); color: "#8bc34a"; font.family: "Courier New"; font.pixelSize: 13 }
        }
    }

    Column {
        id: column
        width: tab.width
        spacing: 16

        Text { text: "🎫  Voucher"; color: "#ffffff"; font.pixelSize: 28; font.bold: true }
        Text { visible: !tab.studio; text: "Tính năng Voucher chỉ áp dụng cho Dizodivivi Studio"; color: "#aaaaaa"; font.pixelSize: 16 }

        Column {
            visible: tab.studio
            width: parent.width
            spacing: 16

            Row {
                spacing: 12
                Counter { label: "Tổng"; value: tab.counts.all }
                Counter { label: "Chưa dùng"; value: tab.counts.unused }
                Counter { label: "Đã dùng"; value: tab.counts.used }
            }
            Item {
                width: parent.width; height: 30
                Text { text: "Tạo Voucher"; color: "#ffffff"; font.pixelSize: 20; font.bold: true }
                Text {
                    objectName: "userLabel"; anchors.right: parent.right
                    text: V.userLabel(tab._events && tab._events.isAdmin === true, tab.loggedIn, tab._events ? tab._events.currentEmployeeName : "")
                    color: "#4fc3f7"; font.pixelSize: 15
                }
            }
            Text {
                width: parent.width; wrapMode: Text.Wrap; color: "#aaaaaa"; font.pixelSize: 13
                text: "Chọn ca + khung giờ hiệu lực dùng chung cho cả 2 loại. Bên trái: voucher giảm tiền (trừ thẳng X₫ vào tổng). Bên phải: voucher thêm bản in (tặng thêm N tờ)."
            }
            Label2 { text: "Ca làm việc" }
            Row {
                spacing: 8
                ComboBox {
                    id: shiftBox
                    width: 320
                    model: tab.shifts.map(function(s) { return V.shiftLabel(s); })
                    currentIndex: tab.shiftIndex
                    displayText: V.shiftLabel(tab.shifts[tab.shiftIndex])
                    onActivated: (i) => tab.chooseShift(i)
                }
                Button { text: "✎"; enabled: tab.shiftIndex >= 0; onClicked: shiftDialog.edit(tab.shiftIndex, tab.shifts[tab.shiftIndex]) }
                Button { text: "+"; onClicked: shiftDialog.add() }
            }
            Label2 { text: "Chọn ca sẽ tự điền khung giờ hiệu lực theo hôm nay (vẫn chỉnh lại được bên dưới)." }
            Row {
                spacing: 16
                Column {
                    spacing: 4
                    Label2 { text: "Hiệu lực từ" }
                    PlainButton {
                        objectName: "validFromButton"; width: 260
                        text: tab.validFrom || "Chọn ngày & giờ bắt đầu"
                        onClicked: { picker.forUntil = false; picker.title = "Hiệu lực từ"; picker.openWith(tab.validFrom); }
                    }
                }
                Column {
                    spacing: 4
                    Label2 { text: "Hiệu lực đến (để trống = không giới hạn)" }
                    Row {
                        spacing: 6
                        PlainButton {
                            objectName: "validUntilButton"; width: 260
                            text: tab.validUntil || "Chọn ngày & giờ kết thúc"
                            onClicked: { picker.forUntil = true; picker.title = "Hiệu lực đến"; picker.openWith(tab.validUntil); }
                        }
                        Button { text: "✕"; visible: tab.validUntil !== ""; onClicked: tab.validUntil = "" }
                    }
                }
            }
            Row {
                spacing: 16
                CreatePanel { objectName: "discountPanel"; heading: "💸 Voucher giảm giá tiền"; valueLabel: "Số tiền giảm (₫)"; valueDefault: "50000"; type: "discount" }
                CreatePanel { objectName: "printPanel"; heading: "🖨️ Voucher thêm bản in"; valueLabel: "Số tờ thêm"; valueDefault: "1"; type: "print" }
            }
            Rectangle {
                width: parent.width; height: vip.height + 24; radius: 10; color: "#1f2229"
                Column {
                    id: vip
                    x: 12; y: 12; width: parent.width - 24; spacing: 8
                    property bool printType: false
                    Text { text: "🌟 Tạo Voucher VIP (dùng nhiều lần)"; color: "#ffffff"; font.pixelSize: 16; font.bold: true }
                    Label2 { text: "Mã cố định tự đặt, dùng lại được nhiều lần tới khi hết lượt. Dùng chung khung giờ hiệu lực + ca ở trên." }
                    Row {
                        spacing: 12
                        Column { Label2 { text: "Mã Voucher" } Field { id: vipCode; placeholderText: "VD: VIP2026" } }
                        Column { Label2 { text: "Số lần dùng (trống = ∞)" } Field { id: vipUses; width: 120 } }
                        Column {
                            Label2 { text: " " }
                            Row {
                                RadioButton { palette.windowText: "#ffffff"; text: "💸 Giảm tiền"; checked: !vip.printType; onClicked: vip.printType = false }
                                RadioButton { palette.windowText: "#ffffff"; text: "🖨️ Thêm in"; checked: vip.printType; onClicked: vip.printType = true }
                            }
                        }
                        Column { Label2 { text: vip.printType ? "Số tờ thêm" : "Số tiền giảm (₫)" } Field { id: vipValue; width: 120 } }
                    }
                    Button {
                        text: "Tạo mã VIP"; enabled: tab.loggedIn
                        onClicked: {
                            if (tab.createVip(vipCode.text, vipUses.text, vip.printType ? "print" : "discount", vipValue.text)) {
                                vipCode.text = ""; vipUses.text = ""; vipValue.text = "";
                            }
                        }
                    }
                }
            }
            Item {
                width: listsHead.width; height: listsHead.height
                Row {
                    id: listsHead
                    spacing: 8
                    Text { text: listsOpen.checked ? "▼" : "▶"; color: "#ffffff"; font.pixelSize: 16 }
                    Text { text: "Danh Sách Voucher"; color: "#ffffff"; font.pixelSize: 20; font.bold: true }
                }
                MouseArea { id: listsOpen; property bool checked: true; anchors.fill: parent; onClicked: checked = !checked }
            }
            Row {
                visible: listsOpen.checked
                spacing: 16
                VoucherList {
                    id: moneyList; objectName: "moneyList"
                    width: (column.width - 16) / 2; events: tab._events; title: "💸 Voucher giảm tiền"
                    onDeleted: (n) => { tab._toast("Đã xóa " + n + " voucher"); tab.reloadCounts(); }
                    onExportRequested: (text) => tab.saveText(text)
                }
                VoucherList {
                    id: printList; objectName: "printList"
                    width: (column.width - 16) / 2; events: tab._events; printKind: true; title: "🖨️ Voucher thêm in"
                    onDeleted: (n) => { tab._toast("Đã xóa " + n + " voucher"); tab.reloadCounts(); }
                    onExportRequested: (text) => tab.saveText(text)
                }
            }
        }
    }
}
