// A child process for the kill tests: it asks for uploads (or saves guest sessions) like the booth
// does, prints a line at each step the test waits for, and otherwise runs until nothing is left
// to send. The test kills it with SIGKILL at chosen moments and starts it again.
//
//   upload COUNT DIR      session photos DIR/IMG_<i>.jpg, machine M, event 44, ten per session
//   save SESSIONS PHOTOS DIR
//                          SESSIONS guest sessions of PHOTOS photos each through the event manager,
//                          while the GUI thread is busy (as when a screen composes a strip)
//   resume                 only the start-up retry
//   boot                   the event manager and the uploader linked as the booth links them
//                          (saves noted by an earlier run are done again), nothing asked for
//   guest                  one guest session as the booth walks it: a session row, four shots
//                          written one by one into the event's folder ("SHOT <n>"), the save
//                          ("SAVED"), the session video by a real ffmpeg ("VIDEO"), then a
//                          second of printing ("DONE")
//   recover                the booth's start: as boot, with the session manager, a real ffmpeg
//                          and what cut-off sessions left taken up
// With MQ_KILL_SAVE_GATE set, the save mode prints "EVENT" once its event exists and reads one
// line from its input before it saves (the test fills the disk or locks the database meanwhile).
// MQ_KILL_OFFLINE_MS keeps the uploader offline that long (uploads are staged).
// Every mode then runs until the journal, the offline store and the save notes are empty, and exits 0 then. With
// MQ_KILL_QUIT_WHEN_STAGED set it ends normally (as a stop signal ends the booth) as soon as the
// first file lies in the offline store, printing "QUITTING".

#include "base/apppaths.h"
#include "cloud/s3uploader.h"
#include "db/databasemanager.h"
#include "events/eventmanager.h"
#include "events/sessionvideorequests.h"
#include "session/sessionmanager.h"
#include "video/videocreator.h"
#include "media/sessionphotosaver.h"
#include "tests/cloud/sessionsaves.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

