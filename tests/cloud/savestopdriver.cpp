// A child process for the stop-signal tests: the managers as the booth wires them, guest sessions
// saved through the event manager, and the booth's own handling of SIGTERM, SIGINT and SIGHUP
// (the event loop ends, then the managers go in their shutdown order). The test sends the signal
// at chosen moments after "SAVING" and counts what reaches the storage after a restart.
//
//   save SESSIONS PHOTOS DIR   SESSIONS guest sessions of PHOTOS photos DIR/IMG_<i>.jpg each
// Exits 0 after a clean shutdown.

#include "app/managerwiring.h"
#include "app/startup.h"
#include "base/apppaths.h"
#include "cloud/s3uploader.h"
#include "db/databasemanager.h"
#include "events/eventmanager.h"

#include <QGuiApplication>
#include <QSqlQuery>
#include <QTimer>

#include <cstdio>

namespace {
void say(const QByteArray &line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 4 || args.at(0) != QLatin1String("save"))
        return 2;
    Startup::quitOnStopSignals(&app);
    DatabaseManager db;
    if (!db.initialize(AppPaths::instance()->databasePath()))
        return 3;
    int code = 0;
    {
        ManagerWiring wiring(&db);
        wiring.createAndWire();
        wiring.s3Uploader()->setConfig(qEnvironmentVariable("MQ_KILL_BUCKET"), QStringLiteral("us-east-1"));
        EventManager *events = wiring.eventManager();
        if (!events->createEvent(QStringLiteral("Stop"), QStringLiteral("Hall"), QStringLiteral("2026-05-01T10:00:00")))
            return 4;
        QSqlQuery last(db.database());
        if (!last.exec(QStringLiteral("SELECT MAX(id) FROM events")) || !last.next())
            return 5;
        const int eventId = last.value(0).toInt();
        last.finish();
        const int photos = args.at(2).toInt();
        for (int s = 0; s < args.at(1).toInt(); ++s) {
            QStringList paths;
            for (int p = 0; p < photos; ++p)
                paths << QStringLiteral("%1/IMG_%2.jpg").arg(args.at(3)).arg(s * photos + p);
            events->saveSessionPhotosAsync(eventId, paths, QStringLiteral("session_t%1").arg(s));
        }
        say("SAVING");
        QTimer::singleShot(60000, &app, [&] {
            say("TIMEOUT");
            app.exit(1);
        });
        code = app.exec();
        say("STOPPING");
    }
    say("STOPPED");
    return code;
}
