import QtQuick
import QtTest
import "qrc:/components"
import "qrc:/js/FilePicker.js" as FP

// The operator's touch picker against a stand-in folder model: taps on folders open them, taps on
// images choose them (several, or one that replaces the last), "Chọn" hands the choice back in
// the order it was made, "Huỷ" hands back nothing, and the places open their folders. The same
// picker saves (a folder and a typed name: "Lưu") and chooses folders ("Chọn thư mục này"), and
// shows files that are no pictures by their kind.
Item {
    id: root
    width: 1280; height: 800

    ListModel {
        id: folders
        Component.onCompleted: {
            [{ name: "Wedding", path: "/home/op/Pictures/Wedding", url: "file:///home/op/Pictures/Wedding", isFolder: true },
             // Pictures that decode (the program's own logo under two spellings of its address)...
             { name: "a.png", path: "/home/op/Pictures/a.png", url: "qrc:/logo.png", isFolder: false },
             { name: "b.png", path: "/home/op/Pictures/b.png", url: "qrc:///logo.png", isFolder: false },
             // ...and one named as a picture that does not.
             { name: "hong.png", path: "/home/op/Pictures/hong.png", url: "qrc:/no-such-picture.png", isFolder: false },
             { name: "máy in.icc", path: "/home/op/Pictures/máy in.icc", url: "file:///home/op/Pictures/m%C3%A1y%20in.icc", isFolder: false }]
                .forEach(function(e) { append(e); });
        }
        property var places: [{ name: "Hình ảnh", path: "/home/op/Pictures", kind: "pictures" },
                              { name: "KINGSTON", path: "/media/op/KINGSTON", kind: "media" }]
        property string place: "/home/op/Pictures"
        property string folder: "/home/op/Pictures"
        property string location: "Hình ảnh"
        property bool canGoUp: false
        property bool loading: false
        property string error: ""
        property var nameFilters: []
        property var extraPlaces: []
        property string preferredPlace: ""
        property var calls: []
        function refreshPlaces() { calls.push("places"); }
        function openPlace(p) { calls.push("place:" + p); return true; }
        function open(p) { calls.push("open:" + p); return true; }
        function goUp() { calls.push("up"); return true; }
    }

    ImageFilePicker {
        id: picker
        folders: folders
        nameFilters: ["*.png"]
    }
    SignalSpy { id: accepted; target: picker; signalName: "accepted" }
    SignalSpy { id: saved; target: picker; signalName: "saveChosen" }
    SignalSpy { id: folderChosen; target: picker; signalName: "folderChosen" }

    TestCase {
        name: "ImageFilePicker"
        when: windowShown

        function findText(item, text) {
            if (!item)
                return null;
            if (item.text === text && item.visible)
                return item;
            for (var i = 0; i < item.children.length; ++i) {
                var found = findText(item.children[i], text);
                if (found)
                    return found;
            }
            return null;
        }
        function tap(text) {
            var item = null;
            tryVerify(function() { item = findText(picker.contentItem, text); return item !== null; }, longWaitMs, text);
            mouseClick(item);
        }

        function init() {
            folders.calls = [];
            folders.error = "";
            accepted.clear();
            saved.clear();
            folderChosen.clear();
            picker.mode = "open";
            picker.extraPlaces = [];
            picker.nameFilters = ["*.png"];
            picker.multiple = true;
            picker.openPicker();
            tryCompare(picker, "opened", true, longWaitMs);
        }
        function cleanup() { picker.close(); tryCompare(picker, "opened", false, longWaitMs); }
        function reopen() {
            picker.close();
            tryCompare(picker, "opened", false, longWaitMs);
            picker.openPicker();
            tryCompare(picker, "opened", true, longWaitMs);
        }

        function test_opensFoldersAndChoosesSeveral() {
            compare(folders.nameFilters, ["*.png"]);
            verify(folders.calls.indexOf("places") >= 0);
            tap("Wedding");
            verify(folders.calls.indexOf("open:/home/op/Pictures/Wedding") >= 0);
            compare(picker.selected.length, 0);
            tap("b.png");
            tap("a.png");
            verify(findText(picker.contentItem, "Chọn (2)") !== null);
            tap("b.png"); // unchosen again
            tap("b.png");
            tap("Chọn (2)");
            compare(accepted.count, 1);
            compare(accepted.signalArguments[0][0], ["qrc:/logo.png", "qrc:///logo.png"]);
            tryCompare(picker, "opened", false, longWaitMs);
        }

        function test_oneFileReplacesTheLast() {
            picker.multiple = false;
            tap("a.png");
            tap("b.png");
            compare(picker.selected, ["qrc:///logo.png"]);
            tap("Chọn");
            compare(accepted.signalArguments[0][0], ["qrc:///logo.png"]);
        }

        function test_unreadablePictureIsMarkedAndNotChosen() {
            tap("a.png");
            // The tile says it cannot be read; a tap says why and chooses nothing.
            tryVerify(function() { return findText(picker.contentItem, FP.unreadableMark) !== null; }, longWaitMs);
            tap("hong.png");
            compare(picker.selected, ["qrc:/logo.png"]);
            verify(findText(picker.contentItem, "Không đọc được \"hong.png\" — file hỏng hoặc không phải ảnh, không chọn được") !== null);
            verify(findText(picker.contentItem, "Chọn (1)") !== null);
            // The next good choice takes the refusal away.
            tap("b.png");
            verify(findText(picker.contentItem, "Chọn (2)") !== null);
            verify(findText(picker.contentItem, FP.selectionCaption(2, true, true)) !== null);
        }

        function test_cancelHandsBackNothing() {
            tap("a.png");
            tap("Huỷ");
            tryCompare(picker, "opened", false, longWaitMs);
            compare(accepted.count, 0);
            compare(picker.selected.length, 0);
        }

        function test_placesAndWhatTheFolderSays() {
            tap("KINGSTON");
            verify(folders.calls.indexOf("place:/media/op/KINGSTON") >= 0);
            folders.error = "Không mở được thư mục này";
            verify(findText(picker.contentItem, "Không mở được thư mục này") !== null);
            // Nothing chosen: "Chọn" does nothing.
            tap("Chọn");
            compare(accepted.count, 0);
            verify(picker.opened);
        }

        function test_savesUnderATypedName() {
            picker.mode = "save";
            picker.nameFilters = ["CSV Files (*.csv)"];
            picker.defaultSuffix = "csv";
            picker.fileName = "doanh thu";
            reopen();
            compare(folders.nameFilters, ["*.csv"]);
            verify(findText(picker.contentItem, "Lưu") !== null);
            tap("Lưu");
            compare(saved.count, 1);
            compare(saved.signalArguments[0][0], "file:///home/op/Pictures/doanh%20thu.csv");
            compare(accepted.count, 0);
        }
        function test_choosesTheOpenFolder() {
            picker.mode = "folder";
            picker.extraPlaces = [{ name: "Thư mục đang dùng", path: "/home/op/Events/YEP" }];
            reopen();
            compare(folders.extraPlaces.length, 1);
            compare(folders.preferredPlace, "/home/op/Events/YEP");
            tap("Wedding"); // opens, does not choose
            verify(folders.calls.indexOf("open:/home/op/Pictures/Wedding") >= 0);
            tap("Chọn thư mục này");
            compare(folderChosen.count, 1);
            compare(folderChosen.signalArguments[0][0], "file:///home/op/Pictures");
        }
        function test_wordsFollowTheKindOfFile_data() {
            return [
                { tag: "pictures", f: ["*.png", "*.jpg"], pictures: true },
                { tag: "csv", f: ["*.csv"], pictures: false },
                { tag: "text", f: ["Text files (*.txt)"], pictures: false },
                { tag: "cube", f: ["*.cube"], pictures: false },
                { tag: "icc", f: ["Tệp màu ICC (*.icc *.icm)"], pictures: false }
            ];
        }
        function test_wordsFollowTheKindOfFile(d) {
            var pics = FP.picturesOnly(d.f);
            compare(pics, d.pictures);
            compare(FP.emptyText(false, "", 0, 2, pics), d.pictures ? "Không có ảnh nào trong thư mục này" : "Không có file phù hợp trong thư mục này");
            compare(FP.selectionCaption(0, false, pics), d.pictures ? "Chạm vào ảnh để chọn" : "Chạm vào file để chọn");
        }
        function test_otherFilesShowTheirKind() {
            picker.nameFilters = ["Tệp màu ICC (*.icc *.icm)"];
            reopen();
            compare(folders.nameFilters, ["*.icc", "*.icm"]);
            verify(findText(picker.contentItem, "ICC") !== null);
            verify(findText(picker.contentItem, FP.selectionCaption(0, picker.multiple, false)) !== null, "a profile is a file, not a picture");
            tap("máy in.icc");
            tap("Chọn (1)");
            compare(accepted.signalArguments[0][0], ["file:///home/op/Pictures/m%C3%A1y%20in.icc"]);
        }
    }
}
