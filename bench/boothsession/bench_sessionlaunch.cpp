// How long the GUI thread is blocked when the operator launches an event: the time the launch call
// itself takes and the longest gap of a 10 ms GUI-thread tick in the second after it, measured
// over several launches of an event with frames against the simulated Canon body; and the longest
// gap while the window compiles the session's screens in the background after start-up.
// Full run: 8 launches. --smoke: 2 launches.

#include "app/camerasimulation.h"
#include "app/managerwiring.h"
#include "base/fontsetup.h"
#include "camera/cameracontroller.h"
#include "db/databasemanager.h"
#include "events/eventmanager.h"
#include "tests/common/framefixture.h"
#include "tests/common/gapmeter.h"
#include "tests/common/testsandbox.h"

#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

QObject *currentPage(QObject *window)
{
    return window->property("pageStack").value<QObject *>()->property("currentItem").value<QObject *>();
}

} // namespace

int main(int argc, char **argv)
{
    TestSandbox sandbox;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("MARQUELAN_CAMERA_SIMULATOR", "1");
    FontSetup::install();
    QGuiApplication app(argc, argv);
    const bool smoke = app.arguments().contains(QStringLiteral("--smoke"));
    qSetMessagePattern(QStringLiteral("%{if-warning}%{message}%{endif}%{if-critical}%{message}%{endif}"));
    const int rounds = smoke ? 2 : 8;

    if (!CameraSimulation::installFromEnvironment()) {
        std::fprintf(stderr, "simulated camera not installed\n");
        return 1;
    }
    DatabaseManager db;
    if (!db.initialize(sandbox.filePath("booth.db")))
        return 1;
    db.setSetting("payment_enabled", "false");
    ManagerWiring wiring(&db);
    wiring.createAndWire();
    EventManager *em = wiring.eventManager();
    if (!em->createEvent("Bench", "Hall", "2026-05-01T10:00:00"))
        return 1;
    int eventId = -1;
    {
        QSqlQuery last(db.database());
        if (!last.exec("SELECT MAX(id) FROM events") || !last.next())
            return 1;
        eventId = last.value(0).toInt();
    }
    const QString folder = em->eventFramesFolder(eventId);
    QDir().mkpath(folder);
    for (int i = 0; i < 4; ++i)
        if (!writeAnalysedFrame(folder + QStringLiteral("/frame%1.png").arg(i), QSize(1800, 1200),
                                {QRect(150, 100, 750, 1000), QRect(900, 100, 750, 1000)}))
            return 1;
    wiring.cameraController()->connectAsync();
    if (!QTest::qWaitFor([&] { return wiring.cameraController()->isConnected(); }, 10000)) {
        std::fprintf(stderr, "simulated camera did not connect\n");
        return 1;
    }

    QQmlApplicationEngine engine;
    wiring.setupEngine(&engine);
    engine.load(QUrl("qrc:/main.qml"));
    if (engine.rootObjects().isEmpty())
        return 1;
    QObject *window = engine.rootObjects().first();
    // The window compiles the session's screens in the background shortly after start-up; the
    // GUI thread should stay free meanwhile.
    GapMeter gaps(10);
    QTest::qWait(300);
    gaps.reset();
    QTest::qWait(3000);
    std::printf("after start-up (background compile of the session screens): longest GUI gap %lld ms\n",
                gaps.longest());
    QList<qint64> calls, worst;
    for (int r = 0; r < rounds; ++r) {
        gaps.reset();
        QElapsedTimer t;
        t.start();
        QMetaObject::invokeMethod(window, "_launchSession", Q_ARG(QVariant, eventId));
        calls << t.elapsed();
        QTest::qWait(1000);
        worst << gaps.longest();
        QObject *booth = currentPage(window);
        if (!booth || booth->objectName() != QLatin1String("boothSession")) {
            std::fprintf(stderr, "launch %d did not open the session\n", r);
            return 1;
        }
        QMetaObject::invokeMethod(booth, "exitSession");
        QTest::qWait(600);
    }
    // The first launch also compiles the session's screens; later ones show the steady cost.
    auto median = [](QList<qint64> v) { std::sort(v.begin(), v.end()); return v.at(v.size() / 2); };
    std::printf("first launch: call %lld ms, longest GUI gap %lld ms\n", calls.first(), worst.first());
    calls.removeFirst();
    worst.removeFirst();
    std::printf("later launches (%d): call median %lld ms, max %lld ms; longest GUI gap median %lld ms, max %lld ms\n",
                int(calls.size()), median(calls), *std::max_element(calls.begin(), calls.end()), median(worst),
                *std::max_element(worst.begin(), worst.end()));
    wiring.releaseEngineLinks();
    return 0;
}
