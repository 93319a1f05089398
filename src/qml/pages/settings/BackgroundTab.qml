import QtQuick
import QtQuick.Controls
import QtQuick.Window
import "../../components"
import "../../js/BoothFlow.js" as Flow
import "../../js/BackgroundSettings.js" as Bg

// Background tab: the background image of every guest screen, the idle video and the frame
// picker's preview count. Which cards exist and how a chosen file is stored: js/BackgroundSettings.js.
Flickable {
    id: tab
    property var settingsPage: null
    property var _events: typeof eventManager !== "undefined" ? eventManager : null
    readonly property var _window: Window.window
    readonly property int eventId: settingsPage && settingsPage.eventData && settingsPage.eventData.id !== undefined
                                   ? settingsPage.eventData.id : -1
    readonly property bool paymentEnabled: _setting("payment_enabled", "false") === "true"
    readonly property var cards: Bg.cards(paymentEnabled)
    property int _rev: 0    // bumped to make the previews read their paths again
    property var _eventDetails: _events && eventId > 0 ? _events.getEventDetails(eventId) : ({})

    contentHeight: column.height + 40
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    function _setting(key, def) { return _events ? _events.getAppSetting(key, def) : def; }
    function _toast(text) { if (settingsPage && settingsPage.toast) settingsPage.toast.show(text); }

    // The stored path behind a card.
    function pathOf(c) {
        void _rev;
        switch (c.target) {
        case "landing": return _events ? _events.getGlobalLandingBackground() : "";
        case "dashboard": return _window && _window.dashboardBgImage !== undefined ? _window.dashboardBgImage : _setting("dashboard_bg_image", "");
        case "modeSelection": return _eventDetails && _eventDetails.modeSelectionBackground ? _eventDetails.modeSelectionBackground : "";
        default: return _setting(c.key, "");
        }
    }
    // Stores a path (empty clears) where the card keeps it; refreshes as that target asks.
    function store(c, path) {
        if (!_events)
            return false;
        var ok = true;
        switch (c.target) {
        case "landing":
            ok = _events.setGlobalLandingBackground(path);
            break;
        case "dashboard":
            if (_window && _window.setDashboardBackground !== undefined)
                _window.setDashboardBackground(path);
            else // a tab shown outside the booth's window: the setting alone
                _events.setAppSetting("dashboard_bg_image", path);
            _rev++;
            return true;
        case "modeSelection":
            ok = eventId > 0 && _events.updateEventPath(eventId, "modeSelectionBackground", path);
            break;
        default:
            _events.setAppSetting(c.key, path);
        }
        if (ok)
            refreshBackgrounds();
        return ok;
    }
    function refreshBackgrounds() {
        _eventDetails = _events && eventId > 0 ? _events.getEventDetails(eventId) : ({});
        _rev++;
        if (settingsPage && eventId > 0)
            settingsPage.eventDataUpdated(eventId);
    }
    function choose(c) {
        if (c.target === "modeSelection" && eventId <= 0) {
            _toast("Hãy mở một sự kiện trước");
            return;
        }
        chooser.card = c;
        chooser.title = c.dialog;
        chooser.nameFilters = [c.filter];
        chooser.openPicker();
    }
    // A chosen file is first copied into the booth's own folder (a USB stick or Downloads may be
    // gone by the event), then stored and said.
    property var keeper: typeof imageFolders !== "undefined" ? imageFolders : null
    property var _keeping: null
    function _toastError(text) { if (settingsPage && settingsPage.toast) settingsPage.toast.showError(text); }
    function take(c, url) {
        var path = Bg.localPath(url, Qt.platform.os === "windows");
        if (path !== "" && keeper && keeper.keepChosenFile) {
            _keeping = { card: c, source: path };
            keeper.keepChosenFile(path);
            return true;
        }
        return _storeChosen(c, path);
    }
    function _storeChosen(c, path) {
        var ok = store(c, path);
        if (ok)
            _toast(Bg.chosenText(c, path));
        else
            _toastError("Không lưu được " + Bg.cardName(c));
        return ok;
    }
    Connections {
        target: tab.keeper
        ignoreUnknownSignals: true
        function onFileKept(source, kept, error) {
            var k = tab._keeping;
            if (!k || k.source !== source)
                return;
            tab._keeping = null;
            if (kept === "")
                tab._toastError("Không chép được " + Bg.cardName(k.card) + " vào máy: " + error);
            else
                tab._storeChosen(k.card, kept);
        }
    }

    ImageFilePicker {
        id: chooser
        objectName: "backgroundPicker"
        property var card: null
        multiple: false
        onAccepted: (urls) => { if (card && urls.length > 0) tab.take(card, String(urls[0])); }
    }

    component Preview: Rectangle {
        id: pv
        property string path: ""
        property string placeholder: ""
        color: "#0f1115"; radius: 8; clip: true
        Image {
            id: pvImage
            anchors.fill: parent; anchors.margins: 4
            source: Flow.imageUrl(pv.path)
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            sourceSize.width: 600
            visible: pv.path !== ""
        }
        Text {
            anchors.centerIn: parent; visible: pv.path === ""
            horizontalAlignment: Text.AlignHCenter; text: pv.placeholder; color: "#777"; font.pixelSize: 15
        }
    }
    component ActionButton: Rectangle {
        id: ab
        property string text
        property color base: "#1e7eea"
        signal clicked()
        width: abText.implicitWidth + 32; height: 40; radius: 8
        color: !enabled ? "#3a3d45" : abArea.pressed ? Qt.darker(base, 1.3) : base
        opacity: enabled ? 1 : 0.5
        Text { id: abText; anchors.centerIn: parent; text: ab.text; color: "white"; font.pixelSize: 14; font.bold: true }
        MouseArea { id: abArea; anchors.fill: parent; onClicked: ab.clicked() }
    }

    Column {
        id: column
        width: Math.min(tab.width, 900)
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 20

        Text { text: "Ảnh background"; color: "white"; font.pixelSize: 28; font.bold: true }
        Text { width: parent.width; wrapMode: Text.WordWrap; text: "Tùy chỉnh hình nền cho các màn hình khác nhau trong trải nghiệm photobooth của bạn."; color: "#aaaaaa"; font.pixelSize: 15 }

        Repeater {
            model: tab.cards
            delegate: Loader {
                width: column.width
                readonly property var c: modelData
                sourceComponent: c.kind === "idle" ? idleCard : c.kind === "previewCount" ? countCard
                               : c.kind === "section" ? sectionCard : c.kind === "tips" ? tipsCard : imageCard
            }
        }
    }

    Component {
        id: imageCard
        Rectangle {
            readonly property var c: parent ? parent.c : ({})
            objectName: "card_" + c.key
            readonly property string path: tab.pathOf(c)
            height: body.height + 32; radius: 12; color: "#22262e"
            Column {
                id: body
                x: 16; y: 16; width: parent.width - 32; spacing: 10
                Text { text: c.title; color: "white"; font.pixelSize: 18; font.bold: true }
                Text { visible: c.note !== ""; width: parent.width; wrapMode: Text.WordWrap; text: c.note; color: "#aaaaaa"; font.pixelSize: 13 }
                Preview { width: parent.width; height: c.thumb ? 260 : 300; path: parent.parent.path; placeholder: c.placeholder }
                Row {
                    spacing: 12
                    ActionButton { objectName: "upload_" + c.key; text: c.button; onClicked: tab.choose(c) }
                    ActionButton {
                        objectName: "clear_" + c.key; text: "🗑️ Xoá"; base: "#d32f2f"
                        enabled: body.parent.path !== ""
                        onClicked: tab.store(c, "")
                    }
                }
                Text { objectName: "current_" + c.key; width: parent.width; elide: Text.ElideMiddle; text: Bg.currentLine(body.parent.path); color: "#888"; font.pixelSize: 12 }
            }
        }
    }
    Component {
        id: idleCard
        Rectangle {
            readonly property var c: parent ? parent.c : ({})
            height: idleBody.height + 32; radius: 12; color: "#22262e"
            Column {
                id: idleBody
                x: 16; y: 16; width: parent.width - 32; spacing: 12
                Text { text: c.title; color: "white"; font.pixelSize: 18; font.bold: true }
                Text {
                    width: parent.width; wrapMode: Text.WordWrap; color: "#aaaaaa"; font.pixelSize: 13
                    text: "Hình nền và video nền chỉ hiện khi nền live view trong Cài Đặt Máy Ảnh đang tắt. Khi có cả hai, video được ưu tiên."
                }
                Repeater {
                    model: [{ label: "Hình nền:", src: Bg.idleImage, button: "📁 Chọn ảnh" },
                            { label: "Video nền:", src: Bg.idleVideo, button: "📁 Chọn video" }]
                    Row {
                        readonly property string path: tab.pathOf(modelData.src)
                        spacing: 12
                        Text { width: 90; anchors.verticalCenter: parent.verticalCenter; text: modelData.label; color: "white"; font.pixelSize: 15 }
                        Rectangle {
                            width: 56; height: 56; radius: 6; color: "#0f1115"; clip: true
                            Image {
                                anchors.fill: parent; fillMode: Image.PreserveAspectCrop; asynchronous: true; sourceSize.width: 112
                                visible: modelData.src === Bg.idleImage && parent.parent.path !== ""
                                source: visible ? Flow.imageUrl(parent.parent.path) : ""
                            }
                            Text { anchors.centerIn: parent; visible: modelData.src === Bg.idleVideo && parent.parent.path !== ""; text: "🎬"; color: "#cfd3da"; font.pixelSize: 24 }
                        }
                        Text {
                            objectName: "current_" + modelData.src.key
                            width: 330; anchors.verticalCenter: parent.verticalCenter; elide: Text.ElideMiddle
                            text: parent.path !== "" ? parent.path : "Chưa chọn"; color: parent.path !== "" ? "#cccccc" : "#777"; font.pixelSize: 13
                        }
                        ActionButton { anchors.verticalCenter: parent.verticalCenter; text: modelData.button; onClicked: tab.choose(modelData.src) }
                        ActionButton {
                            objectName: "clear_" + modelData.src.key
                            anchors.verticalCenter: parent.verticalCenter; text: "🗑️ Xoá"; base: "#d32f2f"
                            enabled: parent.path !== ""; onClicked: tab.store(modelData.src, "")
                        }
                    }
                }
            }
        }
    }
    Component {
        id: countCard
        Rectangle {
            readonly property var c: parent ? parent.c : ({})
            height: countBody.height + 32; radius: 12; color: "#22262e"
            Column {
                id: countBody
                x: 16; y: 16; width: parent.width - 32; spacing: 10
                Text { text: c.title; color: "white"; font.pixelSize: 18; font.bold: true }
                Text { text: "Số layout đại diện trên màn chọn khung"; color: "white"; font.pixelSize: 15 }
                Text { text: "Áp dụng cho màn chọn khung ở mọi mode. Khung đang chọn luôn ở giữa."; color: "#aaaaaa"; font.pixelSize: 13 }
                ComboBox {
                    objectName: "previewCountBox"
                    width: 260
                    model: Bg.previewCounts.map(function(o) { return o.text; })
                    currentIndex: Bg.previewCountIndex(tab._setting("layout_preview_count", "0"))
                    onActivated: (index) => {
                        tab._events.setAppSetting("layout_preview_count", String(Bg.previewCounts[index].value));
                        tab._toast("Đã lưu số layout hiển thị");
                    }
                }
            }
        }
    }
    Component {
        id: sectionCard
        Column {
            readonly property var c: parent ? parent.c : ({})
            spacing: 6
            Text { text: c.title; color: "white"; font.pixelSize: 22; font.bold: true }
            Text { text: c.note; color: "#ffb74d"; font.pixelSize: 14 }
        }
    }
    Component {
        id: tipsCard
        Rectangle {
            readonly property var c: parent ? parent.c : ({})
            height: tipsBody.height + 32; radius: 12; color: "#1b2a3a"; border.color: "#2d4a6a"
            Column {
                id: tipsBody
                x: 16; y: 16; spacing: 8
                Text { text: c.title; color: "white"; font.pixelSize: 16; font.bold: true }
                Text { text: "• Dùng độ phân giải cao\n• Hỗ trợ ảnh: PNG, JPG, JPEG\n•"; color: "#cccccc"; font.pixelSize: 14 }
            }
        }
    }
}
