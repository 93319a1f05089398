import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/js/EventList.js" as EventList

Item {
    id: root
    width: 1920
    height: 1080

    // Stand-in for the event manager and its list model.
    QtObject {
        id: fakeManager
        property var settings: ({})
        property var calls: []
        property var details: ({
            1: { name: "YEP-2026", location: "Hall A", eventDate: "2026-01-31T10:05:00", captureMode: "video",
                 totalPhotos: 12, printCount: 5, pendingFiles: 2,
                 rawPath: "/data/Events/YEP-2026/Originals", finalPath: "/data/Events/YEP-2026/Final" },
            2: { name: "TiecCuoi", location: "", eventDate: "", captureMode: "", totalPhotos: 0 },
            3: { name: "NoFrame", location: "", eventDate: "", captureMode: "", totalPhotos: 0 }
        })
        property var layouts: ({ 1: [{ fileName: "a.png" }], 2: [{ fileName: "b.png" }, { fileName: "c.png" }] })
        property int cutPrints: 3
        property bool deleteFails: false
        // A save refused as the manager refuses one under another program's lock: it says why by
        // its signals before it returns false.
        property bool savesLocked: false
        property ListModel eventModel: ListModel {
            id: fakeModel
            property string lastQuery: "-"
            function searchEvents(text) { lastQuery = text; }
            ListElement { eventId: 1; name: "YEP-2026"; thumbnailPath: ""; selectedLayout: ""; updatedAt: ""; eventDate: "" }
            ListElement { eventId: 2; name: "TiecCuoi"; thumbnailPath: ""; selectedLayout: ""; updatedAt: ""; eventDate: "" }
        }
        signal printCountChanged(int eventId)
        signal eventUpdated(int eventId)
        signal eventDeleted(int eventId)
        signal layoutUploaded(int eventId)
        signal layoutsReady(int eventId, var layouts)
        signal error(string message)
        signal databaseBusy(string message)
        function refuse() {
            databaseBusy("Cơ sở dữ liệu đang bận — chưa lưu được, vui lòng thử lại sau");
            error("Failed to create event");
            return false;
        }

        function getAppSetting(key, def) { return settings[key] !== undefined ? settings[key] : def; }
        function getEventDetails(id) { return details[id] || {}; }
        function getLayouts(id) { return layouts[id] || []; }
        function getEventCutPrintCount(id) { return id === 1 ? cutPrints : 0; }
        function getEventNoCutPrintCount(id) { return id === 1 ? 1 : 0; }
        function createEvent(name, location, date) { calls.push(["create", name, location, date]); return savesLocked ? refuse() : true; }
        function updateEventName(id, name) { calls.push(["rename", id, name]); return savesLocked ? refuse() : true; }
        function deleteEvent(id) { calls.push(["delete", id]); return !deleteFails; }
    }

    Component {
        id: panelComponent
        Loader {
            width: 1920
            height: 1080
            source: "qrc:/components/EventListPanel.qml"
            onLoaded: item.manager = fakeManager
        }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "EventListPanel"
        when: windowShown
        property var panel: null

        function init() {
            fakeManager.settings = {};
            fakeManager.calls = [];
            fakeManager.deleteFails = false;
            fakeManager.savesLocked = false;
            fakeModel.lastQuery = "-";
            fakeModel.setProperty(0, "eventDate", "");
            fakeModel.setProperty(1, "eventDate", "");
            var loader = createTemporaryObject(panelComponent, root);
            tryCompare(loader, "status", Loader.Ready, longWaitMs);
            panel = loader.item;
        }

        function find(item, name) {
            if (!item)
                return null;
            if (item.objectName === name)
                return item;
            // Popups are not items: look into their content.
            if (item.children === undefined)
                return item.contentItem ? find(item.contentItem, name) : null;
            var lists = [item.children, item.resources || []];
            for (var l = 0; l < lists.length; ++l) {
                for (var i = 0; i < lists[l].length; ++i) {
                    var found = find(lists[l][i], name);
                    if (found)
                        return found;
                }
            }
            return null;
        }
        function spy(target, signalName) {
            return createTemporaryObject(spyComponent, root, { target: target, signalName: signalName });
        }

        function test_nameRule_data() {
            return [
                { tag: "two letters with blanks", name: "  ab ", ok: true },
                { tag: "one letter", name: "a", ok: false },
                { tag: "one letter padded", name: "  a  ", ok: false },
                { tag: "dash, underscore, digits", name: "YEP-2026_x 1", ok: true },
                { tag: "diacritics", name: "Tiệc Cưới", ok: false },
                { tag: "punctuation", name: "Party!", ok: false },
                { tag: "slash", name: "a/b", ok: false },
                { tag: "empty", name: "", ok: false },
                { tag: "100 characters", name: "a".repeat(100), ok: true },
                { tag: "101 characters", name: "a".repeat(101), ok: false }
            ];
        }
        function test_nameRule(data) {
            compare(EventList.isValidEventName(data.name), data.ok);
        }

        function test_saveRefusedText() {
            compare(EventList.saveRefusedText("", "Failed to create Originals directory: No space left on device"),
                    "Chưa lưu được: Failed to create Originals directory: No space left on device\n"
                    + "Tên vừa nhập vẫn được giữ — bấm lại để thử lần nữa.");
            compare(EventList.saveRefusedText("", ""), "Chưa lưu được.\nTên vừa nhập vẫn được giữ — bấm lại để thử lần nữa.");
        }

        function test_texts() {
            compare(EventList.title("true"), "Marquelan Studio");
            compare(EventList.title("false"), "Marquelan Sự Kiện");
            compare(EventList.deleteTitle("YEP"), "Xoá \"YEP\"?");
            compare(EventList.deleteTitle(""), "Xoá \"Sự kiện này\"?");
            compare(EventList.captureMode("boomerang").label, "Boomerang");
            compare(EventList.captureMode("weird").label, "Chụp ảnh");
            compare(EventList.displayDate("2026-01-31T10:05:00"), "31/01/2026");
            compare(EventList.displayDate("next friday"), "next friday");
            compare(EventList.displayDate("2026-02-31"), "2026-02-31");
            compare(EventList.count({ printCount: 4 }, "printCount"), 4);
            compare(EventList.count({}, "printCount"), 0);
            compare(EventList.isoNow(new Date(2026, 0, 5, 9, 3, 7)), "2026-01-05T09:03:07");
            var now = new Date(2026, 4, 10, 12, 0, 0);
            compare(EventList.updatedCaption("2026-05-10T11:30:00", now), "30 phút trước");
            compare(EventList.updatedCaption(new Date(2026, 4, 3, 12, 0, 0), now), "7 ngày trước");
            compare(EventList.updatedCaption("", now), "");
        }

        function test_imageSource_data() {
            return [
                { tag: "empty", path: "", src: "" },
                { tag: "http", path: "https://x/y.png", src: "https://x/y.png" },
                { tag: "file url", path: "file:///a/b.png", src: "file:///a/b.png" },
                { tag: "qrc", path: "qrc:/bg.png", src: "qrc:/bg.png" },
                { tag: "unix path", path: "/data/bg 1.png", src: "file:///data/bg%201.png" },
                { tag: "windows path", path: "C:\\Data\\bg#1.png", src: "file:///C:/Data/bg%231.png" }
            ];
        }
        function test_imageSource(data) {
            compare(EventList.imageSource(data.path), data.src);
        }

        function test_selectingOpensDetailAndSignals() {
            var selected = spy(panel, "eventSelected");
            compare(panel.selectedEventId, -1);
            panel.selectEvent(1);
            compare(selected.count, 1);
            compare(selected.signalArguments[0][0], 1);
            compare(panel.sidePanelMode, "detail");
            compare(panel.selectedEventData.name, "YEP-2026");
            var detail = find(panel, "eventDetailPanel");
            verify(detail.visible);
            compare(detail.stats.photos, 12);
            compare(detail.stats.prints, 5);
            compare(detail.stats.cut, 3);
            compare(detail.stats.pending, 2);
            var poll = find(detail, "statsTimer");
            verify(poll.running, "counts refresh while the panel shows a saved event");
            compare(poll.interval, 5000);

            fakeManager.cutPrints = 4;
            fakeManager.printCountChanged(2); // another event: no reload
            compare(detail.stats.cut, 3);
            fakeManager.printCountChanged(1);
            compare(detail.stats.cut, 4);
            fakeManager.cutPrints = 3;

            detail.closeRequested();
            compare(panel.selectedEventId, -1);
            compare(panel.sidePanelMode, "none");
            verify(!poll.running);
        }

        function test_topBarButtonsNeedSelection() {
            var settings = spy(panel, "settingsClicked");
            var launch = spy(panel, "launchEventClicked");
            var launchButton = find(panel, "launchButton");
            mouseClick(launchButton);
            mouseClick(find(panel, "settingsButton"));
            compare(launch.count, 0);
            compare(settings.count, 0);

            panel.selectEvent(2);
            mouseClick(launchButton);
            mouseClick(find(panel, "settingsButton"));
            compare(launch.count, 1);
            compare(launch.signalArguments[0][0], 2);
            compare(settings.count, 1);
            compare(settings.signalArguments[0][0], 2);
        }

        // An event without a frame says so and cannot be launched until a frame arrives.
        function test_eventWithoutFrameCannotLaunch() {
            var launch = spy(panel, "launchEventClicked");
            panel.selectEvent(3);
            var state = find(panel, "launchState");
            verify(state.visible);
            verify(state.text.indexOf("Chưa có khung hình") >= 0, state.text);
            verify(!find(panel, "launchButton").enabled);
            panel.launch(3);
            compare(launch.count, 0);

            fakeManager.layouts = { 1: [{}], 2: [{}], 3: [{ fileName: "new.png" }] };
            fakeManager.layoutUploaded(3);
            compare(state.text, "Sẵn sàng khởi chạy");
            verify(find(panel, "launchButton").enabled);
            mouseClick(find(panel, "launchButton"));
            compare(launch.count, 1);
            fakeManager.layouts = { 1: [{ fileName: "a.png" }], 2: [{ fileName: "b.png" }, { fileName: "c.png" }] };
        }

        function test_searchForwardsText() {
            var field = find(panel, "searchField");
            field.text = "Hall";
            compare(fakeModel.lastQuery, "Hall");
            field.text = "";
            compare(fakeModel.lastQuery, "");
        }

        function test_createTwoInARow() {
            var newSpy = spy(panel, "requestNewEvent");
            panel.selectEvent(1);
            mouseClick(find(panel, "newButton"));
            compare(panel.selectedEventId, -1, "+ Mới clears the selection");
            compare(panel.sidePanelMode, "new");
            verify(panel.newEventPanelActive);
            compare(newSpy.count, 1);
            var form = find(panel, "newEventPanel");
            var field = find(form, "newEventNameField");
            tryCompare(field, "activeFocus", true, longWaitMs);

            field.text = "a";
            verify(!form.nameValid);
            form.submit();
            compare(fakeManager.calls.length, 0, "an invalid name cannot be submitted");

            field.text = " ab ";
            form.submit();
            field.text = "Second";
            form.submit();
            compare(fakeManager.calls.length, 2);
            compare(fakeManager.calls[0][0], "create");
            compare(fakeManager.calls[0][1], " ab ", "created as typed");
            compare(fakeManager.calls[0][2], "");
            verify(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$/.test(fakeManager.calls[0][3]));
            compare(fakeManager.calls[1][1], "Second");
            compare(field.text, "");
            verify(field.activeFocus);
            compare(panel.sidePanelMode, "new", "the panel stays open");

            mouseClick(find(panel, "newButton"));
            compare(panel.sidePanelMode, "none");
            // The keyboard goes with the panel: its field gives up the input focus.
            verify(!field.activeFocus);
            verify(!Qt.inputMethod.visible);
        }

        // Another program holds the database: the creation is refused, the panel says why and
        // keeps the typed name, and the same tap makes the event once the lock has passed.
        function test_refusedCreateKeepsTheName() {
            mouseClick(find(panel, "newButton"));
            var form = find(panel, "newEventPanel");
            var field = find(form, "newEventNameField");
            var refusal = find(form, "newEventRefusal");
            tryCompare(find(panel, "sidePanel"), "width", 540, longWaitMs); // slid open: its buttons take taps
            tryCompare(field, "activeFocus", true, longWaitMs);
            verify(!refusal.visible);
            fakeManager.savesLocked = true;
            field.text = "YEP-2027";
            mouseClick(find(form, "createEventButton"));
            compare(fakeManager.calls.length, 1);
            compare(field.text, "YEP-2027", "the typed name stays");
            verify(refusal.visible);
            compare(refusal.text, "Cơ sở dữ liệu đang bận — chưa lưu được, vui lòng thử lại sau\n"
                                  + "Tên vừa nhập vẫn được giữ — bấm lại để thử lần nữa.");
            verify(field.activeFocus);

            fakeManager.savesLocked = false;
            mouseClick(find(form, "createEventButton"));
            compare(fakeManager.calls.length, 2);
            compare(fakeManager.calls[1][1], "YEP-2027");
            compare(field.text, "");
            verify(!refusal.visible);
            compare(panel.sidePanelMode, "new");
        }

        function test_refusedRenameKeepsTheDialog() {
            fakeManager.savesLocked = true;
            panel.openRename(1);
            var dialog = find(panel, "renameDialog");
            tryCompare(dialog, "opened", true, longWaitMs);
            var field = find(dialog, "renameField");
            field.text = "Gala 2027";
            mouseClick(find(dialog, "renameSaveButton"));
            compare(fakeManager.calls.length, 1);
            verify(dialog.opened, "a refused rename keeps the dialog");
            compare(field.text, "Gala 2027");
            var refusal = find(dialog, "renameRefusal");
            verify(refusal.visible);
            verify(refusal.text.indexOf("Cơ sở dữ liệu đang bận") === 0, refusal.text);
            fakeManager.savesLocked = false;
            mouseClick(find(dialog, "renameSaveButton"));
            compare(fakeManager.calls[1][2], "Gala 2027");
            tryCompare(dialog, "visible", false, longWaitMs);
        }

        function test_renameTrimsAndValidates() {
            panel.openRename(1);
            var dialog = find(panel, "renameDialog");
            tryCompare(dialog, "opened", true, longWaitMs);
            var field = find(dialog, "renameField");
            compare(field.text, "YEP-2026");
            compare(field.selectedText, "YEP-2026");
            field.text = "Tiệc";
            panel.submitRename();
            compare(fakeManager.calls.length, 0);
            verify(dialog.opened);
            field.text = "  New Name ";
            panel.submitRename();
            compare(fakeManager.calls.length, 1);
            compare(fakeManager.calls[0][0], "rename");
            compare(fakeManager.calls[0][1], 1);
            compare(fakeManager.calls[0][2], "New Name");
            tryCompare(dialog, "visible", false, longWaitMs);
        }

        function test_deleteWithoutSecurity() {
            panel.selectEvent(1);
            panel.requestDelete(1);
            var dialog = find(panel, "deleteDialog");
            tryCompare(dialog, "opened", true, longWaitMs);
            compare(dialog.eventName, "YEP-2026");
            // The confirmation says that the photos stay, and where.
            compare(find(panel, "deleteKeptText").text,
                    "Sự kiện sẽ bị xoá khỏi danh sách. Ảnh và file của sự kiện không bị xoá, vẫn giữ trên máy tại:\n"
                    + "/data/Events/YEP-2026");
            var notice = find(panel, "deleteNotice");
            verify(!notice.visible);
            panel.confirmDelete();
            compare(fakeManager.calls.length, 1);
            compare(fakeManager.calls[0][0], "delete");
            compare(fakeManager.calls[0][1], 1);
            compare(panel.selectedEventId, -1);
            compare(panel.sidePanelMode, "none");
            // Afterwards: what went and what stayed.
            verify(notice.visible);
            compare(find(panel, "deleteNoticeText").text, "Đã xoá sự kiện \"YEP-2026\" khỏi danh sách. Thư mục ảnh vẫn giữ trên máy: "
                                             + "/data/Events/YEP-2026");
        }

        function test_deleteRefusedIsSaid() {
            fakeManager.deleteFails = true;
            panel.selectEvent(2);
            panel.requestDelete(2);
            compare(find(panel, "deleteKeptText").text, "Sự kiện sẽ bị xoá khỏi danh sách. Ảnh và file của sự kiện không bị xoá.");
            panel.confirmDelete();
            var notice = find(panel, "deleteNotice");
            verify(notice.visible);
            compare(find(panel, "deleteNoticeText").text, "Không xoá được sự kiện \"TiecCuoi\" — sự kiện vẫn còn trong danh sách.");
            compare(panel.selectedEventId, 2, "the event that is still there stays selected");
        }

        function test_keptFolders_data() {
            return [
                { tag: "as made", raw: "/d/E/Originals", fin: "/d/E/Final", out: ["/d/E"] },
                { tag: "trailing slashes", raw: "/d/E/Originals/", fin: "/d/E/Final//", out: ["/d/E"] },
                { tag: "moved apart", raw: "/media/usb/raw", fin: "/d/E/Final", out: ["/media/usb/raw", "/d/E/Final"] },
                { tag: "only finals", raw: "", fin: "/d/E/Final", out: ["/d/E/Final"] },
                { tag: "none", raw: undefined, fin: null, out: [] }
            ];
        }
        function test_keptFolders(d) {
            compare(EventList.keptFolders(d.raw, d.fin), d.out);
        }

        function test_deleteWithSecurityNeedsPin() {
            fakeManager.settings = { security_enabled: "true" };
            panel.selectEvent(1);
            panel.requestDelete(1);
            panel.confirmDelete();
            var pin = find(panel, "deletePinDialog");
            tryCompare(pin, "opened", true, longWaitMs);
            compare(pin.subtitle, "Yêu cầu xác thực để xoá sự kiện");
            compare(fakeManager.calls.length, 0, "nothing deleted before the PIN");
            pin.close();
            pin.rejected();
            compare(fakeManager.calls.length, 0, "a cancelled PIN deletes nothing");
            compare(panel.selectedEventId, 1, "the selection stays");

            panel.requestDelete(1);
            panel.confirmDelete();
            tryCompare(pin, "opened", true, longWaitMs);
            pin.accepted();
            compare(fakeManager.calls.length, 1);
            compare(fakeManager.calls[0][1], 1);
            compare(panel.sidePanelMode, "none");
        }

        function test_period_data() {
            return [
                { tag: "all, no date", date: "", period: "all", shown: true },
                { tag: "week, no date", date: "", period: "week", shown: false },
                { tag: "today", date: "2026-05-13T08:00:00", period: "today", shown: true },
                { tag: "yesterday", date: "2026-05-12T23:59:00", period: "today", shown: false },
                { tag: "monday starts the week", date: "2026-05-11", period: "week", shown: true },
                { tag: "sunday before", date: "2026-05-10T23:59:00", period: "week", shown: false },
                { tag: "sunday ends the week", date: "2026-05-17T23:59:00", period: "week", shown: true },
                { tag: "this month", date: "2026-05-01", period: "month", shown: true },
                { tag: "same month last year", date: "2025-05-13", period: "month", shown: false }
            ];
        }
        function test_period(data) {
            var now = new Date(2026, 4, 13, 12, 0, 0); // a Wednesday
            compare(EventList.inPeriod(data.date, data.period, now), data.shown);
        }

        function cardName(grid, i) {
            var cell = grid.itemAtIndex(i);
            return cell ? cell.children[0].eventName : "";
        }

        function test_gridFiltersAndSorts() {
            var grid = find(panel, "eventGrid");
            tryCompare(grid, "count", 2, longWaitMs);
            compare(cardName(grid, 0), "YEP-2026");
            fakeModel.setProperty(0, "eventDate", EventList.isoNow());
            fakeModel.setProperty(1, "eventDate", "2020-01-01");

            mouseClick(find(panel, "period_today"));
            compare(panel.period, "today");
            compare(grid.count, 1);
            compare(cardName(grid, 0), "YEP-2026");

            panel.period = "all";
            compare(grid.count, 2);
            mouseClick(find(panel, "sortByNameButton"));
            verify(panel.sortByName);
            // The grid lays out moved items on its next polish.
            tryVerify(function() { return cardName(grid, 0) === "TiecCuoi"; }, longWaitMs);
            compare(cardName(grid, 1), "YEP-2026");
            panel.sortByName = false;
            tryVerify(function() { return cardName(grid, 0) === "YEP-2026"; }, longWaitMs, "the model's order comes back");
        }
    }
}
