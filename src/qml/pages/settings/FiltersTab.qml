import QtQuick
import QtQuick.Controls
import "../../components"
import "../../js/FilterSettings.js" as FS

// Tab "Bộ Lọc Màu": the colour-filter library and the sticker library. Every list refreshes from
// the libraries' change signals, so a refused operation simply leaves it as it was.
Flickable {
    id: tab
    objectName: "filtersTab"
    property var settingsPage: null
    property var filters: typeof filterManager !== "undefined" ? filterManager : null
    property var stickers: typeof stickerManager !== "undefined" ? stickerManager : null

    property var filterList: []
    property var stickerList: []
    property string _actingId: ""
    property real _stamp: Date.now()   // renewed with every list read, so replaced thumbnails load again

    contentHeight: column.height + 40
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    function readFilters() { filterList = filters ? filters.getFilters() : []; _stamp = Date.now(); }
    function readStickers() { stickerList = stickers ? stickers.getStickers() : []; }
    Component.onCompleted: { readFilters(); readStickers(); }
    Connections { target: tab.filters; ignoreUnknownSignals: true; function onFiltersChanged() { tab.readFilters(); } }
    Connections { target: tab.stickers; ignoreUnknownSignals: true; function onStickersChanged() { tab.readStickers(); } }
    // A refused file is said, not swallowed: the list alone would just not change. The refusals
    // of one import arrive one by one (some at once, some after the copy) and are told together.
    property var _refused: ({ filter: [], sticker: [] })
    property string lastImportError: ""
    function importFailed(kind, path, reason) {
        var r = _refused;
        r[kind] = r[kind].concat([{ path: path, reason: reason }]);
        _refused = r;
        refusedTimer.restart();
    }
    function _tellRefused() {
        for (var kind in _refused) {
            if (_refused[kind].length === 0)
                continue;
            lastImportError = FS.importFailedText(kind, _refused[kind]);
            if (settingsPage && settingsPage.toast)
                settingsPage.toast.showError(lastImportError);
        }
        _refused = { filter: [], sticker: [] };
    }
    Timer { id: refusedTimer; interval: 300; onTriggered: tab._tellRefused() }
    Connections {
        target: tab.filters; ignoreUnknownSignals: true
        function onFilterImportFailed(path, reason) { tab.importFailed("filter", path, reason); }
    }
    Connections {
        target: tab.stickers; ignoreUnknownSignals: true
        function onStickerImportFailed(path, reason) { tab.importFailed("sticker", path, reason); }
    }

    // What the dialogs hand back; an empty choice calls nothing.
    function filtersChosen(urls) { if (urls.length > 0 && filters) filters.importFilters(FS.dialogPaths(urls)); }
    function thumbnailChosen(url) { if (url && filters) filters.setFilterThumbnail(_actingId, FS.dialogPath(url)); }
    function cubeChosen(url) { if (url && filters) filters.replaceFilterFile(_actingId, FS.dialogPath(url)); }
    function stickersChosen(urls) { if (urls.length > 0 && stickers) stickers.importStickers(FS.dialogPaths(urls)); }
    function openRename(kind, id, name) { renamePopup.kind = kind; renamePopup.itemId = id; renameField.text = name; renamePopup.open(); }

    // Files are chosen with the booth's touch picker (places: Pictures, Downloads, USB drives).
    ImageFilePicker {
        id: cubeDialog
        objectName: "cubePicker"
        title: FS.texts.chooseCube; nameFilters: [FS.texts.cubeFilter]
        onAccepted: (urls) => tab.filtersChosen(urls.map(String))
    }
    ImageFilePicker {
        id: thumbDialog
        objectName: "filterThumbPicker"
        title: FS.texts.thumbnailTitle; nameFilters: [FS.texts.imageFilter]
        multiple: false
        onAccepted: (urls) => tab.thumbnailChosen(String(urls[0]))
    }
    ImageFilePicker {
        id: replaceDialog
        objectName: "cubeReplacePicker"
        title: FS.texts.replaceTitle; nameFilters: [FS.texts.cubeFilter]
        multiple: false
        onAccepted: (urls) => tab.cubeChosen(String(urls[0]))
    }
    ImageFilePicker {
        id: stickerDialog
        objectName: "stickerPicker"
        title: FS.texts.chooseStickers; nameFilters: [FS.texts.pngFilter]
        onAccepted: (urls) => tab.stickersChosen(urls.map(String))
    }

    Popup {
        id: renamePopup
        objectName: "renamePopup"
        property string kind: "filter"
        property string itemId: ""
        modal: true; focus: true
        closePolicy: Popup.CloseOnEscape
        width: 360; height: 180
        x: (tab.width - width) / 2; y: tab.contentY + (tab.height - height) / 2
        onOpened: renameField.forceActiveFocus()
        background: Rectangle { color: "#1e2129"; radius: 10; border.color: "#3a3f4b" }
        Column {
            anchors.fill: parent; anchors.margins: 16; spacing: 14
            Text { text: renamePopup.kind === "filter" ? FS.texts.renameFilterTitle : FS.texts.renameStickerTitle; color: "white"; font.pixelSize: 18; font.bold: true }
            TextField { id: renameField; objectName: "renameField"; width: parent.width }
            Row {
                anchors.right: parent.right; spacing: 10
                Button { text: FS.texts.cancel; onClicked: renamePopup.close() }
                Button {
                    objectName: "renameSave"
                    text: FS.texts.save
                    onClicked: {
                        if (renamePopup.kind === "filter" && tab.filters)
                            tab.filters.renameFilter(renamePopup.itemId, renameField.text);
                        else if (renamePopup.kind === "sticker" && tab.stickers)
                            tab.stickers.renameSticker(renamePopup.itemId, renameField.text);
                        renamePopup.close();
                    }
                }
            }
        }
    }

    Column {
        id: column
        width: tab.width
        spacing: 16

        Row {
            width: parent.width
            Column {
                width: parent.width - addFilter.width
                Text { text: FS.texts.filtersTitle; color: "white"; font.pixelSize: 24; font.bold: true }
                Text { text: FS.texts.filtersLine; color: "#aaaaaa"; font.pixelSize: 14 }
            }
            Button { id: addFilter; objectName: "addFilter"; text: FS.texts.addFilter; onClicked: cubeDialog.openPicker() }
        }

        Repeater {
            model: tab.filterList
            delegate: Rectangle {
                required property var modelData
                required property int index
                objectName: "filterCard_" + index
                width: column.width; height: 92; radius: 10
                color: "#1e2129"
                Row {
                    anchors.fill: parent; anchors.margins: 12; spacing: 14
                    Rectangle {
                        width: 68; height: 68; radius: 8; color: "#2a2e39"; clip: true
                        Image {
                            objectName: "thumbnail"
                            anchors.fill: parent
                            visible: !!modelData.thumbnailPath
                            source: FS.thumbnailSource(modelData.thumbnailPath, tab._stamp)
                            fillMode: Image.PreserveAspectCrop
                            cache: false; asynchronous: true
                        }
                        Text { anchors.centerIn: parent; visible: !modelData.thumbnailPath; text: "🎨"; color: "#8a8f9c"; font.pixelSize: 28 }
                    }
                    Column {
                        width: parent.width - 68 - buttons.width - 28
                        anchors.verticalCenter: parent.verticalCenter
                        Text { text: modelData.name || ""; color: "white"; font.pixelSize: 17; elide: Text.ElideRight; width: parent.width }
                        Text { text: FS.fileName(modelData.cubePath); color: "#8a8f9c"; font.pixelSize: 13; elide: Text.ElideMiddle; width: parent.width }
                    }
                    Row {
                        id: buttons
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6
                        Button {
                            objectName: "favorite"
                            text: modelData.favorite ? "⭐" : "☆"
                            width: 44
                            background: Rectangle { radius: 6; color: modelData.favorite ? "#5a4a12" : "#2a2e39" }
                            contentItem: Text { text: parent.text; color: "#ffd166"; font.pixelSize: 20
                                                horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
                            onClicked: tab.filters.toggleFilterFavorite(modelData.id)
                        }
                        Button { objectName: "rename"; text: FS.texts.rename; onClicked: tab.openRename("filter", modelData.id, modelData.name || "") }
                        Button { objectName: "thumbnailButton"; text: FS.texts.chooseImage; onClicked: { tab._actingId = modelData.id; thumbDialog.openPicker(); } }
                        Button { objectName: "replaceButton"; text: FS.texts.replaceCube; onClicked: { tab._actingId = modelData.id; replaceDialog.openPicker(); } }
                        Button { objectName: "deleteButton"; text: FS.texts.remove; onClicked: tab.filters.deleteFilter(modelData.id) }
                    }
                }
            }
        }
        Column {
            objectName: "noFilters"
            visible: tab.filterList.length === 0
            width: parent.width; spacing: 6
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: "🎨"; color: "#8a8f9c"; font.pixelSize: 40 }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: FS.texts.noFilters; color: "white"; font.pixelSize: 17 }
            Text { anchors.horizontalCenter: parent.horizontalCenter; text: FS.texts.noFiltersLine; color: "#8a8f9c"; font.pixelSize: 14 }
        }

        Rectangle { width: parent.width; height: 1; color: "#3a3f4b" }

        Row {
            width: parent.width
            Column {
                width: parent.width - addSticker.width
                Text { text: FS.texts.stickersTitle; color: "white"; font.pixelSize: 24; font.bold: true }
                Text { text: FS.texts.stickersLine; color: "#aaaaaa"; font.pixelSize: 14 }
            }
            Button { id: addSticker; objectName: "addSticker"; text: FS.texts.addSticker; onClicked: stickerDialog.openPicker() }
        }
        Flow {
            width: parent.width; spacing: 12
            Repeater {
                model: tab.stickerList
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    objectName: "stickerCard_" + index
                    width: 120; height: 150; radius: 10; color: "#1e2129"
                    Image {
                        x: 10; y: 8; width: 100; height: 80
                        source: modelData.path ? "file:///" + String(modelData.path).replace(/\\/g, "/").replace(/^\/+/, "") : ""
                        sourceSize.width: 200; sourceSize.height: 200
                        fillMode: Image.PreserveAspectFit; asynchronous: true
                    }
                    Text { x: 6; y: 92; width: 108; horizontalAlignment: Text.AlignHCenter; elide: Text.ElideMiddle
                           text: modelData.name || ""; color: "white"; font.pixelSize: 13 }
                    Row {
                        x: 6; y: 114; spacing: 4
                        Button { objectName: "stickerRename"; width: 52; height: 30; text: FS.texts.stickerEdit; onClicked: tab.openRename("sticker", modelData.id, modelData.name || "") }
                        Button { objectName: "stickerDelete"; width: 52; height: 30; text: FS.texts.stickerRemove; onClicked: tab.stickers.deleteSticker(modelData.id) }
                    }
                }
            }
        }
        Text {
            objectName: "noStickers"
            visible: tab.stickerList.length === 0
            text: FS.texts.noStickers; color: "#8a8f9c"; font.pixelSize: 14
        }

        Rectangle {
            objectName: "beautyTestCard"
            width: parent.width; height: 76; radius: 10
            color: beautyArea.containsMouse ? "#262a34" : "#1e2129"
            Column {
                anchors.left: parent.left; anchors.leftMargin: 16; anchors.verticalCenter: parent.verticalCenter
                Text { text: "✨ " + FS.texts.beautyTitle; color: "white"; font.pixelSize: 18; font.bold: true }
                Text { text: FS.texts.beautyLine; color: "#aaaaaa"; font.pixelSize: 14 }
            }
            Text { anchors.right: parent.right; anchors.rightMargin: 16; anchors.verticalCenter: parent.verticalCenter
                   text: FS.texts.open; color: "#8fb4ff"; font.pixelSize: 16 }
            MouseArea { id: beautyArea; anchors.fill: parent; hoverEnabled: true; onClicked: tab.openBeautyTest() }
        }
    }
    // The beauty test screen goes onto the stack that holds the console, with the console's event.
    function openBeautyTest() {
        var view = settingsPage ? settingsPage.StackView.view : null;
        if (view)
            view.push("qrc:/pages/settings/BeautyFilterTestScreen.qml", { eventData: settingsPage.eventData || null });
    }
}
