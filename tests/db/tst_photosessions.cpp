/*
 * Tests photo rows, sessions, print counters and the upload queue through the database manager. It
 * also tests the deferred-write path taken when another connection holds SQLite's write lock. Most
 * tests run in-process on the fixture's file, and init creates one event whose id they share. The
 * kill test starts this same executable again as a child: main sees an environment variable and
 * runs runDeferredChild instead of the suite. The child opens the file, prints OPEN, waits for a
 * line on stdin, queues writes behind the parent's lock, prints QUEUED with its count and pauses
 * until killed. The parent then restarts a manager on the file and checks that the journal replay
 * wrote each row once.
 */
#include "recordfixture.h"
#include "db/deferredwriter.h"
#include "tests/common/childsignal.h"
#include "tests/common/smalldisk.h"
#include "tests/common/testwaits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

#include <csignal>
#include <ctime>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

// A non-empty value here switches main into child mode and names the database file.
const char kChildDb[] = "MQ_TEST_DEFERRED_CHILD_DB";
// Passes the parent's event id to the child, so the child's rows attach to the event the parent
// checks.
const char kChildEvent[] = "MQ_TEST_DEFERRED_CHILD_EVENT";
// Both processes use this session id, so the parent can look for the rows the child queued.
const char kKilledSession[] = "session_20260101_101010_KILL";

// The booth side of the kill test: opens the file, then (once told the lock is held) writes a
// session's rows, which all wait for the lock, and waits to be killed.
int runDeferredChild(int argc, char **argv)
{
    // The child builds its own application object, because main branches here before creating one.
    QCoreApplication app(argc, argv);
    DatabaseManager db;
    // Exit code 2 marks a failed open. The parent then sees no OPEN line and prints the child's
    // stderr.
    if (!db.initialize(qEnvironmentVariable(kChildDb)))
        return 2;
    // std::endl flushes, so the parent's readAllStandardOutput sees the line at once.
    std::cout << "OPEN" << std::endl;
    std::string line;
    // Blocks until the parent writes "go". The parent does so only after BEGIN IMMEDIATE, so every
    // write below meets the lock.
    std::getline(std::cin, line);
    const int eventId = qEnvironmentVariableIntValue(kChildEvent);
    const QString sid = QString::fromLatin1(kKilledSession);
    // None of these calls can reach the file while the lock holds. The parent waits for "QUEUED
    // 8", the deferred count they leave behind.
    db.insertSession(sid, eventId, QStringLiteral("HW1"));
    PhotoRecord original;
    original.eventId = eventId;
    original.filePath = QStringLiteral("/orig.jpg");
    original.type = QStringLiteral("original");
    // No session id is set, so the parent expects this photo back with session_id NULL.
    db.addPhoto(original);
    db.upsertPrintedPhoto(eventId, sid, QStringLiteral("/printed.jpg"));
    db.updateCollageFilePath(sid, QStringLiteral("/collage2.jpg"));
    db.incrementPrintCount(eventId, 2, true);
    // Upload row 1 was added by the parent before the child started.
    db.updateUploadStatus(1, QStringLiteral("completed"));
    db.markSessionCompleted(sid);
    std::cout << "QUEUED " << db.deferredWrites() << std::endl;
    // pause returns after each signal and the loop calls it again, so only SIGKILL ends the child.
    // No shutdown path runs, and the journal alone carries the queued writes.
    for (;;)
        ::pause();
}

} // namespace

class TestPhotoSessions : public QObject
{
    Q_OBJECT

private:
    RecordFixture fx;
    // Id of the event created in init; most tests attach photos and sessions to it.
    int eventId = 0;

    // An empty session argument leaves sessionId null, which the manager stores as NULL.
    bool addPhoto(int event, const QString &path, const QString &type, const QString &session = QString())
    {
        PhotoRecord p;
        p.eventId = event;
        p.filePath = path;
        p.type = type;
        p.sessionId = session;
        return fx.db->addPhoto(p);
    }

    // Counts photo rows matching a raw WHERE clause passed as SQL text; "1" counts every row.
    int rows(const QString &where)
    {
        return fx.scalar(QStringLiteral("SELECT COUNT(*) FROM photos WHERE ") + where).toInt();
    }

private slots:
    void init()
    {
        // Each test starts from a freshly opened store with exactly one event.
        fx.open();
        EventRecord e;
        e.name = QStringLiteral("Event");
        eventId = fx.db->createEvent(e);
        QVERIFY(eventId > 0);
    }

