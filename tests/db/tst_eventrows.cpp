/*
 * Exercises the events table through the database manager in a record fixture. init opens a fresh
 * store before every test. Each test writes rows through the manager, sometimes edits columns
 * directly with raw SQL through the fixture's exec, then checks both what the manager reads back
 * and what the raw row holds. sample builds a record whose settings all differ from the defaults,
 * so compareData can detect a column that is lost or read from the wrong place. The clamping cases
 * store out-of-range numbers behind the manager's back and expect every read path to report
 * defaults while the stored value stays. Further cases cover list order, search matching of
 * special characters, duplication, deletes and a dropped table.
 */
#include "recordfixture.h"

#include <QSignalSpy>

class TestEventRows : public QObject
{
    Q_OBJECT

private:
    // init calls open before every test. The exact counts asserted below rely on that, such as a
    // single row from getAllEvents or a count of 0 after a delete. db is the manager under test;
    // scalar and exec run raw SQL on the same file.
    RecordFixture fx;

    // Every setting differs from the defaults checked in unknownIdGivesDefaultRecord, for example
    // countdown 5 against 3, interval 500 against 2000 and display mode 3 against 1. A dropped
    // column therefore shows up as a mismatch. Some texts hold non-ASCII letters, which must come
    // back unchanged. Only the name varies between calls, so two samples can be told apart.
    static EventRecord sample(const QString &name)
    {
        EventRecord e;
        e.name = name;
        e.location = QStringLiteral("Hội An");
        // The 750 ms part lets createAndReadBackEveryField check that storage keeps whole seconds
        // only.
        e.eventDate = QDateTime(QDate(2026, 5, 1), QTime(9, 30, 15, 750));
        e.captureMode = QStringLiteral("photo");
        e.digitalProps = true;
        e.beautyFilter = true;
        // 0.25 is exact in both float and double, so the raw column can be compared with
        // double(0.25f) without rounding noise.
        e.beautyIntensity = 0.25f;
        e.defaultFilterId = QStringLiteral("warm");
        e.defaultSkinTone = QStringLiteral("#f0c8a0");
        e.beautySharpness = 0.9f;
        e.watermark = true;
        e.postProcessing = true;
        e.thumbnailPath = QStringLiteral("/t/thumb.jpg");
        e.rawPath = QStringLiteral("/t/Originals");
        e.finalPath = QStringLiteral("/t/Final");
        e.startMessage = QStringLiteral("Xin chào");
        e.selectedLayout = QStringLiteral("/t/Layouts/a.png");
        e.autoCut = true;
        e.countdownDuration = 5;
        e.firstShotCountdown = 6;
        e.nextShotCountdown = 4;
        e.shotInterval = 500;
        e.shootingMode = 1;
        e.manualPhotoCount = 6;
        e.mirrorMode = true;
        e.liveViewOverlay = true;
        e.landingBackground = QStringLiteral("/t/landing.png");
        e.modeSelectionBackground = QStringLiteral("/t/mode.png");
        e.liveViewBackground = true;
        e.poseGuide = true;
        e.defaultDisplayMode = 3;
        return e;
    }

    // Covers every settings field but not id, eventDate, createdAt or updatedAt. Storage sets or
    // truncates those four, so the tests check them on their own.
    static void compareData(const EventRecord &a, const EventRecord &b)
    {
        QCOMPARE(a.name, b.name);
        QCOMPARE(a.location, b.location);
        QCOMPARE(a.captureMode, b.captureMode);
        QCOMPARE(a.digitalProps, b.digitalProps);
        QCOMPARE(a.beautyFilter, b.beautyFilter);
        QCOMPARE(a.beautyIntensity, b.beautyIntensity);
        QCOMPARE(a.defaultFilterId, b.defaultFilterId);
        QCOMPARE(a.defaultSkinTone, b.defaultSkinTone);
        QCOMPARE(a.beautySharpness, b.beautySharpness);
        QCOMPARE(a.watermark, b.watermark);
        QCOMPARE(a.postProcessing, b.postProcessing);
        QCOMPARE(a.thumbnailPath, b.thumbnailPath);
        QCOMPARE(a.rawPath, b.rawPath);
        QCOMPARE(a.finalPath, b.finalPath);
        QCOMPARE(a.startMessage, b.startMessage);
        QCOMPARE(a.selectedLayout, b.selectedLayout);
        QCOMPARE(a.autoCut, b.autoCut);
        QCOMPARE(a.countdownDuration, b.countdownDuration);
        QCOMPARE(a.firstShotCountdown, b.firstShotCountdown);
        QCOMPARE(a.nextShotCountdown, b.nextShotCountdown);
        QCOMPARE(a.shotInterval, b.shotInterval);
        QCOMPARE(a.shootingMode, b.shootingMode);
        QCOMPARE(a.manualPhotoCount, b.manualPhotoCount);
        QCOMPARE(a.mirrorMode, b.mirrorMode);
        QCOMPARE(a.liveViewOverlay, b.liveViewOverlay);
        QCOMPARE(a.landingBackground, b.landingBackground);
        QCOMPARE(a.modeSelectionBackground, b.modeSelectionBackground);
        QCOMPARE(a.liveViewBackground, b.liveViewBackground);
        QCOMPARE(a.poseGuide, b.poseGuide);
        QCOMPARE(a.defaultDisplayMode, b.defaultDisplayMode);
    }

private slots:
    void init() { fx.open(); }

