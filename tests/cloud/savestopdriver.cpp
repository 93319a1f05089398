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
#include "tests/cloud/sessionsaves.h"

#include <QGuiApplication>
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
        if (const int failed = saveGuestSessions(wiring.eventManager(), &db, args.at(1).toInt(), args.at(2).toInt(),
                                                 args.at(3), QStringLiteral("session_t")))
            return failed;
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
