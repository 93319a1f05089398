/*
 * Builds the booth's managers, links them to each other and to the database, and publishes them to
 * the QML engine. It then starts the camera connection on a detached thread and tears everything
 * down in a set order. createAndWire must run before setupEngine, which reads the event manager,
 * camera controller and printer manager that createAndWire made. startDeferredServices runs after
 * these and does its work only once. releaseEngineLinks runs before the engine goes and again from
 * the destructor, where it returns at once if it already ran for this engine. The connect thread
 * reaches the camera only through the shared connect guard, whose run calls end the thread when
 * they return false.
 */
#include "app/managerwiring.h"

#include "base/apppaths.h"
#include "base/configmanager.h"
#include "app/http/httpbridge.h"
#include "app/imagefilechooser.h"
#include "app/machineinfo.h"
#include "app/providers/holepunchimageprovider.h"
#include "app/providers/liveviewimageprovider.h"
#include "app/providers/qrimageprovider.h"
#include "camera/cameracontroller.h"
#include "camera/dualsdkcontroller.h"
#include "cloud/cmsclient.h"
#include "cloud/s3uploader.h"
#include "video/videocreator.h"
#include "db/databasemanager.h"
#include "events/eventmanager.h"
#include "media/sessionmedia.h"
#include "media/sessionphotosaver.h"
#include "filters/filtermanager.h"
#include "filters/stickermanager.h"
#include "frames/imagefoldermodel.h"
#include "payment/banktransferpoller.h"
#include "peripherals/billacceptor.h"
#include "payment/paymentsetupcheck.h"
#include "peripherals/shutterbutton.h"
#include "accounts/userauthmanager.h"
#include "printing/printerconfig.h"
#include "printing/printermanager.h"
#include "printing/printjournal.h"
#include "session/sessionmanager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QJsonObject>
#include <QMetaObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QThread>
#include <QTimer>
#include <QtQml>

#include <exception>
#include <memory>
#include <thread>
#include <utility>

namespace {
// Logs and resets only a non-null pointer, so a manager that was never created, or was already
// released, leaves no shutdown line and gets no second delete.
template <typename T>
void destroyLogged(std::unique_ptr<T> &object, const char *name)
{
    if (!object)
        return;
    qDebug() << "Shutdown: destroying" << name;
    object.reset();
}
} // namespace

ManagerWiring::ManagerWiring(DatabaseManager *db)
    : m_db(db)
{
}

ManagerWiring::~ManagerWiring()
{
    // Runs first, so the connect thread and the image providers are cut off before any manager
    // goes.
    releaseEngineLinks();
    // A guest session's save that has started (a stop signal in its first milliseconds) writes
    // its rows and upload records before anything goes, the uploader they are recorded for
    // included; what they ask for is sent after the next start.
    if (m_eventManager && !m_eventManager->media()->saver()->waitForSaves(kSaveWaitMs))
        qWarning() << "Shutdown: a session save did not finish within" << kSaveWaitMs << "ms";
    // HttpBridge holds raw pointers to the camera controller, event manager and session manager,
    // and forwards camera signals, so it goes before all of them. The bill acceptor goes before
    // the event manager that its cash record writer calls.
    destroyLogged(m_httpBridge, "HttpBridge");
    destroyLogged(m_shutterButton, "ShutterButton");
    destroyLogged(m_billAcceptor, "BillAcceptor");
    destroyLogged(m_stickerManager, "StickerManager");
    destroyLogged(m_filterManager, "FilterManager");
    destroyLogged(m_printerConfig, "PrinterConfig");
    destroyLogged(m_printerManager, "PrinterManager");
    destroyLogged(m_videoCreator, "VideoCreator");
    destroyLogged(m_s3Uploader, "S3Uploader");
    // After a hung camera call, the controller is let go without being deleted, and destroyLogged
    // then finds the pointer empty and does nothing.
    if (m_cameraCallHung)
        (void)m_cameraController.release(); // still in use by the hung call
    destroyLogged(m_cameraController, "CameraController");
    destroyLogged(m_eventManager, "EventManager");
    // MachineInfo goes without a log line; it exists only once setupEngine ran.
    m_machineInfo.reset();
    // They hold the database's address and CmsClient retries its outbox on a timer: they go with
    // the wiring, before the database, or a later event loop (a second wiring in the same
    // process) reads a destroyed DatabaseManager.
    for (auto [object, name] : {std::pair<QObject *, const char *>{m_sessionManager, "SessionManager"},
                                {m_userAuth, "UserAuthManager"}, {m_cmsClient, "CmsClient"}}) {
        // Deleting a null pointer does nothing, so a wiring whose createAndWire never ran passes
        // through; only live objects are logged.
        if (object)
            qDebug() << "Shutdown: destroying" << name;
        delete object;
    }
    m_sessionManager = nullptr;
    m_userAuth = nullptr;
    m_cmsClient = nullptr;
}

