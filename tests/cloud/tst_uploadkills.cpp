// Uploads survive kill -9 and stop signals at any moment: a child process asks for session uploads
// (or saves guest sessions), is killed or stopped at chosen points and started again, and every
// photo then lies in a real S3-compatible server that checks each request's signature, once under
// its own key, with its content. MQ_KILL_PHOTOS sets the size of the upload run (200 here; 1000 by
// hand); MQ_STOP_TRIALS repeats the stop-signal rows (1 here).

#include "base/apppaths.h"
#include "cloud/uploadjournal.h"
#include "tests/cloud/motoserver.h"
#include "tests/common/childsignal.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <csignal>
#include <functional>

namespace {

QByteArray md5(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// One run of the driver; sent `signal` (SIGKILL unless told) when `killAfterMs` (counted from the
// line `after`, or from the start when it is empty) passes, or when `killAtLine` has been printed
// `killCount` times on its log.
struct Run {
    QString mode;
    QStringList args;
    QByteArray after;
    int killAfterMs = -1;
    QByteArray killAtLine;
    int killCount = 0;
    int signal = SIGKILL;
    QString program = QStringLiteral(MQ_KILL_DRIVER);
    QStringList env; // NAME=value, added to the test's environment
    // When the child prints `gate` (its MQ_KILL_SAVE_GATE line), `atGate` runs and the child is
    // told to go on.
    QByteArray gate;
    std::function<void()> atGate;
};

// How a run that was stopped (not killed) ended.
struct Ending {
    bool normalExit = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

class Driver
{
public:
    // True when the child was killed as asked, or ran until nothing was left to send.
    static bool run(const Run &r, QByteArray *log = nullptr, Ending *ending = nullptr)
    {
        QProcess p;
        p.setProgram(r.program);
        p.setArguments(QStringList{r.mode} + r.args);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &pair : r.env)
            env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        p.setProcessEnvironment(env);
        p.start();
        if (!p.waitForStarted(TestWaits::kLongMs))
            return false;
        QByteArray out, err;
        QElapsedTimer since;
        bool counting = r.after.isEmpty();
        if (counting)
            since.start();
        const bool killing = r.killAfterMs >= 0 || r.killCount > 0;
        bool gated = r.gate.isEmpty();
        while (p.state() != QProcess::NotRunning) {
            p.waitForReadyRead(20);
            out += p.readAllStandardOutput();
            err += p.readAllStandardError();
            if (!gated && out.contains(r.gate + '\n')) {
                gated = true;
                if (r.atGate)
                    r.atGate();
                p.write("go\n");
                p.waitForBytesWritten(TestWaits::kLongMs);
            }
            if (!counting && out.contains(r.after + '\n')) {
                counting = true;
                since.start();
            }
            const bool byTime = r.killAfterMs >= 0 && counting && since.elapsed() >= r.killAfterMs;
            const bool byLine = r.killCount > 0 && err.count(r.killAtLine) >= r.killCount;
            if (byTime || byLine) {
                // It may have ended by itself a moment ago: that is an ending like any other.
                if (!signalChild(p, r.signal))
                    break;
                // A stopped program shuts down by itself; give it the time a loaded machine needs.
                p.waitForFinished(TestWaits::kLongMs);
                out += p.readAllStandardOutput();
                err += p.readAllStandardError();
                if (log)
                    *log = out;
                if (ending)
                    *ending = Ending{p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit,
                                     p.exitCode(), out, err};
                return true;
            }
        }
        out += p.readAllStandardOutput();
        err += p.readAllStandardError();
        if (log)
            *log = out;
        if (ending) {
            // The caller judges how it ended.
            *ending = Ending{p.exitStatus() == QProcess::NormalExit, p.exitCode(), out, err};
            return true;
        }
        if (killing)
            qInfo("driver ended before it was killed (nothing left to send): %s", out.constData());
        const bool idle = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && out.contains("IDLE");
        if (!idle)
            qWarning("driver did not finish: %s\n%s", out.constData(), err.right(2000).constData());
        return idle;
    }
};

} // namespace

Q_DECLARE_METATYPE(QList<Run>)

class TestUploadKills : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_moto.start(freePort()));
        qputenv("MQ_KILL_BUCKET", kMotoBucket);
        qputenv("MQ_KILL_DRIVER_LIMIT_MS", "240000");
        const int photos = qEnvironmentVariableIntValue("MQ_KILL_PHOTOS");
        m_count = photos > 0 ? photos : 200;
    }
    void init()
    {
        QDir(AppPaths::instance()->dataRoot()).removeRecursively();
        QDir().mkpath(AppPaths::instance()->dataRoot());
        QJsonObject s3{{"access_key_id", m_moto.key()}, {"secret_access_key", m_moto.secret()}, {"endpoint", m_moto.endpoint()}};
        QFile config(AppPaths::instance()->configPath());
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(QJsonDocument(QJsonObject{{"aws_s3_settings", s3}}).toJson());
    }

    // Killed while the uploads are being asked for, sent and answered, then killed again during
    // the retry after the restart: every photo arrives, under its own key, with its content.
    void killedUploadsArriveOnce_data()
    {
        QTest::addColumn<QList<Run>>("kills");
        const QList<int> firstKills{0, 650, 2000};
        for (int ms : firstKills) {
            Run first{"upload", {}, "DISPATCHED", ms};
            QTest::addRow("%d ms after asking, then during the retry", ms)
                << QList<Run>{first, Run{"resume", {}, {}, 5600}, Run{"resume", {}, {}, 6500}};
        }
        // At the 40th answer of the storage, then at the 20th after the restart.
        QTest::newRow("at answers") << QList<Run>{Run{"upload", {}, {}, -1, "[S3Worker] OK:", 40},
                                                  Run{"resume", {}, {}, -1, "[S3Worker] OK:", 20}};
    }
    void killedUploadsArriveOnce()
    {
        QFETCH(QList<Run>, kills);
        QVERIFY(m_moto.clear());
        const QString dir = boothFolder("photos");
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        QHash<QString, QByteArray> expected;
        for (int i = 0; i < m_count; ++i) {
            const QByteArray content = "jpeg " + QByteArray::number(i) + QByteArray(200 + i % 97, char('a' + i % 26));
            QFile f(QStringLiteral("%1/IMG_%2.jpg").arg(dir).arg(i));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
            expected.insert(QStringLiteral("M/44/s%1/photos/%2_IMG_%3.jpg").arg(i / 10).arg(i % 10 + 1, 3, 10, QLatin1Char('0')).arg(i),
                            md5(content));
        }
        for (Run r : kills) {
            if (r.mode == QLatin1String("upload"))
                r.args = QStringList{QString::number(m_count), dir};
            QVERIFY(Driver::run(r));
        }
        QVERIFY(Driver::run(Run{"resume"}));

        const QJsonObject arrived = m_moto.objectMd5s();
        int photos = 0;
        for (auto it = arrived.begin(); it != arrived.end(); ++it)
            photos += it.key().startsWith("M/44/") ? 1 : 0;
        qInfo("%d of %d photos arrived", photos, m_count);
        QCOMPARE(photos, m_count);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(arrived.value(it.key()).toString().toLatin1(), it.value());
    }

    // Five guest sessions of eight photos are saved while the GUI thread is busy; the program is
    // killed after their rows are written and before the screens hear of it. Every photo whose
    // row is in the database reaches the storage after the restart.
    void killedSessionSaveLosesNoUpload()
    {
        QVERIFY(m_moto.clear());
        const QString dir = boothFolder("shots");
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        for (int i = 0; i < 40; ++i) {
            QFile f(QStringLiteral("%1/IMG_%2.jpg").arg(dir).arg(i));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("shot " + QByteArray::number(i) + QByteArray(300, 'x'));
        }
        QVERIFY(Driver::run(Run{"save", {"5", "8", dir}, "SAVING", 5000}));
        QVERIFY(Driver::run(Run{"resume"}));

        const QStringList rows = savedPhotoKeys();
        QVERIFY2(rows.size() >= 8, "at least one session's rows are written before the kill");
        const QStringList keys = m_moto.objectMd5s().keys();
        int arrived = 0;
        for (const QString &row : rows) {
            bool found = false;
            for (const QString &key : keys)
                found |= key.endsWith(row);
            QVERIFY2(found, qPrintable(row));
            arrived += found ? 1 : 0;
        }
        qInfo("%d of %d saved photos arrived", arrived, int(rows.size()));
    }

    // Another program holds the database's write lock when a guest session is saved, and the
    // power goes while the save waits for it: after the restart the session has all its rows and
    // every photo reaches the storage.
    void killWhileASaveWaitsForALock_data()
    {
        QTest::addColumn<int>("killAfterMs");
        for (int ms : {1000, 2500, 4000})
            QTest::addRow("kill %d ms into the wait", ms) << ms;
    }
    void killWhileASaveWaitsForALock()
    {
        QFETCH(int, killAfterMs);
        QVERIFY(m_moto.clear());
        removeDatabase();
        const QString dir = boothFolder("lockshots");
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        for (int i = 0; i < 8; ++i) {
            QFile f(QStringLiteral("%1/IMG_%2.jpg").arg(dir).arg(i));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("locked " + QByteArray::number(i) + QByteArray(300, 'l'));
        }
        {
            QSqlDatabase locker = QSqlDatabase::addDatabase("QSQLITE", "locker");
            locker.setDatabaseName(AppPaths::instance()->databasePath());
            Run run{"save", {"1", "8", dir}, "SAVING", killAfterMs};
            run.env = {QStringLiteral("MQ_KILL_SAVE_GATE=1")};
            run.gate = "EVENT";
            bool locked = false;
            run.atGate = [&] { locked = locker.open() && QSqlQuery(locker).exec("BEGIN IMMEDIATE"); };
            QByteArray log;
            QVERIFY(Driver::run(run, &log));
            QVERIFY(locked);
            QVERIFY2(log.contains("SAVING"), log.constData());
            QCOMPARE(savedPhotoKeys().size(), 0); // the lock held the save until the kill
            QVERIFY(QSqlQuery(locker).exec("ROLLBACK"));
            locker.close();
        }
        QSqlDatabase::removeDatabase("locker");
        QVERIFY(Driver::run(Run{"boot"}));

        const QStringList rows = savedPhotoKeys();
        const QStringList keys = m_moto.objectMd5s().keys();
        int arrived = 0;
        for (const QString &row : rows) {
            for (const QString &key : keys)
                arrived += key.endsWith(row) ? 1 : 0;
        }
        qInfo("%d of 8 rows after the restart, %d of them in the storage", int(rows.size()), arrived);
        QCOMPARE(rows.size(), 8);
        QCOMPARE(arrived, 8);
    }

    // kill -9 at moments spread over a whole guest session (the shots, the save, the video, the
    // print), then the booth's start: every whole photo on disk has its row and is in the storage,
    // the session is no longer "active", and a session with photos has its video, made whole and
    // in the storage.
    void killAnywhereInAGuestSession_data()
    {
        QTest::addColumn<int>("killAfterMs");
        for (int ms : {150, 500, 900, 1300, 1700, 2200, 2900, 3800})
            QTest::addRow("kill %d ms into the session", ms) << ms;
    }
    void killAnywhereInAGuestSession()
    {
        QFETCH(int, killAfterMs);
        QVERIFY(m_moto.clear());
        removeDatabase();
        QDir(AppPaths::instance()->eventsBaseDir()).removeRecursively();
        QByteArray log;
        QVERIFY(Driver::run(Run{"guest", {}, "SESSION", killAfterMs}, &log));
        const qsizetype at = log.indexOf("SESSION ");
        QVERIFY2(at >= 0, log.constData());
        const QString sessionId = QString::fromUtf8(log.mid(at + 8, log.indexOf('\n', at) - at - 8));
        const QByteArray reached = log.trimmed().split('\n').last();
        QVERIFY2(reached != "IDLE", "killed before the session ended");
        QVERIFY(Driver::run(Run{"recover"}));

        QStringList onDisk;
        QDirIterator files(AppPaths::instance()->eventsBaseDir(), {sessionId + "_photo_*.jpg"}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QFileInfo photo(files.next());
            if (photo.size() > 0)
                onDisk << photo.fileName();
        }
        QStringList rows;
        QString status;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "guest");
            db.setDatabaseName(AppPaths::instance()->databasePath());
            QVERIFY(db.open());
            QSqlQuery q(db);
            q.prepare("SELECT file_path FROM photos WHERE type = 'original' AND session_id = ?");
            q.addBindValue(sessionId);
            QVERIFY(q.exec());
            while (q.next())
                rows << QFileInfo(q.value(0).toString()).fileName();
            QSqlQuery s(db);
            s.prepare("SELECT status FROM sessions WHERE session_id = ?");
            s.addBindValue(sessionId);
            QVERIFY(s.exec() && s.next());
            status = s.value(0).toString();
        }
        QSqlDatabase::removeDatabase("guest");
        const QStringList keys = m_moto.objectMd5s().keys();
        int stored = 0;
        bool video = false;
        for (const QString &key : keys) {
            stored += key.contains("/" + sessionId + "/photos/") && key.endsWith(".jpg") ? 1 : 0;
            video |= key.contains("/" + sessionId + "/") && key.endsWith("video.mp4");
        }
        qInfo("killed at \"%s\": %d photos on disk, %d rows, %d in the storage, status %s, video %s",
              reached.constData(), int(onDisk.size()), int(rows.size()), stored, qPrintable(status), video ? "stored" : "none");
        onDisk.sort();
        rows.sort();
        QCOMPARE(rows, onDisk);
        QCOMPARE(stored, int(onDisk.size()));
        QVERIFY(status != QLatin1String("active"));
        QCOMPARE(status, onDisk.isEmpty() ? QStringLiteral("abandoned") : QStringLiteral("completed"));
        QCOMPARE(video, !onDisk.isEmpty());
    }

    // A stop signal (SIGTERM, as the kiosk's system sends at shutdown) in the first milliseconds
    // of a guest session's save: the booth ends cleanly, and every photo whose row was written
    // reaches the storage after the restart, exactly once.
    void stopSignalDuringASaveLosesNoUpload_data()
    {
        QTest::addColumn<int>("delayMs");
        const int trials = qMax(1, qEnvironmentVariableIntValue("MQ_STOP_TRIALS"));
        for (int t = 0; t < trials; ++t)
            for (int ms : {0, 5, 15, 40})
                QTest::addRow("SIGTERM %d ms after the save began, trial %d", ms, t + 1) << ms;
    }
    void stopSignalDuringASaveLosesNoUpload()
    {
        QFETCH(int, delayMs);
        QVERIFY(m_moto.clear());
        removeDatabase();
        const QString dir = boothFolder("stopshots");
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        for (int i = 0; i < 8; ++i) {
            QFile f(QStringLiteral("%1/IMG_%2.jpg").arg(dir).arg(i));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("guest " + QByteArray::number(i) + QByteArray(400, 'g'));
        }
        Run stop{"save", {"1", "8", dir}, "SAVING", delayMs};
        stop.signal = SIGTERM;
        stop.program = QStringLiteral(MQ_SAVE_STOP_DRIVER);
        Ending ending;
        QVERIFY(Driver::run(stop, nullptr, &ending));
        QVERIFY2(ending.normalExit && ending.exitCode == 0,
                 qPrintable(QStringLiteral("exit %1\n%2").arg(ending.exitCode).arg(QString::fromUtf8(ending.err.right(3000)))));
        QVERIFY(ending.out.contains("STOPPED"));
        // A save that has started finishes before the booth ends.
        const QStringList rows = savedPhotoKeys();
        QCOMPARE(rows.size(), 8);
        QVERIFY(Driver::run(Run{"resume"}));

        const QJsonObject arrived = m_moto.objectMd5s();
        int photos = 0;
        for (const QString &row : rows) {
            int found = 0;
            for (auto it = arrived.begin(); it != arrived.end(); ++it)
                found += it.key().endsWith(row) ? 1 : 0;
            photos += found;
            QVERIFY2(found == 1, qPrintable(row));
        }
        qInfo("%d rows written, %d photos in the storage", int(rows.size()), photos);
    }

    // A stop while the upload thread is deep in a long walk (a backlog of thousands of uploads
    // being staged, no credentials yet): the program ends at once and cleanly, and every upload is
    // still either recorded or staged.
    void stopDuringALongWalkEndsCleanly()
    {
        const int count = 2000;
        const QString dir = boothFolder("backlog");
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        QSet<QString> keys;
        {
            UploadJournal journal(AppPaths::instance()->dataRoot() + QStringLiteral("/upload_journal"));
            for (int i = 0; i < count; ++i) {
                const QString path = QStringLiteral("%1/IMG_%2.jpg").arg(dir).arg(i);
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("backlog " + QByteArray::number(i));
                const QString session = QStringLiteral("s%1").arg(i / 10);
                UploadJournal::Entry e{path, QStringLiteral("M/44/%1/photos/%2_IMG_%3.jpg").arg(session).arg(i % 10 + 1, 3, 10, QLatin1Char('0')).arg(i),
                                       QStringLiteral("M"), 44, session, QString(), {}};
                QVERIFY(!journal.add(e).isEmpty());
                keys.insert(e.key);
            }
            journal.syncPending();
        }
        QFile::remove(AppPaths::instance()->configPath()); // no credentials: every upload is staged

        Run run{"resume"};
        run.env = {QStringLiteral("MQ_KILL_QUIT_WHEN_STAGED=1")};
        Ending ending;
        QVERIFY(Driver::run(run, nullptr, &ending));
        QVERIFY(ending.out.contains("QUITTING"));
        QVERIFY2(ending.normalExit && ending.exitCode == 0,
                 qPrintable(QStringLiteral("exit %1\n%2").arg(ending.exitCode).arg(QString::fromUtf8(ending.err.right(3000)))));
        QVERIFY(!ending.err.contains("Destroyed while thread"));

        // Each upload is recorded in the journal, staged, or both (stopped between the two).
        QSet<QString> kept;
        QDirIterator records(AppPaths::instance()->dataRoot() + QStringLiteral("/upload_journal"), {"*.json"}, QDir::Files,
                             QDirIterator::Subdirectories);
        while (records.hasNext())
            kept.insert(readJson(records.next()).value("key").toString());
        QDirIterator metas(AppPaths::instance()->pendingUploadsDir(), {"meta.json"}, QDir::Files, QDirIterator::Subdirectories);
        int staged = 0;
        while (metas.hasNext()) {
            const QJsonObject files = readJson(metas.next()).value("files").toObject();
            for (auto it = files.begin(); it != files.end(); ++it)
                kept.insert(it.value().toString());
            staged += files.size();
        }
        qInfo("stopped with %d of %d uploads staged", staged, count);
        QVERIFY(staged < count); // stopped in the middle of the walk
        QCOMPARE(kept, keys);
    }

