// Uploads survive kill -9 at any moment: a child process asks for session uploads (or saves guest
// sessions), is killed at chosen points and started again, and every photo then lies in a real
// S3-compatible server that checks each request's signature, once under its own key, with its
// content. MQ_KILL_PHOTOS sets the size of the upload run (200 here; 1000 by hand).

#include "base/apppaths.h"
#include "tests/cloud/motoserver.h"
#include "tests/common/testsandbox.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <csignal>

namespace {

QByteArray sha(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// One run of the driver; killed with SIGKILL when `killAfterMs` (counted from the line `after`,
// or from the start when it is empty) passes, or when `killAtLine` has been printed `killCount`
// times on its log.
struct Run {
    QString mode;
    QStringList args;
    QByteArray after;
    int killAfterMs = -1;
    QByteArray killAtLine;
    int killCount = 0;
};

class Driver
{
public:
    // True when the child was killed as asked, or ran until nothing was left to send.
    static bool run(const Run &r, QByteArray *log = nullptr)
    {
        QProcess p;
        p.setProgram(QStringLiteral(MQ_KILL_DRIVER));
        p.setArguments(QStringList{r.mode} + r.args);
        p.start();
        if (!p.waitForStarted(10000))
            return false;
        QByteArray out, err;
        QElapsedTimer since;
        bool counting = r.after.isEmpty();
        if (counting)
            since.start();
        const bool killing = r.killAfterMs >= 0 || r.killCount > 0;
        while (p.state() != QProcess::NotRunning) {
            p.waitForReadyRead(20);
            out += p.readAllStandardOutput();
            err += p.readAllStandardError();
            if (!counting && out.contains(r.after + '\n')) {
                counting = true;
                since.start();
            }
            const bool byTime = r.killAfterMs >= 0 && counting && since.elapsed() >= r.killAfterMs;
            const bool byLine = r.killCount > 0 && err.count(r.killAtLine) >= r.killCount;
            if (byTime || byLine) {
                ::kill(pid_t(p.processId()), SIGKILL);
                p.waitForFinished(10000);
                if (log)
                    *log = out;
                return true;
            }
        }
        out += p.readAllStandardOutput();
        if (log)
            *log = out;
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
        const QString dir = m_sandbox.filePath("photos");
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        QHash<QString, QByteArray> expected;
        for (int i = 0; i < m_count; ++i) {
            const QByteArray content = "jpeg " + QByteArray::number(i) + QByteArray(200 + i % 97, char('a' + i % 26));
            QFile f(QStringLiteral("%1/IMG_%2.jpg").arg(dir).arg(i));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
            expected.insert(QStringLiteral("M/44/s%1/photos/%2_IMG_%3.jpg").arg(i / 10).arg(i % 10 + 1, 3, 10, QLatin1Char('0')).arg(i),
                            sha(content));
        }
        for (Run r : kills) {
            if (r.mode == QLatin1String("upload"))
                r.args = QStringList{QString::number(m_count), dir};
            QVERIFY(Driver::run(r));
        }
        QVERIFY(Driver::run(Run{"resume"}));

        const QJsonObject arrived = m_moto.objects();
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
        const QString dir = m_sandbox.filePath("shots");
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        for (int i = 0; i < 40; ++i) {
            QFile f(QStringLiteral("%1/IMG_%2.jpg").arg(dir).arg(i));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("shot " + QByteArray::number(i) + QByteArray(300, 'x'));
        }
        QVERIFY(Driver::run(Run{"save", {"5", "8", dir}, "SAVING", 5000}));
        QVERIFY(Driver::run(Run{"resume"}));

        QStringList rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "kills");
            db.setDatabaseName(AppPaths::instance()->databasePath());
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("SELECT session_id, file_path FROM photos WHERE type = 'original' ORDER BY id"));
            QHash<QString, int> index;
            while (q.next()) {
                const QString session = q.value(0).toString();
                rows << QStringLiteral("/%1/photos/%2_%3").arg(session).arg(++index[session], 3, 10, QLatin1Char('0'))
                            .arg(QFileInfo(q.value(1).toString()).fileName());
            }
        }
        QSqlDatabase::removeDatabase("kills");
        QVERIFY2(rows.size() >= 8, "at least one session's rows are written before the kill");
        const QStringList keys = m_moto.objects().keys();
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

private:
    TestSandbox m_sandbox;
    MotoServer m_moto;
    int m_count = 200;
};

QTEST_GUILESS_MAIN(TestUploadKills)
#include "tst_uploadkills.moc"