void say(const QByteArray &line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

int filesBelow(const QString &root)
{
    int n = 0;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileName() != QLatin1String("meta.json"))
            ++n;
    }
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    const QString mode = args.at(0);

    S3Uploader uploader;
    uploader.setConfig(qEnvironmentVariable("MQ_KILL_BUCKET"), QStringLiteral("us-east-1"));
    std::unique_ptr<DatabaseManager> db;
    std::unique_ptr<EventManager> events;
    std::unique_ptr<SessionManager> sessions;
    std::unique_ptr<VideoCreator> videos;
    QElapsedTimer clock;
    clock.start();
    if (const int offlineMs = qEnvironmentVariableIntValue("MQ_KILL_OFFLINE_MS"); offlineMs > 0) {
        uploader.setSimulateOffline(true);
        QTimer::singleShot(offlineMs, &uploader, [&uploader] { uploader.setSimulateOffline(false); });
    }

    if (mode == QLatin1String("upload") && args.size() == 3) {
        const int count = args.at(1).toInt();
        for (int i = 0; i < count; ++i)
            uploader.uploadSessionPhoto(QStringLiteral("%1/IMG_%2.jpg").arg(args.at(2)).arg(i), QStringLiteral("M"), 44,
                                        QStringLiteral("s%1").arg(i / 10), i % 10 + 1);
        say("DISPATCHED");
    } else if ((mode == QLatin1String("save") && args.size() == 4) || mode == QLatin1String("boot")) {
        db = std::make_unique<DatabaseManager>();
        if (!db->initialize(AppPaths::instance()->databasePath()))
            return 3;
        events = std::make_unique<EventManager>(db.get());
        events->setS3Uploader(&uploader);
        QObject::connect(events.get(), &EventManager::storageFullChanged, &app,
                         [&] { say(events->storageFull() ? "STORAGE FULL" : "STORAGE OK"); });
        if (mode == QLatin1String("save")) {
            std::function<bool()> gate;
            if (qEnvironmentVariableIsSet("MQ_KILL_SAVE_GATE")) {
                gate = [] {
                    say("EVENT");
                    char line[64];
                    return std::fgets(line, sizeof line, stdin) != nullptr;
                };
            }
            if (const int failed = saveGuestSessions(events.get(), db.get(), args.at(1).toInt(), args.at(2).toInt(),
                                                     args.at(3), QStringLiteral("session_k"), gate))
                return failed;
        }
        say("SAVING");
        // The rows are written meanwhile on the pool; the answers wait for this thread.
        QThread::msleep(8000);
        say("GUI FREE");
    } else if (mode == QLatin1String("guest") || mode == QLatin1String("recover")) {
        db = std::make_unique<DatabaseManager>();
        if (!db->initialize(AppPaths::instance()->databasePath()))
            return 3;
        events = std::make_unique<EventManager>(db.get());
        sessions = std::make_unique<SessionManager>(db.get());
        videos = std::make_unique<VideoCreator>();
        events->setSessionManager(sessions.get());
        events->setS3Uploader(&uploader);
        events->setVideoCreator(videos.get());
        if (mode == QLatin1String("recover")) {
            events->recoverCutOffSessions();
        } else {
            if (!events->createEvent(QStringLiteral("Guest"), QStringLiteral("Hall"), QStringLiteral("2026-05-01T10:00:00")))
                return 4;
            QSqlQuery last(db->database());
            if (!last.exec(QStringLiteral("SELECT MAX(id) FROM events")) || !last.next())
                return 5;
            const int eventId = last.value(0).toInt();
            last.finish();
            const QString raw = EventManager::toLocalPath(db->getEvent(eventId).rawPath);
            QDir().mkpath(raw);
            const QString sessionId = sessions->createSession(eventId, QStringLiteral("HW-K"));
            say("SESSION " + sessionId.toUtf8());
            say("SESSION");
            QStringList photos;
            for (int i = 1; i <= 4; ++i) {
                const QString path = QStringLiteral("%1/%2_photo_%3.jpg").arg(raw, sessionId).arg(i, 3, 10, QLatin1Char('0'));
                QImage shot(640, 480, QImage::Format_RGB32);
                shot.fill(QColor::fromHsv(i * 80 % 360, 180, 200));
                // Whole or absent, as the camera's finishing step leaves a photo.
                QSaveFile file(path);
                if (!file.open(QIODevice::WriteOnly) || !shot.save(&file, "JPG", 90) || !file.commit())
                    return 7;
                photos << path;
                say("SHOT " + QByteArray::number(i));
                QElapsedTimer pose;
                pose.start();
                while (pose.elapsed() < 300)
                    app.processEvents(QEventLoop::AllEvents, 50);
            }
            QObject::connect(events.get(), &EventManager::sessionPhotosSaved, &app, [&, eventId, sessionId, photos] {
                say("SAVED");
                events->createVideoFromSession(eventId, sessionId, photos, 640);
            });
            QObject::connect(events->sessionVideos(), &SessionVideoRequests::videoHandled, &app, [&] {
                say("VIDEO");
                QTimer::singleShot(1000, &app, [] { say("DONE"); });
            });
            events->saveSessionPhotosAsync(eventId, photos, sessionId);
        }
    } else if (mode != QLatin1String("resume")) {
        return 2;
    }

    const QString journal = uploader.journalDir();
    const QString store = AppPaths::instance()->pendingUploadsDir();
    const int limitMs = qEnvironmentVariableIntValue("MQ_KILL_DRIVER_LIMIT_MS") > 0
                            ? qEnvironmentVariableIntValue("MQ_KILL_DRIVER_LIMIT_MS")
                            : 600000;
    const bool quitWhenStaged = qEnvironmentVariableIsSet("MQ_KILL_QUIT_WHEN_STAGED");
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (quitWhenStaged && filesBelow(store) > 0) {
            say("QUITTING");
            app.exit(0);
            return;
        }
        // The start-up retry runs 5 s after start; only after it can an empty journal mean done.
        if (clock.elapsed() > S3Uploader::kStartupCheckMs + 1000 && filesBelow(journal) == 0 && filesBelow(store) == 0
            && filesBelow(SessionPhotoSaver::pendingSavesDir()) == 0 && uploader.pendingCount() == 0
            && filesBelow(SessionVideoRequests::notesDir()) == 0
            && (!events || (!events->storageFull() && events->sessionVideos()->pending(SessionVideoRequests::Kind::Video) == 0))) {
            say("IDLE");
            app.exit(0);
        } else if (clock.elapsed() > limitMs) {
            say("TIMEOUT");
            app.exit(1);
        }
    });
    poll.start(200);
    return app.exec();
}