// Base 10 only: "19200" gives 19200, while "", "abc", "0", "-9600", "0x2580" and numbers beyond
// int range all give kDefaultShutterBaud.
int ManagerWiring::parseBaud(const QString &text)
{
    bool ok = false;
    const int baud = text.toInt(&ok, 10);
    return ok && baud > 0 ? baud : kDefaultShutterBaud;
}

// Creation comes first and linking after, so every setter below receives an object that already
// exists.
void ManagerWiring::createAndWire()
{
    ConfigManager *config = ConfigManager::instance();

    m_cmsClient = new CmsClient(config, m_db);
    qDebug() << "[Wiring] created CmsClient";
    m_userAuth = new UserAuthManager(m_db);
    qDebug() << "[Wiring] created UserAuthManager";
    m_sessionManager = new SessionManager(m_db);
    qDebug() << "[Wiring] created SessionManager";
    m_eventManager = std::make_unique<EventManager>(m_db);
    qDebug() << "[Wiring] created EventManager";
    m_cameraController = std::make_unique<CameraController>();
    qDebug() << "[Wiring] created CameraController";
    m_s3Uploader = std::make_unique<S3Uploader>();
    qDebug() << "[Wiring] created S3Uploader";
    m_videoCreator = std::make_unique<VideoCreator>();
    qDebug() << "[Wiring] created VideoCreator";
    m_printerManager = std::make_unique<PrinterManager>();
    // The journal sits under the data root as print_journal and is held through a shared pointer
    // handed to the printer manager, not kept by the wiring.
    m_printerManager->setPrintJournal(
        std::make_shared<PrintJournal>(QDir(AppPaths::instance()->dataRoot()).filePath(QStringLiteral("print_journal"))));
    qDebug() << "[Wiring] created PrinterManager";
    m_printerConfig = std::make_unique<PrinterConfig>();
    qDebug() << "[Wiring] created PrinterConfig";
    m_filterManager = std::make_unique<FilterManager>();
    qDebug() << "[Wiring] created FilterManager";
    m_stickerManager = std::make_unique<StickerManager>();
    qDebug() << "[Wiring] created StickerManager";
    m_billAcceptor = std::make_unique<BillAcceptor>();
    qDebug() << "[Wiring] created BillAcceptor";
    m_billAcceptor->setDatabase(m_db); // accepted money is in the books from the first bill
    // Set before any poller exists: BankTransferPoller is a QML type (see registerQmlTypes), so
    // instances the QML creates reach the database through this static default.
    BankTransferPoller::setDefaultDatabase(m_db);
    m_shutterButton = std::make_unique<ShutterButton>();
    qDebug() << "[Wiring] created ShutterButton";

    m_printerConfig->setDatabaseManager(m_db);
    // The printer's driver is asked once the first screen is up (startDeferredServices).
    m_printerConfig->deferPrinterKind();
    m_printerConfig->loadFromDatabase(-1);

    // Serial ports open only after setDatabase, so the first bill accepted is already booked. The
    // uploader is configured before wireEventManager hands it to the event manager.
    openSerialDevices();
    configureUploader();
    wireEventManager();
    // Cash records: a payment's, and for cash a guest left without one a record of its own, which
    // the operator sees and which names the money to hand back (never credit for the next guest).
    // Each is written in one transaction with the bill acceptor's books.
    m_billAcceptor->setCashRecordWriter(
        [events = m_eventManager.get()](const RevenueRecord &record, const std::function<bool()> &books) {
            // The lambda keeps a raw EventManager pointer. The destructor removes the bill
            // acceptor, and with it this writer, before the event manager.
            return events->logCashRevenue(record, books);
        });
    // Last, because the bridge is given the camera controller, event manager and session manager
    // made above.
    startHttpBridge();
}