private:
    // Photos lie in the booth's own folders: upload records naming files elsewhere are set aside.
    static QString boothFolder(const QString &name) { return AppPaths::instance()->eventsBaseDir() + QLatin1Char('/') + name; }
    // A fresh database for the next case: its write-ahead log goes too, or a log the last
    // connection of the previous case left behind brings that case's rows into the new file.
    static void removeDatabase()
    {
        const QString path = AppPaths::instance()->databasePath();
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
    }
    static QJsonObject readJson(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    }
    // "/<session>/photos/<index>_<name>" of every original photo row, in row order.
    static QStringList savedPhotoKeys()
    {
        QStringList rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "stops");
            db.setDatabaseName(AppPaths::instance()->databasePath());
            if (!db.open())
                return rows;
            QSqlQuery q(db);
            q.exec("SELECT session_id, file_path FROM photos WHERE type = 'original' ORDER BY id");
            QHash<QString, int> index;
            while (q.next()) {
                const QString session = q.value(0).toString();
                rows << QStringLiteral("/%1/photos/%2_%3").arg(session).arg(++index[session], 3, 10, QLatin1Char('0'))
                            .arg(QFileInfo(q.value(1).toString()).fileName());
            }
        }
        QSqlDatabase::removeDatabase("stops");
        return rows;
    }

    TestSandbox m_sandbox;
    MotoServer m_moto;
    int m_count = 200;
};

QTEST_GUILESS_MAIN(TestUploadKills)
#include "tst_uploadkills.moc"
