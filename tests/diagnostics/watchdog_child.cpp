// A small program run by tst_watchdogmanager. Arguments: <dir> <mode>.
// Every start appends one line to <dir>/starts.txt; a restarted copy (the file already has a
// line) exits at once so the test ends. Modes: "answer" answers pings and exits 0 after 2.5 s;
// "freeze" answers the first ping, then blocks its event loop until the watchdog restarts it.
#include "app/diagnostics/watchdogmanager.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QTimer>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    app.setOrganizationName(QStringLiteral("MarquelanTest"));
    app.setApplicationName(QStringLiteral("watchdog_child"));
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    QFile starts(args.at(1) + QStringLiteral("/starts.txt"));
    const bool restarted = starts.exists();
    if (!starts.open(QIODevice::Append))
        return 3;
    starts.write(args.mid(1).join(' ').toUtf8() + '\n');
    starts.close();
    if (restarted)
        return 0;

    WatchdogManager watchdog;
    WatchdogManager::Timings t;
    t.gracePeriodMs = 100;
    t.stepMs = 10;
    t.checkPauseSteps = 5;
    t.pongTimeoutMs = 1000; // generous: a busy test machine may delay the answer
    t.failedRestartPauseSteps = 10;
    t.restartDelayMs = 50;
    watchdog.setTimings(t);

    const bool freeze = args.at(2) == QLatin1String("freeze");
    int pings = 0;
    QObject::connect(&watchdog, &WatchdogManager::pingRequested, &app, [&] {
        ++pings;
        watchdog.onPong();
        if (freeze && pings == 1)
            QTimer::singleShot(0, &app, [] { QThread::sleep(30); });
    });
    watchdog.start();
    QTimer::singleShot(2500, &app, [&] { app.exit(pings > 0 ? 0 : 4); });
    return app.exec();
}
