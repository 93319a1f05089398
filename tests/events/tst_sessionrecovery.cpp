// What guest sessions cut off by a kill or a power cut left is taken up at the next start. The
// test lays out what each kind of cut leaves (built here as the booth leaves it: photos named by
// the camera's finishing step in the event's folder, session rows, a video request whose ffmpeg
// was running), then starts the event manager again with a real ffmpeg: every photo gets its row
// and its upload record, every session is ended (with "abandoned" when it had no photo), and
// every owed video is made and handed to the uploader.

#include "eventtestfixture.h"

#include "camera/capturedphotofinisher.h"
#include "cloud/s3objectkeys.h"
#include "cloud/s3uploader.h"
#include "events/sessionrecovery.h"
#include "events/sessionvideorequests.h"
#include "media/sessionphotosaver.h"
#include "session/sessionmanager.h"
#include "video/videocreator.h"
#include "tests/common/testwaits.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QThreadPool>

#include <memory>

class TestSessionRecovery : public QObject
{
    Q_OBJECT

private:
    EventTestFixture fx;
    std::unique_ptr<S3Uploader> uploader;
    std::unique_ptr<VideoCreator> creator;
    std::unique_ptr<SessionManager> sessions;

    static QJsonObject readJson(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
    }
    // Object keys whose upload is kept: a journal record or a staged copy.
    QSet<QString> keptKeys() const
    {
        QSet<QString> kept;
        QDirIterator records(AppPaths::instance()->dataRoot() + "/upload_journal", {"*.json"}, QDir::Files,
                             QDirIterator::Subdirectories);
        while (records.hasNext())
            kept.insert(readJson(records.next()).value("key").toString());
        QDirIterator metas(fx.dir.path(), {"meta.json"}, QDir::Files, QDirIterator::Subdirectories);
        while (metas.hasNext()) {
            const QJsonObject files = readJson(metas.next()).value("files").toObject();
            for (auto it = files.begin(); it != files.end(); ++it)
                kept.insert(it.value().toString());
        }
        return kept;
    }
    QString status(const QString& sessionId) const { return fx.db->getSession(sessionId).value("status").toString(); }
    static int rows(const QString& sessionId)
    {
        QSqlQuery q;
        q.prepare("SELECT COUNT(*) FROM photos WHERE type = 'original' AND session_id = ?");
        q.addBindValue(sessionId);
        return q.exec() && q.next() ? q.value(0).toInt() : -1;
    }
    // A session row begun in an earlier run.
    bool openSession(const QString& sessionId, int eventId)
    {
        if (!fx.db->insertSession(sessionId, eventId, "HW-R"))
            return false;
        QSqlQuery q;
        q.prepare("UPDATE sessions SET started_at = '2026-01-01T10:00:00' WHERE session_id = ?");
        q.addBindValue(sessionId);
        return q.exec();
    }
    // Photos as the camera's finishing step names them in the event's originals folder.
    static QStringList shoot(const QString& folder, const QString& sessionId, int count)
    {
        QStringList paths;
        for (int i = 1; i <= count; ++i) {
            const QString path = QDir(folder).filePath(CapturedPhotoFinisher::sessionPhotoName(sessionId, i, "jpg"));
            QImage image(320, 240, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 70 % 360, 200, 220));
            if (!image.save(path, "JPG"))
                return {};
            paths << path;
        }
        return paths;
    }
    static double duration(const QString& video)
    {
        QProcess probe;
        probe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", video});
        probe.waitForFinished(TestWaits::kLongMs);
        return probe.readAllStandardOutput().trimmed().toDouble();
    }

