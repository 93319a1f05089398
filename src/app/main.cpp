#include "base/backendprobe.h"
#include "base/hugepagememory.h"
#include "app/camerasimulation.h"
#include "app/diagnostics/mainthreadstalldetector.h"
#include "app/startup.h"
#include "app/managerwiring.h"
#include "db/databasemanager.h"

#include <QApplication>
#include <QDebug>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlError>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char *argv[])
{
    HugePageMemory::restartWithHugePages(argv);
    // Environment, before the application object exists.
    Startup::prepareEnvironment(BackendProbe::probeOpenGl);
    Startup::setApplicationIdentity();

    // A widgets application: the printing settings open widget file dialogs.
    auto app = std::make_unique<QApplication>(argc, argv);

    Startup::installLogging();
    Startup::carryOverLegacySettings();

    // GUI stall detector: child of the application object, destroyed with it.
    new MainThreadStallDetector(app.get());

    Startup::installTerminateHandler();
    Startup::applyProcessSettings();
    Startup::removeStaleRecordingFolders();

    qDebug() << "Startup: Creating Managers...";
    auto db = std::make_unique<DatabaseManager>();
    if (!Startup::openDatabase(*db)) {
        db.reset();
        app.reset();
        return -1;
    }
    Startup::loadConfiguration();
    CameraSimulation::installFromEnvironment();

    int result = 0;
    bool cameraCallHung = false;
    {
        // ---- managers are created here ----
        // Construction and wiring of the managers, the serial devices, the uploader's target and
        // the local HTTP interface, in one call; everything made here lives in this scope and is
        // destroyed, in reverse order of creation, after the QML engine below.
        ManagerWiring wiring(db.get());
        wiring.createAndWire();
        // ---- end of manager creation ----

        qDebug() << "Startup: Setting up QML Engine...";
        auto engine = std::make_unique<QQmlApplicationEngine>();
        // Image providers, the PrinterConfig QML type and the context properties go here.
        wiring.setupEngine(engine.get());
        engine->rootContext()->setContextProperty(QStringLiteral("appVersion"),
                                                  QStringLiteral("1.0.7"));

        qDebug() << "Startup: Loading main.qml...";
        const QUrl url(QStringLiteral("qrc:/main.qml"));
        QObject::connect(engine.get(), &QQmlApplicationEngine::warnings, app.get(),
                         [](const QList<QQmlError> &warnings) {
                             for (const QQmlError &error : warnings)
                                 qCritical() << "QML Warning:" << error.toString();
                         });
        QObject::connect(
            engine.get(), &QQmlApplicationEngine::objectCreated, app.get(),
            [url, &wiring](QObject *object, const QUrl &objectUrl) {
                if (!object && objectUrl == url) {
                    qCritical() << "Startup Error: Failed to create root object for" << objectUrl;
                    QCoreApplication::exit(-1);
                    return;
                }
                qDebug() << "Startup: root object created for" << objectUrl;
                QTimer::singleShot(500, Qt::PreciseTimer, [&wiring] {
                    // Deferred start of the managers (resolution mode, frames, camera).
                    wiring.startDeferredServices();
                });
                // Headless runs (tests, CI) end themselves after the given time.
                bool ok = false;
                const int quitAfter = qEnvironmentVariableIntValue("MARQUELAN_QUIT_AFTER_MS", &ok);
                if (ok && quitAfter > 0)
                    QTimer::singleShot(quitAfter, QCoreApplication::instance(),
                                       &QCoreApplication::quit);
            },
            Qt::QueuedConnection);
        engine->load(url);

        qDebug() << "Startup: Entering app event loop...";
        result = app->exec();

        // Shutdown: the QML engine (with root object and image providers) first, then the
        // managers of this scope in reverse order of creation.
        qDebug() << "Shutdown: releasing QML engine";
        wiring.releaseEngineLinks();
        engine.reset();
        qDebug() << "Shutdown: releasing managers";
        cameraCallHung = wiring.cameraCallHung();
    }
    // The database after every manager that holds its address, then the application object.
    qDebug() << "Shutdown: closing database";
    db.reset();
    qDebug() << "Shutdown: done, exit code" << result;
    if (cameraCallHung) {
        // A camera SDK call never returned and cannot be cancelled: the SDK layers' own teardown
        // at exit would wait on it (or touch what it holds). Everything of ours is closed by now.
        qWarning() << "Shutdown: ending the process without waiting for the hung camera call";
        std::fflush(nullptr); // the log flushes every line; this is for stdio
        std::_Exit(result);
    }
    app.reset();
    return result;
}
