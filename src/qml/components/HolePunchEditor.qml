import QtQuick
import QtQuick.Controls
import "../js/HolePunch.js" as HP

// Marks the photo slots of an opaque frame: a magic wand by colour or dragged rectangles over the
// "holepunch" preview, a region list with merge and delete, then a commit in the background.
// The session itself lives in the event manager; rules in js/HolePunch.js.
Popup {
    id: editor
    property var events: typeof eventManager !== "undefined" ? eventManager : null
    property int eventId: -1
    property string pngPath: ""
    property string selectMode: "wand"
    property real toleranceValue: 15
    property real zoomLevel: 1.0
    property var _regions: []
    property var _mergeSelection: []
    property bool _busy: false
    property string _inlineError: ""
    property int _version: 0
    // Pixel size of the frame being punched (the preview is drawn at it).
    property size frameSize: Qt.size(preview.implicitWidth, preview.implicitHeight)
    readonly property var _fit: HP.fitRect(view.width, view.height, frameSize.width, frameSize.height)

    function openForPng(id, path) {
        eventId = id;
        pngPath = HP.plainPath(path);
        _inlineError = "";
        _busy = false;
        _mergeSelection = [];
        zoomLevel = 1.0;
        selectMode = "wand";
        if (events)
            events.startHolePunchSession(path);
        _regions = events ? events.getHolePunchRegions() : [];
        _version++;
        open();
    }
    function tapAt(px, py) {
        var f = HP.tapFraction(px, py, _fit);
        if (f && !_busy)
            events.addHolePunchSeed(f.x, f.y, Math.round(toleranceValue));
        return f !== null;
    }
    function dragged(x0, y0, x1, y1) {
        var f = HP.dragFraction(x0, y0, x1, y1, _fit);
        if (f && !_busy)
            events.addHolePunchRect(f.x, f.y, f.width, f.height);
        return f !== null;
    }
    function toggleMerge(id) {
        var s = _mergeSelection.slice();
        var i = s.indexOf(id);
        if (i >= 0) s.splice(i, 1); else s.push(id);
        _mergeSelection = s;
    }
    function mergeTicked() {
        events.mergeHolePunchRegions(HP.mergeable(_regions, _mergeSelection));
        _mergeSelection = [];
    }
    function commit() {
        if (_regions.length === 0 || _busy)
            return;
        _busy = true;
        _inlineError = "";
        events.commitHolePunchSession(eventId);
    }
    function cancel() { events.cancelHolePunchSession(); close(); }

    Connections {
        target: editor.events
        ignoreUnknownSignals: true
        function onHolePunchPreviewUpdated() {
            if (!editor.opened) return;
            editor._version++;
            editor._regions = editor.events.getHolePunchRegions();
            editor._mergeSelection = [];
        }
        function onHolePunchCommitFinished(success, path, message) {
            if (HP.plainPath(path) !== editor.pngPath) return;
            editor._busy = false;
            if (success) editor.close(); else editor._inlineError = message;
        }
    }

    modal: true
    closePolicy: Popup.NoAutoClose
    width: parent ? parent.width * 0.9 : 1200
    height: parent ? parent.height * 0.85 : 800
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 16
    background: Rectangle { color: "#1a1d23"; radius: 12; border.color: "#3a3f4a" }

    contentItem: Item {
        Text { id: titleText; text: "Đục lỗ frame — chạm vào vùng ảnh khách sẽ hiện ra"; color: "#ffffff"; font.pixelSize: 20; font.bold: true }
        Rectangle {
            id: viewBox
            anchors.top: titleText.bottom; anchors.topMargin: 12
            anchors.left: parent.left; anchors.bottom: parent.bottom
            width: parent.width * 2 / 3
            color: "#0f1115"; radius: 8; clip: true
            Flickable {
                id: flick
                anchors.fill: parent
                contentWidth: width * editor.zoomLevel
                contentHeight: height * editor.zoomLevel
                interactive: editor.zoomLevel > 1 && editor.selectMode !== "rect"
                Item {
                    id: view
                    objectName: "holePunchView"
                    width: flick.contentWidth; height: flick.contentHeight
                    Image {
                        id: preview
                        anchors.fill: parent
                        fillMode: Image.PreserveAspectFit
                        cache: false
                        source: editor.opened || editor.visible ? "image://holepunch/preview_" + editor._version : ""
                    }
                    Repeater {
                        model: editor._regions
                        Rectangle {
                            readonly property var box: HP.regionOnScreen(modelData, editor._fit, editor.frameSize.width, editor.frameSize.height)
                            x: box.x; y: box.y; width: box.width; height: box.height
                            color: "transparent"; border.width: 3; border.color: HP.regionColor(index)
                            Text { anchors.centerIn: parent; text: index + 1; color: parent.border.color; font.pixelSize: 28; font.bold: true }
                        }
                    }
                    Rectangle {
                        id: dragBox
                        visible: false; color: "#3340c4ff"; border.color: "#40c4ff"; border.width: 2
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: !editor._busy
                        property real sx: 0
                        property real sy: 0
                        onPressed: (m) => { sx = m.x; sy = m.y; }
                        onPositionChanged: (m) => {
                            if (editor.selectMode !== "rect") return;
                            dragBox.visible = true;
                            dragBox.x = Math.min(sx, m.x); dragBox.y = Math.min(sy, m.y);
                            dragBox.width = Math.abs(m.x - sx); dragBox.height = Math.abs(m.y - sy);
                        }
                        onReleased: (m) => {
                            dragBox.visible = false;
                            if (editor.selectMode === "rect") editor.dragged(sx, sy, m.x, m.y);
                            else if (Math.abs(m.x - sx) < 8 && Math.abs(m.y - sy) < 8) editor.tapAt(m.x, m.y);
                        }
                        onWheel: (w) => { editor.zoomLevel = HP.zoomBy(editor.zoomLevel, w.angleDelta.y > 0 ? 0.25 : -0.25); }
                    }
                }
                PinchHandler {
                    target: null
                    property real startZoom: 1
                    onActiveChanged: if (active) startZoom = editor.zoomLevel
                    onScaleChanged: if (active) editor.zoomLevel = HP.zoomBy(startZoom * scale, 0)
                }
            }
            Row {
                anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: 8; spacing: 6
                Button { text: "−"; onClicked: editor.zoomLevel = HP.zoomBy(editor.zoomLevel, -0.5) }
                Text { text: Math.round(editor.zoomLevel * 100) + "%"; color: "#ffffff"; anchors.verticalCenter: parent.verticalCenter }
                Button { text: "+"; onClicked: editor.zoomLevel = HP.zoomBy(editor.zoomLevel, 0.5) }
                Button { visible: editor.zoomLevel > 1; text: "Reset"; onClicked: editor.zoomLevel = 1.0 }
            }
        }
        Column {
            anchors.top: viewBox.top; anchors.left: viewBox.right; anchors.leftMargin: 16
            anchors.right: parent.right
            spacing: 10
            enabled: !editor._busy
            Text { text: "Cách chọn vùng"; color: "#ffffff"; font.pixelSize: 16; font.bold: true }
            RadioButton { palette.windowText: "#ffffff"; text: "🪄 Đũa thần"; checked: editor.selectMode === "wand"; onClicked: editor.selectMode = "wand" }
            Text { width: parent.width; wrapMode: Text.Wrap; text: "Chạm vào giữa ô ảnh — chọn theo vùng cùng màu."; color: "#aaaaaa"; font.pixelSize: 12 }
            RadioButton { palette.windowText: "#ffffff"; text: "⬚ Kéo chọn"; checked: editor.selectMode === "rect"; onClicked: editor.selectMode = "rect" }
            Text { width: parent.width; wrapMode: Text.Wrap; text: "Kéo một khung trên ảnh — mọi thứ trong khung thành ô ảnh, không phụ thuộc màu."; color: "#aaaaaa"; font.pixelSize: 12 }
            Text { visible: editor.selectMode === "wand"; text: "Độ nhạy màu: " + Math.round(editor.toleranceValue) + "%"; color: "#ffffff"; font.pixelSize: 13 }
            Slider { visible: editor.selectMode === "wand"; width: parent.width; from: 0; to: 100; value: editor.toleranceValue; onMoved: editor.toleranceValue = value }
            Button { visible: editor.selectMode === "rect"; text: "Chọn cả khung (tràn viền)"; onClicked: editor.events.addHolePunchRect(0, 0, 1, 1) }
            Text { text: "Vùng đã đục (" + editor._regions.length + ")"; color: "#ffffff"; font.pixelSize: 16; font.bold: true }
            ListView {
                width: parent.width; height: Math.min(editor._regions.length * 36, 220); clip: true
                model: editor._regions
                delegate: Row {
                    spacing: 6; height: 36
                    CheckBox { checked: editor._mergeSelection.indexOf(modelData.id) >= 0; onClicked: editor.toggleMerge(modelData.id) }
                    Rectangle { width: 14; height: 14; radius: 3; color: HP.regionColor(index); anchors.verticalCenter: parent.verticalCenter }
                    Text { text: HP.regionText(modelData, index); color: "#e0e0e0"; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
                    Button { text: "Xóa"; onClicked: editor.events.removeHolePunchRegion(modelData.id) }
                }
            }
            Button {
                visible: editor._mergeSelection.length >= 2
                text: "Gộp " + editor._mergeSelection.length + " vùng đã chọn"
                onClicked: editor.mergeTicked()
            }
            Text { objectName: "holePunchError"; visible: editor._inlineError !== ""; width: parent.width; wrapMode: Text.Wrap; text: editor._inlineError; color: "#ff5252"; font.pixelSize: 13 }
        }
        Row {
            anchors.right: parent.right; anchors.bottom: parent.bottom; spacing: 10
            Button { text: "Khôi phục gốc"; enabled: !editor._busy; onClicked: editor.events.resetHolePunchSession() }
            Button { text: "Huỷ"; enabled: !editor._busy; onClicked: editor.cancel() }
            Button {
                objectName: "holePunchConfirm"
                text: editor._busy ? "Đang xử lý..." : "Xác nhận"
                highlighted: true
                enabled: editor._regions.length > 0 && !editor._busy
                onClicked: editor.commit()
            }
        }
    }
}