void ManagerWiring::openSerialDevices()
{
    const QString shutterPortSetting = m_db->getSetting(QStringLiteral("shutter_button_port"), QString());
    // The shutter port is kept out of bill-validator probing even while the shutter button is
    // disabled, because this setting is read before the enabled check.
    if (!shutterPortSetting.isEmpty())
        m_billAcceptor->setExcludedPorts({shutterPortSetting}); // never probed as a bill validator
    const QString billPort = m_db->getSetting(QStringLiteral("bill_acceptor_port"), QString());
    // An empty bill_acceptor_port means no automatic connection; a failed open is only logged, and
    // start-up continues.
    if (!billPort.isEmpty()) {
        if (m_billAcceptor->openPort(billPort))
            qDebug() << "BillAcceptor: auto-connected on" << billPort;
        else
            qWarning() << "BillAcceptor: failed to auto-connect on" << billPort;
    }

    // Only the exact string "true" turns the button on. A missing setting reads as "false", and
    // "1" or "TRUE" also leave it off.
    if (m_db->getSetting(QStringLiteral("shutter_button_enabled"), QStringLiteral("false")) != QLatin1String("true"))
        return;
    const QString shutterPort = m_db->getSetting(QStringLiteral("shutter_button_port"), QString());
    // A missing baud setting reads as "9600", and parseBaud maps anything unusable to the same
    // default.
    const int baud = parseBaud(m_db->getSetting(QStringLiteral("shutter_button_baud"), QStringLiteral("9600")));
    if (shutterPort.isEmpty())
        return;
    if (m_shutterButton->openPort(shutterPort, baud))
        qDebug() << "ShutterButton: auto-connected on" << shutterPort;
    else
        qWarning() << "ShutterButton: failed to auto-connect on" << shutterPort;
}

void ManagerWiring::configureUploader()
{
    ConfigManager *config = ConfigManager::instance();
    // Before the configuration file has loaded, the uploader gets no bucket or region, and nothing
    // here retries later.
    if (!config->isLoaded())
        return;
    m_s3Uploader->setConfig(config->s3BucketName(), config->s3Region());
    qDebug() << "S3Uploader configured: bucket=" << config->s3BucketName() << "region=" << config->s3Region();
}

void ManagerWiring::wireEventManager()
{
    // The event manager receives plain pointers. The session manager and CMS client are heap
    // objects that the destructor deletes after the event manager is gone.
    m_eventManager->setSessionManager(m_sessionManager);
    m_eventManager->setS3Uploader(m_s3Uploader.get());
    m_eventManager->setVideoCreator(m_videoCreator.get());
    // The print-count sync below is queued both at start-up and on accessTokenSaved, so it runs
    // from the event loop, never inside createAndWire or inside the signal's emitter.
    m_eventManager->setCmsClient(m_cmsClient);
    // The dashboard shows the booth's print counts from start-up, not only after the next print.
    if (m_cmsClient->hasAccessToken())
        QMetaObject::invokeMethod(m_eventManager.get(), &EventManager::syncAllPrintCountsToCms, Qt::QueuedConnection);
    // A token entered in the settings shows the counts at once, as start-up does with a stored one.
    QObject::connect(m_cmsClient, &CmsClient::accessTokenSaved, m_eventManager.get(),
                     &EventManager::syncAllPrintCountsToCms, Qt::QueuedConnection);
    m_eventManager->setPrinterConfig(m_printerConfig.get());
    m_eventManager->setCameraController(m_cameraController.get());
    m_eventManager->setPrinterManager(m_printerManager.get());
    // PrinterManager is given the same PrinterConfig object that the event manager holds.
    m_printerManager->setConfig(m_printerConfig.get());
    qDebug() << "[Wiring] EventManager connected to SessionManager, S3Uploader, VideoCreator, CmsClient,"
                " PrinterConfig, CameraController, PrinterManager";
}

