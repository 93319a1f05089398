// A guest's collage cut off by a kill between composing it and recording it. A child process runs
// the event manager and the uploader as the booth does (the capture screen's collage, recorded
// when it is composed; or the composition screen's, recorded when the guest finishes) and is
// killed (SIGKILL) at a chosen step; the next start, itself killed at a step in some rows, and a
// start after that, leave the collage with one row and one upload in a real S3-compatible server
// that checks every request's signature (counted by a proxy in front of it), with the content of
// the file the row names. The session's photos are saved and uploaded beside it.

#include "base/apppaths.h"
#include "cloud/s3objectkeys.h"
#include "cloud/s3uploader.h"
#include "db/databasemanager.h"
#include "events/eventmanager.h"
#include "events/sessionrecovery.h"
#include "media/collagemaker.h"
#include "media/collagenote.h"
#include "media/sessionmedia.h"
#include "media/sessionphotosaver.h"
#include "session/sessionmanager.h"
#include "tests/cloud/motoserver.h"
#include "tests/cloud/statusproxy.h"
#include "tests/common/killpoint.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Names of the environment variables through which the test hands the event id and session id to
// each child run; the child reads them back with qEnvironmentVariableIntValue and
// qEnvironmentVariable.
const char kEvent[] = "MQ_COLLAGE_EVENT";
const char kSession[] = "MQ_COLLAGE_SESSION";

// Counts the regular files anywhere under dir, subfolders included, but skips files named
// meta.json. A missing folder gives 0. The idle check uses it to see whether the journal and
// pending folders still hold work.
int filesBelow(const QString &dir)
{
    int n = 0;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        n += it.fileName() != QLatin1String("meta.json") ? 1 : 0;
    }
    return n;
}