    // Listing is by created_at, newest first. /b.jpg is backdated, so /a.jpg, created now, comes
    // first; the photo of another event is left out.
    void photosAreStoredAndListedNewestFirst()
    {
        QVERIFY(addPhoto(eventId, QStringLiteral("/a.jpg"), QStringLiteral("original")));
        QVERIFY(addPhoto(eventId, QStringLiteral("/b.jpg"), QStringLiteral("original"), QStringLiteral("s1")));
        QVERIFY(addPhoto(eventId + 1, QStringLiteral("/other.jpg"), QStringLiteral("original")));
        QVERIFY(fx.exec(QStringLiteral("UPDATE photos SET created_at = '2026-01-01T10:00:00' WHERE file_path = '/b.jpg'")));
        // No session is stored as NULL, not as an empty text.
        QCOMPARE(rows(QStringLiteral("file_path = '/a.jpg' AND session_id IS NULL")), 1);

        const QList<PhotoRecord> list = fx.db->getPhotosForEvent(eventId);
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).filePath, QStringLiteral("/a.jpg"));
        QVERIFY(list.at(0).sessionId.isEmpty());
        QVERIFY(list.at(0).createdAt.isValid());
        QCOMPARE(list.at(1).filePath, QStringLiteral("/b.jpg"));
        QCOMPARE(list.at(1).sessionId, QStringLiteral("s1"));
        QCOMPARE(list.at(1).type, QStringLiteral("original"));
        QCOMPARE(list.at(1).eventId, eventId);
        QCOMPARE(list.at(1).createdAt, QDateTime(QDate(2026, 1, 1), QTime(10, 0)));
    }

    // The listing turns stored time texts into local times the quick way on ordinary days; the
    // result must be what QDateTime::fromString gives, also around daylight-saving changes and for
    // texts not in the stored form.
    void listedTimesMatchTheirText()
    {
        // A zone with daylight saving makes the spring gap and autumn overlap real. tzset makes
        // the C library reread TZ, and the saved value is restored at the end.
        const QByteArray savedTz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        tzset();
        // Covers ordinary times, the nonexistent hour, both sides of the repeated hour, an
        // impossible day, a space separator, a Z suffix, fractional seconds, hour 24, an empty
        // text and non-date text.
        const QStringList texts{
            "2026-01-01T00:00:00", "2026-01-01T23:59:59", "2026-03-29T01:59:59", "2026-03-29T02:30:00",
            "2026-03-29T03:00:00", "2026-07-01T12:00:00", "2026-10-25T02:30:00", "2026-10-25T03:30:00",
            "2026-10-26T02:30:00", "2026-02-30T10:00:00", "2026-01-01 08:00:00", "2026-01-01T08:00:00Z",
            "2026-01-01T08:00:00.250", "2026-01-01T24:00:00", "", "garbage"};
        for (int i = 0; i < texts.size(); ++i)
            QVERIFY(addPhoto(eventId, QStringLiteral("/%1.jpg").arg(i), QStringLiteral("original")));
        for (int i = 0; i < texts.size(); ++i)
            QVERIFY(fx.exec(QStringLiteral("UPDATE photos SET created_at = '%1' WHERE file_path = '/%2.jpg'")
                                .arg(texts.at(i)).arg(i)));
        const QList<PhotoRecord> list = fx.db->getPhotosForEvent(eventId);
        QCOMPARE(list.size(), texts.size());
        for (const PhotoRecord &p : list) {
            // Recovers the text's index from the file name, because the listing order differs from
            // insert order. Example: "/12.jpg" becomes "12", then 12.
            const QString text = texts.at(p.filePath.mid(1).section(QLatin1Char('.'), 0, 0).toInt());
            const QDateTime expected = QDateTime::fromString(text, Qt::ISODate);
            // QDateTime == compares instants, so a UTC result at the same instant as a local one
            // would pass. The spec and ISO-text checks catch that case; the validity check catches
            // an invalid result.
            QVERIFY2(p.createdAt == expected && p.createdAt.isValid() == expected.isValid()
                         && p.createdAt.timeSpec() == expected.timeSpec()
                         && p.createdAt.toString(Qt::ISODate) == expected.toString(Qt::ISODate),
                     qPrintable(text + " -> " + p.createdAt.toString(Qt::ISODate)));
        }
        // Restores TZ exactly: unset if it was absent, otherwise the old value.
        if (savedTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", savedTz);
        tzset();
    }

    // Neighbouring rows share their repeated texts; a NULL and an empty text stay apart.
    void listedTextsKeepNullAndEmptyApart()
    {
        // Each entry is an SQL literal pasted into the UPDATE: NULL, an empty text, and a text
        // repeated in neighbouring rows.
        const QStringList sessions{"NULL", "''", "'s'", "'s'", "NULL", "'t'"};
        for (int i = 0; i < sessions.size(); ++i) {
            // Types alternate, with odd indexes as collage, so a text shared between neighbouring
            // rows cannot leak into the wrong row's type.
            QVERIFY(addPhoto(eventId, QStringLiteral("/%1.jpg").arg(i), i % 2 ? QStringLiteral("collage") : QStringLiteral("original")));
            QVERIFY(fx.exec(QStringLiteral("UPDATE photos SET session_id = %1, created_at = '2026-01-01T10:00:00' "
                                           "WHERE file_path = '/%2.jpg'").arg(sessions.at(i)).arg(i)));
        }
        const QList<PhotoRecord> list = fx.db->getPhotosForEvent(eventId);
        QCOMPARE(list.size(), sessions.size());
        for (int k = 0; k < list.size(); ++k) {
            // All rows share one created_at, and ties break by id descending, so position k holds
            // index 5 - k. Example: k = 0 is /5.jpg with session "t".
            const int i = int(sessions.size()) - 1 - k; // same time: newest id first
            QCOMPARE(list.at(k).filePath, QStringLiteral("/%1.jpg").arg(i));
            // A NULL column must read as a null QString; an empty text reads as empty but not
            // null.
            QCOMPARE(list.at(k).sessionId.isNull(), sessions.at(i) == "NULL");
            // Strips the SQL quotes: "'s'" becomes "s", and "''" becomes an empty string.
            QCOMPARE(list.at(k).sessionId, sessions.at(i) == "NULL" ? QString() : sessions.at(i).mid(1).chopped(1));
            QCOMPARE(list.at(k).type, i % 2 ? QStringLiteral("collage") : QStringLiteral("original"));
        }
    }

    // getPhotoCountForEvent counts only "original" rows (4 here), while getPhotosForEvent lists
    // all types: 4 + collage + printed = 6.
    void photoCountIsOriginalsOnly()
    {
        for (int i = 0; i < 4; ++i)
            QVERIFY(addPhoto(eventId, QStringLiteral("/s%1.jpg").arg(i), QStringLiteral("original"), QStringLiteral("s")));
        QVERIFY(addPhoto(eventId, QStringLiteral("/c.jpg"), QStringLiteral("collage"), QStringLiteral("s")));
        QVERIFY(addPhoto(eventId, QStringLiteral("/p.jpg"), QStringLiteral("printed"), QStringLiteral("s")));
        QCOMPARE(fx.db->getPhotoCountForEvent(eventId), 4);
        QCOMPARE(fx.db->getPhotoCountForEvent(0), 0);
        QCOMPARE(fx.db->getPhotosForEvent(eventId).size(), 6);
    }

    void collagePathUpdate()
    {
        // With no collage row for the session, the call fails and adds nothing.
        QVERIFY(!fx.db->updateCollageFilePath(QStringLiteral("s"), QStringLiteral("/new.jpg")));
        QCOMPARE(rows(QStringLiteral("1")), 0);
        QVERIFY(addPhoto(eventId, QStringLiteral("/c.jpg"), QStringLiteral("collage"), QStringLiteral("s")));
        QVERIFY(addPhoto(eventId, QStringLiteral("/o.jpg"), QStringLiteral("original"), QStringLiteral("s")));
        // An empty session id or empty path is refused even though a matching row exists.
        QVERIFY(!fx.db->updateCollageFilePath(QString(), QStringLiteral("/new.jpg")));
        QVERIFY(!fx.db->updateCollageFilePath(QStringLiteral("s"), QString()));
        // Only the session's collage row changes; the original beside it keeps its path.
        QVERIFY(fx.db->updateCollageFilePath(QStringLiteral("s"), QStringLiteral("/new.jpg")));
        QCOMPARE(rows(QStringLiteral("type = 'collage' AND file_path = '/new.jpg'")), 1);
        QCOMPARE(rows(QStringLiteral("type = 'original' AND file_path = '/o.jpg'")), 1);
    }

    // An empty session or path is refused. A second call for the same session replaces the path
    // instead of adding a row, so one printed row remains, holding the latest path.
    void printedPhotoIsUpserted()
    {
        QVERIFY(!fx.db->upsertPrintedPhoto(eventId, QString(), QStringLiteral("/p.jpg")));
        QVERIFY(!fx.db->upsertPrintedPhoto(eventId, QStringLiteral("s"), QString()));
        QVERIFY(fx.db->upsertPrintedPhoto(eventId, QStringLiteral("s"), QStringLiteral("/p1.jpg")));
        QVERIFY(fx.db->upsertPrintedPhoto(eventId, QStringLiteral("s"), QStringLiteral("/p2.jpg")));
        QCOMPARE(rows(QStringLiteral("type = 'printed'")), 1);
        QCOMPARE(rows(QStringLiteral("type = 'printed' AND file_path = '/p2.jpg' AND session_id = 's'")), 1);
    }

    void sessionLifecycle()
    {
        const QString sid = QStringLiteral("session_20260101_101010_ABCD");
        QVERIFY(fx.db->getSession(sid).isEmpty());
        // A new session starts active, with photo_count 0, an empty ended_at and a started_at in
        // ISO form.
        QVERIFY(fx.db->insertSession(sid, eventId, QStringLiteral("HW1")));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Failed to create session:")));
        // The same id again fails and logs a critical message.
        QVERIFY(!fx.db->insertSession(sid, eventId, QStringLiteral("HW1")));

        SessionRow row = fx.db->getSession(sid);
        QCOMPARE(row.value("session_id").toString(), sid);
        QCOMPARE(row.value("event_id").toInt(), eventId);
        QCOMPARE(row.value("hwid").toString(), QStringLiteral("HW1"));
        QCOMPARE(row.value("status").toString(), QStringLiteral("active"));
        QCOMPARE(row.value("ended_at").toString(), QString());
        QCOMPARE(row.value("photo_count").toInt(), 0);
        QVERIFY(QDateTime::fromString(row.value("started_at").toString(), Qt::ISODate).isValid());

        // Completing a session sets status to "completed" and fills ended_at.
        QVERIFY(fx.db->markSessionCompleted(sid));
        row = fx.db->getSession(sid);
        QCOMPARE(row.value("status").toString(), QStringLiteral("completed"));
        QVERIFY(QDateTime::fromString(row.value("ended_at").toString(), Qt::ISODate).isValid());
        // An id with no row still returns true.
        QVERIFY(fx.db->markSessionCompleted(QStringLiteral("nobody")));

        QVERIFY(fx.db->insertSession(QStringLiteral("s2"), eventId, QStringLiteral("HW1")));
        QCOMPARE(fx.db->getSessionCountForEvent(eventId), 2);
        QCOMPARE(fx.db->getSessionCountForEvent(0), 0);
    }

    // Another program holds the write lock: no write on this connection waits for the busy
    // time-out. A session's rows and its print count are kept and written, in order, once the
    // lock passes; a write whose caller needs the row now (a setting, a new event) fails at once.
    void lockedFileHoldsNoWriteOnTheCallingThread()
    {
        // Write lock held by a second connection for the whole inner block.
        const QString sid = QStringLiteral("session_20260101_101010_LOCK");
        QElapsedTimer held;
        {
            // A named connection keeps it apart from the manager's own. BEGIN IMMEDIATE takes the
            // write lock at once and keeps it until ROLLBACK.
            QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
            holder.setDatabaseName(fx.path);
            QVERIFY(holder.open());
            QSqlQuery lock(holder);
            QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));

            QElapsedTimer call;
            held.start();
            auto quick = [&call](const char *what) {
                // Far below the 5 s a busy time-out would hold it, with room for a loaded machine.
                QVERIFY2(call.elapsed() < 2500, qPrintable(QStringLiteral("%1 took %2 ms").arg(what).arg(call.elapsed())));
            };
            // Each deferred write logs one lock warning. The print count and the end of session
            // log one each, so two ignores are queued before those calls.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[DB\\] The database is locked by another program")));
            call.start();
            QVERIFY(fx.db->insertSession(sid, eventId, QStringLiteral("HW1")));
            quick("insertSession");
            // deferredWrites reports how many writes wait behind the lock.
            QCOMPARE(fx.db->deferredWrites(), 1);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[DB\\] The database is locked by another program")));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[DB\\] The database is locked by another program")));
            call.start();
            QVERIFY(fx.db->incrementPrintCount(eventId, 2, true));
            QVERIFY(fx.db->markSessionCompleted(sid));
            quick("print count and end of session");
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Failed to set setting:")));
            call.start();
            // Settings and new events are not deferred: setSetting returns false and createEvent
            // returns -1 at once, each with a critical log.
            QVERIFY(!fx.db->setSetting(QStringLiteral("camera_iso"), QStringLiteral("400")));
            quick("setSetting");
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Failed to create event:")));
            call.start();
            EventRecord e;
            e.name = QStringLiteral("Locked");
            QCOMPARE(fx.db->createEvent(e), -1);
            quick("createEvent");
            // Nothing written yet, nothing lost: still waiting behind the lock.
            QVERIFY(fx.db->getSession(sid).isEmpty());
            // A 300 ms wait returns false while the lock still holds, and all three deferred
            // writes remain queued.
            QVERIFY(!fx.db->waitForDeferredWrites(300));
            QCOMPARE(fx.db->deferredWrites(), 3);
            QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
        }
        // Removed only after holder and lock have left scope, since Qt warns when a connection
        // still in use is removed.
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        // Once the lock is released the queue drains in order: the session exists and is
        // completed, and the cut count and total are both 2.
        QVERIFY(fx.db->waitForDeferredWrites(TestWaits::kLongMs));
        const SessionRow row = fx.db->getSession(sid);
        QCOMPARE(row.value("status").toString(), QStringLiteral("completed"));
        QCOMPARE(fx.db->getPrintCount(eventId), 2);
        QCOMPARE(fx.db->getPrintCountCut(eventId), 2);
        // Writes go straight to the file again.
        QVERIFY(fx.db->setSetting(QStringLiteral("camera_iso"), QStringLiteral("400")));
        // With the queue empty, writes reach the file directly: the count climbs to 3 and nothing
        // is queued.
        QVERIFY(fx.db->incrementPrintCount(eventId, 1, false));
        QCOMPARE(fx.db->deferredWrites(), 0);
        QCOMPARE(fx.db->getPrintCount(eventId), 3);
    }

    // A booth killed while its session's rows wait for another program's lock loses none of
    // them: the next start writes them, each once, also when a kill came after the rows were
    // written but before their journal went (the journal is then replayed a second time).
    void lockedWritesOutliveAKill_data()
    {
        // true also replays a saved copy of the journal after the first restart has already
        // applied it.
        QTest::addColumn<bool>("replayedAgain");
        QTest::newRow("killed while the lock holds") << false;
        QTest::newRow("journal replayed after it was written") << true;
    }
    void lockedWritesOutliveAKill()
    {
        QFETCH(bool, replayedAgain);
        const QString sid = QString::fromLatin1(kKilledSession);
        // The collage row and upload row 1 exist before the child starts, so its
        // updateCollageFilePath and updateUploadStatus calls have rows to change.
        QVERIFY(addPhoto(eventId, QStringLiteral("/collage.jpg"), QStringLiteral("collage"), sid));
        QVERIFY(fx.db->addToUploadQueue(1, sid, QStringLiteral("k/1.jpg"), QStringLiteral("/1.jpg")));
        const QString path = fx.path;
        // The file the deferred writer keeps beside the database, read below and checked for
        // removal.
        const QString journal = DeferredWriter::journalPath(path);
        // Closes this process's manager, so only the child and the lock holder use the file.
        fx.db.reset();

        QProcess booth;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildDb), path);
        env.insert(QString::fromLatin1(kChildEvent), QString::number(eventId));
        booth.setProcessEnvironment(env);
        // Starts this same executable with the child variables set, so main branches into
        // runDeferredChild.
        booth.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(booth.waitForStarted(TestWaits::kLongMs));
        QByteArray said;
        // Polls the child's stdout in 50 ms steps until the word appears or the child exits.
        // Output accumulates in said, so a word split across reads is still found. If the child
        // exits, the wait ends at once instead of running to the time-out.
        auto waitForLine = [&](const char *word) {
            return QTest::qWaitFor([&] {
                booth.waitForReadyRead(50);
                said += booth.readAllStandardOutput();
                return said.contains(word) || booth.state() == QProcess::NotRunning;
            }, TestWaits::kLongMs) && said.contains(word);
        };
        QVERIFY2(waitForLine("OPEN"), booth.readAllStandardError().right(2000).constData());
        QByteArray journalCopy;
        {
            QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
            holder.setDatabaseName(path);
            QVERIFY(holder.open());
            // The lock is taken before "go" is written, so none of the child's writes can reach
            // the file.
            QVERIFY(QSqlQuery(holder).exec(QStringLiteral("BEGIN IMMEDIATE")));
            booth.write("go\n");
            QVERIFY2(waitForLine("QUEUED 8"), said.constData());
            // SIGKILL leaves the child no cleanup, so the queued writes survive only in the
            // journal.
            QVERIFY(signalChild(booth, SIGKILL));
            QVERIFY(booth.waitForFinished(TestWaits::kLongMs));
            // Read while the lock still holds, the journal still lists every pending write; the
            // copy serves the second data row.
            QFile file(journal);
            QVERIFY(file.open(QIODevice::ReadOnly));
            journalCopy = file.readAll();
            QVERIFY(QSqlQuery(holder).exec(QStringLiteral("ROLLBACK")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));

        // A fresh manager on the file must apply the journal, drain it and delete the journal.
        // Each check counts rows, to show one write per call, never two.
        auto restartAndCheck = [&] {
            DatabaseManager db;
            QVERIFY(db.initialize(path));
            QVERIFY(db.waitForDeferredWrites(TestWaits::kLongMs));
            QVERIFY(!QFile::exists(journal));
            auto scalar = [&db](const QString &sql) {
                QSqlQuery q(db.database());
                return q.exec(sql) && q.next() ? q.value(0) : QVariant();
            };
            const QString s = QStringLiteral("'") + sid + QStringLiteral("'");
            QCOMPARE(scalar("SELECT COUNT(*) FROM sessions WHERE session_id = " + s).toInt(), 1);
            QCOMPARE(db.getSession(sid).value("status").toString(), QStringLiteral("completed"));
            // The child's photo has no session, so it must come back with session_id NULL.
            QCOMPARE(scalar("SELECT COUNT(*) FROM photos WHERE file_path = '/orig.jpg' AND session_id IS NULL").toInt(), 1);
            QCOMPARE(scalar("SELECT COUNT(*) FROM photos WHERE type = 'printed' AND session_id = " + s).toInt(), 1);
            // The parent's collage row now holds the child's path.
            QCOMPARE(scalar("SELECT file_path FROM photos WHERE type = 'collage' AND session_id = " + s).toString(),
                     QStringLiteral("/collage2.jpg"));
            QCOMPARE(db.getPrintCount(eventId), 2);
            QCOMPARE(db.getPrintCountCut(eventId), 2);
            QCOMPARE(scalar("SELECT upload_status FROM upload_queue WHERE id = 1").toString(), QStringLiteral("completed"));
        };
        restartAndCheck();
        // A failed QVERIFY inside the lambda returns only from the lambda, so the test stops here
        // before the replay.
        if (QTest::currentTestFailed())
            return;
        // Writing back the old journal mimics a kill after its rows were written but before it was
        // deleted. A second restart must leave every count unchanged.
        if (replayedAgain) {
            QFile file(journal);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(journalCopy), journalCopy.size());
            file.close();
            restartAndCheck();
        }
        // Reopens the fixture so later tests again have a manager.
        fx.open();
    }

    // No room for the journal (a full disk): the write still waits in memory, as before, the
    // window is told through the storage-full flag, and the row is written once the lock passes.
    void journalWithoutRoomKeepsTheWriteInMemory()
    {
        const QString root = fx.dir.filePath(QStringLiteral("small"));
        // Returns an error text, empty on success.
        const QString error = SmallDisk::mount(root, 4);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Closes the fixture's manager before copying its file onto the small disk.
        fx.db.reset();
        const QString path = root + QStringLiteral("/booth.db");
        QVERIFY(QFile::copy(fx.path, path));
        const QString sid = QStringLiteral("session_20260101_101010_FULL");
        {
            DatabaseManager db;
            QVERIFY(db.initialize(path));
            // Counts changes of the storage-full flag; two are expected, set and then cleared.
            QSignalSpy full(&db, &DatabaseManager::deferredJournalFullChanged);
            const QString filler = root + QStringLiteral("/filler");
            {
                QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
                holder.setDatabaseName(path);
                QVERIFY(holder.open());
                QVERIFY(QSqlQuery(holder).exec(QStringLiteral("BEGIN IMMEDIATE")));
                // Fills the disk so the journal has no room.
                QVERIFY(SmallDisk::fill(filler) >= 0);
                // The write still succeeds for the caller: it is queued in memory, the flag is set
                // once, and no journal file appears.
                QVERIFY(db.insertSession(sid, eventId, QStringLiteral("HW1")));
                QCOMPARE(db.deferredWrites(), 1);
                QVERIFY(db.deferredJournalFull());
                QCOMPARE(full.count(), 1);
                QVERIFY(!DeferredWriter::hasJournal(path));
                // Frees the space before the lock is released.
                QVERIFY(QFile::remove(filler));
                QVERIFY(QSqlQuery(holder).exec(QStringLiteral("ROLLBACK")));
            }
            QSqlDatabase::removeDatabase(QStringLiteral("holder"));
            QVERIFY(db.waitForDeferredWrites(TestWaits::kLongMs));
            // Only insertSession was queued here, so the session reads as active.
            QCOMPARE(db.getSession(sid).value("status").toString(), QStringLiteral("active"));
            // The next direct write clears the flag, firing the second change.
            QVERIFY(db.incrementPrintCount(eventId, 1, false));
            QVERIFY(!db.deferredJournalFull());
            QCOMPARE(full.count(), 2);
        }
        // The inner manager has left scope by now, so nothing uses the small disk when it is
        // unmounted.
        SmallDisk::unmount(root);
        fx.open();
    }

    // addPhotoToSession sets the photo's session id and raises that session's photo_count by one.
    void photoToSessionCountsUp()
    {
        QVERIFY(fx.db->insertSession(QStringLiteral("s"), eventId, QStringLiteral("HW")));
        QVERIFY(addPhoto(eventId, QStringLiteral("/a.jpg"), QStringLiteral("original")));
        const int photoId = fx.db->getPhotosForEvent(eventId).first().id;
        QVERIFY(fx.db->addPhotoToSession(photoId, QStringLiteral("s")));
        QCOMPARE(fx.db->getSession(QStringLiteral("s")).value("photo_count").toInt(), 1);
        QCOMPARE(fx.db->getPhotosForEvent(eventId).first().sessionId, QStringLiteral("s"));
    }

    void printCounters()
    {
        // Cut and no-cut copies are counted apart; getPrintCount returns their sum, 2 + 3 = 5.
        QVERIFY(fx.db->incrementPrintCount(eventId, 2, true));
        QVERIFY(fx.db->incrementPrintCount(eventId, 3, false));
        QCOMPARE(fx.db->getPrintCount(eventId), 5);
        QCOMPARE(fx.db->getPrintCountCut(eventId), 2);
        QCOMPARE(fx.db->getPrintCountNoCut(eventId), 3);

        // Zero or negative copies and event id 0 are refused and leave the count unchanged.
        QVERIFY(!fx.db->incrementPrintCount(eventId, 0, true));
        QVERIFY(!fx.db->incrementPrintCount(eventId, -1, false));
        QVERIFY(!fx.db->incrementPrintCount(0, 2, true));
        QCOMPARE(fx.db->getPrintCount(eventId), 5);

        // A missing event row still returns true and changes nothing. getPrintCount for it logs a
        // warning and returns 0.
        QVERIFY(fx.db->incrementPrintCount(9999, 1, true)); // no such row: nothing changes
        QTest::ignoreMessage(QtWarningMsg, "Failed to get print count for event 9999");
        QCOMPARE(fx.db->getPrintCount(9999), 0);
        QCOMPARE(fx.db->getPrintCountCut(9999), 0);
        QCOMPARE(fx.db->getPrintCountNoCut(0), 0);
    }

    void uploadQueue()
    {
        QVERIFY(fx.db->addToUploadQueue(1, QStringLiteral("s"), QStringLiteral("k/1.jpg"), QStringLiteral("/1.jpg")));
        QVERIFY(fx.db->addToUploadQueue(2, QStringLiteral("s"), QStringLiteral("k/2.jpg"), QStringLiteral("/2.jpg")));
        QVERIFY(fx.db->addToUploadQueue(3, QStringLiteral("s"), QStringLiteral("k/3.jpg"), QStringLiteral("/3.jpg")));
        QVERIFY(fx.db->updateUploadStatus(1, QStringLiteral("failed")));
        // Exactly "completed" sets uploaded_at and leaves last_attempt NULL.
        QVERIFY(fx.db->updateUploadStatus(2, QStringLiteral("completed")));
        QCOMPARE(fx.scalar(QStringLiteral("SELECT uploaded_at IS NOT NULL AND last_attempt IS NULL FROM upload_queue WHERE id = 2")).toInt(), 1);
        // "Completed" with a capital letter does not match, so it is recorded as an attempt
        // instead.
        QVERIFY(fx.db->updateUploadStatus(3, QStringLiteral("Completed")));
        QCOMPARE(fx.scalar(QStringLiteral("SELECT uploaded_at IS NULL AND last_attempt IS NOT NULL FROM upload_queue WHERE id = 3")).toInt(), 1);
        QVERIFY(fx.db->updateUploadStatus(3, QStringLiteral("pending")));

        // Rows 1 (failed) and 3 (pending) are listed; the completed row 2 is not.
        const QList<PendingUploadRow> pending = fx.db->getPendingUploads();
        QCOMPARE(pending.size(), 2);
        // Both were attempted; the older attempt first.
        QVERIFY(fx.exec(QStringLiteral("UPDATE upload_queue SET last_attempt = '2020-01-01T00:00:00' WHERE id = 3")));
        QCOMPARE(fx.db->getPendingUploads().first().value("id").toInt(), 3);
        QVERIFY(fx.db->addToUploadQueue(4, QStringLiteral("s"), QStringLiteral("k/4.jpg"), QStringLiteral("/4.jpg")));
        const PendingUploadRow first = fx.db->getPendingUploads().first();
        // Rows never attempted come first, then the oldest attempt.
        QCOMPARE(first.value("id").toInt(), 4); // never attempted comes first
        QCOMPARE(first.value("photo_id").toInt(), 4);
        QCOMPARE(first.value("s3_path").toString(), QStringLiteral("k/4.jpg"));
        QCOMPARE(first.value("local_path").toString(), QStringLiteral("/4.jpg"));
        QCOMPARE(first.value("retry_count").toInt(), 0);
    }

    // The listings that grow with use are served by an index, without a sort of the whole table.
    void listingsUseTheirIndex_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("index");
        QTest::newRow("event photos") << "SELECT * FROM photos WHERE event_id = 1 ORDER BY created_at DESC, id DESC"
                                      << "idx_photos_event_created";
        QTest::newRow("session photos") << "UPDATE photos SET file_path = 'x' WHERE session_id = 's' AND type = 'printed'"
                                        << "idx_photos_session";
        QTest::newRow("sessions per event") << "SELECT COUNT(*) FROM sessions WHERE event_id = 1"
                                            << "idx_sessions_event";
        QTest::newRow("revenue by time") << "SELECT * FROM revenue_records ORDER BY recorded_at DESC"
                                         << "idx_revenue_recorded";
        QTest::newRow("revenue of one day")
            << "SELECT * FROM revenue_records WHERE recorded_at >= '2026-01-01' AND recorded_at < '2026-01-02' "
               "ORDER BY recorded_at DESC"
            << "idx_revenue_recorded";
        QTest::newRow("revenue of one employee")
            << "SELECT * FROM revenue_records WHERE employee_id = 3 ORDER BY recorded_at DESC"
            << "idx_revenue_employee_recorded";
    }

    void listingsUseTheirIndex()
    {
        QFETCH(QString, sql);
        QFETCH(QString, index);
        QSqlQuery q(fx.db->database());
        // The plan rows' detail column must name the index and must not show "TEMP B-TREE", which
        // SQLite reports when it sorts rows itself.
        QVERIFY(q.exec(QStringLiteral("EXPLAIN QUERY PLAN ") + sql));
        QString plan;
        while (q.next())
            plan += q.value(QStringLiteral("detail")).toString() + QLatin1Char('\n');
        QVERIFY2(plan.contains(index), qPrintable(plan));
        QVERIFY2(!plan.contains(QStringLiteral("TEMP B-TREE")), qPrintable(plan));
    }

    // With photos and sessions dropped, writers return false with a critical or warning log,
    // matched by prefix; readers return empty or zero.
    void brokenTablesGiveNeutralResults()
    {
        QVERIFY(fx.exec(QStringLiteral("DROP TABLE photos")));
        QVERIFY(fx.exec(QStringLiteral("DROP TABLE sessions")));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Failed to add photo:")));
        QVERIFY(!addPhoto(eventId, QStringLiteral("/a.jpg"), QStringLiteral("original")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[DB\\] getPhotosForEvent failed:")));
        QVERIFY(fx.db->getPhotosForEvent(eventId).isEmpty());
        QCOMPARE(fx.db->getPhotoCountForEvent(eventId), 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[DB\\] upsertPrintedPhoto update failed:")));
        QVERIFY(!fx.db->upsertPrintedPhoto(eventId, QStringLiteral("s"), QStringLiteral("/p.jpg")));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Failed to end session:")));
        QVERIFY(!fx.db->markSessionCompleted(QStringLiteral("s")));
        QVERIFY(fx.db->getSession(QStringLiteral("s")).isEmpty());
        QCOMPARE(fx.db->getSessionCountForEvent(eventId), 0);
    }
};

// The child check runs before any QCoreApplication exists, since runDeferredChild creates its own.
// That is why main is written here instead of coming from a test macro.
int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsEmpty(kChildDb))
        return runDeferredChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestPhotoSessions test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_photosessions.moc"
