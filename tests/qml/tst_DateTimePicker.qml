import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/js/DateTimePick.js" as Pick

// The date-time picker: reading a start value, moving across months and years, the wheels, and
// the texts it hands back.
Item {
    id: host
    width: 900; height: 800

    TestCase {
        name: "DateTimePicker"
        when: windowShown
        property var picker: null

        function init() {
            var c = Qt.createComponent("qrc:/components/DateTimePicker.qml");
            compare(c.status, Component.Ready, c.errorString());
            picker = c.createObject(host);
            verify(picker);
        }
        function cleanup() { picker.destroy(); picker = null; }

        function test_parse_data() {
            var now = new Date(2026, 4, 10, 8, 30);
            return [
                { tag: "date and time", text: "2026-01-31 10:05", now: now, want: [2026, 0, 31, 10, 5] },
                { tag: "iso with T and seconds", text: "2026-12-01T23:59:00", now: now, want: [2026, 11, 1, 23, 59] },
                { tag: "date alone", text: "2027-02-03", now: now, want: [2027, 1, 3, 0, 0] },
                { tag: "empty gives now", text: "", now: now, want: [2026, 4, 10, 8, 30] },
                { tag: "garbage gives now", text: "31/01/2026", now: now, want: [2026, 4, 10, 8, 30] },
                { tag: "impossible day gives now", text: "2026-02-30 10:00", now: now, want: [2026, 4, 10, 8, 30] }
            ];
        }
        function test_parse(d) {
            var s = Pick.parse(d.text, d.now);
            compare([s.y, s.m, s.d, s.h, s.mi], d.want);
        }

        function test_monthSteps_data() {
            return [
                { tag: "31 Jan -> 28 Feb", from: "2026-01-31 10:05", delta: 1, display: "2026-02-28 10:05" },
                { tag: "leap year", from: "2028-01-31 00:00", delta: 1, display: "2028-02-29 00:00" },
                { tag: "back across the year", from: "2026-01-15 07:00", delta: -1, display: "2025-12-15 07:00" },
                { tag: "forward across the year", from: "2026-12-31 07:00", delta: 1, display: "2027-01-31 07:00" }
            ];
        }
        function test_monthSteps(d) {
            picker.openWith(d.from);
            picker.stepMonth(d.delta);
            compare(picker.displayText, d.display);
        }

        function test_dateOnlyAndIso() {
            picker.openWith("2026-01-31 10:05");
            picker.stepMonth(1);
            compare(picker.isoText, "2026-02-28T10:05:00");
            picker.dateOnly = true;
            compare(picker.isoText, "2026-02-28");
            compare(picker.displayText, "2026-02-28");
        }

        function test_gridStartsOnMonday() {
            // 1 Feb 2026 is a Sunday: six blanks, then 1..28.
            var cells = Pick.gridCells(2026, 1);
            compare(cells.length, 42);
            compare(cells.slice(0, 7), [0, 0, 0, 0, 0, 0, 1]);
            compare(cells[6 + 27], 28);
            compare(cells[6 + 28], 0);
        }

        function test_wheels() {
            compare(Pick.wrap(24, 24), 0);
            compare(Pick.wrap(-1, 60), 59);
            compare(Pick.typedValue("75", 3, 60), 59);
            compare(Pick.typedValue("7", 3, 24), 7);
            compare(Pick.typedValue("x1", 3, 24), 3);
        }

        function test_acceptEmitsAndCloses() {
            var spy = Qt.createQmlObject('import QtTest; SignalSpy {}', host);
            spy.target = picker;
            spy.signalName = "accepted";
            picker.openWith("2026-03-04 05:06");
            verify(picker.visible);
            picker.accept();
            compare(spy.count, 1);
            verify(!picker.visible);
            compare(picker.displayText, "2026-03-04 05:06");
            spy.destroy();
        }
    }
}
