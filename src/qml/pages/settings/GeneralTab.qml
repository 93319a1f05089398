import QtQuick
import QtQuick.Controls
import QtQuick.Window
import "../../components"
import "../../js/AspectRatio.js" as AspectRatio

// General tab: the event and voucher sections, the guest flow, the machine id, security, the
// shutter button, videos, live view, the screen ratio and colours.
Flickable {
    id: tab
    property var settingsPage: null
    readonly property var _window: Window.window
    contentHeight: column.height + 40
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    function _setting(key, def) {
        if (typeof eventManager !== "undefined" && eventManager)
            return eventManager.getAppSetting(key, def);
        return def;
    }
    function _setSetting(key, value) {
        if (typeof eventManager !== "undefined" && eventManager)
            eventManager.setAppSetting(key, value);
    }
    function _toast(text) {
        if (settingsPage)
            settingsPage.toast.show(text);
    }
    function _toastError(text) {
        if (settingsPage)
            settingsPage.toast.showError(text);
    }
    function _toastWarning(text) {
        if (settingsPage)
            settingsPage.toast.showWarning(text);
    }

    Column {
        id: column
        width: tab.width
        spacing: 20

        Text { text: "⚙️  Cài Đặt Chung"; color: "#ffffff"; font.pixelSize: 28; font.bold: true }

        EventSections { width: parent.width; settingsPage: tab.settingsPage }
        VoucherSettingsSection { width: parent.width; settingsPage: tab.settingsPage }
        GuestFlowSettings { objectName: "guestFlowSettings"; width: parent.width; store: tab }
        ResultSwitchSettings { objectName: "resultSwitchSettings"; width: parent.width; store: tab }

        ConfigSection {
            width: parent.width
            title: "Mã máy (HWID)"
            content: Component {
                Column {
                    id: hwidSection
                    spacing: 10
                    property bool copied: false
                    readonly property string hwid: typeof machineInfo !== "undefined" && machineInfo ? machineInfo.hwid : ""
                    Text { text: "Dùng mã này để đối chiếu máy trên trang quản lý (super admin)."; color: "#aaaaaa"; font.pixelSize: 14 }
                    Row {
                        spacing: 12
                        Rectangle {
                            width: 420
                            height: 40
                            radius: 6
                            color: "#0f1115"
                            Text {
                                anchors.fill: parent
                                anchors.margins: 10
                                verticalAlignment: Text.AlignVCenter
                                text: hwidSection.hwid
                                color: "#e0e0e0"
                                font.family: "Courier New"
                                font.pixelSize: 15
                                elide: Text.ElideMiddle
                            }
                        }
                        Button {
                            text: hwidSection.copied ? "✓ Đã sao chép!" : "📋 Sao chép"
                            onClicked: {
                                clipboardHelper.text = hwidSection.hwid;
                                clipboardHelper.selectAll();
                                clipboardHelper.copy();
                                hwidSection.copied = true;
                                copiedTimer.restart();
                            }
                        }
                    }
                    TextEdit { id: clipboardHelper; visible: false }
                    Timer { id: copiedTimer; interval: 2000; onTriggered: hwidSection.copied = false }
                }
            }
        }

        ConfigSection {
            width: parent.width
            title: "Bảo Mật"
            content: Component {
                Column {
                    id: securitySection
                    spacing: 12
                    property bool enabledNow: tab._setting("security_enabled", "false") === "true"
                    property string currentPin: tab._setting("admin_pin", "7351")
                    readonly property bool mismatch: newPin.text !== "" && confirmPin.text !== "" && newPin.text !== confirmPin.text

                    Row {
                        spacing: 16
                        Switch {
                            checked: securitySection.enabledNow
                            onToggled: {
                                securitySection.enabledNow = checked;
                                tab._setSetting("security_enabled", checked ? "true" : "false");
                                tab._toast(checked ? "Đã bật: Bảo mật cài đặt" : "Đã tắt: Bảo mật cài đặt");
                            }
                        }
                        Column {
                            Text { text: "Bật Bảo Mật Cài Đặt"; color: "#ffffff"; font.pixelSize: 16 }
                            Text { text: "Yêu cầu nhập mật khẩu Admin để truy cập trang Cài đặt."; color: "#aaaaaa"; font.pixelSize: 13 }
                        }
                    }
                    Rectangle {
                        visible: securitySection.enabledNow
                        width: parent.width
                        height: pinColumn.implicitHeight + 24
                        radius: 8
                        color: "#22262e"
                        Column {
                            id: pinColumn
                            x: 12
                            y: 12
                            spacing: 10
                            Text { text: "🔑 Quản lý mật khẩu"; color: "#ffffff"; font.pixelSize: 16; font.bold: true }
                            Text { text: "Mật khẩu hiện tại: " + "●".repeat(securitySection.currentPin.length); color: "#cccccc"; font.pixelSize: 14 }
                            Text { text: "Đặt mật khẩu mới (4–6 chữ số):"; color: "#cccccc"; font.pixelSize: 14 }
                            Row {
                                spacing: 10
                                TextField { id: newPin; objectName: "newPinField"; width: 200; echoMode: TextInput.Password; maximumLength: 6; inputMethodHints: Qt.ImhDigitsOnly; placeholderText: "Nhập mật khẩu mới..."
                                            readonly property Item revealWith: mismatchLine }
                                TextField {
                                    id: confirmPin
                                    objectName: "confirmPinField"
                                    width: 200
                                    // Its own background has no size of its own: as tall as the field beside it.
                                    height: newPin.height
                                    echoMode: TextInput.Password
                                    maximumLength: 6
                                    inputMethodHints: Qt.ImhDigitsOnly
                                    placeholderText: "Xác nhận mật khẩu..."
                                    // The warning under the fields is shown above the keyboard with them.
                                    readonly property Item revealWith: mismatchLine
                                    background: Rectangle { radius: 4; color: "#ffffff"; border.color: securitySection.mismatch ? "#e53935" : "#888888"; border.width: securitySection.mismatch ? 2 : 1 }
                                }
                                Button {
                                    text: "Lưu"
                                    enabled: newPin.text.length >= 4 && newPin.text === confirmPin.text
                                    onClicked: {
                                        tab._setSetting("admin_pin", newPin.text);
                                        securitySection.currentPin = newPin.text;
                                        newPin.text = "";
                                        confirmPin.text = "";
                                        tab._toast("Mật khẩu đã được cập nhật!");
                                    }
                                }
                                Button {
                                    text: "Reset 7351"
                                    onClicked: {
                                        tab._setSetting("admin_pin", "7351");
                                        securitySection.currentPin = "7351";
                                        newPin.text = "";
                                        confirmPin.text = "";
                                        tab._toast("Mật khẩu đã reset về 7351");
                                    }
                                }
                            }
                            Text {
                                id: mismatchLine
                                objectName: "pinMismatchLine"
                                visible: securitySection.mismatch
                                text: "⚠ Mật khẩu xác nhận không khớp"; color: "#ff6b6b"; font.pixelSize: 13
                                // It appears while the operator types: the tab scrolls it into view.
                                onVisibleChanged: if (visible && tab.settingsPage) Qt.callLater(tab.settingsPage.revealFocusedField)
                            }
                        }
                    }
                }
            }
        }

        ConfigSection {
            width: parent.width
            title: "Nút bấm chụp vật lý"
            content: Component {
                Column {
                    id: shutterSection
                    spacing: 12
                    readonly property var button: typeof shutterButton !== "undefined" ? shutterButton : null
                    property bool enabledNow: tab._setting("shutter_button_enabled", "false") === "true"
                    readonly property var ports: tab.settingsPage ? tab.settingsPage._comPorts : []
                    readonly property var bauds: ["9600", "19200", "38400", "57600", "115200"]
                    readonly property string placeholder: "(Không tìm thấy cổng COM)"

                    function storedBaud() {
                        var b = parseInt(tab._setting("shutter_button_baud", "9600"), 10);
                        return b > 0 ? b : 9600;
                    }
                    function connectSelected() {
                        var port = portBox.currentText;
                        if (port === "" || port === placeholder || !button)
                            return;
                        if (port === tab._setting("bill_acceptor_port", "")) {
                            tab._toast("Cổng " + port + " đang dùng cho máy đọc tiền — chọn cổng khác");
                            return;
                        }
                        if (button.openPort(port, storedBaud())) {
                            tab._setSetting("shutter_button_port", port);
                            tab._toast("Đã kết nối nút bấm: " + port + " — bấm thử để kiểm tra");
                        } else {
                            tab._toast("Không thể kết nối cổng " + port);
                        }
                    }

                    Text {
                        width: parent.width
                        wrapMode: Text.WordWrap
                        text: "Nút bấm nối qua cổng COM. Bấm nút = chạm màn hình → đếm ngược rồi chụp. Không bật vẫn chạm màn hình hoặc bấm remote được."
                        color: "#aaaaaa"
                        font.pixelSize: 13
                    }
                    Switch {
                        checked: shutterSection.enabledNow
                        onToggled: {
                            shutterSection.enabledNow = checked;
                            tab._setSetting("shutter_button_enabled", checked ? "true" : "false");
                            if (checked) {
                                tab._toast("Đã bật nút bấm chụp — chọn cổng rồi bấm Kết nối");
                            } else {
                                if (shutterSection.button)
                                    shutterSection.button.closePort();
                                tab._toast("Đã tắt nút bấm chụp");
                            }
                        }
                    }
                    Row {
                        spacing: 8
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: 12; height: 12; radius: 6
                            color: shutterSection.button && shutterSection.button.connected ? "#4caf50" : "#777777"
                        }
                        Text {
                            text: shutterSection.button && shutterSection.button.connected
                                  ? "Đang kết nối — " + shutterSection.button.portName : "Chưa kết nối"
                            color: "#ffffff"
                            font.pixelSize: 14
                        }
                    }
                    Row {
                        spacing: 10
                        enabled: shutterSection.enabledNow
                        ComboBox {
                            id: portBox
                            width: 260
                            model: shutterSection.ports
                            Component.onCompleted: {
                                var i = shutterSection.ports.indexOf(tab._setting("shutter_button_port", ""));
                                currentIndex = i >= 0 ? i : 0;
                            }
                        }
                        Button {
                            text: "⟳"
                            ToolTip.visible: hovered
                            ToolTip.text: "Làm mới danh sách cổng"
                            onClicked: if (tab.settingsPage) tab.settingsPage.refreshComPorts()
                        }
                        Button {
                            text: shutterSection.button && shutterSection.button.connected ? "Ngắt kết nối" : "Kết nối"
                            onClicked: {
                                if (shutterSection.button && shutterSection.button.connected) {
                                    shutterSection.button.closePort();
                                    tab._toast("Đã ngắt kết nối nút bấm");
                                } else {
                                    shutterSection.connectSelected();
                                }
                            }
                        }
                    }
                    Row {
                        spacing: 10
                        enabled: shutterSection.enabledNow
                        Text { anchors.verticalCenter: parent.verticalCenter; text: "Tốc độ (baud)"; color: "#ffffff"; font.pixelSize: 14 }
                        ComboBox {
                            width: 160
                            model: shutterSection.bauds
                            Component.onCompleted: {
                                var i = shutterSection.bauds.indexOf(String(shutterSection.storedBaud()));
                                currentIndex = i >= 0 ? i : 0;
                            }
                            onActivated: {
                                tab._setSetting("shutter_button_baud", currentText);
                                tab._toast("Đã lưu tốc độ: " + currentText + " baud");
                                var b = shutterSection.button;
                                if (b && b.connected)
                                    b.openPort(b.portName, parseInt(currentText, 10));
                            }
                        }
                    }
                    Connections {
                        target: shutterSection.button
                        ignoreUnknownSignals: true
                        function onPressed() { tab._toast("✅ Đã nhận tín hiệu từ nút bấm"); }
                        function onErrorOccurred(message) { tab._toastError("Nút bấm: " + message); }
                    }
                }
            }
        }

        VideoSettingsSection {
            width: parent.width
            store: tab
        }
        LiveViewSettingsSection { objectName: "liveViewSettings"; width: parent.width; store: tab }

        ConfigSection {
            width: parent.width
            title: "Tỷ Lệ Màn Hình"
            content: Component {
                Column {
                    id: ratioSection
                    spacing: 12
                    property string currentKey: tab._setting("screen_aspect_ratio", "auto")
                    readonly property bool isCustom: !AspectRatio.isPresetKey(currentKey)
                    property bool customOpen: false

                    function applyKey(key) {
                        // The window resizes when the setting changes.
                        tab._setSetting("screen_aspect_ratio", key);
                        currentKey = key;
                    }

                    Text { text: "Áp dụng khi chạy cửa sổ. Fullscreen tự động dùng tỷ lệ màn hình thực tế."; color: "#aaaaaa"; font.pixelSize: 14 }
                    Flow {
                        width: parent.width
                        spacing: 10
                        Repeater {
                            model: AspectRatio.presetKeys
                            Rectangle {
                                readonly property bool active: ratioSection.currentKey === modelData
                                readonly property var shape: AspectRatio.ratioDesignSize(modelData === "auto" ? "16:10" : modelData, 0, 0)
                                width: 110
                                height: 70
                                radius: 8
                                color: active ? "#1e7eea" : "#262a33"
                                Rectangle {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    y: 10
                                    width: 40
                                    height: 40 * parent.shape.h / parent.shape.w
                                    color: "transparent"
                                    border.color: "#ffffff"
                                    radius: 2
                                }
                                Text {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    anchors.bottom: parent.bottom
                                    anchors.bottomMargin: 6
                                    text: (parent.active ? "✓ " : "") + (modelData === "auto" ? "Auto" : modelData)
                                    color: "#ffffff"
                                    font.pixelSize: 14
                                }
                                MouseArea { anchors.fill: parent; onClicked: ratioSection.applyKey(modelData) }
                            }
                        }
                        Rectangle {
                            width: 130
                            height: 70
                            radius: 8
                            color: ratioSection.isCustom ? "#1e7eea" : "#262a33"
                            Text {
                                anchors.centerIn: parent
                                text: ratioSection.isCustom ? "✓ " + ratioSection.currentKey : "Tùy Chỉnh"
                                color: "#ffffff"
                                font.pixelSize: 14
                            }
                            MouseArea { anchors.fill: parent; onClicked: ratioSection.customOpen = !ratioSection.customOpen }
                        }
                    }
                    Row {
                        visible: ratioSection.customOpen
                        spacing: 10
                        readonly property var parsed: ratioSection.isCustom ? AspectRatio.parseRatio(ratioSection.currentKey) : null
                        SpinBox { id: customW; from: 0; to: 9999; editable: true; value: parent.parsed ? Math.round(parent.parsed.w) : 0 }
                        Text { anchors.verticalCenter: parent.verticalCenter; text: ":"; color: "#ffffff"; font.pixelSize: 18 }
                        SpinBox { id: customH; from: 0; to: 9999; editable: true; value: parent.parsed ? Math.round(parent.parsed.h) : 0 }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: AspectRatio.customPreview(String(customW.value), String(customH.value))
                            color: "#aaaaaa"
                            font.pixelSize: 14
                        }
                        Button {
                            text: "Áp dụng"
                            enabled: AspectRatio.customKey(String(customW.value), String(customH.value)) !== ""
                            onClicked: {
                                ratioSection.applyKey(AspectRatio.customKey(String(customW.value), String(customH.value)));
                                ratioSection.customOpen = false;
                            }
                        }
                        Button { text: "Hủy"; onClicked: ratioSection.customOpen = false }
                    }
                    Text {
                        color: "#888888"
                        font.pixelSize: 13
                        text: tab._window ? AspectRatio.readout(Screen.width, Screen.height, tab._window._designW,
                                                                 tab._window._designH, tab._window._contentScale) : ""
                    }
                }
            }
        }

        ConfigSection {
            width: parent.width
            title: "🎨  Tùy Chỉnh Giao Diện"
            content: Component {
                Column {
                    spacing: 12
                    Text { text: "Chọn màu nền và màu chữ cho giao diện."; color: "#aaaaaa"; font.pixelSize: 14 }
                    Row {
                        spacing: 30
                        Column {
                            spacing: 6
                            Text { text: "Màu Nền"; color: "#ffffff"; font.pixelSize: 15 }
                            ColorPicker {
                                id: bgPicker
                                width: 320
                                onColorEdited: (c) => { if (tab.settingsPage) tab.settingsPage.pendingBgColor = c; }
                            }
                            Binding { target: bgPicker; property: "pickedColor"; value: tab.settingsPage ? tab.settingsPage.pendingBgColor : "#1a1d23" }
                        }
                        Column {
                            spacing: 6
                            Text { text: "Màu Chữ"; color: "#ffffff"; font.pixelSize: 15 }
                            ColorPicker {
                                id: textPicker
                                width: 320
                                onColorEdited: (c) => { if (tab.settingsPage) tab.settingsPage.pendingTextColor = c; }
                            }
                            Binding { target: textPicker; property: "pickedColor"; value: tab.settingsPage ? tab.settingsPage.pendingTextColor : "#ffffff" }
                        }
                    }
                    Row {
                        spacing: 16
                        Button {
                            text: "🔄  Mặc định"
                            onClicked: {
                                if (!tab.settingsPage)
                                    return;
                                tab.settingsPage.pendingBgColor = "#1a1d23";
                                tab.settingsPage.pendingTextColor = "#ffffff";
                            }
                        }
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 6
                            Text { text: "⚡"; color: "#8bc34a"; font.pixelSize: 14 }
                            Text { text: "Tự động áp dụng"; color: "#8bc34a"; font.pixelSize: 14 }
                        }
                    }
                    Rectangle {
                        id: preview
                        readonly property color bg: tab.settingsPage ? tab.settingsPage.pendingBgColor : "#1a1d23"
                        readonly property color fg: tab.settingsPage ? tab.settingsPage.pendingTextColor : "#ffffff"
                        width: 560
                        height: 145
                        radius: 10
                        color: bg
                        Behavior on color { ColorAnimation { duration: 200 } }
                        Rectangle {
                            width: parent.width
                            height: 44
                            radius: 10
                            color: Qt.hsva(preview.bg.hsvHue < 0 ? 0 : preview.bg.hsvHue, preview.bg.hsvSaturation, preview.bg.hsvValue * 0.65, 1)
                            Behavior on color { ColorAnimation { duration: 200 } }
                            Text { anchors.left: parent.left; anchors.leftMargin: 14; anchors.verticalCenter: parent.verticalCenter; text: "📸  Dizodivivi"; color: preview.fg; font.pixelSize: 15; font.bold: true }
                            Rectangle {
                                anchors.right: parent.right
                                anchors.rightMargin: 10
                                anchors.verticalCenter: parent.verticalCenter
                                width: 90
                                height: 28
                                radius: 14
                                color: "#1e7eea"
                                Text { anchors.centerIn: parent; text: "Bắt Đầu"; color: "#ffffff"; font.pixelSize: 13 }
                            }
                        }
                        Column {
                            x: 14
                            y: 58
                            spacing: 6
                            Text { text: "🎉  Sự Kiện Mẫu"; color: preview.fg; font.pixelSize: 16; font.bold: true }
                            Text { text: "Gọi chụp ảnh  •  In ảnh"; color: preview.fg; opacity: 0.8; font.pixelSize: 13 }
                        }
                        Text { anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: 8; text: "PREVIEW"; color: preview.fg; opacity: 0.5; font.pixelSize: 11 }
                    }
                }
            }
        }

        // Guests' texts and signature on the filter screen.
    }
}