    // A missing id returns a default record, not an error: id 0, invalid dates, and the same
    // fallbacks the clamping rows expect. These are 3 s countdowns, a 2000 ms interval, display
    // mode 1, intensity 0.7 and sharpness 0.5.
    void unknownIdGivesDefaultRecord()
    {
        const EventRecord e = fx.db->getEvent(42);
        QCOMPARE(e.id, 0);
        QVERIFY(e.name.isEmpty());
        QVERIFY(!e.eventDate.isValid());
        QVERIFY(!e.createdAt.isValid());
        QCOMPARE(e.beautyIntensity, 0.7f);
        QCOMPARE(e.beautySharpness, 0.5f);
        QCOMPARE(e.countdownDuration, 3);
        QCOMPARE(e.firstShotCountdown, 3);
        QCOMPARE(e.nextShotCountdown, 3);
        QCOMPARE(e.shotInterval, 2000);
        QCOMPARE(e.shootingMode, 0);
        QCOMPARE(e.manualPhotoCount, 0);
        QCOMPARE(e.defaultDisplayMode, 1);
    }

    void createAndReadBackEveryField()
    {
        const EventRecord in = sample(QStringLiteral("Wedding"));
        // One second of slack before the create, so a createdAt taken at the same instant still
        // passes.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const int id = fx.db->createEvent(in);
        QVERIFY(id > 0);
        const EventRecord out = fx.db->getEvent(id);
        QCOMPARE(out.id, id);
        compareData(out, in);
        // Stored to the second, without the milliseconds.
        QCOMPARE(out.eventDate, QDateTime(QDate(2026, 5, 1), QTime(9, 30, 15)));
        // createdAt is kept to whole seconds, so the lower bound is truncated too. Example: before
        // at 10:00:04.600 becomes 10:00:04.000, and a row stamped at 10:00:04.900 reads back as
        // 10:00:04, which still passes.
        QVERIFY(out.createdAt >= before.addMSecs(-before.time().msec()));
        // A new row gets identical created and updated times.
        QCOMPARE(out.createdAt, out.updatedAt);
        // print_count is not in EventRecord, so it is read raw; a new event starts at 0.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT print_count FROM events WHERE id = %1").arg(id)).toInt(), 0);
        // Fractions are stored as the double widening of the float value.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT beauty_intensity FROM events WHERE id = %1").arg(id)).toDouble(),
                 double(0.25f));
    }

    // Each row pairs a column, a raw stored value and the value a read must report. The rows imply
    // these accepted ranges: countdowns 0..60, interval up to 60000 with negatives refused,
    // shooting mode up to 2, manual count up to 20, display mode 1..3, and intensity 0..1. Values
    // outside read as the default. Both ends are listed so an off-by-one bound fails.
    void rangesAreClampedOnRead_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<double>("stored");
        QTest::addColumn<double>("expected");
        // The three countdown columns share one rule. Each gets five rows: below the range, just
        // above it, far above it, and both ends.
        for (const char *col : {"countdown_duration", "first_shot_countdown", "next_shot_countdown"}) {
            const QByteArray c(col);
            QTest::newRow(c + " -1") << QString::fromLatin1(col) << -1.0 << 3.0;
            QTest::newRow(c + " 61") << QString::fromLatin1(col) << 61.0 << 3.0;
            QTest::newRow(c + " 1000") << QString::fromLatin1(col) << 1000.0 << 3.0;
            QTest::newRow(c + " 0") << QString::fromLatin1(col) << 0.0 << 0.0;
            QTest::newRow(c + " 60") << QString::fromLatin1(col) << 60.0 << 60.0;
        }
        QTest::newRow("interval 60000") << "shot_interval" << 60000.0 << 60000.0;
        QTest::newRow("interval 60001") << "shot_interval" << 60001.0 << 2000.0;
        QTest::newRow("interval -5") << "shot_interval" << -5.0 << 2000.0;
        QTest::newRow("mode 3") << "shooting_mode" << 3.0 << 0.0;
        QTest::newRow("mode -1") << "shooting_mode" << -1.0 << 0.0;
        QTest::newRow("mode 2") << "shooting_mode" << 2.0 << 2.0;
        QTest::newRow("manual 21") << "manual_photo_count" << 21.0 << 0.0;
        QTest::newRow("manual -1") << "manual_photo_count" << -1.0 << 0.0;
        QTest::newRow("manual 20") << "manual_photo_count" << 20.0 << 20.0;
        QTest::newRow("display 0") << "default_display_mode" << 0.0 << 1.0;
        QTest::newRow("display 4") << "default_display_mode" << 4.0 << 1.0;
        QTest::newRow("display -1") << "default_display_mode" << -1.0 << 1.0;
        QTest::newRow("display 3") << "default_display_mode" << 3.0 << 3.0;
        QTest::newRow("intensity 1.0") << "beauty_intensity" << 1.0 << 1.0;
        QTest::newRow("intensity 0.0") << "beauty_intensity" << 0.0 << 0.0;
        // The intensity fallback is given as the float 0.7 widened to double, which matches how
        // field() widens the float member.
        QTest::newRow("intensity 1.01") << "beauty_intensity" << 1.01 << double(0.7f);
        QTest::newRow("intensity -0.1") << "beauty_intensity" << -0.1 << double(0.7f);
        QTest::newRow("sharpness 1.5") << "beauty_sharpness" << 1.5 << 0.5;
        QTest::newRow("sharpness -0.01") << "beauty_sharpness" << -0.01 << 0.5;
    }

    void rangesAreClampedOnRead()
    {
        QFETCH(QString, column);
        QFETCH(double, stored);
        QFETCH(double, expected);
        const int id = fx.db->createEvent(sample(QStringLiteral("E")));
        // The value is written with raw SQL, bypassing the manager's write path, so only the read
        // side is tested.
        QVERIFY(fx.exec(QStringLiteral("UPDATE events SET %1 = %2 WHERE id = %3").arg(column).arg(stored).arg(id)));

        // Maps a column name to its record field as a double, so int and float fields share one
        // comparison. An unknown column gives -999, which no expected value equals, so a misspelt
        // column in the data table fails rather than passing.
        auto field = [&](const EventRecord &e) -> double {
            const QHash<QString, double> byColumn = {
                {QStringLiteral("countdown_duration"), e.countdownDuration},
                {QStringLiteral("first_shot_countdown"), e.firstShotCountdown},
                {QStringLiteral("next_shot_countdown"), e.nextShotCountdown},
                {QStringLiteral("shot_interval"), e.shotInterval},
                {QStringLiteral("shooting_mode"), e.shootingMode},
                {QStringLiteral("manual_photo_count"), e.manualPhotoCount},
                {QStringLiteral("default_display_mode"), e.defaultDisplayMode},
                {QStringLiteral("beauty_intensity"), e.beautyIntensity},
                {QStringLiteral("beauty_sharpness"), e.beautySharpness},
            };
            return byColumn.value(column, -999);
        };
        const EventRecord single = fx.db->getEvent(id);
        // expected passes through float because the float members widen from float. Int values of
        // this size survive the round trip exactly.
        QCOMPARE(field(single), double(float(expected)));
        const QList<EventRecord> all = fx.db->getAllEvents();
        QCOMPARE(all.size(), 1);
        QCOMPARE(field(all.first()), double(float(expected)));
        // An empty query lists every event. This gives a third read path, which must clamp the
        // same way as getEvent and getAllEvents.
        const QList<EventRecord> found = fx.db->searchEvents(QString());
        QCOMPARE(found.size(), 1);
        QCOMPARE(field(found.first()), double(float(expected)));
        // The stored row is not rewritten by a read.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT %1 FROM events WHERE id = %2").arg(column).arg(id)).toDouble(),
                 stored);
    }

    // Reads every event through getAllEvents and writes each back with updateEvent, then expects
    // all settings to survive. This catches a column that the list query leaves out or updateEvent
    // does not write.
    void writingBackAllEventsKeepsEveryColumn()
    {
        const int a = fx.db->createEvent(sample(QStringLiteral("A")));
        const int b = fx.db->createEvent(sample(QStringLiteral("B")));
        // Backdating both timestamps shows that updateEvent keeps created_at but moves updated_at
        // forward.
        QVERIFY(fx.exec(QStringLiteral("UPDATE events SET updated_at = '2020-01-01T00:00:00', "
                                       "created_at = '2020-01-01T00:00:00'")));
        for (const EventRecord &e : fx.db->getAllEvents())
            QVERIFY(fx.db->updateEvent(e));
        for (int id : {a, b}) {
            const EventRecord e = fx.db->getEvent(id);
            EventRecord expected = sample(id == a ? QStringLiteral("A") : QStringLiteral("B"));
            compareData(e, expected);
            QVERIFY(e.liveViewOverlay);
            QCOMPARE(e.createdAt, QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
            QVERIFY(e.updatedAt > e.createdAt);
        }
    }

    // Lists are ordered by updated_at, newest first. b is backdated, so a leads; writing b through
    // updateEvent refreshes its updated_at and puts it first.
    void listsAreNewestFirst()
    {
        const int a = fx.db->createEvent(sample(QStringLiteral("A")));
        const int b = fx.db->createEvent(sample(QStringLiteral("B")));
        QVERIFY(fx.exec(QStringLiteral("UPDATE events SET updated_at = '2021-01-01T00:00:00' WHERE id = %1").arg(b)));
        QList<EventRecord> all = fx.db->getAllEvents();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all.at(0).id, a);
        // Writing an event moves it to the top.
        QVERIFY(fx.db->updateEvent(fx.db->getEvent(b)));
        all = fx.db->getAllEvents();
        QCOMPARE(all.at(0).id, b);
    }

    // Expected names are in newest-first order of the updated_at values that search sets. The rows
    // show ASCII case-insensitive matching and matching on location. They also show that % and _
    // in the query count as literal characters, not LIKE wildcards. A quote in the query must be
    // treated as plain text.
    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << QString() << QStringList{"100% Fun", "Birthday_Party", "Birthday Party", "Wedding"};
        QTest::newRow("ascii case") << "wedding" << QStringList{"Wedding"};
        QTest::newRow("location") << "SAIGON" << QStringList{"Birthday Party"};
        QTest::newRow("percent literal") << "%" << QStringList{"100% Fun"};
        QTest::newRow("underscore literal") << "_" << QStringList{"Birthday_Party"};
        // "y_P" would match "Birthday Party" if _ were a wildcard; only the name with a real
        // underscore may come back.
        QTest::newRow("underscore not a wildcard") << "y_P" << QStringList{"Birthday_Party"};
        QTest::newRow("backslash") << "\\" << QStringList{};
        QTest::newRow("quote") << "' OR 1=1 --" << QStringList{};
        QTest::newRow("none") << "zzz" << QStringList{};
    }

    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        // Creates an event with only name and location set, then overwrites updated_at so result
        // order does not depend on creation speed.
        auto add = [&](const QString &name, const QString &location, const QString &updated) {
            EventRecord e;
            e.name = name;
            e.location = location;
            const int id = fx.db->createEvent(e);
            QVERIFY(fx.exec(QStringLiteral("UPDATE events SET updated_at = '%1' WHERE id = %2").arg(updated).arg(id)));
        };
        add(QStringLiteral("Wedding"), QStringLiteral("Hà Nội"), QStringLiteral("2026-01-01T00:00:00"));
        add(QStringLiteral("Birthday Party"), QStringLiteral("Saigon"), QStringLiteral("2026-01-02T00:00:00"));
        add(QStringLiteral("Birthday_Party"), QString(), QStringLiteral("2026-01-03T00:00:00"));
        add(QStringLiteral("100% Fun"), QString(), QStringLiteral("2026-01-04T00:00:00"));
        QStringList names;
        for (const EventRecord &e : fx.db->searchEvents(query))
            names << e.name;
        QCOMPARE(names, expected);
    }

    // The source gets print counters and an out-of-range countdown_duration of 99 before it is
    // duplicated. The copy must carry the clamped 3, the same layout, the name with " (Copy)"
    // appended, and counters at zero.
    void duplicateCopiesSettingsButNotCounters()
    {
        const int id = fx.db->createEvent(sample(QStringLiteral("Wedding")));
        QVERIFY(fx.db->incrementPrintCount(id, 4, true));
        QVERIFY(fx.exec(QStringLiteral("UPDATE events SET countdown_duration = 99 WHERE id = %1").arg(id)));
        QVERIFY(fx.db->duplicateEvent(id));
        QCOMPARE(fx.db->getEventCount(), 2);
        const QList<EventRecord> all = fx.db->getAllEvents();
        // Both rows were created within moments, so list order cannot pick the copy; it is taken
        // as the row whose id is not the source's.
        const EventRecord copy = all.at(0).id == id ? all.at(1) : all.at(0);
        QCOMPARE(copy.name, QStringLiteral("Wedding (Copy)"));
        QCOMPARE(copy.countdownDuration, 3); // the clamped value of the source
        QCOMPARE(copy.selectedLayout, QStringLiteral("/t/Layouts/a.png"));
        QCOMPARE(fx.db->getPrintCount(copy.id), 0);
        QCOMPARE(fx.db->getPrintCountCut(copy.id), 0);

        // Duplicating a missing id fails and adds no row.
        QVERIFY(!fx.db->duplicateEvent(9999));
        QCOMPARE(fx.db->getEventCount(), 2);
    }

    // updateEvent and deleteEvent on an id with no row both report success and create nothing.
    // Deleting a real event removes only its row: its photo and session rows are still counted
    // afterwards.
    void unknownIdsAndDeleteLeaveOtherRows()
    {
        EventRecord ghost = sample(QStringLiteral("ghost"));
        ghost.id = 777;
        QVERIFY(fx.db->updateEvent(ghost));
        QVERIFY(fx.db->deleteEvent(777));
        QCOMPARE(fx.db->getEventCount(), 0);

        const int id = fx.db->createEvent(sample(QStringLiteral("E")));
        PhotoRecord p;
        p.eventId = id;
        p.filePath = QStringLiteral("/p.jpg");
        p.type = QStringLiteral("original");
        QVERIFY(fx.db->addPhoto(p));
        QVERIFY(fx.db->insertSession(QStringLiteral("session_x"), id, QStringLiteral("HW")));
        QVERIFY(fx.db->deleteEvent(id));
        QCOMPARE(fx.db->getEvent(id).id, 0);
        QCOMPARE(fx.db->getPhotosForEvent(id).size(), 1);
        QCOMPARE(fx.db->getSessionCountForEvent(id), 1);
    }

    // With the events table dropped, writers return failure values (-1 or false) and log a
    // critical message, matched here by prefix. Readers return empty or zero results. Each
    // ignoreMessage has to be registered before the call that logs it.
    void brokenTableGivesNeutralResults()
    {
        fx.db->createEvent(sample(QStringLiteral("E")));
        QVERIFY(fx.exec(QStringLiteral("DROP TABLE events")));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Failed to create event:")));
        QCOMPARE(fx.db->createEvent(sample(QStringLiteral("F"))), -1);
        // The logged text includes the event id, here 1.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Failed to update event ID 1 :")));
        EventRecord e = sample(QStringLiteral("F"));
        e.id = 1;
        QVERIFY(!fx.db->updateEvent(e));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Failed to delete event:")));
        QVERIFY(!fx.db->deleteEvent(1));
        QCOMPARE(fx.db->getEvent(1).id, 0);
        QVERIFY(fx.db->getAllEvents().isEmpty());
        QVERIFY(fx.db->searchEvents(QStringLiteral("E")).isEmpty());
        QCOMPARE(fx.db->getEventCount(), 0);
        QVERIFY(!fx.db->duplicateEvent(1));
    }
};

// Runs the suite under a QCoreApplication; no GUI is needed.
QTEST_GUILESS_MAIN(TestEventRows)
#include "tst_eventrows.moc"
