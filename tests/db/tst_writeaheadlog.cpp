// The write-ahead log a killed run left, checked before the database opens: a log that does not
// check out (its header, a frame of its generation, a frame cut off) is copied aside as it was
// and said; a sound one (also with an older generation's frames behind it) opens as it is.

#include "db/databasemanager.h"
#include "db/writeaheadlogcheck.h"
#include "tests/db/dbtesthelpers.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

class TestWriteAheadLog : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    int m_n = 0;

    static QByteArray bytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static bool put(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
    }

    // A database and the log a run killed after `commits` commits left beside it (copied while
    // the writer still had them open). With `restartAfter`, the log was started again after that
    // many commits, so the older generation's frames lie behind the newer ones.
    // With `boothSchema`, the booth's own tables are in the file before the log's commits.
    QString leaveLog(int commits, int restartAfter = 0, int pageSize = 4096, bool boothSchema = false)
    {
        const QString dir = m_tmp.filePath(QStringLiteral("run%1").arg(++m_n));
        QDir().mkpath(dir + QStringLiteral("/live"));
        const QString live = dir + QStringLiteral("/live/razaduviva.db");
        const QString left = dir + QStringLiteral("/razaduviva.db");
        const QString name = QStringLiteral("writer%1").arg(m_n);
        if (boothSchema) {
            DatabaseManager booth;
            if (!booth.initialize(live))
                return {};
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(live);
            if (!db.open())
                return {};
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA page_size=%1").arg(pageSize));
            // The table is in the file itself; every guest is a commit in the log.
            q.exec(QStringLiteral("CREATE TABLE guests (id INTEGER PRIMARY KEY, name TEXT)"));
            q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            q.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
            const auto commit = [&](int i) {
                return q.exec(QStringLiteral("INSERT INTO guests (name) VALUES ('guest %1 %2')")
                                  .arg(i)
                                  .arg(QString(300, QLatin1Char('x'))));
            };
            for (int i = 1; i <= commits; ++i) {
                if (!commit(i))
                    return {};
                if (i == restartAfter && !q.exec(QStringLiteral("PRAGMA wal_checkpoint(RESTART)")))
                    return {};
            }
            if (!QFile::copy(live, left) || !QFile::copy(live + QStringLiteral("-wal"), left + QStringLiteral("-wal")))
                return {};
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return left;
    }

    static int guests(const DatabaseManager &db)
    {
        QSqlQuery q(db.database());
        return q.exec(QStringLiteral("SELECT COUNT(*) FROM guests")) && q.next() ? q.value(0).toInt() : -1;
    }
    static QStringList setAsideLogs(const QString &path)
    {
        return QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("*-wal.set-aside-*")}, QDir::Files);
    }

    // A run that takes up the log at `path` (keeping a copy of it first when it is damaged, as the
    // booth does; the copy's path in `kept`), does `work`, and ends as `end` says: "clean" (the
    // booth's own close: the log folded in and gone, the clean-close note written), "closed"
    // (another program's close: the log folded in and gone, no note), "killed" (its log left as
    // it was) or "before writing" (killed before it did anything).
    bool runOn(const QString &path, const QString &work, const QString &end, QString *kept)
    {
        const QString wal = path + QStringLiteral("-wal");
        QString problem;
        if (!WriteAheadLogCheck::keepIfDamaged(wal, &problem, kept))
            return false;
        if (end == QLatin1String("before writing"))
            return true;
        if (end == QLatin1String("clean")) {
            DatabaseManager db;
            if (!db.initialize(path) || (!work.isEmpty() && !QSqlQuery(db.database()).exec(work)))
                return false;
        } else {
            const QString name = QStringLiteral("runner%1").arg(++m_n);
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(path);
                if (!db.open())
                    return false;
                QSqlQuery q(db);
                q.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
                for (const QString &statement : work.split(QLatin1Char(';'), Qt::SkipEmptyParts))
                    if (!q.exec(statement))
                        return false;
                // Killed: the file and its log as they were before the close folds the log in.
                if (end == QLatin1String("killed")
                    && !(QFile::copy(path, path + QStringLiteral(".k")) && QFile::copy(wal, wal + QStringLiteral(".k"))))
                    return false;
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
            if (end == QLatin1String("killed")) {
                QFile::remove(path);
                QFile::remove(path + QStringLiteral("-shm"));
                if (!QFile::rename(path + QStringLiteral(".k"), path) || !QFile::rename(wal + QStringLiteral(".k"), wal))
                    return false;
            }
        }
        return end != QLatin1String("clean") || QFile::exists(path + QStringLiteral("-clean"));
    }