// The child's parts: "auto" (the capture screen: composed and recorded at once), "edit" (the
// composition screen: composed while the guest edits, recorded when the guest finishes), each
// followed by what the session flow does next (the photos saved, the collage uploaded); "start"
// (the booth's start: the cut-off sessions taken up). Each ends once nothing waits to be sent.
int runChild(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // The mode string picks one of the three branches below. Any other value returns 2 before the
    // event loop starts.
    const QByteArray mode = KillPoint::mode();
    DatabaseManager db;
    // Exit code 3 means the database could not be opened. Other codes: 2 for an unknown mode, 5
    // for an empty collage URL, 1 for a timeout.
    if (!db.initialize(AppPaths::instance()->databasePath()))
        return 3;
    S3Uploader uploader;
    uploader.setConfig(QString::fromLatin1(kMotoBucket), QStringLiteral("us-east-1"));
    EventManager events(&db);
    SessionManager sessions(&db);
    events.setSessionManager(&sessions);
    events.setS3Uploader(&uploader);
    // The collage maker and the session recovery both report their named steps through this hook.
    // That lets a kill point named in a test row, such as "collage composed" or "recovered collage
    // kept", end this process at exactly that step.
    const auto reached = [](const char *point) { KillPoint::reached(point); };
    events.media()->collages()->setStepHookForTesting(reached);
    events.sessionRecovery()->setStepHookForTesting(reached);
    // The session video is not part of this.
    events.setAppSetting(QStringLiteral("video_enabled"), QStringLiteral("false"));

    const int eventId = qEnvironmentVariableIntValue(kEvent);
    const QString sessionId = qEnvironmentVariable(kSession);
    const QString hwid = db.getMachineHwid();
    // The event's stored raw path is converted to a local path before listing. The session's
    // photos are then the files photoFilesOf picks out of that folder: the four JPGs prepare()
    // wrote.
    const QString raw = EventManager::toLocalPath(db.getEvent(eventId).rawPath);
    QStringList photos;
    for (const QString &name : SessionRecovery::photoFilesOf(sessionId, QDir(raw).entryList(QDir::Files)))
        photos << QDir(raw).filePath(name);
    // What the session flow does once the collage is there.
    const auto complete = [&](const QString &collage) {
        // Photos are saved asynchronously and the uploader is pointed at the event's raw path
        // before the collage upload. "COMPLETED" is printed only after both calls have been
        // issued, not after they finish.
        events.saveSessionPhotosAsync(eventId, photos, sessionId);
        uploader.setCurrentEventRawPath(db.getEvent(eventId).rawPath);
        uploader.uploadCollage(EventManager::toLocalPath(collage), hwid, eventId, sessionId);
        KillPoint::say("COMPLETED");
    };
    if (mode == "auto") {
        // Capture screen: the true flag passed below makes processCollageWithTransformsAsync
        // record the collage itself. So this slot only runs the completion, or exits with 5 when
        // composing produced no URL.
        QObject::connect(&events, &EventManager::collageReady, &app, [&](const QString &url) {
            if (url.isEmpty())
                app.exit(5);
            else
                complete(url);
        });
        events.processCollageWithTransformsAsync(eventId, photos, {}, sessionId, true);
    } else if (mode == "edit") {
        QObject::connect(&events, &EventManager::collageReady, &app, [&](const QString &url) {
            if (url.isEmpty()) {
                app.exit(5);
                return;
            }
            // This kill point sits in the window the test targets: the file is composed but no row
            // exists yet. In this mode the row is written only by the explicit recordCollage call,
            // because processing was started with false.
            KillPoint::reached("guest still editing");
            events.recordCollage(eventId, url, sessionId);
            complete(url);
        });
        // The first slot's photo is scaled by 1.5 and shifted by 0.1 horizontally. The second slot
        // gets an empty map, meaning no transform.
        const QVariantList transforms{QVariantMap{{"scale", 1.5}, {"tx", 0.1}, {"ty", 0.0}}, QVariantMap{}};
        events.processCollageWithTransformsAsync(eventId, photos, transforms, sessionId, false);
    } else if (mode == "start") {
        // The fourth argument of finished is the number of collages recovery recorded. It is
        // printed as "RECORDED n" so the parent can read it from the output.
        QObject::connect(events.sessionRecovery(), &SessionRecovery::finished, &app,
                         [](int, int, int, int collages) { KillPoint::say("RECORDED " + QByteArray::number(collages)); });
        events.recoverCutOffSessions();
    } else {
        return 2;
    }

    // The poll runs every 200 ms. The child exits 0 once the startup retry window has passed and
    // every upload journal, pending folder, upload queue and collage note is empty. Outside
    // "start" mode the photo saver must also have no waiting saves. After twice kLongMs it gives
    // up with exit code 1.
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        // The start-up retry runs 5 s after start; only after it can an empty journal mean done.
        const bool idle = clock.elapsed() > S3Uploader::kStartupCheckMs + 1000 && filesBelow(uploader.journalDir()) == 0
                          && filesBelow(AppPaths::instance()->pendingUploadsDir()) == 0 && uploader.pendingCount() == 0
                          && filesBelow(SessionPhotoSaver::pendingSavesDir()) == 0 && CollageNote::files().isEmpty()
                          && (mode == "start" || events.media()->saver()->waitingSaves() == 0);
        if (idle) {
            KillPoint::say("IDLE");
            app.exit(0);
        } else if (clock.elapsed() > TestWaits::kLongMs * 2) {
            KillPoint::say("TIMEOUT");
            app.exit(1);
        }
    });
    poll.start(200);
    return app.exec();
}

// Returns the file's MD5 as lowercase hex, which is the form compared with m_moto.objectMd5s()
// below. An unreadable file gives an empty array.
QByteArray md5Of(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex() : QByteArray();
}

} // namespace

class TestCollageKills : public QObject
{
    Q_OBJECT

private:
    // m_sandbox isolates the app's data paths for the test run. m_moto is the signature-checking
    // server. m_proxy is built only in initTestCase, once moto's port is known, and sits in front
    // of moto.
    TestSandbox m_sandbox;
    MotoServer m_moto;
    std::unique_ptr<StatusProxy> m_proxy;