void ManagerWiring::startHttpBridge()
{
    // The pointers and capture folder are set before start is called. captureFolder stays unset
    // when AppPaths has no instance.
    m_httpBridge = std::make_unique<HttpBridge>();
    m_httpBridge->cameraController = m_cameraController.get();
    m_httpBridge->eventManager = m_eventManager.get();
    m_httpBridge->sessionManager = m_sessionManager;
    if (AppPaths *paths = AppPaths::instance())
        m_httpBridge->captureFolder = QDir(paths->dataRoot()).filePath(QStringLiteral("captures"));
    m_httpListening = m_httpBridge->start(kHttpPort);
    // When start fails, camera events are never forwarded and httpListening stays false; the rest
    // of the wiring goes on.
    if (!m_httpListening) {
        qWarning() << "HttpBridge: không thể khởi động — Python SDK sẽ không hoạt động";
        return;
    }
    qDebug() << "HttpBridge: scripting interface available on 127.0.0.1 port" << kHttpPort;
    forwardCameraEvents();
}

// Each connection uses the bridge as its context object, so Qt drops it when the bridge is
// destroyed, and the lambdas run on the bridge's thread.
void ManagerWiring::forwardCameraEvents()
{
    HttpBridge *bridge = m_httpBridge.get();
    CameraController *camera = m_cameraController.get();
    QObject::connect(camera, &CameraController::imageCaptured, bridge, [bridge](const QString &path) {
        bridge->broadcastEvent(QStringLiteral("imageCaptured"), QJsonObject{{QStringLiteral("path"), path}});
    });
    QObject::connect(camera, &CameraController::error, bridge, [bridge](const QString &message) {
        bridge->broadcastEvent(QStringLiteral("cameraError"), QJsonObject{{QStringLiteral("message"), message}});
    });
    // The front and the camera's event bridge both report one start or stop: announce changes only.
    auto announced = std::make_shared<int>(-1);
    // announced is shared by every copy of the lambda and starts at -1, so the first change always
    // goes out. For example, two signals for one start both read 1: the first sets announced to 1
    // and broadcasts liveViewStarted, and the second returns silently.
    QObject::connect(camera, &CameraController::isLiveViewActiveChanged, bridge, [bridge, camera, announced] {
        // The state is read at delivery, not at emission.
        const int active = camera->isLiveViewActive() ? 1 : 0;
        if (active == *announced)
            return;
        *announced = active;
        bridge->broadcastEvent(active ? QStringLiteral("liveViewStarted") : QStringLiteral("liveViewStopped"),
                               QJsonObject());
    });
}

void ManagerWiring::registerQmlTypes()
{
    // A function-local static is initialised only once, so a second call registers nothing again.
    static const bool registered = [] {
        qmlRegisterType<PrinterConfig>("com.razaduviva.printer", 1, 0, "PrinterConfig");
        qmlRegisterType<BankTransferPoller>("com.razaduviva.payment", 1, 0, "BankTransferPoller");
        return true;
    }();
    Q_UNUSED(registered);
}

