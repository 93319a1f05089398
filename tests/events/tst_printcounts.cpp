// The printed-photo record and the cut / uncut print counters the dashboard tiles read.

#include "eventtestfixture.h"

#include <QRegularExpression>
#include <QUrl>

// Checks how EventManager counts prints: incrementPrintCount adds to separate cut and uncut totals
// whose sum is the event's print count, emits printCountChanged and calls the statistics sync hook
// once per accepted count. It ignores counts of zero or fewer photos and event ids of 0 or below.
// It also checks that savePrintedPhoto keeps one "printed" row per session, and that a reprint of
// that session replaces the row's file.
class TestPrintCounts : public QObject
{
    Q_OBJECT

private:
    EventTestFixture fx;
    EventManager* em() { return fx.manager.get(); }

    // Keeps only the rows of type "printed" from getEventPhotos, so the event's other photo rows
    // do not change the counts below.
    QVariantList printedRows(int eventId)
    {
        QVariantList out;
        for (const QVariant& v : em()->getEventPhotos(eventId))
            if (v.toMap().value("type").toString() == QLatin1String("printed"))
                out << v;
        return out;
    }

private slots:
    // Resets the fixture before every test function, so no counts or rows carry over from the
    // previous one.
    void init() { fx.reset(); }

    void countsSplitByCutMode()
    {
        const int id = fx.createEvent("Wedding");
        QVERIFY(id > 0);
        QSignalSpy changed(em(), &EventManager::printCountChanged);
        // Cut counts 4 and 3 give 7, the uncut count 2 gives 2, and the total is 9; each accepted
        // call emits once.
        em()->incrementPrintCount(id, 4, true);
        em()->incrementPrintCount(id, 2, false);
        em()->incrementPrintCount(id, 3, true);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(changed.last().first().toInt(), id);
        QCOMPARE(em()->getEventCutPrintCount(id), 7);
        QCOMPARE(em()->getEventNoCutPrintCount(id), 2);
        QCOMPARE(em()->getEventPrintCount(id), 9);
        // The event details (dashboard "prints" tile) agree with the split.
        QCOMPARE(em()->getEventDetails(id).value("printCount").toInt(), 9);
    }

    // Each counted print refreshes the event's cloud statistics once; a refused count does not.
    void countChangePushesStatistics()
    {
        const int id = fx.createEvent("Stats");
        QList<int> pushed;
        em()->setEventStatisticsSync([&pushed](int eventId) { pushed << eventId; });
        em()->incrementPrintCount(id, 2, false);
        // Zero photos and event -1 are both refused, so only the first call pushes, leaving the
        // list as {id}.
        em()->incrementPrintCount(id, 0, false);
        em()->incrementPrintCount(-1, 2, true);
        QCOMPARE(pushed, QList<int>{id});
        em()->setEventStatisticsSync({});
        // The count of 1 still lands without a hook, so the total is 2 + 1 = 3.
        em()->incrementPrintCount(id, 1, true);  // no statistics client linked: nothing to call
        QCOMPARE(em()->getEventPrintCount(id), 3);
    }

    void invalidCountsChangeNothing_data()
    {
        QTest::addColumn<int>("eventOffset");
        QTest::addColumn<int>("photos");
        // A negative eventOffset makes the test send event 0 in place of the created event's id.
        QTest::newRow("zero photos") << 0 << 0;
        QTest::newRow("negative photos") << 0 << -3;
        QTest::newRow("event 0") << -1000 << 2;
    }
    void invalidCountsChangeNothing()
    {
        QFETCH(int, eventOffset);
        QFETCH(int, photos);
        const int id = fx.createEvent("Party");
        QSignalSpy changed(em(), &EventManager::printCountChanged);
        em()->incrementPrintCount(eventOffset < 0 ? 0 : id, photos, true);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(em()->getEventPrintCount(id), 0);
        // Ids 0 and -5 also read back as zero rather than failing.
        QCOMPARE(em()->getEventCutPrintCount(0), 0);
        QCOMPARE(em()->getEventNoCutPrintCount(-5), 0);
    }

    void printedPhotoIsOneRowPerSession()
    {
        const int id = fx.createEvent("Gala");
        const QString first = fx.tempPath("print_a.jpg");
        const QString second = fx.tempPath("print_b.jpg");
        em()->savePrintedPhoto(id, "S1", QUrl::fromLocalFile(first).toString());
        em()->savePrintedPhoto(id, "S1", second); // a reprint of the same session replaces the file
        em()->savePrintedPhoto(id, "S2", first);
        em()->savePrintedPhoto(id, "", first);    // no session: nothing recorded
        const QVariantList rows = printedRows(id);
        QCOMPARE(rows.size(), 2);
        QStringList files;
        for (const QVariant& r : rows)
            files << r.toMap().value("sessionId").toString() + "=" + r.toMap().value("filePath").toString();
        files.sort();
        QCOMPARE(files, QStringList({"S1=file:///" + QString(second).remove(QRegularExpression("^/")),
                                     "S2=file:///" + QString(first).remove(QRegularExpression("^/"))}));
    }
};

QTEST_MAIN(TestPrintCounts)
#include "tst_printcounts.moc"