    // An event with a two-slot frame, an active session of an earlier run and its four photos
    // in the event's folder, as the camera leaves them.
    bool prepare(int *eventId, QString *sessionId, QString *hwid)
    {
        DatabaseManager db;
        if (!db.initialize(AppPaths::instance()->databasePath()))
            return false;
        EventManager events(&db);
        QSignalSpy created(&events, &EventManager::eventCreated);
        if (!events.createEvent("Collage", "Hall", "2026-05-01T10:00:00") || created.isEmpty())
            return false;
        *eventId = created.first().first().toInt();
        const QString frame = AppPaths::instance()->eventsBaseDir() + "/frames/frame.png";
        // The frame is 600x400 white with two transparent 240x320 holes at x=40 and x=320.
        // CompositionMode_Source makes the transparent fill replace the white pixels; blending
        // transparent over white would leave them white.
        QImage img(600, 400, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRect(40, 40, 240, 320), Qt::transparent);
        p.fillRect(QRect(320, 40, 240, 320), Qt::transparent);
        p.end();
        QDir().mkpath(QFileInfo(frame).absolutePath());
        if (!img.save(frame, "PNG"))
            return false;
        // The slot rectangles repeat the holes painted above, so the collage maker places photo 1
        // and photo 2 into exactly those areas.
        QJsonArray slotArray{QJsonObject{{"id", 1}, {"x", 40}, {"y", 40}, {"width", 240}, {"height", 320}},
                             QJsonObject{{"id", 2}, {"x", 320}, {"y", 40}, {"width", 240}, {"height", 320}}};
        QFile json(QFileInfo(frame).absolutePath() + "/frame.json");
        if (!json.open(QIODevice::WriteOnly))
            return false;
        json.write(QJsonDocument(QJsonObject{{"width", 600}, {"height", 400}, {"slots", slotArray}}).toJson());
        json.close();
        if (!events.updateEventLayout(*eventId, QUrl::fromLocalFile(frame).toString()))
            return false;
        *sessionId = QStringLiteral("session_20260101_100000_C011");
        *hwid = db.getMachineHwid();
        if (!db.insertSession(*sessionId, *eventId, *hwid))
            return false;
        const QString raw = EventManager::toLocalPath(db.getEvent(*eventId).rawPath);
        QDir().mkpath(raw);
        // The files are named like <session>_photo_001.jpg, with three zero-padded digits. Hues
        // i*80%360 give 80, 160, 240 and 320, so each photo has a distinct colour.
        for (int i = 1; i <= 4; ++i) {
            QImage shot(480, 640, QImage::Format_RGB32);
            shot.fill(QColor::fromHsv(i * 80 % 360, 180, 200));
            if (!shot.save(QStringLiteral("%1/%2_photo_%3.jpg").arg(raw, *sessionId).arg(i, 3, 10, QLatin1Char('0')), "JPG"))
                return false;
        }
        return true;
    }

