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
    QString leaveLog(int commits, int restartAfter = 0)
    {
        const QString dir = m_tmp.filePath(QStringLiteral("run%1").arg(++m_n));
        QDir().mkpath(dir + QStringLiteral("/live"));
        const QString live = dir + QStringLiteral("/live/razaduviva.db");
        const QString left = dir + QStringLiteral("/razaduviva.db");
        const QString name = QStringLiteral("writer%1").arg(m_n);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(live);
            if (!db.open())
                return {};
            QSqlQuery q(db);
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
    }
};

QTEST_GUILESS_MAIN(TestWriteAheadLog)
#include "tst_writeaheadlog.moc"
