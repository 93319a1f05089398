import QtQuick
import QtQuick.Controls
import "../../components"
import "../../js/BeautyTest.js" as BT
import "../../js/FilterScreen.js" as FS

// One real test shot from the booth camera to try colour filters, a picked skin colour and skin
// smoothing on, and to save the combination as the beauty defaults of this event or of all. Nothing
// here touches a guest session or the event's settings until a save button is pressed; the shot
// goes to the beauty test folder under its own session id. Decisions live in js/BeautyTest.js.
Rectangle {
    id: page
    objectName: "beautyTestScreen"
    color: "#1a1d23"

    property var eventData: null
    property var filters: typeof filterManager !== "undefined" ? filterManager : null
    property var events: typeof eventManager !== "undefined" ? eventManager : null
    property var camera: typeof cameraController !== "undefined" ? cameraController : null

    property string _sourcePath: ""
    property string _capturedPath: ""
    property bool _capturing: false
    property string previewPath: ""
    property bool _previewLoading: false
    property string selectedFilterId: ""
    property bool beautyEnabled: false
    property real beautyIntensity: 0.7
    property real beautySharpness: 0.5
    property string skinColor: ""
    property bool _skinTapMode: false
    property bool _applyAllBusy: false
    property string _savedToastText: ""
    property string errorText: ""
    property var filterList: []
    readonly property bool hasShot: _sourcePath !== ""
    readonly property real sx: width / 1920
    readonly property real sy: height / 1080

    signal backClicked()

    Component.onCompleted: {
        filterList = filters ? filters.getFilters() : [];
        if (camera && camera.addLiveViewViewer)
            camera.addLiveViewViewer();
    }
    Component.onDestruction: if (camera && camera.removeLiveViewViewer) camera.removeLiveViewViewer()

    function goBack() {
        if (StackView.view)
            StackView.view.pop();
        backClicked();
    }
    function capture() {
        if (_capturing || !camera)
            return;
        camera.setSessionStoragePath(events ? events.getBeautyTestStorageDir() : "");
        camera.setCurrentSessionId("settings_beauty_test");
        errorText = "";
        _capturing = true;
        camera.takePicture();
    }
    function retake() {
        _capturedPath = ""; _sourcePath = ""; previewPath = ""; selectedFilterId = ""; skinColor = "";
        beautyEnabled = false; _skinTapMode = false;
    }
    function changed() { debounce.restart(); }
    function chooseFilter(id) { selectedFilterId = id; changed(); }
    function setBeauty(on) {
        beautyEnabled = on;
        if (on && skinColor === "")
            _skinTapMode = true;
        changed();
    }
    function clearSkin() { skinColor = ""; _skinTapMode = true; changed(); }
    function pickSkinAt(fractions) {
        _skinTapMode = false;
        if (!fractions || !events)
            return;
        var hex = events.sampleImageColor(_sourcePath, fractions.x, fractions.y);
        if (hex) {
            skinColor = hex;
            changed();
        }
    }
    function recompute() {
        var step = BT.previewStep(hasShot, beautyEnabled, selectedFilterId);
        if (step === "none")
            return;
        _previewLoading = true;
        if (step === "beauty")
            events.applyBeautyPreviewAsync(_sourcePath, beautyIntensity, skinColor ? [skinColor] : [], 0.0, 0.0, beautySharpness);
        else if (step === "filter")
            filters.applyFilterAsync(_sourcePath, selectedFilterId, "");
        else {
            _previewLoading = false;
            previewPath = _capturedPath;
        }
    }
    function showToast(text) { _savedToastText = text; toastTimer.restart(); }
    function saveForEvent() {
        showToast(BT.saveEventText(events.updateBeautyDefaults(eventData.id, selectedFilterId, skinColor, beautyEnabled,
                                                               beautyIntensity, beautySharpness)));
    }
    function saveForAll() {
        _applyAllBusy = true;
        Qt.callLater(function() {
            var count = events.updateBeautyDefaultsForAllEvents(selectedFilterId, skinColor, beautyEnabled, beautyIntensity, beautySharpness);
            page._applyAllBusy = false;
            console.log("[BeautyFilterTestScreen] Updated", count, "events");
            page.showToast(BT.saveAllText(count));
        });
    }

    Timer { id: debounce; interval: BT.debounceMs; onTriggered: page.recompute() }
    Timer { id: toastTimer; interval: BT.toastMs; onTriggered: page._savedToastText = "" }

    Connections {
        target: page.camera
        ignoreUnknownSignals: true
        function onImageCaptured(path) {
            if (!page._capturing)
                return;  // another screen's capture
            page._capturing = false;
            page._sourcePath = path;
            page._capturedPath = page.previewPath = BT.toUrl(path);
            page.selectedFilterId = ""; page.skinColor = ""; page.beautyEnabled = false;
        }
        function onError(message) {
            if (!page._capturing)
                return;
            page._capturing = false;
            page.errorText = message;
        }
    }
    Connections {
        target: page.events
        ignoreUnknownSignals: true
        function onBeautyPreviewReady(resultPath) {
            if (!page._previewLoading)
                return;
            var next = BT.afterBeauty(resultPath, page.selectedFilterId);
            if (next === "keep")
                page._previewLoading = false;
            else if (next === "filter")
                page.filters.applyFilterAsync(FS.localPath(resultPath), page.selectedFilterId, "");
            else {
                page.previewPath = resultPath + "?t=" + Date.now();
                page._previewLoading = false;
            }
        }
    }
    Connections {
        target: page.filters
        ignoreUnknownSignals: true
        function onFilterApplyComplete(success, outputPath) {
            if (!page._previewLoading)
                return;
            page._previewLoading = false;
            if (success)
                page.previewPath = BT.toUrl(outputPath) + "?t=" + Date.now();
        }
    }

    Rectangle {
        id: topBar
        width: parent.width; height: 96 * page.sy; color: "#15171d"
        NavigationButton {
            objectName: "backButton"
            type: "back"
            anchors.left: parent.left; anchors.leftMargin: 16; anchors.verticalCenter: parent.verticalCenter
            size: parent.height * 0.72
            onClicked: page.goBack()
        }
        Text { anchors.centerIn: parent; text: BT.texts.title; color: "white"; font.pixelSize: 30 * page.sy; font.bold: true }
    }

    BeautyTestPanel {
        id: panel
        page: page
        visible: page.hasShot
        anchors.top: topBar.bottom; anchors.bottom: parent.bottom; anchors.left: parent.left
        width: visible ? 468 * page.sx : 0
    }

    Item {
        id: previewArea
        anchors.top: topBar.bottom; anchors.bottom: parent.bottom
        anchors.left: panel.right; anchors.right: parent.right
        LiveViewPanel {
            anchors.fill: parent; anchors.margins: 16
            visible: !page.hasShot
            isActive: visible
            fillMode: Image.PreserveAspectFit
        }
        Image {
            id: shot
            objectName: "testShot"
            visible: page.hasShot
            anchors.fill: parent; anchors.margins: 16; anchors.bottomMargin: 100 * page.sy
            source: page.previewPath
            fillMode: Image.PreserveAspectFit
            cache: false; asynchronous: true
            readonly property rect painted: Qt.rect((width - paintedWidth) / 2, (height - paintedHeight) / 2, paintedWidth, paintedHeight)
            Rectangle {
                visible: page._skinTapMode
                x: shot.painted.x; y: shot.painted.y; width: shot.painted.width; height: shot.painted.height
                color: "transparent"; border.color: "#2fa85c"; border.width: 4
                SequentialAnimation on opacity {
                    running: page._skinTapMode; loops: Animation.Infinite
                    NumberAnimation { from: 0.8; to: 0.3; duration: 600 }
                    NumberAnimation { from: 0.3; to: 0.8; duration: 600 }
                }
            }
            MouseArea {
                anchors.fill: parent
                enabled: page._skinTapMode
                onClicked: (m) => page.pickSkinAt(FS.tapFractions(m.x, m.y, shot.painted))
            }
            BusyIndicator { anchors.centerIn: parent; running: page._previewLoading; visible: running }
        }
        Text {
            objectName: "errorText"
            visible: page.errorText !== ""
            anchors.bottom: captureButton.top; anchors.bottomMargin: 10; anchors.horizontalCenter: parent.horizontalCenter
            text: page.errorText; color: "#ff6b6b"; font.pixelSize: 16
        }
        Button {
            id: captureButton
            objectName: "captureButton"
            readonly property var state_: BT.captureButton(page.hasShot, page._capturing, !!page.camera && page.camera.isConnected)
            anchors.bottom: parent.bottom; anchors.bottomMargin: 20; anchors.horizontalCenter: parent.horizontalCenter
            width: state_.width * page.sx; height: 56 * page.sy
            text: state_.text
            enabled: state_.enabled
            opacity: enabled ? 1 : 0.5
            onClicked: page.hasShot ? page.retake() : page.capture()
        }
    }

    Rectangle {
        objectName: "toast"
        opacity: page._savedToastText !== "" ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
        anchors.horizontalCenter: parent.horizontalCenter
        y: parent.height * 0.08
        width: toastText.implicitWidth + 40; height: 48; radius: 10
        color: "#1f7a3d"; border.color: "#2fa85c"
        Text { id: toastText; anchors.centerIn: parent; text: page._savedToastText; color: "white"; font.bold: true; font.pixelSize: 16 }
    }

    Dialog {
        id: confirmAll
        objectName: "confirmAll"
        modal: true
        anchors.centerIn: parent
        width: 520
        title: BT.texts.confirmTitle
        Text { width: 480; wrapMode: Text.WordWrap; text: BT.texts.confirmText; color: "white"; font.pixelSize: 15 }
        footer: Row {
            spacing: 10; padding: 12; layoutDirection: Qt.RightToLeft
            Button { objectName: "confirmAllOk"; text: BT.texts.confirm; onClicked: { confirmAll.close(); page.saveForAll(); } }
            Button { text: BT.texts.cancel; onClicked: confirmAll.close() }
        }
    }
    function askSaveForAll() { confirmAll.open(); }
}