    // Opens a separate SQLite connection named "peek" inside an inner scope, so db and q are
    // destroyed before removeDatabase; otherwise Qt warns that the connection is still in use.
    // originals becomes -1 if the count query fails and is left untouched if the open fails.
    static QStringList collageRows(const QString &sessionId, int *originals)
    {
        QStringList paths;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "peek");
            db.setDatabaseName(AppPaths::instance()->databasePath());
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare("SELECT file_path FROM photos WHERE type = 'collage' AND session_id = ?");
                q.addBindValue(sessionId);
                if (q.exec())
                    while (q.next())
                        paths << q.value(0).toString();
                q.prepare("SELECT COUNT(*) FROM photos WHERE type = 'original' AND session_id = ?");
                q.addBindValue(sessionId);
                *originals = q.exec() && q.next() ? q.value(0).toInt() : -1;
            }
        }
        QSqlDatabase::removeDatabase("peek");
        return paths;
    }

    // PUTs of one object the storage answered with 200.
    int stored(const QString &key) const
    {
        // Sums the counts of every path recorded by the proxy whose percent-decoded form ends with
        // "/" + key. A bucket prefix in the path therefore does not stop the match.
        int n = 0;
        for (auto it = m_proxy->stored.cbegin(); it != m_proxy->stored.cend(); ++it)
            n += QUrl::fromPercentEncoding(it.key().toUtf8()).endsWith(QLatin1Char('/') + key) ? it.value() : 0;
        return n;
    }

    bool startBooth(const QByteArray &killAt, QString *why)
    {
        // Runs a child in "start" mode. With an empty killAt it must exit normally and print IDLE;
        // otherwise it must die by the kill. On failure, why gets the run description plus the
        // child's output.
        ChildRun start;
        if (!start.start("start", killAt)) {
            *why = start.describe();
            return false;
        }
        const bool ok = killAt.isEmpty() ? start.waitSucceeded(TestWaits::kLongMs * 3) && start.output().contains("IDLE")
                                         : start.waitKilled(TestWaits::kLongMs * 3);
        if (!ok)
            *why = start.describe() + "\n" + QString::fromUtf8(start.output());
        return ok;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_moto.start(freePort()));
        // The proxy forwards to moto's port. Its stored counts are what stored() reads, so every
        // S3 request the children make must go through it.
        m_proxy = std::make_unique<StatusProxy>(QUrl(m_moto.endpoint()).port());
        QVERIFY(m_proxy->listen());
    }
    void init()
    {
        // Each row starts from an empty data root, an empty moto and zeroed proxy counts. The
        // config written here gives moto's credentials but the proxy's endpoint, which routes the
        // uploader through the counting proxy.
        QDir(AppPaths::instance()->dataRoot()).removeRecursively();
        QDir().mkpath(AppPaths::instance()->dataRoot());
        QDir().mkpath(QFileInfo(AppPaths::instance()->databasePath()).absolutePath());
        QVERIFY(m_moto.clear());
        m_proxy->stored.clear();
        QJsonObject s3{{"access_key_id", m_moto.key()}, {"secret_access_key", m_moto.secret()}, {"endpoint", m_proxy->endpoint()}};
        QFile config(AppPaths::instance()->configPath());
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(QJsonDocument(QJsonObject{{"aws_s3_settings", s3}}).toJson());
    }

    void killedBetweenComposingAndRecording_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QByteArray>("killAt");
        QTest::addColumn<QByteArray>("restartKilledAt");
        QTest::addColumn<bool>("fileLost");
        QTest::newRow("capture screen, no kill") << QByteArray("auto") << QByteArray() << QByteArray() << false;
        QTest::newRow("capture screen, composed") << QByteArray("auto") << QByteArray("collage composed") << QByteArray() << false;
        QTest::newRow("capture screen, upload kept") << QByteArray("auto") << QByteArray("collage kept") << QByteArray() << false;
        QTest::newRow("capture screen, rowed") << QByteArray("auto") << QByteArray("collage recorded") << QByteArray() << false;
        QTest::newRow("composition screen, guest editing") << QByteArray("edit") << QByteArray("guest still editing") << QByteArray() << false;
        QTest::newRow("composition screen, upload kept") << QByteArray("edit") << QByteArray("collage kept") << QByteArray() << false;
        QTest::newRow("composition screen, rowed") << QByteArray("edit") << QByteArray("collage recorded") << QByteArray() << false;
        // In these rows the restart after the first kill is killed too, at a recovery step. The
        // third start must still finish the collage without a second row or upload.
        QTest::newRow("composed, then the restart killed once it kept the upload")
            << QByteArray("auto") << QByteArray("collage composed") << QByteArray("recovered collage kept") << false;
        QTest::newRow("composed, then the restart killed once it wrote the row")
            << QByteArray("auto") << QByteArray("collage composed") << QByteArray("recovered collage recorded") << false;
        // Same kill point as "capture screen, composed". The test then deletes the composed file
        // before restarting, so recovery must compose the collage again from the photos.
        QTest::newRow("killed while composing: composed again")
            << QByteArray("auto") << QByteArray("collage composed") << QByteArray() << true;
    }
    void killedBetweenComposingAndRecording()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QByteArray, killAt);
        QFETCH(QByteArray, restartKilledAt);
        QFETCH(bool, fileLost);
        int eventId = 0;
        QString sessionId, hwid;
        QVERIFY(prepare(&eventId, &sessionId, &hwid));
        const ChildRun::Env env{{kEvent, QString::number(eventId)}, {kSession, sessionId}};

        {
            ChildRun guest;
            QVERIFY(guest.start(mode, killAt, env));
            if (killAt.isEmpty())
                QVERIFY2(guest.waitSucceeded(TestWaits::kLongMs * 3) && guest.output().contains("IDLE"), qPrintable(guest.describe()));
            else
                QVERIFY2(guest.waitKilled(TestWaits::kLongMs * 3), qPrintable(guest.describe() + "\n" + guest.output()));
        }
        // After any kill, exactly one collage note must be left behind. It is the only thing
        // recovery can use to find the cut-off collage.
        const QStringList notes = CollageNote::files();
        if (!killAt.isEmpty()) {
            QCOMPARE(notes.size(), 1);
            if (fileLost) // killed while the file was written: nothing under its name (written whole or not at all)
                QVERIFY(QFile::remove(CollageNote::read(notes.first()).job.outputPath));
        }
        QString why;
        if (!restartKilledAt.isEmpty())
            QVERIFY2(startBooth(restartKilledAt, &why), qPrintable(why));
        QVERIFY2(startBooth({}, &why), qPrintable(why));

        int originals = 0;
        const QStringList rows = collageRows(sessionId, &originals);
        // rows.value(0) yields an empty path when there is no row. The key is still built, and the
        // rows.size() check further down then fails.
        const QString key = S3ObjectKeys::collage(hwid, eventId, sessionId, rows.value(0));
        const int puts = stored(key);
        const QJsonObject objects = m_moto.objectMd5s();
        int photosStored = 0;
        // Counts every stored object whose key contains "/<session>/photos/", i.e. the session's
        // uploaded photos, whatever their names.
        for (auto it = objects.begin(); it != objects.end(); ++it)
            photosStored += it.key().contains("/" + sessionId + "/photos/") ? 1 : 0;
        qInfo("killed at \"%s\"%s: %d collage rows, collage stored %d times; %d of 4 photos rowed, %d stored",
              killAt.constData(), restartKilledAt.isEmpty() ? "" : qPrintable(", restart at \"" + restartKilledAt + "\""),
              int(rows.size()), puts, originals, photosStored);
        // One row, a readable image, exactly one successful PUT, the stored bytes matching the
        // row's file, all four photos rowed and stored, and no note left.
        QCOMPARE(rows.size(), 1);
        QVERIFY2(!QImage(rows.first()).isNull(), qPrintable(rows.first()));
        QCOMPARE(puts, 1);
        QCOMPARE(objects.value(key).toString().toLatin1(), md5Of(rows.first()));
        QCOMPARE(originals, 4);
        QCOMPARE(photosStored, 4);
        QVERIFY(CollageNote::files().isEmpty());

        // A start after that adds nothing.
        QVERIFY2(startBooth({}, &why), qPrintable(why));
        QCOMPARE(collageRows(sessionId, &originals).size(), 1);
        QCOMPARE(stored(key), 1);
    }
};

int main(int argc, char **argv)
{
    // The same binary is re-run as the child. In that case it runs the booth code path and never
    // enters QTest.
    if (KillPoint::inChild())
        return runChild(argc, argv);
    QGuiApplication app(argc, argv);
    TestCollageKills test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_collagekills.moc"
