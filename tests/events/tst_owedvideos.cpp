// Videos owed to guests whose sessions a kill cut off, made at the next start by an encoder that
// is slow to answer: a stand-in that sleeps before it answers "-version" (as on a busy or
// cold-booting machine), then runs the real ffmpeg. A probe that runs out of time is no answer:
// every owed video is kept, made, handed to the uploader, and only then does its note go. An
// encoder that cannot start keeps the notes for when it answers. A kill the moment the guest's
// session is ended (a child process killed at that point) leaves the video owed, not lost.

#include "eventtestfixture.h"

#include "camera/capturedphotofinisher.h"
#include "events/sessionrecovery.h"
#include "events/sessionvideorequests.h"
#include "media/sessionmedia.h"
#include "media/sessionphotosaver.h"
#include "session/sessionmanager.h"
#include "tests/common/killpoint.h"
#include "tests/common/testwaits.h"
#include "video/videocreator.h"

#include <QGuiApplication>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThreadPool>

#include <memory>

namespace {
const char kDb[] = "MQ_OWED_DB";
const char kEvent[] = "MQ_OWED_EVENT";
const char kSession[] = "MQ_OWED_SESSION";

// "guest": the end of a guest session as the session flow runs it: the photos saved, and the
// video asked for once they are (the kill point "session ended" comes in between).
int runChild(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    DatabaseManager db;
    if (KillPoint::mode() != "guest" || !db.initialize(qEnvironmentVariable(kDb)))
        return 2;
    EventManager events(&db);
    SessionManager sessions(&db);
    VideoCreator creator;
    events.setSessionManager(&sessions);
    events.setVideoCreator(&creator);
    events.media()->saver()->setStepHookForTesting([](const char* step) { KillPoint::reached(step); });
    const int eventId = qEnvironmentVariableIntValue(kEvent);
    const QString sessionId = qEnvironmentVariable(kSession);
    const QString raw = EventManager::toLocalPath(db.getEvent(eventId).rawPath);
    QStringList photos;
    for (const QString& name : SessionRecovery::photoFilesOf(sessionId, QDir(raw).entryList(QDir::Files)))
        photos << QDir(raw).filePath(name);
    QObject::connect(&events, &EventManager::sessionPhotosSaved, &app,
                     [&] { events.createVideoFromSession(eventId, sessionId, photos, 480); });
    QObject::connect(events.sessionVideos(), &SessionVideoRequests::videoHandled, &app, [&] { app.exit(0); });
    events.saveSessionPhotosAsync(eventId, photos, sessionId);
    return app.exec();
}
} // namespace

class TestOwedVideos : public QObject
{
    Q_OBJECT

private:
    EventTestFixture fx;
    std::unique_ptr<VideoCreator> creator;
    QStringList uploaded; // sessions whose video reached the uploader

    SessionVideoRequests* videos() { return fx.manager->sessionVideos(); }

    void catchUploads()
    {
        SessionVideoRequests::Hooks hooks;
        hooks.upload = [this](SessionVideoRequests::Kind, const QString&, const SessionVideoRequests::Identity& who) {
            uploaded << who.sessionId;
        };
        hooks.appSetting = [this](const QString& key, const QString& def) { return fx.manager->getAppSetting(key, def); };
        hooks.layoutMetadata = [](const QString&) { return QVariantMap(); };
        videos()->setHooks(hooks);
    }