private slots:
    void cleanup()
    {
        fx.manager.reset();
        creator.reset();
        uploader.reset();
        sessions.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    void photoFilesOfASession_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("photos");
        const QString s = "session_20260101_100000_00AB";
        QTest::newRow("in shot order, past 999")
            << QStringList{s + "_photo_010.jpg", s + "_photo_002.jpg", s + "_photo_1000.jpg", s + "_photo_001.JPG"}
            << QStringList{s + "_photo_001.JPG", s + "_photo_002.jpg", s + "_photo_010.jpg", s + "_photo_1000.jpg"};
        QTest::newRow("a name that was taken gets the time")
            << QStringList{s + "_photo_002_1767261600123.jpg", s + "_photo_002.jpg"}
            << QStringList{s + "_photo_002.jpg", s + "_photo_002_1767261600123.jpg"};
        QTest::newRow("other sessions, thumbnails, parts and strays")
            << QStringList{"session_20260101_100000_00AC_photo_001.jpg", s + "_photo_001.jpg.origtmp", s + "_photo_01.jpg",
                           s + "_photo_001.tmb", s + "_photo_.jpg", "IMG_0001.JPG", s + "_photo_003.jpg"}
            << QStringList{s + "_photo_001.tmb", s + "_photo_003.jpg"};
    }
    void photoFilesOfASession()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, photos);
        QCOMPARE(SessionRecovery::photoFilesOf("session_20260101_100000_00AB", names), photos);
    }

    void cutOffSessionsAreTakenUpAtStart()
    {
        fx.reset();
        const int event = fx.createEvent("Recover");
        QVERIFY(event > 0);
        const QString raw = EventManager::toLocalPath(fx.db->getEvent(event).rawPath);
        QVERIFY(QDir().mkpath(raw));

        // Killed before the session's save: three whole photos and one the download left empty.
        const QString a = "session_20260101_100000_000A";
        QVERIFY(openSession(a, event));
        const QStringList photosA = shoot(raw, a, 3);
        QCOMPARE(photosA.size(), 3);
        QFile empty(QDir(raw).filePath(CapturedPhotoFinisher::sessionPhotoName(a, 4, "jpg")));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        // The guest left before the first shot (or the booth stopped): nothing on disk.
        const QString b = "session_20260101_100000_000B";
        QVERIFY(openSession(b, event));
        // Saved and ended; killed while ffmpeg made its video.
        const QString c = "session_20260101_100000_000C";
        QVERIFY(openSession(c, event));
        const QStringList photosC = shoot(raw, c, 2);
        for (const QString& path : photosC) {
            PhotoRecord row;
            row.eventId = event;
            row.filePath = path;
            row.sessionId = c;
            row.type = "original";
            QVERIFY(fx.db->addPhoto(row));
        }
        QVERIFY(fx.db->markSessionCompleted(c));
        // Killed after the rows were written, before the session was ended.
        const QString d = "session_20260101_100000_000D";
        QVERIFY(openSession(d, event));
        const QStringList photosD = shoot(raw, d, 2);
        for (const QString& path : photosD) {
            PhotoRecord row;
            row.eventId = event;
            row.filePath = path;
            row.sessionId = d;
            row.type = "original";
            QVERIFY(fx.db->addPhoto(row));
        }
        {
            // The video of C under way when the power went: an encoder that never ends.
            qputenv("FAKE_FFMPEG_MODE", "hang");
            const auto restore = qScopeGuard([] { qunsetenv("FAKE_FFMPEG_MODE"); });
            creator = std::make_unique<VideoCreator>();
            creator->setFfmpegPath(QStringLiteral(MQ_SOURCE_DIR "/tests/video/fake-ffmpeg.sh"));
            fx.manager->setVideoCreator(creator.get());
            fx.manager->createVideoFromSession(event, c, photosC, 640);
            const QString videoC = fx.manager->sessionVideos()->videoPath(event, c);
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(videoC).size() > 0, TestWaits::kLongMs); // half made
            fx.manager.reset();
            creator.reset();
        }

        // The next start.
        fx.manager = std::make_unique<EventManager>(fx.db.get());
        // A session of this run, begun as the booth starts: not the last run's to take up.
        const QString e = "session_20260101_100000_000E";
        QVERIFY(fx.db->insertSession(e, event, "HW-R"));
        const QStringList photosE = shoot(raw, e, 1);
        sessions = std::make_unique<SessionManager>(fx.db.get());
        fx.manager->setSessionManager(sessions.get());
        uploader = std::make_unique<S3Uploader>();
        uploader->setSimulateOffline(true); // what waits for the network is staged
        fx.manager->setS3Uploader(uploader.get());
        creator = std::make_unique<VideoCreator>();
        QVERIFY2(creator->isFfmpegAvailable(), "the test needs ffmpeg");
        fx.manager->setVideoCreator(creator.get());
        QSignalSpy finished(fx.manager->sessionRecovery(), &SessionRecovery::finished);
        QSignalSpy videos(fx.manager->sessionVideos(), &SessionVideoRequests::videoHandled);
        fx.manager->recoverCutOffSessions();
        QVERIFY(finished.wait(TestWaits::kLongMs));
        QCOMPARE(finished.first().at(0).toInt(), 1); // A saved
        QCOMPARE(finished.first().at(1).toInt(), 2); // B abandoned, D ended
        QCOMPARE(finished.first().at(2).toInt(), 3); // the videos of A, C and D

        // A: every whole photo has its row and its upload, and the session is ended.
        QTRY_COMPARE_WITH_TIMEOUT(rows(a), 3, TestWaits::kLongMs);
        QTRY_COMPARE_WITH_TIMEOUT(status(a), QStringLiteral("completed"), TestWaits::kLongMs);
        const QString hwid = SessionPhotoSaver::machineIdOrDefault(fx.db.get());
        QSet<QString> keysA;
        for (int i = 0; i < photosA.size(); ++i)
            keysA.insert(S3ObjectKeys::sessionPhoto(hwid, event, a, i + 1, photosA.at(i)));
        QTRY_COMPARE_WITH_TIMEOUT(keptKeys() & keysA, keysA, TestWaits::kLongMs);
        // B: ended, and why.
        QCOMPARE(status(b), QStringLiteral("abandoned"));
        QVERIFY(!fx.db->getSession(b).value("ended_at").toString().isEmpty());
        QCOMPARE(rows(b), 0);
        // D: ended, its rows as they were.
        QCOMPARE(status(d), QStringLiteral("completed"));
        QCOMPARE(rows(d), 2);
        // E: untouched.
        QCOMPARE(status(e), QStringLiteral("active"));
        QCOMPARE(rows(e), 0);
        QVERIFY(QFileInfo::exists(photosE.first()));

        // The videos: made whole and handed to the uploader; no request note is left.
        QTRY_COMPARE_WITH_TIMEOUT(videos.size(), 3, 240000);
        int made = 0;
        for (const QList<QVariant>& handled : std::as_const(videos)) {
            QVERIFY2(handled.at(2).toBool(), qPrintable(handled.at(0).toString()));
            made += duration(handled.at(1).toString()) > 0 ? 1 : 0;
        }
        QCOMPARE(made, 3);
        for (const QString& session : {a, c, d}) {
            const QString video = fx.manager->sessionVideos()->videoPath(event, session);
            QVERIFY2(duration(video) > 0, qPrintable(video));
            bool uploaded = false;
            for (const QString& key : keptKeys())
                uploaded |= key.contains("/" + session + "/") && key.endsWith(".mp4");
            QVERIFY2(uploaded, qPrintable(session));
        }
        QVERIFY(SessionVideoRequests::readNotes().isEmpty());
        qInfo("%d of %d photos left without rows kept; %d of 3 owed videos made", rows(a), int(photosA.size()), made);

        // A start after that finds nothing more to do (E, left without its photo, is only ended).
        QVERIFY(QFile::remove(photosE.first()));
        fx.manager.reset();
        fx.manager = std::make_unique<EventManager>(fx.db.get());
        fx.manager->setSessionManager(sessions.get());
        fx.manager->setS3Uploader(uploader.get());
        fx.manager->setVideoCreator(creator.get());
        QSignalSpy again(fx.manager->sessionRecovery(), &SessionRecovery::finished);
        fx.manager->recoverCutOffSessions();
        QVERIFY(again.wait(TestWaits::kLongMs));
        QCOMPARE(again.first().at(0).toInt(), 0);
        QCOMPARE(again.first().at(2).toInt(), 0);
        QCOMPARE(rows(a), 3);
    }
};

QTEST_MAIN(TestSessionRecovery)
#include "tst_sessionrecovery.moc"