// The engine owns the providers it is given. Only the live and hole-punch pointers are kept, so
// releaseEngineLinks can unhook them from the camera and event manager.
void ManagerWiring::setupEngine(QQmlApplicationEngine *engine)
{
    m_liveProvider = new LiveViewImageProvider;
    engine->addImageProvider(QStringLiteral("live"), m_liveProvider);
    m_cameraController->setLiveViewImageProvider(m_liveProvider);
    // The QR provider is stateless and never fed, so no pointer to it is kept.
    engine->addImageProvider(QStringLiteral("qrgen"), new QrImageProvider);
    m_holePunchProvider = new HolePunchImageProvider;
    engine->addImageProvider(QStringLiteral("holepunch"), m_holePunchProvider);
    m_eventManager->setHolePunchImageProvider(m_holePunchProvider);
    // Cleared so that releaseEngineLinks does its work again for this engine.
    m_engineReleased = false;

    registerQmlTypes();

    // Made here, before publishedObjects is read below, so the machineInfo context property is set
    // to a live object.
    m_machineInfo = std::make_unique<MachineInfo>();
    m_machineInfo->setHwid(m_db->getMachineHwid());

    QQmlContext *context = engine->rootContext();
    // The payment settings' "🧪 Test Thanh Toán"; lives as long as the context.
    m_paymentCheck = new PaymentSetupCheck(context);
    // The settings' touch picker of image files; lives as long as the context.
    m_imageFolders = new ImageFolderModel(context);
    // paymentCheck and imageFolders appear in this list because they were just created; before
    // this call, publishedObjects leaves them out.
    for (const auto &[name, object] : publishedObjects())
        context->setContextProperty(name, object);
    // The ImageFileChooser built on this engine is copied into the callback, which the printer
    // manager calls to have a file picked.
    m_printerManager->setFileChooser([chooser = ImageFileChooser(engine)](const QString &title, const QString &folder,
                                                                         const QString &filter) {
        return chooser.choose(title, folder, filter);
    });
}

QList<QPair<QString, QObject *>> ManagerWiring::publishedObjects() const
{
    // Managers not made yet, such as machineInfo before setupEngine, appear as null pointers
    // rather than being left out.
    QList<QPair<QString, QObject *>> out = {
        {QStringLiteral("eventManager"), m_eventManager.get()},
        {QStringLiteral("cameraController"), m_cameraController.get()},
        {QStringLiteral("s3Uploader"), m_s3Uploader.get()},
        {QStringLiteral("videoCreator"), m_videoCreator.get()},
        {QStringLiteral("printerManager"), m_printerManager.get()},
        {QStringLiteral("printerConfig"), m_printerConfig.get()},
        {QStringLiteral("sessionManager"), m_sessionManager},
        {QStringLiteral("userAuth"), m_userAuth},
        {QStringLiteral("filterManager"), m_filterManager.get()},
        {QStringLiteral("stickerManager"), m_stickerManager.get()},
        {QStringLiteral("billAcceptor"), m_billAcceptor.get()},
        {QStringLiteral("shutterButton"), m_shutterButton.get()},
        {QStringLiteral("machineInfo"), m_machineInfo.get()},
        {QStringLiteral("cmsClient"), m_cmsClient},
    };
    // QPointer turns null once the root context deletes these objects, and they then drop out of
    // the list.
    if (m_paymentCheck)
        out.append({QStringLiteral("paymentCheck"), m_paymentCheck.data()});
    if (m_imageFolders)
        out.append({QStringLiteral("imageFolders"), m_imageFolders.data()});
    return out;
}

