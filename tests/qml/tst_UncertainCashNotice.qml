import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/components"
import "qrc:/components/payment"

// The dashboard's notices: notes a stopped run left uncertain, each with its amount and time and
// the operator's two answers; and a save refused because another program holds the database.
Item {
    id: root
    width: 1400
    height: 900

    QtObject {
        id: bills
        property var uncertainNotes: []
        property var answers: []
        function confirmUncertainNote(id) { answers = answers.concat(["kept " + id]); drop(id); return true; }
        function dismissUncertainNote(id) { answers = answers.concat(["returned " + id]); drop(id); return true; }
        function drop(id) { uncertainNotes = uncertainNotes.filter(function(n) { return n.id !== id; }); }
    }
    QtObject {
        id: events
        signal databaseBusy(string message)
    }

    UncertainCashNotice { id: notice; bills: bills }
    DatabaseBusyNotice { id: busyNotice; events: events; y: 400 }

    TestCase {
        name: "UncertainCashNotice"
        when: windowShown

        function itemsNamed(item, name, out) {
            if (item.objectName === name)
                out.push(item);
            var kids = item.children || [];
            for (var i = 0; i < kids.length; ++i)
                itemsNamed(kids[i], name, out);
            return out;
        }

        function test_notesAreShownUntilAnswered() {
            verify(!notice.visible, "nothing uncertain, nothing shown");
            bills.uncertainNotes = [{ id: "a", amount: 50000, at: "2026-12-15T14:03:12", sessionId: "s1" },
                                    { id: "b", amount: 10000, at: "2026-12-15T14:05:40", sessionId: "s1" }];
            verify(notice.visible);
            var texts = itemsNamed(notice, "uncertainNoteText", []);
            compare(texts.length, 2);
            compare(texts[0].text, "50.000 ₫ — lúc 14:03 15/12/2026");
            compare(texts[1].text, "10.000 ₫ — lúc 14:05 15/12/2026");
            waitForRendering(notice, longWaitMs); // the rows laid out before a tap lands on one
            mouseClick(itemsNamed(notice, "uncertainNoteKept", [])[0]);
            compare(bills.answers, ["kept a"]);
            tryCompare(itemsNamed(notice, "uncertainNoteText", []), "length", 1, longWaitMs);
            waitForRendering(notice, longWaitMs);
            mouseClick(itemsNamed(notice, "uncertainNoteReturned", [])[0]);
            compare(bills.answers, ["kept a", "returned b"]);
            tryCompare(notice, "visible", false, longWaitMs);
        }

        function test_refusedSaveSaysTheDatabaseIsBusy() {
            verify(!busyNotice.visible);
            events.databaseBusy("Cơ sở dữ liệu đang bận — chưa lưu được, vui lòng thử lại sau");
            verify(busyNotice.visible);
            compare(busyNotice.text, "Cơ sở dữ liệu đang bận — chưa lưu được, vui lòng thử lại sau");
        }
    }
}
