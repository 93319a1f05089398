/*
 * Drives `SessionManager` against a real `DatabaseManager` whose file is created once, in
 * `initTestCase`, and shared by every test function. Rows therefore pile up from one function to
 * the next, and checks only compare counts taken before and after an action. `sessionRows` reads
 * the sessions table straight through SQL, so a refusal can be shown to insert nothing. A
 * generator injected with `setIdGenerator` lets the clash test pick the identifiers a creation
 * draws.
 */
#include "db/databasemanager.h"
#include "session/sessionmanager.h"
#include "tests/common/testsandbox.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

class TestSessionManager : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void identifiers();
    void createAndEnd();
    void refusesWithoutHwidOrDatabase();
    void photosComeFromTheDatabase();
    void clashDrawsAgain();

private:
    // Returns -1 when the query yields no row, which tells a failed query apart from an empty
    // table.
    int sessionRows()
    {
        QSqlQuery q(m_db->database());
        q.exec("SELECT COUNT(*) FROM sessions");
        return q.next() ? q.value(0).toInt() : -1;
    }
    TestSandbox m_dir;
    std::unique_ptr<DatabaseManager> m_db;
};

void TestSessionManager::initTestCase()
{
    // Runs once for the whole class: later functions see the sessions and photos earlier ones
    // created.
    m_db = std::make_unique<DatabaseManager>();
    QVERIFY(m_db->initialize(m_dir.filePath("booth.db")));
}

void TestSessionManager::clashDrawsAgain()
{
    SessionManager sessions(m_db.get());
    // Exactly the three draws the two creations need. The second creation first gets AAAA, which
    // clashes with the row just made, and so draws again and gets BBBB.
    QStringList draws{"session_20260101_120000_AAAA", "session_20260101_120000_AAAA",
                      "session_20260101_120000_BBBB"};
    sessions.setIdGenerator([&] { return draws.takeFirst(); });
    const QString first = sessions.createSession(4, "booth-1");
    const QString second = sessions.createSession(4, "booth-1"); // same second, same suffix first
    QCOMPARE(first, QStringLiteral("session_20260101_120000_AAAA"));
    QCOMPARE(second, QStringLiteral("session_20260101_120000_BBBB"));
    // The session kept after the redraw still carries the event id it was asked for.
    QCOMPARE(sessions.getSessionInfo(second).value("event_id").toInt(), 4);

    // A generator stuck on one value gives up after a bounded number of draws.
    int calls = 0;
    // Every draw clashes with the existing AAAA row. Creation returns an empty id after drawing
    // exactly `kMaxCreateAttempts` times.
    sessions.setIdGenerator([&] { ++calls; return QStringLiteral("session_20260101_120000_AAAA"); });
    QVERIFY(sessions.createSession(4, "booth-1").isEmpty());
    QCOMPARE(calls, SessionManager::kMaxCreateAttempts);
}

void TestSessionManager::identifiers()
{
    // Eight date digits, six time digits, then four upper-case hex digits.
    const QRegularExpression pattern(R"(^session_\d{8}_\d{6}_[0-9A-F]{4}$)");
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString id = SessionManager::generateSessionId();
        QVERIFY2(pattern.match(id).hasMatch(), qPrintable(id));
        seen.insert(id.right(4));
    }
    // Across 50 draws, seeing only one suffix would mean the suffix is not random.
    QVERIFY(seen.size() > 1); // the suffix is random
}

void TestSessionManager::createAndEnd()
{
    SessionManager sessions(m_db.get());
    const QString id = sessions.createSession(3, "booth-1");
    QVERIFY(!id.isEmpty());
    QVariantMap row = sessions.getSessionInfo(id);
    QCOMPARE(row.value("status").toString(), QStringLiteral("active"));
    QCOMPARE(row.value("event_id").toInt(), 3);
    QCOMPARE(row.value("photo_count").toInt(), 0);
    // `ended_at` stays empty while the session is active and is filled by `endSession`.
    QVERIFY(row.value("ended_at").toString().isEmpty());
    sessions.endSession(id);
    row = sessions.getSessionInfo(id);
    QCOMPARE(row.value("status").toString(), QStringLiteral("completed"));
    QVERIFY(!row.value("ended_at").toString().isEmpty());
    // Ending an unknown id still logs the debug line, and no row appears for it.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Session ended:"));
    sessions.endSession("session_unknown");
    QVERIFY(sessions.getSessionInfo("session_unknown").isEmpty());
    QVERIFY(sessions.getSessionInfo(QString()).isEmpty());
}

void TestSessionManager::refusesWithoutHwidOrDatabase()
{
    SessionManager sessions(m_db.get());
    const int before = sessionRows();
    // An empty HWID is refused with a critical message, and the row count below proves nothing was
    // inserted.
    QTest::ignoreMessage(QtCriticalMsg, "HWID cannot be empty");
    QCOMPARE(sessions.createSession(3, QString()), QString());
    QCOMPARE(sessionRows(), before);

    // Without a database, both creation and photo lookup log a critical message and return empty.
    SessionManager detached(nullptr);
    QTest::ignoreMessage(QtCriticalMsg, "DatabaseManager not initialized");
    QCOMPARE(detached.createSession(1, "booth-1"), QString());
    QTest::ignoreMessage(QtCriticalMsg, "DatabaseManager not initialized");
    QVERIFY(detached.getSessionPhotos("x").isEmpty());
}

void TestSessionManager::photosComeFromTheDatabase()
{
    SessionManager sessions(m_db.get());
    const QString id = sessions.createSession(4, "booth-1");
    QVERIFY(sessions.getSessionPhotos(id).isEmpty());
    // The comparison below is on whole lists, so photos come back in insertion order and the
    // collage is listed with the originals.
    const QStringList files = {"/data/a.jpg", "/data/b.jpg", "/data/collage.jpg"};
    for (const QString &file : files) {
        PhotoRecord photo;
        photo.eventId = 4;
        photo.filePath = file;
        photo.sessionId = id;
        photo.type = file.contains("collage") ? "collage" : "original";
        QVERIFY(m_db->addPhoto(photo));
    }
    // A photo of another session in the same event must not show up in this session's list.
    PhotoRecord other;
    other.eventId = 4;
    other.filePath = "/data/other.jpg";
    other.sessionId = "session_20000101_000000_0000";
    other.type = "original";
    QVERIFY(m_db->addPhoto(other));
    QCOMPARE(sessions.getSessionPhotos(id), files);
    // An unknown session logs a debug line and yields an empty list.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Session not found:"));
    QVERIFY(sessions.getSessionPhotos("session_missing").isEmpty());
}

QTEST_GUILESS_MAIN(TestSessionManager)
#include "tst_sessionmanager.moc"
