import QtQuick
import QtQuick.Controls
import "../../js/ShareStatus.js" as Share
import "../../js/ResultSwitches.js" as RS

// Sharing tab: the event album's QR code with copy, print and save, the event's upload state
// (refreshed every 5 s and on the uploader's signals) and the cloud dashboard's access token,
// whose stored value is never shown: only its last four characters, and a new value replaces it.
// The storage credentials are on the account tab.
Flickable {
    id: tab
    property var settingsPage: null
    property var _events: typeof eventManager !== "undefined" ? eventManager : null
    property var _uploader: typeof s3Uploader !== "undefined" ? s3Uploader : null
    property var _printers: typeof printerManager !== "undefined" ? printerManager : null
    property var _cms: typeof cmsClient !== "undefined" ? cmsClient : null
    property string cloudTokenHint: _cms ? _cms.accessTokenHint() : ""
    property string hwid: typeof machineInfo !== "undefined" && machineInfo ? machineInfo.hwid : ""
    readonly property int eventId: settingsPage && settingsPage.eventData && settingsPage.eventData.id !== undefined
                                   ? settingsPage.eventData.id : -1
    readonly property string eventName: settingsPage && settingsPage.eventData && settingsPage.eventData.name
                                        ? settingsPage.eventData.name : ""
    readonly property string eventUrl: eventId > 0 && hwid !== "" && _uploader ? _uploader.buildEventUrl(hwid, eventId) : ""
    readonly property string qrSource: Share.qrSource(eventUrl)
    property var stats: Share.stats({})
    // What the pill says: only what the system reports (Share.connectionText).
    property string networkState: _uploader && _uploader.networkState ? _uploader.networkState() : "unknown"
    property bool cloudConfigured: _uploader && _uploader.isConfigured ? _uploader.isConfigured() : false
    property bool saving: false
    property bool qrOnPrints: _events && _events.getAppSetting ? _events.getAppSetting("qr_code_enabled", "false") === "true" : false

    contentHeight: column.height + 40
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    function _toast(t) { if (settingsPage && settingsPage.toast) settingsPage.toast.show(t); }
    function _toastError(t) { if (settingsPage && settingsPage.toast) settingsPage.toast.showError(t); }
    function refresh() {
        if (eventId > 0 && _events)
            stats = Share.stats(_events.getEventUploadStats(eventId));
        if (_uploader) {
            networkState = _uploader.networkState();
            cloudConfigured = _uploader.isConfigured();
        }
        if (_events && _events.getAppSetting)
            qrOnPrints = _events.getAppSetting("qr_code_enabled", "false") === "true";
    }
    function setOnline(on) {
        var s = Object.assign({}, stats); s.online = on; stats = s;
        if (_uploader) networkState = _uploader.networkState();
    }
    // An empty entry keeps the stored token.
    function saveAccessToken(token) {
        if (_cms && _cms.saveAccessToken(token.trim())) {
            cloudTokenHint = _cms.accessTokenHint();
            if (token.trim() !== "")
                _toast("Đã lưu mã truy cập cloud");
            return true;
        }
        _toastError("Không lưu được mã truy cập cloud");
        return false;
    }

    Component.onCompleted: refresh()
    onEventIdChanged: refresh()
    Timer { interval: 5000; repeat: true; running: tab.eventId > 0; onTriggered: tab.refresh() }
    Connections {
        target: tab._uploader
        ignoreUnknownSignals: true
        function onUploadFinished(url) { tab.refresh(); }
        function onPendingCountChanged(count) { tab.refresh(); }
        function onNetworkOnline() { tab.setOnline(true); }
        function onNetworkOffline() { tab.setOnline(false); }
    }
    Connections {
        target: tab._events
        ignoreUnknownSignals: true
        function onQrCodeSaved(success, path) {
            tab.saving = false;
            if (success) tab._toast("✓ Đã lưu mã QR: " + path);
            else tab._toastError("Lưu mã QR thất bại — kiểm tra mạng/quyền ghi");
        }
    }

    Column {
        id: column
        width: tab.width
        spacing: 18

        Text { text: "Chia sẻ album sự kiện"; color: "#ffffff"; font.pixelSize: 28; font.bold: true }
        Text { text: "Khách hàng quét mã QR để xem toàn bộ ảnh của sự kiện này."; color: "#aaaaaa"; font.pixelSize: 15 }
        Text { visible: tab.eventId <= 0; text: "⚠ Chưa chọn sự kiện nào."; color: "#f0a020"; font.pixelSize: 15 }
        Text {
            objectName: "qrWithoutCloud"
            width: Math.min(parent.width, 720); wrapMode: Text.WordWrap
            visible: RS.qrWithoutCloud(tab.qrOnPrints, tab.cloudConfigured)
            text: RS.qrWithoutCloudText; color: "#fbbf24"; font.pixelSize: 15
        }

        Rectangle {
            objectName: "uploadCard"
            visible: tab.eventId > 0
            width: Math.min(parent.width, 720); height: card.height + 32
            radius: 12; color: "#15181e"; border.width: 2; border.color: Share.frameColor(tab.stats)
            Column {
                id: card
                x: 16; y: 16; width: parent.width - 32; spacing: 10
                Row {
                    spacing: 10
                    Text { text: Share.connectionIcon(tab.networkState, tab.cloudConfigured)
                           color: tab.networkState === "online" && tab.cloudConfigured ? "#60a5fa" : "#9ca3af"; font.pixelSize: 20 }
                    Text { text: "Trạng thái tải lên"; color: "#ffffff"; font.pixelSize: 17; font.bold: true }
                    Rectangle {
                        width: pillRow.implicitWidth + 20; height: 26; radius: 13; color: "#22262e"
                        Row {
                            id: pillRow
                            anchors.centerIn: parent; spacing: 6
                            Rectangle {
                                width: 10; height: 10; radius: 5; anchors.verticalCenter: parent.verticalCenter
                                color: Share.connectionColor(tab.networkState, tab.cloudConfigured)
                                SequentialAnimation on opacity {
                                    running: Share.pulses(tab.stats); loops: Animation.Infinite
                                    NumberAnimation { to: 0.3; duration: 700 }
                                    NumberAnimation { to: 1.0; duration: 700 }
                                }
                            }
                            Text { objectName: "connectionPill"; text: Share.connectionText(tab.networkState, tab.cloudConfigured); color: "#ffffff"; font.pixelSize: 13 }
                        }
                    }
                }
                Row {
                    spacing: 12
                    Text { objectName: "uploadCounter"; text: Share.counterText(tab.stats); color: "#ffffff"; font.pixelSize: 16 }
                    Text { text: Share.pendingText(tab.stats); color: Share.pendingColor(tab.stats); font.pixelSize: 16; font.bold: true }
                }
                Rectangle {
                    width: parent.width; height: 8; radius: 4; color: "#2a2f3a"
                    Rectangle {
                        height: parent.height; radius: 4; color: Share.barColor(tab.stats)
                        width: parent.width * Share.barFraction(tab.stats)
                        Behavior on width { NumberAnimation { duration: 400 } }
                    }
                }
                Text {
                    visible: text !== ""; text: Share.statusLineFor(tab.stats, tab.networkState, tab.cloudConfigured); font.pixelSize: 14
                    color: tab.stats.online ? "#fbbf24" : "#f87171"
                }
                Text { objectName: "storageProblem"; visible: text !== ""; text: tab._uploader ? tab._uploader.storageProblem : ""; width: parent.width; wrapMode: Text.Wrap; font.pixelSize: 14; color: "#f87171" }
            }
        }

        Rectangle {
            visible: tab.eventUrl !== ""
            width: Math.min(parent.width, 720); height: qrRow.height + 32; radius: 12; color: "#1f2229"
            Row {
                id: qrRow
                x: 16; y: 16; spacing: 20
                Rectangle {
                    width: 200; height: 200; color: "#ffffff"; radius: 6
                    Image { id: qrImage; anchors.fill: parent; anchors.margins: 8; source: tab.qrSource; sourceSize.width: 360; sourceSize.height: 360; cache: false; asynchronous: true }
                    BusyIndicator { anchors.centerIn: parent; running: qrImage.status === Image.Loading }
                }
                Column {
                    spacing: 10; width: 440
                    Text { text: tab.eventName; color: "#ffffff"; font.pixelSize: 18; font.bold: true }
                    Text { width: parent.width; text: tab.eventUrl; color: "#9ecbff"; font.family: "Courier New"; font.pixelSize: 12; elide: Text.ElideMiddle }
                    Button {
                        id: copyButton
                        property bool copied: false
                        text: copied ? "✓ Đã sao chép!" : "📋 Sao chép đường dẫn"
                        onClicked: { clip.text = tab.eventUrl; clip.selectAll(); clip.copy(); copied = true; copiedTimer.restart(); }
                        Timer { id: copiedTimer; interval: 2000; onTriggered: copyButton.copied = false }
                    }
                    Button {
                        id: printButton
                        property bool printing: false
                        readonly property bool printerReady: tab._printers ? tab._printers.isConnected === true : false
                        text: printing ? "⏳ Đang in..." : "🖨️ In mã QR"
                        enabled: printerReady && tab.qrSource !== "" && !printing
                        ToolTip.visible: hovered && !printerReady; ToolTip.delay: 400; ToolTip.text: "Máy in chưa kết nối"
                        onClicked: { tab._events.printQrCode(tab.qrSource, tab.eventName); printing = true; printTimer.restart(); }
                        Timer { id: printTimer; interval: 3000; onTriggered: printButton.printing = false }
                    }
                    Button {
                        text: tab.saving ? "⏳ Đang lưu..." : "💾 Lưu mã QR"
                        enabled: tab.qrSource !== "" && !tab.saving
                        onClicked: { tab.saving = true; tab._events.saveQrCode(tab.qrSource, tab.eventName); }
                    }
                    TextEdit { id: clip; visible: false }
                }
            }
        }

        Rectangle {
            width: Math.min(parent.width, 720); height: cloud.height + 32; radius: 12; color: "#1f2229"
            Column {
                id: cloud
                x: 16; y: 16; width: parent.width - 32; spacing: 8
                Text { text: "Trang Quản Lý Cloud"; color: "#ffffff"; font.pixelSize: 17; font.bold: true }
                Text { text: "Mã truy cập (token)"; color: "#aaaaaa"; font.pixelSize: 13 }
                TextField {
                    objectName: "cloudTokenField"; width: 420
                    echoMode: TextInput.Password
                    // The stored token never comes here; its hint says which one is in use.
                    placeholderText: Share.secretPlaceholder(tab.cloudTokenHint, "Nhập mã truy cập")
                    onEditingFinished: if (text !== "") { tab.saveAccessToken(text); text = ""; }
                }
            }
        }
    }
}