void ManagerWiring::startDeferredServices()
{
    // The flag is set before any step runs, so a failure below, such as the Dual-SDK one, is not
    // retried by a later call.
    if (m_deferredStarted)
        return;
    m_deferredStarted = true;
    qDebug() << "[Wiring] deferred start";
    m_eventManager->applyStoredResolutionMode();
    m_eventManager->normalizeLayoutsOnce();
    m_printerConfig->settlePrinterKind();
    m_printerManager->resumeInterruptedPrints();
    m_eventManager->recoverCutOffSessions();
    m_s3Uploader->watchNetworkReachability();
    if (!DualSDKController::instance().initialize()) {
        qCritical() << "Dual-SDK initialization failed on main thread";
        return;
    }
    // One guard serves the wiring's whole life. The thread gets its own shared copy, so the guard
    // lives as long as the detached thread holds it.
    if (!m_connectGuard)
        m_connectGuard = std::make_shared<CameraConnectGuard>(m_cameraController.get());
    std::thread(&ManagerWiring::connectCameraInBackground, m_connectGuard).detach();
}

// Runs on a detached thread and reaches the camera only through guard->run. When run returns
// false, the thread ends at once without a log line.
void ManagerWiring::connectCameraInBackground(CameraConnectGuardPtr guard)
{
    try {
        qWarning() << "Connecting to camera via Dual-SDK (background thread)...";
        // Webcam objects (and anything else the front creates for live view) must
        // belong to the GUI thread, so those calls hop there.
        auto callOnGui = [](CameraController *camera, bool (CameraController::*method)()) {
            // Cameras other than webcams are called on this background thread. For webcams, a
            // blocking queued call waits for the GUI thread to run the method, so result can be
            // captured by reference.
            if (camera->cameraType() != QLatin1String("Webcam"))
                return (camera->*method)();
            bool result = false;
            QMetaObject::invokeMethod(camera, [camera, method, &result] { result = (camera->*method)(); },
                                      Qt::BlockingQueuedConnection);
            return result;
        };
        bool connected = false;
        if (!guard->run([&](CameraController *camera) { connected = callOnGui(camera, &CameraController::connectToServer); }))
            return;
        qWarning() << "Camera connection result:" << connected;
        if (!connected) {
            qWarning() << "Failed to connect to camera. Live view not started.";
            return;
        }
        // Only this background thread sleeps for the 2000 ms between connecting and starting live
        // view.
        std::this_thread::sleep_for(std::chrono::milliseconds(kLiveViewDelayMs));
        bool live = false;
        if (!guard->run([&](CameraController *camera) { live = callOnGui(camera, &CameraController::startLiveView); }))
            return;
        qWarning() << "Live view service started:" << live;
    } catch (...) {
        // The thread ends quietly; nothing reaches the terminate handler.
    }
}

// The guard is closed first, then the camera front's own jobs get up to 5000 ms. A hang in either
// step sets m_cameraCallHung, which the destructor and the process exit then follow.
void ManagerWiring::releaseEngineLinks()
{
    if (m_engineReleased)
        return;
    m_engineReleased = true;
    if (m_connectGuard && !m_connectGuard->close()) {
        // The camera front stays alive for the hung call; exit goes on without it.
        qCritical() << "Shutdown: a camera call is still running after 5 s; leaving the camera as it is";
        m_cameraCallHung = true;
    }
    // Connect and capture jobs of the front: bounded too, for the same reason.
    if (m_cameraController && !m_cameraCallHung && !m_cameraController->finishCameraJobs(5000)) {
        qCritical() << "Shutdown: a camera job is still running after 5 s; leaving the camera as it is";
        m_cameraCallHung = true;
    }
    // A camera left with a hung call or job is not touched again. Live view is stopped and the
    // provider pointer cleared only when neither wait reported a hang.
    if (m_cameraController && !m_cameraCallHung) {
        if (m_cameraController->isLiveViewActive())
            m_cameraController->stopLiveView();
        m_cameraController->setLiveViewImageProvider(nullptr);
    }
    // The hole-punch link is cleared whatever state the camera is in.
    if (m_eventManager)
        m_eventManager->setHolePunchImageProvider(nullptr);
    // The engine deletes both providers, so the raw pointers are dropped here.
    m_liveProvider = nullptr;
    m_holePunchProvider = nullptr;
}
