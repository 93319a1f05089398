#include "app/boothshell.h"

#include "app/camerasimulation.h"
#include "app/diagnostics/mainthreadstalldetector.h"
#include "app/managerwiring.h"
#include "app/startup.h"
#include "base/apppaths.h"
#include "base/backendprobe.h"
#include "base/datarootlock.h"
#include "db/databasemanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlError>
#include <QTimer>
#include <QUrl>

#include <optional>

namespace {
const QString kMainDocument = QStringLiteral("qrc:/main.qml");
} // namespace

void BoothShell::prepareProcess()
{
    // The scene-graph backend is chosen later (start()), while the database and the managers
    // come up: it is read only when the first window is made.
    Startup::prepareEnvironmentExceptBackend();
    Startup::setApplicationIdentity();
}

BoothShell::BoothShell(QCoreApplication *app)
    : m_app(app)
{
}

BoothShell::~BoothShell()
{
    shutdown();
}

QObject *BoothShell::rootObject() const
{
    return m_engine && !m_engine->rootObjects().isEmpty() ? m_engine->rootObjects().constFirst() : nullptr;
}

bool BoothShell::start()
{
    // Before the log, the database or the recording folders are touched: a second copy on the
    // same data root would rotate the first's log, book its cash in progress and delete its
    // recordings.
    const QString dataRoot = AppPaths::resolveDataRoot();
    m_dataRootLock = std::make_unique<DataRootLock>(dataRoot);
    const DataRootLock::Result locked = m_dataRootLock->acquire();
    if (locked == DataRootLock::Result::HeldByAnother) {
        const QString holder = m_dataRootLock->why();
        m_dataRootLock.reset();
        m_startFailureCode = DataRootLock::kHeldByAnotherExitCode;
        Startup::reportDataRootHeld(dataRoot, holder);
        return false;
    }
    Startup::installLogging();
    if (locked == DataRootLock::Result::Unavailable)
        qWarning().noquote() << "Startup: the data root cannot be locked, going on without:" << m_dataRootLock->why();
    Startup::carryOverLegacySettings();

    // After an unclean end the database file is read whole for damage before its first write;
    // that read runs on a worker from here on, beside the steps below.
    m_db = std::make_unique<DatabaseManager>();
    const bool checkingDatabase = m_db->startFileCheck(AppPaths::instance()->databasePath());

    // GUI stall detector: child of the application object, destroyed with it.
    new MainThreadStallDetector(m_app);

    Startup::installTerminateHandler();
    Startup::quitOnStopSignals(m_app);
    Startup::applyProcessSettings();
    Startup::removeStaleRecordingFolders();

    qDebug() << "Startup: Creating Managers...";
    // The window's documents and their imports are compiled (nothing is created) while the
    // graphics probe runs, or, when the database is being read for damage, while that read runs;
    // loading main.qml then takes them from the engine's cache.
    std::optional<QQmlComponent> compiled;
    if (checkingDatabase) {
        m_engine = std::make_unique<QQmlApplicationEngine>();
        ManagerWiring::registerQmlTypes();
        compiled.emplace(m_engine.get(), QUrl(kMainDocument), QQmlComponent::PreferSynchronous);
        Startup::loadConfiguration();
        CameraSimulation::installFromEnvironment();
    }
    if (!Startup::openDatabase(*m_db)) {
        compiled.reset();
        m_engine.reset();
        m_db.reset();
        return false;
    }
    // A season's database opens while its read goes on; damage found after that ends the run
    // as a refusal at the open does, with nothing committed.
    QObject::connect(m_db.get(), &DatabaseManager::fileRefused, m_app, [](const QString &path) {
        qCritical() << "Failed to initialize database at:" << path;
        QCoreApplication::exit(-1);
    });
    // Loading the graphics driver to probe it takes a tenth of a second. It runs beside the steps
    // below, once the application's own display connection is up (the display server can drop a
    // connection made while another client's closes), and what it loads stays for the window.
    // It starts only now: while it loads the driver it holds the dynamic loader, and the database
    // would wait for it to load its SQLite driver.
    if (Startup::backendToChoose())
        m_graphicsProbe = std::async(std::launch::async, BackendProbe::probeOpenGl);
    if (!checkingDatabase) {
        Startup::loadConfiguration();
        CameraSimulation::installFromEnvironment();
    }

    // Construction and wiring of the managers, the serial devices, the uploader's target and the
    // local HTTP interface, in one call.
    m_wiring = std::make_unique<ManagerWiring>(m_db.get());
    m_wiring->createAndWire();

    qDebug() << "Startup: Setting up QML Engine...";
    if (!m_engine)
        m_engine = std::make_unique<QQmlApplicationEngine>();
    // Image providers, the PrinterConfig QML type and the context properties.
    m_wiring->setupEngine(m_engine.get());
    m_engine->rootContext()->setContextProperty(QStringLiteral("appVersion"), QStringLiteral("1.0.7"));
    if (!compiled)
        compiled.emplace(m_engine.get(), QUrl(kMainDocument), QQmlComponent::PreferSynchronous);

    // The scene-graph backend is read when the first window is made: decided by now.
    Startup::chooseBackend([this] {
        return m_graphicsProbe.valid() ? m_graphicsProbe.get() : BackendProbe::probeOpenGl();
    });
    Startup::logSceneGraphBackend();
    loadMainDocument();
    return true;
}

void BoothShell::loadMainDocument()
{
    qDebug() << "Startup: Loading main.qml...";
    const QUrl url(kMainDocument);
    QObject::connect(m_engine.get(), &QQmlApplicationEngine::warnings, m_app, [](const QList<QQmlError> &warnings) {
        for (const QQmlError &error : warnings)
            qCritical() << "QML Warning:" << error.toString();
    });
    ManagerWiring *wiring = m_wiring.get();
    QQmlApplicationEngine *engine = m_engine.get();
    QObject::connect(
        engine, &QQmlApplicationEngine::objectCreated, m_app,
        [url, wiring, engine](QObject *object, const QUrl &objectUrl) {
            if (!object && objectUrl == url) {
                qCritical() << "Startup Error: Failed to create root object for" << objectUrl;
                QCoreApplication::exit(-1);
                return;
            }
            qDebug() << "Startup: root object created for" << objectUrl;
            // Deferred start of the managers (resolution mode, frames, camera). The engine is the
            // timer's context: a shutdown within the 500 ms cancels it with the engine.
            QTimer::singleShot(500, Qt::PreciseTimer, engine, [wiring] { wiring->startDeferredServices(); });
            // Headless runs (tests, CI) end themselves after the given time.
            bool ok = false;
            const int quitAfter = qEnvironmentVariableIntValue("MARQUELAN_QUIT_AFTER_MS", &ok);
            if (ok && quitAfter > 0)
                QTimer::singleShot(quitAfter, QCoreApplication::instance(), &QCoreApplication::quit);
        },
        Qt::QueuedConnection);
    m_engine->load(url);
}

void BoothShell::shutdown()
{
    if (m_wiring) {
        // The QML engine (with root object and image providers) first, then the managers in
        // reverse order of creation.
        qDebug() << "Shutdown: releasing QML engine";
        m_wiring->releaseEngineLinks();
        m_engine.reset();
        qDebug() << "Shutdown: releasing managers";
        m_cameraCallHung = m_wiring->cameraCallHung();
        m_wiring.reset();
    }
    m_engine.reset();
    if (m_db) {
        // The database after every manager that holds its address.
        qDebug() << "Shutdown: closing database";
        m_db.reset();
    }
    m_dataRootLock.reset();
}
