import QtQuick
import QtQuick.Controls
import "../../js/BoothFlow.js" as Flow
import "../../js/FramePositions.js" as FP

// Default places of the QR code and the date-time text on prints of one frame, dragged on the
// frame itself and saved into the frame's metadata. Rules: js/FramePositions.js.
Popup {
    id: editor
    property var settingsPage: null
    property var events: null
    property var printerCfg: typeof printerConfig !== "undefined" ? printerConfig : null
    property string path: ""
    property var meta: ({})
    property real frameW: 1000
    property real frameH: 1500
    property bool qrOn: true
    property bool dtOn: true
    property string textColor: "#ffffff"
    property real fontFraction: 0.045
    property real qrCentre: 40
    property real fontCentre: 0.045
    property bool _usePresets: true
    readonly property string sampleUrl: "https://gallery.marquelan.app/s/SAMPLE"

    parent: Overlay.overlay
    x: 0; y: 0
    width: parent ? parent.width : 1280; height: parent ? parent.height : 800
    modal: true; padding: 0
    closePolicy: Popup.NoAutoClose
    background: Rectangle { color: "#15171c" }

    function _printerName() { return printerCfg && printerCfg.selectedPrinter ? printerCfg.selectedPrinter : ""; }
    function openFor(p) {
        path = p;
        meta = events ? (events.loadLayoutMetadata(p) || {}) : {};
        frameW = meta.width > 0 ? meta.width : 1000;
        frameH = meta.height > 0 ? meta.height : 1500;
        qrOn = true; dtOn = true;
        textColor = meta.dateTimeDefault && meta.dateTimeDefault.color ? meta.dateTimeDefault.color : "#ffffff";
        _usePresets = true;
        frameImage.source = Flow.imageUrl(p);
        open();
    }
    onOpened: if (frameImage.status === Image.Ready) Qt.callLater(_apply)
    // Sizes and places from the presets (when asked and present) or the defaults.
    function _apply() {
        var aw = area.width, ah = area.height;
        if (!(aw > 0) || !(ah > 0))
            return;
        var qrPreset = _usePresets && FP.hasQrPreset(meta) ? meta.qrDefault : null;
        var dtPreset = _usePresets && FP.hasDtPreset(meta) ? meta.dateTimeDefault : null;
        var side = FP.qrSide(qrPreset ? qrPreset.size : FP.defaultQrFraction(frameW, frameH, _printerName()), aw, ah);
        fontFraction = dtPreset ? dtPreset.fontSize : FP.defaultFontFraction(frameH, _printerName());
        var boxes = FP.placeBoxes(aw, ah, frameW, side, dtBox.width, dtBox.height, qrPreset, dtPreset);
        qrBox.width = side; qrBox.height = side;
        qrBox.x = boxes.qr.x; qrBox.y = boxes.qr.y;
        dtBox.x = boxes.dt.x; dtBox.y = boxes.dt.y;
        qrCentre = side; fontCentre = fontFraction;
        qrSlider.value = side; fontSlider.value = fontFraction;
    }
    function resetDefaults() { _usePresets = false; _apply(); }
    function _clamp(box) {
        var c = FP.clamp({ x: box.x, y: box.y, w: box.width, h: box.height }, area.width, area.height);
        box.x = c.x; box.y = c.y;
    }
    function save() {
        var v = FP.saveValues({ x: qrBox.x, y: qrBox.y, w: qrBox.width, h: qrBox.height },
                              { x: dtBox.x, y: dtBox.y, w: dtBox.width, h: dtBox.height }, area.width, area.height);
        var ok = events && events.saveLayoutDefaultPositions(path, qrOn, v.qrX, v.qrY, v.qrSize, dtOn,
                                                             v.dtX, v.dtY, fontFraction, textColor);
        var toast = settingsPage ? settingsPage.toast : null;
        if (ok) {
            if (toast) toast.show("Đã lưu vị trí mặc định cho khung này");
            close();
        } else if (toast) {
            toast.showError("Lưu vị trí mặc định thất bại");
        }
        return !!ok;
    }

    contentItem: Item {
        Column {
            id: controls
            x: 20; y: 20; width: parent.width / 5 - 30; spacing: 12
            Text { width: parent.width; wrapMode: Text.Wrap; text: "Đặt vị trí mặc định"; color: "#ffffff"; font.pixelSize: 20; font.bold: true }
            Text { width: parent.width; wrapMode: Text.Wrap; text: "Kéo để di chuyển · Dùng thanh trượt để đổi kích thước"; color: "#999999"; font.pixelSize: 12 }
            CheckBox { width: parent.width; palette.windowText: "white"; text: "Bật vị trí QR mặc định"; checked: editor.qrOn; onToggled: editor.qrOn = checked }
            Text { text: "Kích thước QR"; color: "#cccccc"; font.pixelSize: 13 }
            Slider {
                id: qrSlider
                objectName: "qrSizeSlider"
                width: parent.width
                readonly property var range: FP.qrRange(editor.qrCentre, area.width, area.height)
                from: range.from; to: range.to
                onMoved: {
                    var s = Math.min(value, area.width, area.height);
                    qrBox.width = s; qrBox.height = s;
                    editor._clamp(qrBox);
                }
            }
            CheckBox { width: parent.width; palette.windowText: "white"; text: "Bật vị trí ngày giờ mặc định"; checked: editor.dtOn; onToggled: editor.dtOn = checked }
            Text { text: "Cỡ chữ"; color: "#cccccc"; font.pixelSize: 13 }
            Slider {
                id: fontSlider
                objectName: "fontSizeSlider"
                width: parent.width
                readonly property var range: FP.fontRange(editor.fontCentre)
                from: range.from; to: range.to
                onMoved: { editor.fontFraction = value; editor._clamp(dtBox); }
            }
            Text { text: "Màu chữ"; color: "#cccccc"; font.pixelSize: 13 }
            Grid {
                columns: 5; spacing: 6
                Repeater {
                    model: FP.COLORS
                    delegate: Rectangle {
                        required property string modelData
                        width: 30; height: 30; radius: 15; color: modelData
                        border.width: editor.textColor === modelData ? 3 : 1
                        border.color: editor.textColor === modelData ? "#1e7eea" : "#555555"
                        MouseArea { anchors.fill: parent; onClicked: editor.textColor = parent.modelData }
                    }
                }
            }
            Button { width: parent.width; text: "Về vị trí mặc định"; onClicked: editor.resetDefaults() }
            Row {
                spacing: 8
                Button { text: "Hủy"; onClicked: editor.close() }
                Button { text: "Lưu"; highlighted: true; onClicked: editor.save() }
            }
        }
        Item {
            id: view
            x: parent.width / 5; y: 20; width: parent.width * 4 / 5 - 20; height: parent.height - 40
            Image {
                id: frameImage
                anchors.fill: parent
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                onStatusChanged: if (status === Image.Ready && editor.visible) Qt.callLater(editor._apply)
            }
            // The painted frame: boxes live and are measured in here.
            Item {
                id: area
                objectName: "positionArea"
                x: (view.width - frameImage.paintedWidth) / 2; y: (view.height - frameImage.paintedHeight) / 2
                width: frameImage.paintedWidth; height: frameImage.paintedHeight
                Rectangle {
                    id: qrBox
                    objectName: "qrBox"
                    visible: editor.qrOn; color: "#ffffff"; width: 60; height: 60
                    border.color: "#1e7eea"; border.width: 2
                    Image { anchors.fill: parent; anchors.margins: 3; source: editor.opened ? "image://qrgen/" + encodeURIComponent(editor.sampleUrl) : "" }
                    MouseArea {
                        anchors.fill: parent; drag.target: qrBox
                        drag.minimumX: 0; drag.minimumY: 0
                        drag.maximumX: area.width - qrBox.width; drag.maximumY: area.height - qrBox.height
                    }
                }
                Rectangle {
                    id: dtBox
                    objectName: "dateTimeBox"
                    visible: editor.dtOn; color: "transparent"; border.color: "#1e7eea"; border.width: 1
                    width: dtText.implicitWidth + 8; height: dtText.implicitHeight + 4
                    Text {
                        id: dtText
                        anchors.centerIn: parent
                        text: "12h34 - 05/07/2026"; color: editor.textColor
                        font.family: "Arial"; font.pixelSize: Math.max(10, editor.fontFraction * area.height)
                    }
                    MouseArea {
                        anchors.fill: parent; drag.target: dtBox
                        drag.minimumX: 0; drag.minimumY: 0
                        drag.maximumX: area.width - dtBox.width; drag.maximumY: area.height - dtBox.height
                    }
                }
            }
        }
        Button { anchors.right: parent.right; anchors.top: parent.top; anchors.margins: 12; text: "✕"; onClicked: editor.close() }
    }
}