    // What an earlier run left of a session whose video was asked for when the kill came: its
    // photos with their rows, the session ended, and (`noted`) the request's note. The photos.
    QStringList leaveOwedVideo(int eventId, const QString& raw, const QString& sessionId, bool noted = true)
    {
        SessionVideoRequests::Note note{SessionVideoRequests::Kind::Video, eventId, sessionId, {}, 480};
        for (int i = 1; i <= 2; ++i) {
            const QString path = QDir(raw).filePath(CapturedPhotoFinisher::sessionPhotoName(sessionId, i, "jpg"));
            QImage image(160, 120, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 90, 200, 220));
            if (!image.save(path, "JPG"))
                return {};
            PhotoRecord row;
            row.eventId = eventId;
            row.filePath = path;
            row.sessionId = sessionId;
            row.type = "original";
            if (!fx.db->addPhoto(row))
                return {};
            note.photos << path;
        }
        if (!fx.db->insertSession(sessionId, eventId, "HW-O") || !fx.db->markSessionCompleted(sessionId))
            return {};
        if (!noted)
            return note.photos;
        QDir().mkpath(SessionVideoRequests::notesDir());
        QFile f(SessionVideoRequests::notePath(note.kind, sessionId));
        return f.open(QIODevice::WriteOnly) && f.write(note.toJson()) > 0 ? note.photos : QStringList();
    }

    static double duration(const QString& video)
    {
        QProcess probe;
        probe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", video});
        probe.waitForFinished(TestWaits::kLongMs);
        return probe.readAllStandardOutput().trimmed().toDouble();
    }

    static QString script(const QString& body, const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(body.toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

private slots:
    void cleanup()
    {
        fx.manager.reset();
        creator.reset();
        QThreadPool::globalInstance()->waitForDone();
        uploaded.clear();
    }

    // The start after a kill, with N owed videos (MQ_OWED_VIDEOS, 12 by default) and an encoder
    // that answers "-version" only after 7 s, past the probe's first bound.
    void slowEncoderMakesEveryOwedVideo()
    {
        const int owed = qEnvironmentVariableIntValue("MQ_OWED_VIDEOS") > 0 ? qEnvironmentVariableIntValue("MQ_OWED_VIDEOS") : 12;
        fx.reset();
        const int event = fx.createEvent("Owed");
        QVERIFY(event > 0);
        const QString raw = EventManager::toLocalPath(fx.db->getEvent(event).rawPath);
        QVERIFY(QDir().mkpath(raw));
        QStringList sessions;
        for (int i = 0; i < owed; ++i) {
            sessions << QStringLiteral("session_20260101_100000_%1").arg(i, 4, 10, QLatin1Char('0'));
            QVERIFY(!leaveOwedVideo(event, raw, sessions.last()).isEmpty());
        }
        QCOMPARE(SessionVideoRequests::readNotes().size(), owed);

        fx.manager = std::make_unique<EventManager>(fx.db.get());
        catchUploads();
        creator = std::make_unique<VideoCreator>();
        creator->setFfmpegPath(QStringLiteral(MQ_SOURCE_DIR "/tests/video/slow-ffmpeg.sh"));
        fx.manager->setVideoCreator(creator.get());
        QSignalSpy finished(fx.manager->sessionRecovery(), &SessionRecovery::finished);
        QSignalSpy handled(videos(), &SessionVideoRequests::videoHandled);
        QElapsedTimer clock;
        clock.start();
        fx.manager->recoverCutOffSessions();
        QVERIFY(finished.wait(TestWaits::kLongMs));
        // The look and the requests never waited for the encoder's answer.
        const qint64 askedAfterMs = clock.elapsed();
        const int asked = finished.first().at(2).toInt();
        // Done when every request asked for is handled, or none is left waiting.
        QTRY_VERIFY_WITH_TIMEOUT(handled.size() >= asked && videos()->pending(SessionVideoRequests::Kind::Video) == 0,
                                 TestWaits::kLongMs * 2);
        int made = 0;
        for (const QString& session : std::as_const(sessions))
            made += duration(videos()->videoPath(event, session)) > 0 ? 1 : 0;
        qInfo("owed videos with an encoder 7 s slow to answer: %d asked for, %d of %d made and %d handed to the "
              "uploader in %lld ms (look and requests done after %lld ms), %d notes left",
              asked, made, owed, int(uploaded.size()), clock.elapsed(), askedAfterMs, int(SessionVideoRequests::readNotes().size()));
        QCOMPARE(asked, owed);
        QCOMPARE(made, owed);
        QCOMPARE(uploaded.size(), owed);
        QVERIFY(SessionVideoRequests::readNotes().isEmpty());
    }

    // Killed the moment the save has ended the guest's session: the video the session flow asks
    // for on the save's answer is noted by then, and the next start makes it.
    void killedAsTheSessionEnds()
    {
        fx.reset();
        const int event = fx.createEvent("Ended");
        QVERIFY(event > 0);
        const QString raw = EventManager::toLocalPath(fx.db->getEvent(event).rawPath);
        QVERIFY(QDir().mkpath(raw));
        const QString session = "session_20260101_100000_E0D1";
        QVERIFY(fx.db->insertSession(session, event, "HW-O"));
        for (int i = 1; i <= 2; ++i) {
            QImage image(160, 120, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 90, 200, 220));
            QVERIFY(image.save(QDir(raw).filePath(CapturedPhotoFinisher::sessionPhotoName(session, i, "jpg")), "JPG"));
        }
        {
            ChildRun guest;
            QVERIFY(guest.start("guest", "session ended",
                                {{kDb, fx.db->database().databaseName()}, {kEvent, QString::number(event)}, {kSession, session}}));
            QVERIFY2(guest.waitKilled(), qPrintable(guest.describe()));
        }
        QCOMPARE(fx.db->getSession(session).value("status").toString(), QStringLiteral("completed"));

        fx.manager = std::make_unique<EventManager>(fx.db.get());
        catchUploads();
        creator = std::make_unique<VideoCreator>();
        fx.manager->setVideoCreator(creator.get());
        QSignalSpy finished(fx.manager->sessionRecovery(), &SessionRecovery::finished);
        QSignalSpy handled(videos(), &SessionVideoRequests::videoHandled);
        fx.manager->recoverCutOffSessions();
        QVERIFY(finished.wait(TestWaits::kLongMs));
        QCOMPARE(finished.first().at(2).toInt(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(handled.size(), 1, TestWaits::kLongMs);
        QVERIFY(handled.first().at(2).toBool());
        QVERIFY(duration(videos()->videoPath(event, session)) > 0);
        QCOMPARE(uploaded, QStringList{session});
        QVERIFY(SessionVideoRequests::readNotes().isEmpty());
    }

    // An encoder that cannot start is missing: the request is not dropped but waits with its note,
    // through a stop and the next start, and is made once an encoder answers.
    void missingEncoderKeepsTheRequests()
    {
        fx.reset();
        const int event = fx.createEvent("Missing");
        QVERIFY(event > 0);
        const QString raw = EventManager::toLocalPath(fx.db->getEvent(event).rawPath);
        QVERIFY(QDir().mkpath(raw));
        const QStringList photosA = leaveOwedVideo(event, raw, "session_a", false);
        QCOMPARE(photosA.size(), 2);

        creator = std::make_unique<VideoCreator>();
        QSignalSpy probed(creator.get(), &VideoCreator::ffmpegProbed);
        creator->setFfmpegPath(script("#!/bin/sh\nexit 1\n", fx.tempPath("ffmpeg-broken")));
        fx.manager->setVideoCreator(creator.get());
        catchUploads();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ffmpeg.exe not found — video creation skipped.*Kept in pending_videos"));
        fx.manager->createVideoFromSession(event, "session_a", photosA, 480);
        QVERIFY(probed.wait(TestWaits::kLongMs));
        QCOMPARE(probed.first().first().toInt(), 0);
        QVERIFY(SessionVideoRequests::hasNote(SessionVideoRequests::Kind::Video, "session_a"));
        QCOMPARE(videos()->pending(SessionVideoRequests::Kind::Video), 1);

        // A stop, then a start with the encoder still missing: still kept.
        fx.manager = std::make_unique<EventManager>(fx.db.get());
        fx.manager->setVideoCreator(creator.get());
        catchUploads();
        QSignalSpy finished(fx.manager->sessionRecovery(), &SessionRecovery::finished);
        fx.manager->recoverCutOffSessions();
        QVERIFY(finished.wait(TestWaits::kLongMs));
        QCOMPARE(finished.first().at(2).toInt(), 1);
        const QStringList photosB = leaveOwedVideo(event, raw, "session_b", false);
        QCOMPARE(photosB.size(), 2);
        fx.manager->createVideoFromSession(event, "session_b", photosB, 480);
        QCOMPARE(videos()->pending(SessionVideoRequests::Kind::Video), 2);
        QCOMPARE(SessionVideoRequests::readNotes().size(), 2);
        QVERIFY(uploaded.isEmpty());

        // The encoder answers: both are made and handed on; their notes go.
        QSignalSpy handled(videos(), &SessionVideoRequests::videoHandled);
        creator->setFfmpegPath(QStandardPaths::findExecutable("ffmpeg"));
        QTRY_COMPARE_WITH_TIMEOUT(handled.size(), 2, TestWaits::kLongMs);
        QCOMPARE(uploaded, (QStringList{"session_a", "session_b"}));
        for (const QString& session : {"session_a", "session_b"})
            QVERIFY2(duration(videos()->videoPath(event, session)) > 0, qPrintable(session));
        QVERIFY(SessionVideoRequests::readNotes().isEmpty());
    }
};

int main(int argc, char** argv)
{
    if (KillPoint::inChild())
        return runChild(argc, argv);
    QGuiApplication app(argc, argv);
    TestOwedVideos test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_owedvideos.moc"
