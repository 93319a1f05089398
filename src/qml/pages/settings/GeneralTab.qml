import QtQuick
import QtQuick.Controls
import QtQuick.Window
import "../../components"
import "../../js/AspectRatio.js" as AspectRatio

// General tab: the shell's own sections (machine id, screen ratio, colours).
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

    Column {
        id: column
        width: tab.width
        spacing: 20

        Text { text: "⚙️  Cài Đặt Chung"; color: "#ffffff"; font.pixelSize: 28; font.bold: true }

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
            title: "Tỷ Lệ Màn Hình"
            content: Component {
                Column {
                    id: ratioSection
                    spacing: 12
                    property string currentKey: tab._setting("screen_aspect_ratio", "auto")
                    readonly property bool isCustom: !AspectRatio.isPresetKey(currentKey)
                    property bool customOpen: false

                    function applyKey(key) {
                        tab._setSetting("screen_aspect_ratio", key);
                        currentKey = key;
                        if (tab._window && typeof tab._window.applyAspectRatio === "function")
                            tab._window.applyAspectRatio(key);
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
                            Text { text: "⚡"; font.pixelSize: 14 }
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
    }
}
