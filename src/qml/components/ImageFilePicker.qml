import QtQuick
import QtQuick.Controls
import "../js/FilePicker.js" as FP

// The operator's touch picker of files, in Vietnamese and sized for a finger: the usual places on
// the left (a picker's own places first, then Pictures, Downloads, USB drives and memory cards),
// the folders and files of one folder as large tiles (images as thumbnails, other files by their
// kind), and "Huỷ" / "Chọn" at the bottom. Folders open with a tap; files are chosen with a tap.
// Three modes:
//   "open"   files are chosen; "Chọn" emits accepted(urls)
//   "save"   a folder is opened and a file name typed; "Lưu" emits saveChosen(url)
//   "folder" a folder is opened; "Chọn thư mục này" emits folderChosen(url)
// Listing runs in the imageFolders model, off the GUI thread; rules in js/FilePicker.js.
Popup {
    id: picker
    property string title: "Chọn ảnh"
    property string mode: "open"
    property bool multiple: true
    property var nameFilters: ["*.png", "*.jpg", "*.jpeg"]
    // Places shown before the usual ones ({name, path}); the first is opened when it exists.
    property var extraPlaces: []
    // Save mode: the file name offered, and the suffix added when the operator leaves it out.
    property string fileName: ""
    property string defaultSuffix: ""
    // The folder model start-up published; tests may hand in their own.
    property var folders: typeof imageFolders !== "undefined" ? imageFolders : null
    property var selected: []
    // Why the last tap chose nothing (a file that is no readable picture); "" otherwise.
    property string refusal: ""
    signal accepted(var urls)
    signal saveChosen(string url)
    signal folderChosen(string url)

    readonly property real unit: Math.max(56, height * 0.075)

    // Drawn, not an emoji: colour emoji fonts are not on every kiosk.
    component FolderGlyph: Item {
        property color tint: "#f0b429"
        Rectangle { x: 0; y: 0; width: parent.width * 0.42; height: parent.height * 0.3; radius: height * 0.3; color: Qt.darker(parent.tint, 1.15) }
        Rectangle { x: 0; y: parent.height * 0.16; width: parent.width; height: parent.height * 0.84; radius: parent.height * 0.08; color: parent.tint }
    }

    function openPicker() {
        selected = [];
        refusal = "";
        if (mode === "save")
            nameField.text = fileName;
        if (folders) {
            folders.nameFilters = FP.patterns(nameFilters);
            if (folders.extraPlaces !== undefined)
                folders.extraPlaces = extraPlaces;
            if (folders.preferredPlace !== undefined)
                folders.preferredPlace = extraPlaces.length > 0 ? String(extraPlaces[0].path) : "";
            folders.refreshPlaces();
        }
        open();
    }
    function tapEntry(entry) {
        if (mode !== "open") {
            // Save and folder modes: folders open; a file's name is offered for saving over.
            if (entry && entry.isFolder && folders)
                folders.open(entry.path);
            else if (entry && mode === "save")
                nameField.text = String(entry.path).split("/").pop();
            return;
        }
        var r = FP.tap(selected, entry, multiple);
        selected = r.selected;
        refusal = r.refusal;
        if (r.open !== "" && folders)
            folders.open(r.open);
    }
    readonly property string _saveName: FP.saveName(nameField.text, defaultSuffix)
    readonly property bool canConfirm: mode === "open" ? selected.length > 0
                                       : (!!folders && String(folders.folder || "") !== ""
                                          && (mode === "folder" || _saveName !== ""))
    function confirm() {
        if (!canConfirm)
            return;
        if (mode === "save") {
            var url = FP.fileUrl(String(folders.folder), _saveName);
            close();
            saveChosen(url);
            return;
        }
        if (mode === "folder") {
            var folderUrl = FP.fileUrl(String(folders.folder), "");
            close();
            folderChosen(folderUrl);
            return;
        }
        var urls = selected.slice();
        close();
        accepted(urls);
    }

    parent: Overlay.overlay
    x: 0; y: 0
    width: parent ? parent.width : 1280
    height: parent ? parent.height : 800
    modal: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    // With the on-screen keyboard up the footer (the file name being typed) sits above it.
    bottomPadding: {
        var r = Qt.inputMethod.keyboardRectangle;
        if (!Qt.inputMethod.visible || !(r.height > 0) || !parent)
            return 0;
        return Math.max(0, Math.min(height * 0.6, height - parent.mapFromItem(null, 0, r.y).y));
    }
    onClosed: { selected = []; refusal = ""; }
    // A picture found unreadable after it was chosen (its tile still loading) is let go again.
    function unreadableFound(entry) {
        if (FP.isChosen(selected, entry.url)) {
            selected = FP.tap(selected, { isFolder: false, url: entry.url }, multiple).selected;
            refusal = FP.unreadableText(entry.name);
        }
    }
    Connections {
        target: picker.folders
        ignoreUnknownSignals: true
        function onFolderChanged() { picker.refusal = ""; }
    }
    background: Rectangle { color: "#15171c" }

    contentItem: Item {
        // Title, where we are, and the way up.
        Rectangle {
            id: header
            anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
            height: picker.unit * 1.4
            color: "#1f2229"
            Text {
                x: picker.unit * 0.4; anchors.verticalCenter: parent.verticalCenter
                width: parent.width * 0.35; elide: Text.ElideRight
                text: picker.title; color: "#ffffff"; font.pixelSize: picker.unit * 0.42; font.bold: true
            }
            Text {
                objectName: "pickerLocation"
                anchors.verticalCenter: parent.verticalCenter
                x: parent.width * 0.38
                width: upButton.visible ? upButton.x - x - 16 : parent.width - x - 16
                elide: Text.ElideMiddle
                text: picker.folders ? picker.folders.location : ""
                color: "#aab0bb"; font.pixelSize: picker.unit * 0.32
            }
            DashButton {
                id: upButton
                objectName: "pickerUp"
                visible: picker.folders ? picker.folders.canGoUp : false
                anchors.right: parent.right; anchors.rightMargin: picker.unit * 0.3
                anchors.verticalCenter: parent.verticalCenter
                height: picker.unit; fontSize: picker.unit * 0.34
                text: "↑  Lên thư mục trên"
                onClicked: picker.folders.goUp()
            }
        }

        // Places.
        ListView {
            id: placeList
            objectName: "pickerPlaces"
            anchors.left: parent.left; anchors.top: header.bottom; anchors.bottom: footer.top
            anchors.margins: picker.unit * 0.2
            width: Math.min(parent.width * 0.26, picker.unit * 6)
            spacing: picker.unit * 0.15
            clip: true
            model: picker.folders ? picker.folders.places : []
            delegate: Rectangle {
                readonly property bool current: picker.folders ? picker.folders.place === modelData.path : false
                width: placeList.width; height: picker.unit * 1.25; radius: 12
                color: placeArea.pressed ? "#2a2f3a" : (current ? "#1e7eea" : "#22262e")
                Row {
                    anchors.verticalCenter: parent.verticalCenter; x: picker.unit * 0.3
                    spacing: picker.unit * 0.25
                    FolderGlyph {
                        anchors.verticalCenter: parent.verticalCenter
                        width: picker.unit * 0.6; height: picker.unit * 0.48
                        tint: FP.placeTint(modelData.kind)
                    }
                    Text {
                        width: placeList.width - picker.unit * 1.5; elide: Text.ElideRight
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.name; color: "#ffffff"; font.pixelSize: picker.unit * 0.36; font.bold: true
                    }
                }
                MouseArea { id: placeArea; anchors.fill: parent; onClicked: picker.folders.openPlace(modelData.path) }
            }
        }

        // The folder's content.
        GridView {
            id: grid
            objectName: "pickerGrid"
            anchors.left: placeList.right; anchors.right: parent.right
            anchors.top: header.bottom; anchors.bottom: footer.top
            anchors.margins: picker.unit * 0.2
            clip: true
            readonly property int columns: Math.max(2, Math.floor(width / (picker.unit * 3.6)))
            cellWidth: width / columns
            cellHeight: cellWidth * 1.12
            model: picker.folders
            delegate: Item {
                width: grid.cellWidth; height: grid.cellHeight
                readonly property bool chosen: !model.isFolder && FP.isChosen(picker.selected, model.url)
                // A file named as a picture that does not decode (a text file called .png, a
                // truncated PNG): marked so, and a tap says so instead of choosing it.
                readonly property bool unreadable: !model.isFolder && FP.isImage(model.name) && thumb.status === Image.Error
                onUnreadableChanged: if (unreadable) picker.unreadableFound({ url: model.url, name: model.name })
                Rectangle {
                    anchors.fill: parent; anchors.margins: picker.unit * 0.12; radius: 12
                    color: cellArea.pressed ? "#2a2f3a" : "#1f2229"
                    border.width: parent.chosen ? 4 : 1
                    border.color: parent.chosen ? "#1e7eea" : "#3a3f4a"
                    FolderGlyph {
                        visible: model.isFolder
                        anchors.centerIn: parent; anchors.verticalCenterOffset: -picker.unit * 0.3
                        width: parent.width * 0.5; height: width * 0.78
                    }
                    // Any other file: a sheet with its kind ("ICC", "CUBE", "MP4").
                    Rectangle {
                        readonly property bool shown: !model.isFolder && !FP.isImage(model.name)
                        visible: shown
                        anchors.centerIn: parent; anchors.verticalCenterOffset: -picker.unit * 0.3
                        width: parent.width * 0.38; height: width * 1.3; radius: 6
                        color: "#e8eaf0"
                        Text {
                            anchors.centerIn: parent; width: parent.width - 6
                            horizontalAlignment: Text.AlignHCenter; elide: Text.ElideRight
                            text: FP.kindLabel(model.name); color: "#1f2229"; font.bold: true
                            font.pixelSize: picker.unit * 0.3
                        }
                    }
                    Image {
                        id: thumb
                        visible: !model.isFolder && FP.isImage(model.name) && status !== Image.Error
                        anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
                        anchors.bottom: name.top; anchors.margins: picker.unit * 0.15
                        source: model.isFolder || !FP.isImage(model.name) ? "" : model.url
                        sourceSize.width: 320; sourceSize.height: 320
                        asynchronous: true; fillMode: Image.PreserveAspectFit
                    }
                    Column {
                        objectName: "pickerUnreadable"
                        visible: parent.parent.unreadable
                        anchors.centerIn: parent; anchors.verticalCenterOffset: -picker.unit * 0.3
                        spacing: picker.unit * 0.1
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "⚠"; color: "#ffb74d"; font.pixelSize: picker.unit * 0.9
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: FP.unreadableMark; color: "#ffb74d"; font.pixelSize: picker.unit * 0.3; font.bold: true
                        }
                    }
                    Text {
                        id: name
                        anchors.bottom: parent.bottom; anchors.bottomMargin: picker.unit * 0.15
                        x: picker.unit * 0.15; width: parent.width - picker.unit * 0.3
                        horizontalAlignment: Text.AlignHCenter; elide: Text.ElideMiddle
                        text: model.name; color: "#ffffff"; font.pixelSize: picker.unit * 0.3
                    }
                    Rectangle {
                        visible: parent.parent.chosen
                        anchors.right: parent.right; anchors.top: parent.top; anchors.margins: 8
                        width: picker.unit * 0.7; height: width; radius: width / 2; color: "#1e7eea"
                        Text { anchors.centerIn: parent; text: "✓"; color: "#ffffff"; font.bold: true; font.pixelSize: parent.height * 0.6 }
                    }
                    MouseArea {
                        id: cellArea
                        anchors.fill: parent
                        onClicked: picker.tapEntry({ isFolder: model.isFolder, path: model.path, url: model.url,
                                                     name: model.name, unreadable: parent.parent.unreadable })
                    }
                }
            }
            Text {
                objectName: "pickerEmpty"
                anchors.centerIn: parent
                width: parent.width * 0.8; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap
                text: picker.folders ? FP.emptyText(picker.folders.loading, picker.folders.error, grid.count,
                                                    picker.folders.places.length, FP.picturesOnly(picker.nameFilters)) : ""
                visible: text !== ""
                color: "#8a909c"; font.pixelSize: picker.unit * 0.36
            }
        }

        Rectangle {
            id: footer
            anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
            height: picker.unit * 1.5
            color: "#1f2229"
            Text {
                visible: picker.mode !== "save"
                x: picker.unit * 0.4; anchors.verticalCenter: parent.verticalCenter
                width: parent.width - buttons.width - picker.unit; elide: Text.ElideRight
                objectName: "pickerCaption"
                text: picker.mode === "folder" ? FP.folderCaption(picker.folders ? picker.folders.location : "")
                      : picker.refusal !== "" ? picker.refusal
                      : FP.selectionCaption(picker.selected.length, picker.multiple, FP.picturesOnly(picker.nameFilters))
                color: picker.refusal !== "" && picker.mode === "open" ? "#ffb74d" : "#cfd3da"
                font.pixelSize: picker.unit * 0.34
            }
            // Save mode: the name of the file to write, in the folder that is open.
            Row {
                visible: picker.mode === "save"
                x: picker.unit * 0.4; anchors.verticalCenter: parent.verticalCenter
                spacing: picker.unit * 0.2
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Tên file:"; color: "#cfd3da"; font.pixelSize: picker.unit * 0.34
                }
                TextField {
                    id: nameField
                    objectName: "pickerFileName"
                    width: Math.max(picker.unit * 4, footer.width - buttons.width - picker.unit * 3.2)
                    height: picker.unit * 1.0
                    font.pixelSize: picker.unit * 0.34
                    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                }
            }
            Row {
                id: buttons
                anchors.right: parent.right; anchors.rightMargin: picker.unit * 0.3
                anchors.verticalCenter: parent.verticalCenter
                spacing: picker.unit * 0.3
                DashButton {
                    objectName: "pickerCancel"
                    width: picker.unit * 3; height: picker.unit * 1.1; fontSize: picker.unit * 0.38
                    text: "Huỷ"
                    onClicked: picker.close()
                }
                DashButton {
                    objectName: "pickerConfirm"
                    width: Math.max(picker.unit * 3.6, implicitWidth); height: picker.unit * 1.1; fontSize: picker.unit * 0.38
                    baseColor: "#1e7eea"
                    enabled: picker.canConfirm
                    text: picker.mode === "save" ? "Lưu" : picker.mode === "folder" ? "Chọn thư mục này"
                                                 : FP.confirmText(picker.selected.length, picker.multiple)
                    onClicked: picker.confirm()
                }
            }
        }
    }
}
