import QtQuick
import QtTest
import "qrc:/js/StaffLock.js" as StaffLock

TestCase {
    name: "StaffLock"

    function test_parse_data() {
        return [
            { tag: "list", text: "[1,3]", tabs: [1, 3] },
            { tag: "empty list", text: "[]", tabs: [] },
            { tag: "not JSON", text: "abc", tabs: [] },
            { tag: "empty text", text: "", tabs: [] },
            { tag: "object", text: "{\"a\":1}", tabs: [] },
            { tag: "number", text: "3", tabs: [] },
            { tag: "numbers as text", text: "[\"2\", 4]", tabs: [2, 4] },
            { tag: "junk entries dropped", text: "[1, \"x\", null, true, 1.5, 1]", tabs: [1] }
        ];
    }
    function test_parse(data) {
        compare(StaffLock.parseLockedTabs(data.text), data.tabs);
    }

    function test_locking() {
        var locked = StaffLock.parseLockedTabs("[1,3]");
        verify(StaffLock.isTabLocked(1, false, locked));
        verify(StaffLock.isTabLocked(3, false, locked));
        verify(!StaffLock.isTabLocked(2, false, locked));
        verify(!StaffLock.isTabLocked(3, true, locked), "the administrator is never locked out");
        verify(!StaffLock.isTabLocked(3, false, StaffLock.parseLockedTabs("not json")));
    }

    function test_openingTab() {
        compare(StaffLock.firstUnlockedTab(0, 11, false, [0]), 1);
        compare(StaffLock.firstUnlockedTab(6, 11, false, [6, 10]), 0);
        compare(StaffLock.firstUnlockedTab(6, 11, true, [6, 10]), 6);
        compare(StaffLock.firstUnlockedTab(4, 11, false, [0, 1]), 4);
    }
}
