import QtQuick
import QtQuick.Controls
import "../../components/printer"
import "../../js/PrinterSettings.js" as PS
import "../../js/PageStack.js" as PageStack

// "Cài Đặt Máy In": choosing and watching the printer, margins, quality, copies, paper, gamma and
// ICC. Every change is saved at once; the toast reports what the save answered.
Item {
    id: tab
    property var settingsPage: null
    readonly property var pm: typeof printerManager !== "undefined" ? printerManager : null
    readonly property var cfg: typeof printerConfig !== "undefined" ? printerConfig : null
    readonly property var em: typeof eventManager !== "undefined" ? eventManager : null
    property bool switching: false
    property bool refreshing: false
    property var printers: []
    property bool listLoaded: false
    property string firmware: pm ? pm.getFirmwareVersion() : "N/A"
    property string serial: pm ? pm.getSerialNumber() : "N/A"
    // What the spooler reports of the chosen queue (its make and model, its port), asked again
    // with every printer list, so that a queue removed since shows nothing of its old driver.
    readonly property string selectedQueue: cfg ? String(cfg.selectedPrinter || "") : ""
    readonly property bool selectedMissing: PS.missingPrinter(printers, selectedQueue, listLoaded) !== ""
    readonly property var queueInfo: _queueInfo(printers, selectedQueue)
    property string pendingSave: ""

    // The four paper margins of the print settings, by side.
    function _margin(side) {
        if (!cfg) return 0;
        switch (side) {
        case "L": return cfg.hitiMarginL;
        case "R": return cfg.hitiMarginR;
        case "T": return cfg.hitiMarginT;
        default: return cfg.hitiMarginB;
        }
    }
    function _setMargin(side, mm) {
        if (!cfg) return;
        switch (side) {
        case "L": cfg.hitiMarginL = mm; break;
        case "R": cfg.hitiMarginR = mm; break;
        case "T": cfg.hitiMarginT = mm; break;
        default: cfg.hitiMarginB = mm; break;
        }
    }
    function _toast(text, error) {
        if (!settingsPage)
            return;
        if (error) settingsPage.toast.showError(text); else settingsPage.toast.show(text);
    }
    function _save(label) {
        if (!cfg)
            return;
        pendingSave = label;
        cfg.saveGlobal();
    }
    function _queueInfo(list, name) {
        if (!pm || name === "" || !listLoaded || list.indexOf(name) < 0)
            return { driver: "", port: "" };
        return pm.queueInfo(name);
    }

    Component.onCompleted: if (pm) pm.refreshPrinterListAsync()

    Connections {
        target: tab.cfg
        function onSelectedPrinterChanged() { tab._save(PS.saveLabels.selectedPrinter) }
        function onResolutionChanged() { tab._save(PS.saveLabels.resolution) }
        function onPrintModeChanged() { tab._save(PS.saveLabels.printMode) }
        function onCutModeChanged() { tab._save(PS.saveLabels.cutMode) }
        function onPrintCopiesChanged() { tab._save(PS.saveLabels.printCopies) }
        function onCutShiftChanged() { tab._save(PS.saveLabels.cutShift) }
        function onHitiMarginLChanged() { tab._save("") }
        function onHitiMarginRChanged() { tab._save("") }
        function onHitiMarginTChanged() { tab._save("") }
        function onHitiMarginBChanged() { tab._save("") }
        function onPrintGammaChanged() { tab._save("") }
        function onIccEnabledChanged() { tab._save("") }
        function onIccProfilePathChanged() { tab._save("") }
        function onIccIntentChanged() { tab._save("") }
        function onIccBlackPointChanged() { tab._save("") }
        function onSettingsSaved(success, message) {
            const t = PS.saveToast(tab.pendingSave, success, message);
            if (!success || tab.pendingSave.length > 0)
                tab._toast(t.text, t.kind === "error");
            tab.pendingSave = "";
        }
    }
    Connections {
        target: tab.pm
        function onPrinterListReady(list) {
            tab.printers = list;
            tab.listLoaded = true;
            printerBox.currentIndex = PS.listIndex(list, tab.cfg ? tab.cfg.selectedPrinter : "");
            tab.refreshing = false;
        }
        function onPrinterSwitchStarted() { tab.switching = true }
        function onReconnectStarted() { tab.switching = true }
        function onPrinterSwitchFinished(success, message) {
            tab.switching = false;
            tab._toast((success ? "✓ " : "⚠ ") + message, !success);
        }
        function onReconnectFinished(success, port) {
            tab.switching = false;
            tab.firmware = tab.pm.getFirmwareVersion();
            tab.serial = tab.pm.getSerialNumber();
            tab._toast(success ? "✓ Đã kết nối lại qua " + port : "✗ Không tìm thấy máy in", !success);
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.height + 40
        clip: true
        Column {
            id: column
            width: parent.width
            spacing: 18

            Column {
                Text { text: "Cài đặt máy in"; color: "#ffffff"; font.pixelSize: 28; font.bold: true }
                Text { objectName: "connectionLine"; text: PS.connectionLine(tab.printers, tab.cfg ? tab.cfg.selectedPrinter : "", tab.listLoaded); color: "#8a909c"; font.pixelSize: 15 }
                // A guest's print the spooler never finished, named for the operator.
                Text {
                    objectName: "stuckPrintLine"
                    width: column.width
                    wrapMode: Text.WordWrap
                    text: tab.em && tab.em.sessionPrints ? tab.em.sessionPrints.stuckJob : ""
                    visible: text !== ""
                    color: "#ffb74d"
                    font.pixelSize: 15
                }
            }

            // State
            Rectangle {
                id: stateCard
                objectName: "stateCard"
                readonly property bool ok: tab.pm ? tab.pm.isConnected : false
                width: parent.width; height: 76; radius: 10
                color: "#20242c"; border.width: 2; border.color: ok ? "#4caf50" : "#f44336"
                Rectangle {
                    id: dot
                    x: 20; anchors.verticalCenter: parent.verticalCenter
                    width: 16; height: 16; radius: 8
                    color: stateCard.ok ? "#4caf50" : "#f44336"
                    SequentialAnimation on color {
                        running: !stateCard.ok; loops: Animation.Infinite
                        ColorAnimation { to: "#7f1d1d"; duration: 600 }
                        ColorAnimation { to: "#f44336"; duration: 600 }
                    }
                }
                Column {
                    anchors.left: dot.right; anchors.leftMargin: 16; anchors.verticalCenter: parent.verticalCenter
                    Text { text: stateCard.ok ? "✓ Máy in sẵn sàng" : "✗ Máy in chưa sẵn sàng"; color: "#ffffff"; font.pixelSize: 17; font.bold: true }
                    Text { objectName: "statusText"; text: tab.pm ? tab.pm.status : ""; color: "#a8aeb9"; font.pixelSize: 14 }
                }
                Button {
                    anchors.right: parent.right; anchors.rightMargin: 16; anchors.verticalCenter: parent.verticalCenter
                    text: "🔄"; onClicked: if (tab.pm) tab.pm.reconnect()
                }
            }

            // The configured printer is not on this machine (a fresh install names "DS-RX1"):
            // say so, and offer the queues that exist.
            Rectangle {
                id: missingCard
                objectName: "missingPrinterCard"
                readonly property string name: PS.missingPrinter(tab.printers, tab.cfg ? tab.cfg.selectedPrinter : "", tab.listLoaded)
                visible: name.length > 0
                width: parent.width; height: missingColumn.height + 28; radius: 10
                color: "#2a1f1f"; border.width: 2; border.color: "#f44336"
                Column {
                    id: missingColumn
                    x: 20; y: 14; width: parent.width - 40
                    spacing: 10
                    Text {
                        width: parent.width; wrapMode: Text.WordWrap
                        text: "⚠ " + PS.missingText(missingCard.name, tab.printers.length)
                        color: "#ffffff"; font.pixelSize: 16; font.bold: true
                    }
                    Flow {
                        width: parent.width; spacing: 10
                        Repeater {
                            model: missingCard.visible ? tab.printers : []
                            Button {
                                objectName: "usePrinter_" + modelData
                                text: "Dùng " + modelData
                                enabled: !tab.switching
                                onClicked: if (tab.pm) tab.pm.switchPrinterAsync(modelData)
                            }
                        }
                    }
                }
            }

            Card {
                title: "Chọn máy in"
                subtitle: "Chọn driver máy in"
                Row {
                    spacing: 12
                    ComboBox {
                        id: printerBox
                        objectName: "printerBox"
                        width: 420
                        model: tab.printers
                        // The configured printer, also when this machine lacks it: never another
                        // queue's name in its place.
                        displayText: PS.printerBoxText(tab.printers, tab.cfg ? tab.cfg.selectedPrinter : "", tab.listLoaded)
                        enabled: !tab.switching
                        opacity: tab.switching ? 0.5 : 1
                        onActivated: (index) => {
                            const name = tab.printers[index];
                            if (tab.pm && PS.shouldSwitch(name, tab.cfg ? tab.cfg.selectedPrinter : ""))
                                tab.pm.switchPrinterAsync(name);
                        }
                    }
                    Button {
                        text: tab.refreshing ? "..." : "🔄 Làm mới"
                        opacity: tab.refreshing ? 0.5 : 1
                        onClicked: {
                            if (tab.refreshing || !tab.pm) return;
                            tab.refreshing = true;
                            tab.pm.refreshPrinterListAsync();
                        }
                    }
                }
            }

            Card {
                title: "Chỉnh Lề Giấy In"
                Text { text: "Nếu thấy MẤT CHI TIẾT thì TĂNG.\nNếu thấy VIỀN TRẮNG thì GIẢM."; color: "#ffb300"; font.pixelSize: 20; font.bold: true }
                Repeater {
                    model: [{ l: "Trái", side: "L" }, { l: "Phải", side: "R" }, { l: "Trên", side: "T" }, { l: "Dưới", side: "B" }]
                    StepRow {
                        readonly property real v: tab._margin(modelData.side)
                        label: modelData.l
                        valueText: PS.marginText(v)
                        canDown: v > 0
                        canUp: v < 10
                        onDown: tab._setMargin(modelData.side, PS.stepMargin(v, -0.1))
                        onUp: tab._setMargin(modelData.side, PS.stepMargin(v, 0.1))
                    }
                }
            }

            Card {
                title: "Thông tin máy in"
                subtitle: "Thông số kỹ thuật và trạng thái"
                Grid {
                    columns: 2; columnSpacing: 30; rowSpacing: 6
                    Text { text: "Model:"; color: "#8a909c"; font.pixelSize: 14 }
                    Text { objectName: "printerModelText"; text: PS.modelText(tab.selectedQueue, tab.queueInfo.driver, tab.selectedMissing); color: "#ffffff"; font.pixelSize: 14 }
                    Text { text: "Firmware:"; color: "#8a909c"; font.pixelSize: 14 } Text { text: tab.firmware; color: "#ffffff"; font.pixelSize: 14 }
                    Text { text: "Serial Number:"; color: "#8a909c"; font.pixelSize: 14 } Text { text: tab.serial; color: "#ffffff"; font.pixelSize: 14 }
                    Text { text: "Kết nối:"; color: "#8a909c"; font.pixelSize: 14 }
                    Text { text: PS.connectionText(stateCard.ok, tab.queueInfo.port); color: stateCard.ok ? "#4caf50" : "#f44336"; font.pixelSize: 14 }
                }
            }

            Card {
                title: "Cài đặt kỹ thuật"
                subtitle: "CHẤT LƯỢNG IN VÀ ĐỘ PHÂN GIẢI"
                Text { text: "ĐỘ PHÂN GIẢI (DPI)"; color: "#ffffff"; font.pixelSize: 14 }
                ComboBox {
                    width: 320; model: PS.resolutionEntries
                    currentIndex: PS.resolutionIndex(tab.cfg ? tab.cfg.resolution : "")
                    onActivated: (index) => {
                        const v = PS.resolutionValue(index);
                        console.log("[SettingsPage] Người dùng chọn độ phân giải:", v);
                        tab.cfg.resolution = v;
                    }
                }
                Text { width: parent.width; wrapMode: Text.WordWrap; color: "#a8aeb9"; font.pixelSize: 13; text: PS.resolutionNote(tab.cfg ? tab.cfg.selectedPrinter : "", tab.cfg ? tab.cfg.resolution : "") }
                Text { text: "Chế độ in"; color: "#ffffff"; font.pixelSize: 14 }
                ComboBox {
                    width: 320; model: PS.colourEntries
                    currentIndex: PS.colourIndex(tab.cfg ? tab.cfg.printMode : "")
                    onActivated: (index) => tab.cfg.printMode = index === 1 ? "BlackWhite" : "Color"
                }
                Text { width: parent.width; wrapMode: Text.WordWrap; color: "#a8aeb9"; font.pixelSize: 13; text: "Chỉ áp dụng lúc gửi lệnh in. Ảnh lưu trên máy và ảnh khách tải " + "từ mã QR vẫn giữ nguyên màu gốc." }
            }

            Card {
                title: "Số bản in"
                subtitle: "Điều chỉnh số bản in"
                StepRow {
                    readonly property int n: tab.cfg ? tab.cfg.printCopies : 1
                    valueText: n + " Copies"
                    canDown: n > 1; canUp: n < 10
                    onDown: tab.cfg.printCopies = PS.copiesDown(n)
                    onUp: tab.cfg.printCopies = PS.copiesUp(n)
                }
            }

            PrinterPaperCard { id: paperCard; tab: tab }

            Row {
                spacing: 16
                Rectangle {
                    width: 320; height: 44; radius: 8; color: "#1b2a1f"
                    Text { anchors.centerIn: parent; text: "⚡ Cài đặt máy in được lưu tự động"; color: "#8bc34a"; font.pixelSize: 14 }
                }
                Button {
                    objectName: "testPrintButton"
                    text: "🖨️ In test"
                    enabled: tab.pm ? tab.pm.isConnected : false
                    onClicked: {
                        console.log(PS.testPrintLine(paperCard.resolutionText, tab.cfg.printCopies, paperCard.paperText, paperCard.cutChecked));
                        // Records of the test print go to the event open on the console.
                        const page = tab.settingsPage;
                        const finals = page && page.eventData && page.eventData.finalPath ? page.eventData.finalPath : "";
                        tab.pm.printTestSheet(finals, tab.cfg.printCopies, PS.testPaperSize(paperCard.paperText),
                                              tab.cfg.resolution === "300dpi" ? 300 : 600);
                        testPopup.open();
                    }
                }
                Button {
                    objectName: "advancedToolsButton"
                    text: "⚙️ Công cụ nâng cao"
                    onClicked: {
                        const stack = tab.settingsPage ? tab.settingsPage.StackView.view : null;
                        if (!stack || !PageStack.push(stack, "qrc:/pages/settings/PrintPage.qml"))
                            tab._toast("Không mở được công cụ nâng cao", true);
                    }
                }
            }
        }
    }

    Popup {
        id: testPopup
        anchors.centerIn: parent
        width: 320; height: 140
        modal: false
        background: Rectangle { radius: 12; color: "#2d2d2d"; border.color: "#4caf50" }
        Column {
            anchors.centerIn: parent
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "🖨️"; color: "#ffffff"; font.pixelSize: 40 }
            Text { text: "Gửi ảnh test tới máy in!"; color: "#ffffff"; font.pixelSize: 16 }
        }
        Timer { running: testPopup.opened; interval: 2500; onTriggered: testPopup.close() }
    }
}