private slots:
    void initTestCase() { QVERIFY(m_tmp.isValid()); }

    void leftLogIsCheckedBeforeOpening_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("restartAfter");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<int>("guestsAfter"); // what SQLite still takes from the log
        QTest::newRow("sound") << "" << 0 << false << 10;
        QTest::newRow("started again after a checkpoint") << "" << 8 << false << 10;
        QTest::newRow("garbled header") << "header" << 0 << true << 0;
        QTest::newRow("wrong magic") << "magic" << 0 << true << 0;
        QTest::newRow("cut off inside a frame") << "cut" << 0 << true << 9;
        QTest::newRow("a page scribbled over") << "page" << 0 << true << 9;
    }

    void leftLogIsCheckedBeforeOpening()
    {
        QFETCH(QString, damage);
        QFETCH(int, restartAfter);
        QFETCH(bool, damaged);
        QFETCH(int, guestsAfter);
        const QString path = leaveLog(10, restartAfter);
        QVERIFY(!path.isEmpty());
        const QString wal = path + QStringLiteral("-wal");
        QByteArray log = bytes(wal);
        QVERIFY(log.size() > 32 + 4096);
        const int frame = 24 + 4096;
        if (damage == QLatin1String("header"))
            log[17] = char(log[17] ^ 0x5a); // a salt: the header's checksum no longer matches
        else if (damage == QLatin1String("magic"))
            log[0] = 0;
        else if (damage == QLatin1String("cut"))
            log.chop(frame / 2);
        else if (damage == QLatin1String("page"))
            log[log.size() - 100] = char(log[log.size() - 100] ^ 0x01); // the last commit's page
        QVERIFY(put(wal, log));

        QCOMPARE(WriteAheadLogCheck::problem(wal).isEmpty(), !damaged);
        MessageCapture messages;
        DatabaseManager db;
        QVERIFY(db.initialize(path));
        QCOMPARE(db.damagedLogProblem().isEmpty(), !damaged);
        if (!damaged) {
            QVERIFY(db.damagedLogCopy().isEmpty());
            QVERIFY(!messages.contains(QStringLiteral("write-ahead log left by the last run is damaged")));
            QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("*damaged*")}).size(), 0);
        } else {
            // The log as the last run left it, flushed beside the file, and said in the log.
            QVERIFY(db.damagedLogCopy().startsWith(wal + QStringLiteral(".damaged-")));
            QCOMPARE(bytes(db.damagedLogCopy()), log);
            QVERIFY(messages.contains(QStringLiteral("write-ahead log left by the last run is damaged")));
            QVERIFY(messages.contains(db.damagedLogCopy()));
        }
        QCOMPARE(guests(db), guestsAfter);
        QVERIFY(!db.logSetAside());
        QCOMPARE(setAsideLogs(path), QStringList());
    }

    // A log that cannot be the file's (older than the file's last checkpoint, such as the kept
    // copy of a damaged log put back by hand) would be replayed over newer pages and roll the
    // file back without a word: it is moved aside and said instead. A log a killed run left
    // after it is replayed as always, even beside a kept copy.
    void logOlderThanTheFileIsSetAside_data()
    {
        QTest::addColumn<int>("commits"); // the first killed run's
        QTest::addColumn<bool>("damaged"); // its log
        QTest::addColumn<bool>("boothSchema"); // the booth's tables already in the file
        QTest::addColumn<QString>("work"); // what the next run did
        QTest::addColumn<QString>("end"); // how that run ended (runOn)
        QTest::addColumn<QString>("putBack"); // then put back as the log: "kept" copy, "old" log, "none"
        QTest::addColumn<QString>("why"); // part of the reason; empty when the log is replayed
        QTest::addColumn<int>("guestsAfter");
        const QString rename = QStringLiteral("UPDATE guests SET name = 'renamed' WHERE id = 1");
        QString grow;
        for (int i = 0; i < 40; ++i)
            grow += QStringLiteral("INSERT INTO guests (name) VALUES ('later %1 %2');").arg(i).arg(QString(300, QLatin1Char('y')));
        // As it happened: the booth kept the copy, added its tables and a change, closed cleanly.
        QTest::newRow("kept copy put back after a clean close")
            << 10 << true << false << rename << "clean" << "kept" << "pages long" << 9;
        // Only the copy itself tells: the file neither grew nor changed its schema since.
        QTest::newRow("kept copy put back, the file as long as before")
            << 10 << true << true << rename << "clean" << "kept" << "kept copy" << 9;
        QTest::newRow("old log put back after the file grew") << 10 << false << false << grow << "closed" << "old" << "pages long" << 50;
        QTest::newRow("old log put back after a schema change")
            << 20 << false << false << QStringLiteral("ALTER TABLE guests ADD COLUMN note TEXT;") + rename << "closed" << "old"
            << "schema cookie" << 20;
        QTest::newRow("a later run's log beside a kept copy")
            << 10 << true << false << QStringLiteral("INSERT INTO guests (name) VALUES ('a');INSERT INTO guests (name) VALUES ('b');") + rename
            << "killed" << "none" << "" << 11;
        QTest::newRow("the damaged log again, its run killed before writing")
            << 10 << true << false << "" << "before writing" << "none" << "" << 9;
    }

    void logOlderThanTheFileIsSetAside()
    {
        QFETCH(int, commits);
        QFETCH(bool, damaged);
        QFETCH(bool, boothSchema);
        QFETCH(QString, work);
        QFETCH(QString, end);
        QFETCH(QString, putBack);
        QFETCH(QString, why);
        QFETCH(int, guestsAfter);
        const QString path = leaveLog(commits, 0, 4096, boothSchema);
        QVERIFY(!path.isEmpty());
        const QString wal = path + QStringLiteral("-wal");
        QByteArray log = bytes(wal);
        if (damaged) {
            log.chop((24 + 4096) / 2);
            QVERIFY(put(wal, log));
        }
        QString kept;
        QVERIFY(runOn(path, work, end, &kept));
        QCOMPARE(kept.isEmpty(), !damaged);
        if (putBack != QLatin1String("none"))
            QVERIFY(put(wal, putBack == QLatin1String("kept") ? bytes(kept) : log));
        const QByteArray found = bytes(wal);
        const bool renamedBefore = work.contains(QLatin1String("renamed"));

        MessageCapture messages;
        DatabaseManager db;
        QVERIFY(db.initialize(path));
        QCOMPARE(guests(db), guestsAfter);
        QSqlQuery q(db.database());
        QVERIFY(q.exec(QStringLiteral("SELECT name FROM guests WHERE id = 1")) && q.next());
        QCOMPARE(q.value(0).toString() == QLatin1String("renamed"), renamedBefore);
        QCOMPARE(db.logSetAside(), !why.isEmpty());
        if (why.isEmpty()) {
            QCOMPARE(setAsideLogs(path), QStringList());
            return;
        }
        // Moved aside as it was, flushed, and said: what it is for, and not to put it back.
        QVERIFY2(db.damagedLogProblem().contains(why), qPrintable(db.damagedLogProblem()));
        QCOMPARE(setAsideLogs(path).size(), 1);
        QVERIFY(db.damagedLogCopy().startsWith(wal + QStringLiteral(".set-aside-")));
        QCOMPARE(bytes(db.damagedLogCopy()), found);
        QVERIFY(messages.contains(QStringLiteral("cannot belong to it")));
        QVERIFY(messages.contains(QStringLiteral("for inspection only: do not put it back as razaduviva.db-wal")));
    }

    // A log of pages of another size is no log of this file.
    void logOfAnotherPageSizeIsSetAside()
    {
        const QString path = leaveLog(3);
        const QString other = leaveLog(3, 0, 1024);
        QVERIFY(!path.isEmpty() && !other.isEmpty());
        QVERIFY(put(path + QStringLiteral("-wal"), bytes(other + QStringLiteral("-wal"))));
        QVERIFY(WriteAheadLogCheck::mismatch(path, path + QStringLiteral("-wal")).contains(QStringLiteral("pages are of 1024 bytes")));
        DatabaseManager db;
        QVERIFY(db.initialize(path));
        QVERIFY(db.logSetAside());
        QCOMPARE(guests(db), 0);
    }
};

QTEST_GUILESS_MAIN(TestWriteAheadLog)
#include "tst_writeaheadlog.moc"
