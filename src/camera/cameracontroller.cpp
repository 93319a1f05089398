/*
 * CameraController is the QObject front between the booth's UI and the camera backend that sdk()
 * returns. Connects run on m_workPool through connectSequence and end in finishConnect on this
 * object's thread; a 5-second watchdog reconnects with back-off and restarts live view when it
 * gets stuck. Property lists are read on a one-thread scan pool into a CameraPropSnapshot, and
 * applySnapshot takes only the latest generation. Label stamps keep a value that the operator or a
 * camera event set after the scan began. Shots are counted in m_pendingCaptures and guarded by a
 * per-brand watchdog. The event bridge's report methods move each report onto this object's
 * thread, and the Webcam type skips the SDK throughout.
 */
#include "camera/cameracontroller.h"

#include "base/spacereserve.h"
#include "base/writablefolder.h"
#include "base/threadutils.h"
#include "camera/canon/edscall.h"
#include "camera/cameraeventbridge.h"
#include "camera/dualsdkcontroller.h"
#include "camera/liveviewpipeline.h"
#include "camera/webcamliveview.h"
#include "camera/sdk/camerapropertyids.h"
#include "camera/sdk/capturefiles.h"

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSettings>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtDebug>

#include <exception>
#include <functional>
#include <mutex>

namespace {

// Every SDK call in this file goes through this one DualSDKController singleton, from the GUI
// thread and from the pool threads alike.
ICameraSDK &sdk()
{
    return DualSDKController::instance();
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The values the camera_type setting may hold; the constructor replaces any other stored text with
// Canon.
const QStringList kCameraTypes = {"Canon", "Sony", "Nikon", "Fuji", "Webcam"};

struct LabelCode {
    const char *label;
    int code;
};

// Labels are in thirds of a stop and matched by exact text, so "+1 1/3" gives 11. Text missing
// from the table falls through to toInt in setExposureCompensation.
const LabelCode kEvCodes[] = {{"+3", 24}, {"+2 2/3", 21}, {"+2 1/3", 19}, {"+2", 16}, {"+1 2/3", 13},
                              {"+1 1/3", 11}, {"+1", 8}, {"+2/3", 5}, {"+1/3", 3}, {"0", 0},
                              {"-1/3", -3}, {"-2/3", -5}, {"-1", -8}, {"-1 1/3", -11}, {"-1 2/3", -13},
                              {"-2", -16}, {"-2 1/3", -19}, {"-2 2/3", -21}, {"-3", -24}};

// English and Vietnamese labels sit side by side and several labels share a code (0 appears twice,
// and so does 20), so this table is only usable from label to code. The first exact match wins.
const LabelCode kWbCodes[] = {
    {"Auto", 0}, {"Daylight", 1}, {"Shade", 2}, {"Cloudy", 3}, {"Tungsten", 4}, {"Fluorescent", 5},
    {"Flash", 6}, {"Custom", 8}, {"Color Temp", 9}, {"AWB White", 15}, {"Tự động", 0},
    {"Ánh sáng ban ngày", 1}, {"Bóng râm", 2}, {"Có mây", 3}, {"Đèn dây tóc", 4}, {"Đèn huỳnh quang", 5},
    {"Đèn Flash", 6}, {"Tùy chỉnh 1", 8}, {"Nhiệt độ màu", 9}, {"Dưới nước", 11}, {"Tùy chỉnh", 17},
    {"Tự động (ưu tiên ấm)", 18}, {"Tự động (ưu tiên trắng)", 19}, {"Tự động (ưu tiên tự nhiên)", 20},
    {"Tùy chỉnh 2", 32}, {"Tùy chỉnh 3", 33}, {"Đèn huỳnh quang ấm", 34}, {"Đèn huỳnh quang lạnh", 35},
    {"Đèn huỳnh quang ban ngày", 36}, {"CT (tùy chỉnh)", 48}, {"Đèn huỳnh quang TL84", 256},
    {"Đèn huỳnh quang CWF", 257}, {"Đèn huỳnh quang D50", 258}, {"Đèn huỳnh quang D65", 259},
    {"Tự động (ánh sáng tự nhiên)", 20}, {"Cài sẵn 1", 21}, {"Cài sẵn 2", 22}, {"Cài sẵn 3", 23},
    {"Cài sẵn 4", 24}, {"Cài sẵn 5", 25}, {"Cài sẵn 6", 26}};

// A linear, case-sensitive scan. On a miss *code is left as the caller set it and false is
// returned.
template <size_t N>
bool lookupCode(const LabelCode (&table)[N], const QString &text, int *code)
{
    for (const LabelCode &row : table) {
        if (text == QString::fromUtf8(row.label)) {
            *code = row.code;
            return true;
        }
    }
    return false;
}

// Never destroyed: a scan stuck in a camera SDK must hold neither the front's destructor nor the
// program's exit. A scan given up after its bound lends its thread back by growing the pool by one
// until it returns.
QThreadPool *propertyScanPool()
{
    // Created on first call; the lambda runs once, even if two threads ask at the same time.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setObjectName(QStringLiteral("propertyScanPool"));
        // One thread, so scans run one after another; lendScanThread raises this while a scan that
        // was given up still holds its thread.
        p->setMaxThreadCount(1);
        return p;
    }();
    return pool;
}

// Running moves to Done when the scan returns, or to Abandoned when fetchCameraPropertyLists gives
// up on it first; only the side that sees Abandoned changes the pool size back.
enum ScanState { ScanRunning, ScanDone, ScanAbandoned };

// Grows the scan pool by one thread while a given-up scan still holds one, shrinks it when it returns.
void lendScanThread(int delta)
{
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    QThreadPool *pool = propertyScanPool();
    pool->setMaxThreadCount(pool->maxThreadCount() + delta);
}

QStringList toQStringList(const std::vector<std::string> &values)
{
    QStringList out;
    out.reserve(static_cast<int>(values.size()));
    for (const std::string &v : values)
        out << QString::fromStdString(v);
    return out;
}

} // namespace

// Filled on the scan thread and handed by value to applySnapshot. Each xRead flag says whether its
// labels and current value were filled, generation must match m_scanGeneration, and labelStamp is
// the label clock when the scan started.
struct CameraController::CameraPropSnapshot {
    quint64 generation = 0;
    quint64 labelStamp = 0;
    bool connected = false;
    QString brand;
    bool isoRead = false, shutterRead = false, apertureRead = false, wbRead = false, evRead = false;
    QStringList isoLabels, shutterLabels, apertureLabels, wbLabels, evLabels;
    QString isoCurrent, shutterCurrent, apertureCurrent, wbCurrent, evCurrent;
    bool colorTempRead = false;
    QString colorTemp;
    QString exposureModeLabel, exposureModeHint;
    int pictureStyle = 0;
    bool wbShiftRead = false;
    int shiftBa = 0, shiftMg = 0;
    QString pictureStyleLabel;
    QStringList pictureStyleNames;
    QString pictureStyleName;
};

CameraController::CameraController(QObject *parent)
    : QObject(parent)
    , m_bridge(std::make_unique<CameraEventBridge>())
    , m_liveView(std::make_unique<LiveViewPipeline>())
{
    // Frames stay direct: their readers take them on the decode thread.
    connect(m_liveView.get(), &LiveViewPipeline::frameReady, this, &CameraController::frameReady, Qt::DirectConnection);
    // The rate is a property: its notify is sent again on this object's thread, where the console's
    // bindings and the other readers live, never from the decode thread.
    connect(m_liveView.get(), &LiveViewPipeline::fpsChanged, this, &CameraController::liveViewFpsChanged, Qt::QueuedConnection);

    // Two workers, so a capture job can start while a connect sequence is still running.
    m_workPool.setMaxThreadCount(2);
    // The shared process-wide pool is used instead of one per object, so a hung scan never holds
    // up this object's destructor.
    m_propertyPool = propertyScanPool();
    m_finishPool.setMaxThreadCount(1);

    // Events the SDK sends to the bridge come back here through the report methods.
    m_bridge->setController(this);
    sdk().addEventListener(m_bridge.get());
    sdk().setLogCallback([](const std::string &line) { qDebug().noquote() << "[EDSDK]" << QString::fromStdString(line); });
    // The hot-plug callback arrives on a layer thread. The queued call moves connectAsync onto
    // this object's thread, where m_connecting drops it if a connect is already running.
    sdk().setHotplugCallback([this] {
        qDebug() << "CameraController: camera hotplug detected — reconnecting";
        QMetaObject::invokeMethod(this, &CameraController::connectAsync, Qt::QueuedConnection);
    });
    // The lambda captures the pipeline, not this, so frames go straight to the decoder on the
    // SDK's thread.
    sdk().setLiveViewFrameCallback([live = m_liveView.get()](const unsigned char *data, unsigned long long size) {
        live->onSdkFrame(data, size);
    });

    m_watchdog = new QTimer(this);
    m_watchdog->setObjectName(QStringLiteral("connectionWatchdog"));
    // The base interval; backOff lengthens it after failed reconnects and finishConnect sets it
    // back on success.
    m_watchdog->setInterval(5000);
    connect(m_watchdog, &QTimer::timeout, this, &CameraController::onWatchdogTimeout);

    m_captureWatchdog = new QTimer(this);
    m_captureWatchdog->setObjectName(QStringLiteral("captureWatchdog"));
    m_captureWatchdog->setSingleShot(true);
    // The default interval is only a starting value, because takePicture restarts the timer with
    // the brand's own timeout.
    m_captureWatchdog->setInterval(6000);
    connect(m_captureWatchdog, &QTimer::timeout, this, &CameraController::onCaptureWatchdogTimeout);

    m_propertyRefreshTimer = new QTimer(this);
    m_propertyRefreshTimer->setSingleShot(true);
    // Single-shot, so several refresh requests within 250 ms restart it and end in one scan.
    m_propertyRefreshTimer->setInterval(250);
    connect(m_propertyRefreshTimer, &QTimer::timeout, this, &CameraController::fetchCameraPropertyLists);

    QSettings settings;
    m_liveView->setMaxWidth(settings.value("live_view_max_width", kDefaultLiveViewMaxWidth).toInt());
    m_liveView->setTargetFps(settings.value("live_view_target_fps", kDefaultLiveViewFps).toInt());
    const QString type = settings.value("camera_type", "Canon").toString();
    // A stored type outside kCameraTypes, or none at all, falls back to Canon.
    m_cameraType = kCameraTypes.contains(type) ? type : QStringLiteral("Canon");

    // The backend is told the brand before the first connect; connectSteps tells it again in case
    // the type has changed since.
    sdk().setPreferredBrand(m_cameraType.toStdString());
    qDebug() << "CameraController: preferred camera type =" << m_cameraType << "| webcam mode ="
             << (m_useWebcamLiveView ? "true" : "false");
    // From here on the watchdog keeps the camera connected by itself.
    if (!m_watchdog->isActive())
        m_watchdog->start();
}

CameraController::~CameraController()
{
    sdk().removeEventListener(m_bridge.get());
    // A layer that hands out events from a copy of its listener list may still deliver one.
    m_bridge->setController(nullptr);
    if (m_liveViewActive)
        stopLiveView();
    m_liveView->stopDecodeThread();
    // A scan reads through the SDK shut down below: give it a moment, but never wait on a hung one
    // (its result is dropped with this object).
    m_propertyPool->clear();
    if (!m_propertyPool->waitForDone(2000))
        qWarning() << "CameraController: property scan still running at shutdown — not waiting for it";
    // Unlike the scan pool, these two pools are drained and waited for with no time limit.
    for (QThreadPool *pool : {&m_finishPool, &m_workPool}) {
        pool->clear();
        pool->waitForDone();
    }
    // The camera is disconnected before the SDK is shut down.
    sdk().disconnectCamera();
    sdk().shutdown();
    // Frames may still arrive from a layer thread; they must not reach a dead object.
    sdk().setLiveViewFrameCallback({});
    sdk().setHotplugCallback({});
    launchRestart();
}

bool CameraController::finishCameraJobs(int ms)
{
    // With the watchdog stopped, no new connect can be queued while the jobs drain.
    m_watchdog->stop(); // no new connect from here on
    m_workPool.clear();
    // The deadline starts before waitForDone, so the polling below gets only what is left of ms.
    // Example: with ms 3000 and a job that ends after 1000 ms, Canon's abandoned calls are polled
    // every 20 ms for up to 2000 ms.
    QDeadlineTimer deadline(ms);
    if (!m_workPool.waitForDone(ms)) {
        qCritical() << "CameraController: a camera job is still inside a camera call after" << ms
                    << "ms — not waiting for it";
        return false;
    }
    // A Canon call given up on earlier (a hung shutter or download) may come back at any time,
    // the SDK's shutdown included, into what the process tears down at exit.
    while (CameraApp::abandonedCallsRunning() > 0 && !deadline.hasExpired())
        QThread::msleep(20);
    if (CameraApp::abandonedCallsRunning() > 0) {
        qCritical() << "CameraController: a camera call given up on earlier is still inside the camera SDK after"
                    << ms << "ms — not waiting for it";
        return false;
    }
    return true;
}

bool CameraController::isConnected() const
{
    // For a webcam, connected means its picture is running; otherwise it is the flag set by the
    // bridge's reports and by settleFailedConnect.
    if (m_cameraType != QLatin1String("Webcam"))
        return m_connected;
    return webcamRunning();
}

bool CameraController::isLiveViewActive() const
{
    // In both webcam cases the webcam's own state answers, not the SDK's live view flag.
    if (m_cameraType == QLatin1String("Webcam") || m_useWebcamLiveView)
        return webcamRunning();
    return m_liveViewActive;
}

QString CameraController::cameraModel() const
{
    // The lock is needed because setCameraModel writes the model from the connect thread while
    // readers sit on the GUI thread.
    QMutexLocker locker(&m_modelLock);
    return m_cameraModel;
}

QStringList CameraController::availableSources() const
{
    return kCameraTypes;
}

void CameraController::setCameraModel(const QString &model)
{
    {
        QMutexLocker locker(&m_modelLock);
        m_cameraModel = model;
    }
    emit cameraModelChanged();
}

void CameraController::failWith(const QString &message)
{
    // The message stays in m_lastError until a later connect succeeds, which clears it in
    // finishConnect.
    m_lastError = message;
    emit error(message);
    emit lastErrorChanged();
}

bool CameraController::bootWindow() const
{
    // An end of 0 means no window. connectSteps opens a 2500 ms window for Canon, and the delayed
    // refresh sets it back to 0.
    const qint64 end = m_bootWindowEnd;
    return end > 0 && nowMs() < end;
}

// ---- reports from the event bridge ----------------------------------------------------------

// Auto: direct when the layer happens to call on this thread (a simulator, a test), queued
// otherwise; the queued call is dropped with the front.
void CameraController::reportConnected(const QString &model, const QString &status)
{
    // model and status are captured by value, because the bridge's strings may be gone by the time
    // the queued call runs.
    QMetaObject::invokeMethod(this, [this, model, status] {
        m_connected = true;
        {
            QMutexLocker locker(&m_modelLock);
            m_cameraModel = model;
        }
        emit isConnectedChanged();
        emit cameraModelChanged();
        emit statusMessage(status);
    }, Qt::AutoConnection);
}

void CameraController::reportDisconnected(const QString &status)
{
    QMetaObject::invokeMethod(this, [this, status] {
        m_connected = false;
        emit isConnectedChanged();
        emit statusMessage(status);
    }, Qt::AutoConnection);
}

void CameraController::reportLiveViewActive(bool active, const QString &status)
{
    QMetaObject::invokeMethod(this, [this, active, status] {
        m_liveViewActive = active;
        emit isLiveViewActiveChanged();
        emit statusMessage(status);
    }, Qt::AutoConnection);
}

void CameraController::reportShutterFired(const QString &status)
{
    QMetaObject::invokeMethod(this, [this, status] {
        emit captureCompleted();
        emit statusMessage(status);
    }, Qt::AutoConnection);
}

void CameraController::reportCaptureError(const QString &text, const QString &status)
{
    QMetaObject::invokeMethod(this, [this, text, status] {
        // The shot is settled first, so the capture watchdog does not also report it as a silent
        // camera.
        settlePendingCapture();
        emit error(text);
        emit statusMessage(status);
    }, Qt::AutoConnection);
}

void CameraController::reportDownloadStarted()
{
    // The watchdog restarts only while a shot is pending, and gets the longer of the brand's
    // timeout and kDownloadTimeoutMs, because a download can take longer than the wait for the
    // shutter.
    QMetaObject::invokeMethod(this, [this] {
        if (m_pendingCaptures > 0)
            m_captureWatchdog->start(std::max(captureTimeoutForBrand(), kDownloadTimeoutMs));
    }, Qt::AutoConnection);
}

void CameraController::reportStatus(const QString &status)
{
    QMetaObject::invokeMethod(this, [this, status] { emit statusMessage(status); }, Qt::AutoConnection);
}

void CameraController::reportModeDial(int aeModeRaw)
{
    // Always queued, even on this thread, so the live view stop and start that the mode dial
    // triggers never run inside the SDK's event callback.
    QMetaObject::invokeMethod(this, [this, aeModeRaw] { handleAEModeChanged(aeModeRaw); }, Qt::QueuedConnection);
}

void CameraController::reportPropertyLabel(quint32 propertyId, const QString &label)
{
    QMetaObject::invokeMethod(this, [this, propertyId, label] { applyPropertyLabel(propertyId, label); }, Qt::QueuedConnection);
}

// ---- connection ----------------------------------------------------------------------------

void CameraController::connectAsync()
{
    // exchange sets the flag and reads its old value in one step, so a second call during a
    // running connect is dropped; the flag is cleared only in finishConnect.
    if (m_connecting.exchange(true)) {
        qDebug() << "CameraController::connectAsync: already in progress, ignoring";
        return;
    }
    qDebug() << "CameraController::connectAsync: starting background connect for" << m_cameraType;
    emit isConnectingChanged();
    // The sequence closes the previous session, so live view is stopped first.
    if (m_liveViewActive)
        stopLiveView();
    // connectSequence runs on m_workPool, and its result goes to finishConnect with startLive set,
    // so a successful connect starts live view.
    ThreadUtils::runThenMain(&m_workPool, this, [this] { return connectSequence(); },
                             [this](bool ok) { finishConnect(ok, true); });
}

bool CameraController::connectToServer()
{
    QCoreApplication *app = QCoreApplication::instance();
    // Running the sequence on the GUI thread would block it; from there the call turns into
    // connectAsync and returns true before the outcome is known.
    if (app && QThread::currentThread() == app->thread()) {
        qDebug() << "CameraController::connectToServer goi tu main thread → chuyen sang connectAsync (tranh deadlock)";
        connectAsync();
        return true;
    }
    // Called on a thread of the caller's (the start-up connect): it counts as the one connect in
    // progress, so neither the watchdog, the hot-plug report nor a script starts a second sequence
    // that would close the session this one is opening.
    if (m_connecting.exchange(true)) {
        qDebug() << "CameraController::connectToServer: a connect is already in progress — not starting another";
        return false;
    }
    // Queued, because this runs on the caller's thread and the property's readers live on this
    // object's thread.
    QMetaObject::invokeMethod(this, &CameraController::isConnectingChanged, Qt::QueuedConnection);
    const bool ok = connectSequence();
    // The caller starts live view itself.
    QMetaObject::invokeMethod(this, [this, ok] { finishConnect(ok, false); }, Qt::QueuedConnection);
    return ok;
}

void CameraController::finishConnect(bool ok, bool startLive)
{
    // A webcam's connect opens nothing: the webcam is there once its picture starts. A source
    // that is not there is a failed connect, so the watchdog backs off instead of starting over.
    const bool webcam = m_cameraType == QLatin1String("Webcam");
    // A webcam counts as connected only if its picture actually starts; if not, the connect is a
    // failure and the watchdog backs off.
    if (ok && startLive && webcam && !startLiveView())
        ok = false;
    if (ok && !m_lastError.isEmpty()) {
        // The failures before this connect are over.
        m_lastError.clear();
        emit lastErrorChanged();
    }
    if (!ok)
        settleFailedConnect();
    // Live view for SDK cameras starts after the error and failure handling, and only for connects
    // started by connectAsync.
    if (ok && startLive && !webcam)
        startLiveView();
    m_connecting = false;
    emit isConnectingChanged();
    emit connectFinished(ok);
    if (ok) {
        // A success resets the back-off, so the next disconnect is retried after 5 s again.
        reconnectAttempts = 0;
        m_watchdog->setInterval(5000);
    }
}

// The sequence closes the previous session before it looks for the camera, and the bridge drops
// that disconnect while a connect runs. When the connect then fails, nothing else would clear the
// flag: the booth would show a camera as ready that is gone, and the banner would never open.
void CameraController::settleFailedConnect()
{
    // Nothing is done for the webcam, when the flag is already false, or when the SDK still holds
    // a session, because then a camera really is connected.
    if (m_cameraType == QLatin1String("Webcam") || !m_connected || sdk().isConnected())
        return;
    qDebug() << "CameraController: connect failed and the previous session is closed — camera disconnected";
    m_connected = false;
    emit isConnectedChanged();
    emit statusMessage(QStringLiteral("✗ Camera disconnected"));
}

// A sequence that throws (a camera call whose thread could not be started on a starved machine)
// is a failed connect. Unanswered, the front would count it as running for ever: no reconnect,
// neither from the watchdog nor from a hot-plug, for the rest of the day.
bool CameraController::connectSequence()
{
    QString reason;
    try {
        // Only exceptions reach the handlers below; a false returned by connectSteps has already
        // reported its reason through fail.
        return connectSteps();
    } catch (const std::exception &e) {
        reason = QString::fromLocal8Bit(e.what());
    } catch (...) {
        reason = QStringLiteral("unknown error");
    }
    const QString text = QStringLiteral("Failed to connect to camera: ") + reason;
    qWarning().noquote() << "CameraController:" << text;
    // The error is posted to this object's thread because the sequence runs on a pool thread or on
    // the caller's thread.
    QMetaObject::invokeMethod(this, [this, text] { failWith(text); }, Qt::QueuedConnection);
    return false;
}

bool CameraController::connectSteps()
{
    qDebug() << "CameraController: Connecting to camera...";
    emit statusMessage(QStringLiteral("Connecting to camera..."));
    if (m_cameraType == QLatin1String("Webcam")) {
        setCameraModel(QStringLiteral("Webcam"));
        emit statusMessage(QStringLiteral("Đã sẵn sàng webcam"));
        return true;
    }

    // The lock keeps a pool-thread sequence and a connectToServer caller's sequence from running
    // at the same time.
    std::lock_guard<std::mutex> lock(m_connectLock);
    auto fail = [this](const QString &text) {
        QMetaObject::invokeMethod(this, [this, text] { failWith(text); }, Qt::QueuedConnection);
        return false;
    };
    // Any old session is closed before initialize and the search; the bridge drops the disconnect
    // this causes, as settleFailedConnect notes.
    if (sdk().isConnected()) {
        qDebug() << "CameraController: disconnecting previous session before re-connect";
        sdk().disconnectCamera();
    }
    if (!sdk().initialize())
        return fail(QStringLiteral("Failed to initialize camera SDK"));
    // The brand is set again, because the camera type may have changed since the constructor.
    sdk().setPreferredBrand(m_cameraType.toStdString());
    std::vector<ICameraSDK::CameraInfo> cameras;
    if (!sdk().findCameras(cameras))
        return fail(cameras.empty() ? QStringLiteral("No cameras found") : QStringLiteral("Failed to enumerate cameras"));
    if (cameras.size() > 1)
        qDebug() << "CameraController:" << cameras.size() << "cameras detected — auto-selecting first.";
    // With several cameras found, the first in the list is always the one used.
    if (!sdk().connectCamera(0))
        return fail(QStringLiteral("Failed to connect to camera: ") + QString::fromStdString(sdk().lastError()));

    setCameraModel(QString::fromStdString(sdk().cameraModel()));
    const QString brand = QString::fromStdString(sdk().brandName());
    qDebug() << "CameraController: connected via" << brand << "SDK";
    // Called from the connect thread, this only queues itself onto this object's thread, so the
    // first scan follows the connect at once.
    fetchCameraPropertyLists();
    if (brand == QLatin1String("Canon"))
        m_bootWindowEnd = nowMs() + 2500;
    // Queued, because QTimer::singleShot needs this object's thread and the sequence runs
    // elsewhere.
    QMetaObject::invokeMethod(this, [this, brand] { scheduleDelayedRefresh(brand); }, Qt::QueuedConnection);
    // The value is the one the next log line names; it is sent once, on every successful connect.
    sdk().setImageQuality(0x0013FF0F);
    qDebug() << "CameraController: Forced image quality to JPEG Large Fine (0x0013ff0f)";
    // Compression setting 0 is sent on every connect; only its success is logged.
    if (sdk().setCompressionSetting(0))
        qDebug() << "CameraController: đặt cỡ ảnh khởi điểm = L";
    emit statusMessage(QStringLiteral("Connected: ") + cameraModel());
    return true;
}

void CameraController::scheduleDelayedRefresh(const QString &brand)
{
    // The delay per brand: Canon 2500 ms, Sony and Fuji 1500 ms, Nikon 1000 ms. Any other brand
    // name gets no second scan.
    int delay = 0;
    if (brand == QLatin1String("Canon"))
        delay = 2500;
    else if (brand == QLatin1String("Sony") || brand == QLatin1String("Fuji"))
        delay = 1500;
    else if (brand == QLatin1String("Nikon"))
        delay = 1000;
    else
        return;
    QTimer::singleShot(delay, this, [this, brand] {
        if (brand == QLatin1String("Canon")) {
            // The boot window ends when the timer fires, even if the camera has gone by then.
            m_bootWindowEnd = 0;
            if (!sdk().isConnected())
                return;
            const ICameraSDK::ExposureSnapshot s = sdk().getExposureSnapshot();
            // 9 is the code of the "Color Temp" row in kWbCodes; it is sent only when a valid
            // snapshot shows another white balance.
            if (s.valid && s.whiteBalance != 9)
                sdk().setWhiteBalance(9);
            qDebug() << "CameraController: Canon post-boot-window property refresh...";
        } else {
            if (!sdk().isConnected())
                return;
            if (brand == QLatin1String("Sony"))
                qDebug() << "CameraController: Sony delayed property refresh...";
            else if (brand == QLatin1String("Nikon"))
                qDebug() << "CameraController: Nikon delayed property refresh...";
            else
                qDebug() << "CameraController: Fuji delayed property refresh...";
        }
        fetchCameraPropertyLists();
    });
}

void CameraController::backOff()
{
    // The interval is 5000·2^a for attempts a 0 to 3, then 40000. Successive failures give 5000,
    // 10000, 20000, 40000, 40000 ms.
    const int a = reconnectAttempts;
    reconnectAttempts = a + 1;
    m_watchdog->setInterval(a >= 4 ? 40000 : 5000 * (1 << a));
}

void CameraController::onWatchdogTimeout()
{
    // While the dial is off M, the mode retry timer owns reconnecting, so the watchdog stays out
    // of it.
    if (m_videoMode)
        return;
    if (m_cameraType == QLatin1String("Webcam")) {
        if (webcamRunning()) {
            // A webcam that is running again clears any back-off left from earlier failed
            // attempts.
            if (reconnectAttempts > 0) {
                reconnectAttempts = 0;
                m_watchdog->setInterval(5000);
            }
            return;
        }
        if (m_connecting)
            return;
        backOff();
        qDebug() << "CameraController: Webcam watchdog — attempting reconnect" << "(attempt" << reconnectAttempts
                 << ", next in" << m_watchdog->interval() << "ms)";
        connectAsync();
        return;
    }
    if (sdk().isConnected()) {
        if (reconnectAttempts > 0) {
            reconnectAttempts = 0;
            m_watchdog->setInterval(5000);
        }
        // The frame-gap check applies only to SDK live view; a webcam picture is not checked.
        if (!m_liveViewActive || m_useWebcamLiveView)
            return;
        const qint64 now = nowMs();
        const qint64 last = m_liveView->lastFrameTime();
        // A last-frame time of 0 or less means no frame yet; a gap of 15 s or less counts as
        // healthy and clears the stuck stage.
        if (last <= 0 || now - last <= 15000) {
            m_stuckStage = 0;
            return;
        }
        // Stage 0 to 1: the first gap over 15 s gets a light stop and start of live view, and its
        // time is kept in m_stuckSince.
        if (m_stuckStage == 0) {
            m_stuckSince = now;
            m_stuckStage = 1;
            qWarning() << "CameraController: EVF stuck — no frame for" << (now - last) / 1000 << "s — light live view restart";
            stopLiveView();
            startLiveView();
            return;
        }
        // Stage 1: a full reconnect is tried only if frames are still missing more than 15 s after
        // the light restart.
        if (now - m_stuckSince <= 15000)
            return;
        qWarning() << "CameraController: EVF still stuck after light restart" << "— full reconnect";
        m_stuckStage = 0;
        stopLiveView();
        connectAsync();
        return;
    }
    // A lost camera with a connect already running waits for that connect instead of starting a
    // second one.
    if (m_connecting)
        return;
    backOff();
    qDebug() << "CameraController: Watchdog detected disconnection, attempting reconnect" << "(attempt"
             << reconnectAttempts << ", next in" << m_watchdog->interval() << "ms)";
    connectAsync();
}

void CameraController::handleAEModeChanged(int aeModeRaw)
{
    // Dial reports are ignored while no camera is connected.
    if (!m_connected)
        return;
    if (m_aeMode != aeModeRaw) {
        m_aeMode = aeModeRaw;
        emit cameraAEModeChanged();
    }
    // Anything but M (3) means the guest turned the dial, possibly to video: the booth cannot shoot.
    const bool videoMode = aeModeRaw != 3;
    // Only a change between M and not-M goes on past this point; the raw mode signal above fires
    // on every new value.
    if (videoMode == m_videoMode)
        return;
    m_videoMode = videoMode;
    emit cameraInVideoModeChanged();
    if (!videoMode) {
        qDebug() << "CameraController: Mode dial → M";
        if (m_modeRetryTimer)
            m_modeRetryTimer->stop();
        // Back on M, live view returns after 500 ms unless it is already running.
        if (!m_liveViewActive)
            QTimer::singleShot(500, this, [this] { startLiveView(); });
        return;
    }
    qWarning().noquote() << QStringLiteral("CameraController: Mode dial không phải M (AEMode=0x%1)").arg(aeModeRaw, 0, 16);
    if (m_liveViewActive)
        stopLiveView();
    // Deferred to a later event-loop pass, and m_videoMode is checked again because the dial may
    // have gone back to M in the meantime.
    QTimer::singleShot(0, this, [this] {
        if (!m_videoMode)
            return;
        if (sdk().isConnected())
            sdk().disconnectCamera();
        // The retry timer is created once, on first need, with this object as its parent.
        if (!m_modeRetryTimer) {
            m_modeRetryTimer = new QTimer(this);
            m_modeRetryTimer->setInterval(5000);
            connect(m_modeRetryTimer, &QTimer::timeout, this, &CameraController::onModeRetryTimeout);
        }
        if (!m_modeRetryTimer->isActive())
            m_modeRetryTimer->start();
    });
}

void CameraController::onModeRetryTimeout()
{
    // While the dial is off M, the timer alternates every 5 s between reconnecting and
    // disconnecting. The reconnect's live view start reads the dial again, and a reading of M
    // clears m_videoMode, which stops the timer here.
    if (!m_videoMode) {
        m_modeRetryTimer->stop();
        return;
    }
    if (m_connecting)
        return;
    if (!sdk().isConnected()) {
        qDebug() << "CameraController: Mode retry — connectAsync()";
        connectAsync();
        return;
    }
    // Still connected with the dial off M, so the camera is dropped again and the next tick
    // reconnects.
    sdk().disconnectCamera();
}

// ---- properties ------------------------------------------------------------------------------

void CameraController::setMirrorMode(bool enabled)
{
    m_mirrorMode = enabled;
    m_liveView->setMirror(enabled);
    if (m_webcam)
        m_webcam->setMirror(enabled);
    emit mirrorModeChanged(enabled);
}

void CameraController::setAfEnabled(bool enabled)
{
    if (m_afEnabled == enabled)
        return;
    m_afEnabled = enabled;
    emit afEnabledChanged(enabled);
}

// One exposure setter: log, refuse without a camera, announce, send, and on success keep the
// text the operator chose (not the code) and signal it.
bool CameraController::sendSetting(const char *logLine, quint32 propertyId, const QString &status, const QString &text,
                                   const std::function<bool()> &send, QString &member,
                                   void (CameraController::*changed)(QString))
{
    // changed is a pointer to this class's signal, called on success with the text the operator
    // chose.
    qDebug().noquote() << logLine << text;
    if (!sdk().isConnected()) {
        emit error(QStringLiteral("Camera not connected"));
        return false;
    }
    emit statusMessage(status.arg(text));
    const bool ok = send();
    if (ok) {
        // The label is stamped before the value is stored, so a scan that started earlier cannot
        // replace this choice when it is applied.
        markLabelled(propertyId);
        member = text;
        emit(this->*changed)(text);
    }
    return ok;
}

bool CameraController::setIso(const QString &iso)
{
    // iso.toInt() gives 0 for text that is not a number, such as "Auto".
    return sendSetting("CameraController: Setting ISO to", CameraPropertyId::Iso, QStringLiteral("Setting ISO to %1..."), iso, [&] { return sdk().setIso(iso.toInt()); },
                       m_iso, &CameraController::currentIsoChanged);
}

bool CameraController::setAperture(const QString &aperture)
{
    return sendSetting("CameraController: Setting Aperture to", CameraPropertyId::Aperture, QStringLiteral("Setting Aperture to %1..."), aperture,
                       [&] { return sdk().setAperture(aperture.toStdString()); }, m_aperture,
                       &CameraController::currentApertureChanged);
}

bool CameraController::setShutterSpeed(const QString &speed)
{
    return sendSetting("CameraController: Setting Shutter Speed to", CameraPropertyId::ShutterSpeed, QStringLiteral("Setting Shutter Speed to %1..."), speed,
                       [&] { return sdk().setShutterSpeed(speed.toStdString()); }, m_shutterSpeed,
                       &CameraController::currentShutterSpeedChanged);
}

bool CameraController::setWhiteBalance(const QString &wb)
{
    int code = 0;
    // The order of attempts is the table, then text starting "WB 0x" read as hex from its fourth
    // character on, then a plain decimal. A text none of these can read gives code 0.
    if (!lookupCode(kWbCodes, wb, &code)) {
        bool parsed = false;
        if (wb.startsWith(QLatin1String("WB 0x")))
            code = wb.mid(3).toInt(&parsed, 16);
        if (!parsed)
            code = wb.toInt();
    }
    return sendSetting("CameraController: Setting White Balance to", CameraPropertyId::WhiteBalance, QStringLiteral("Setting WB to %1..."), wb,
                       [code] { return sdk().setWhiteBalance(code); }, m_whiteBalance,
                       &CameraController::currentWhiteBalanceChanged);
}

bool CameraController::setExposureCompensation(const QString &ev)
{
    int code = 0;
    // Text missing from the table is read as a decimal code; text that is not a number gives 0.
    if (!lookupCode(kEvCodes, ev, &code))
        code = ev.toInt();
    return sendSetting("CameraController: Setting exposure compensation to", CameraPropertyId::ExposureCompensation, QStringLiteral("Setting EV to %1..."), ev,
                       [code] { return sdk().setExposureCompensation(code); }, m_exposureCompensation,
                       &CameraController::currentExposureCompensationChanged);
}

bool CameraController::setColorTemperature(const QString &kelvin)
{
    return sendSetting("CameraController: Setting color temperature to", CameraPropertyId::ColorTemperature, QStringLiteral("Setting CT to %1K..."), kelvin,
                       [&] { return sdk().setColorTemperature(kelvin.toInt()); }, m_colorTemperature,
                       &CameraController::currentColorTemperatureChanged);
}

// Each getter reads the whole exposure snapshot for one field; an invalid snapshot leaves the
// member and the UI unchanged and returns false.
#define MQ_SNAPSHOT_GETTER(name, field, member, signal) \
    bool CameraController::name() \
    { \
        const ICameraSDK::ExposureSnapshot s = sdk().getExposureSnapshot(); \
        if (!s.valid) \
            return false; \
        member = QString::number(s.field); \
        emit signal(member); \
        return true; \
    }

MQ_SNAPSHOT_GETTER(getCurrentIso, iso, m_iso, currentIsoChanged)
MQ_SNAPSHOT_GETTER(getCurrentAperture, aperture, m_aperture, currentApertureChanged)
MQ_SNAPSHOT_GETTER(getCurrentShutterSpeed, shutterSpeed, m_shutterSpeed, currentShutterSpeedChanged)
MQ_SNAPSHOT_GETTER(getCurrentWhiteBalance, whiteBalance, m_whiteBalance, currentWhiteBalanceChanged)
MQ_SNAPSHOT_GETTER(getCurrentExposureCompensation, exposureCompensation, m_exposureCompensation, currentExposureCompensationChanged)
MQ_SNAPSHOT_GETTER(getCurrentColorTemperature, colorTemperature, m_colorTemperature, currentColorTemperatureChanged)
#undef MQ_SNAPSHOT_GETTER

bool CameraController::getAllCameraProperties()
{
    // Each getter reads its own snapshot, so this makes six SDK reads, and it returns true
    // whatever they give.
    getCurrentIso();
    getCurrentAperture();
    getCurrentShutterSpeed();
    getCurrentWhiteBalance();
    getCurrentExposureCompensation();
    getCurrentColorTemperature();
    return true;
}

void CameraController::schedulePropertyRefresh(int ms)
{
    // Queued, so any thread may call it; an ms below 1 becomes 250, and a call before the timer
    // fires restarts it.
    QMetaObject::invokeMethod(this, [this, ms] { m_propertyRefreshTimer->start(ms < 1 ? 250 : ms); }, Qt::QueuedConnection);
}

bool CameraController::fetchCameraPropertyLists()
{
    // Off this object's thread the call only queues itself and reports true, so the scan state
    // below is only touched here.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &CameraController::fetchCameraPropertyLists, Qt::QueuedConnection);
        return true;
    }
    if (!sdk().isConnected())
        return false;
    // A scan goes through the camera's command queue and would sit between two shots; the end of
    // the session asks for one.
    if (m_captureSessionActive) {
        qDebug() << "CameraController: bo qua nap thong so — dang trong phien chup";
        return false;
    }
    if (m_pendingCaptures > 0) {
        qDebug() << "CameraController: hoan nap thong so — dang cho" << m_pendingCaptures << "anh ve";
        // With shots still downloading, the scan is put off by 700 ms and tried again.
        schedulePropertyRefresh(700);
        return false;
    }
    // A scan already running within m_scanBoundMs makes this call a success with no new scan; a
    // start time of 0 or less never counts as overdue.
    if (m_scanRunning.exchange(true)) {
        const qint64 start = m_scanStart;
        if (start <= 0 || nowMs() - start <= m_scanBoundMs)
            return true;
        // The camera stopped answering the running scan's reads: give it up (its result will be
        // dropped) and scan again on a thread of its own.
        qWarning() << "CameraController: luot quet thong so DANG TREO" << nowMs() - start
                   << "ms — may anh khong tra loi lenh doc; bo luot nay, quet lai";
        // Only the call that moves the state from Running to Abandoned lends the pool a thread. If
        // the scan has just finished, its state is Done and nothing is lent.
        int running = ScanRunning;
        if (m_scanState && m_scanState->compare_exchange_strong(running, ScanAbandoned))
            lendScanThread(1);
    }
    m_scanStart = nowMs();
    // The new generation makes the result of any earlier scan stale, so applySnapshot drops it.
    const quint64 generation = ++m_scanGeneration;
    // A label stamped after this moment beats the value this scan reads.
    const quint64 labelStamp = m_labelClock;
    auto state = std::make_shared<std::atomic_int>(ScanRunning);
    m_scanState = state;
    qDebug() << "CameraController: Fetching property lists from camera (nen)...";
    // The worker captures only values and the shared state, not this, because a scan given up may
    // return after the object is gone.
    ThreadUtils::runThenMain(m_propertyPool, this, [generation, labelStamp, state] {
        CameraPropSnapshot s;
        s.generation = generation;
        s.labelStamp = labelStamp;
        // Runs however the reads below end: a scan given up meanwhile gives its thread back.
        const auto finish = qScopeGuard([state] {
            // exchange returns the previous state; seeing Abandoned means the GUI side lent a
            // thread for this scan, so it is given back.
            if (state->exchange(ScanDone) == ScanAbandoned)
                lendScanThread(-1);
        });
        // With no camera the snapshot returns with connected false, and applySnapshot stops after
        // clearing the scan state.
        if (!sdk().isConnected())
            return s;
        s.connected = true;
        try {
            s.brand = QString::fromStdString(sdk().brandName());
            // A failed read sets only ok to false, so the labels and current value keep their
            // defaults.
            auto read = [](int id, bool &ok, QStringList &labels, QString &current) {
                std::vector<std::string> values;
                std::string cur;
                ok = sdk().getPropertyOptions(id, values, cur);
                if (ok) {
                    labels = toQStringList(values);
                    current = QString::fromStdString(cur);
                }
            };
            read(CameraPropertyId::Iso, s.isoRead, s.isoLabels, s.isoCurrent);
            read(CameraPropertyId::ShutterSpeed, s.shutterRead, s.shutterLabels, s.shutterCurrent);
            read(CameraPropertyId::Aperture, s.apertureRead, s.apertureLabels, s.apertureCurrent);
            read(CameraPropertyId::WhiteBalance, s.wbRead, s.wbLabels, s.wbCurrent);
            read(CameraPropertyId::ExposureCompensation, s.evRead, s.evLabels, s.evCurrent);
            s.exposureModeLabel = QString::fromStdString(sdk().exposureModeLabel());
            s.exposureModeHint = QString::fromStdString(sdk().exposureModeHint());
            const ICameraSDK::ExposureSnapshot e = sdk().getExposureSnapshot();
            if (e.valid) {
                s.colorTempRead = true;
                s.colorTemp = QString::number(e.colorTemperature);
            }
            s.pictureStyle = sdk().getPictureStyle();
            s.wbShiftRead = sdk().getWBShift(&s.shiftBa, &s.shiftMg);
            s.pictureStyleLabel = QString::fromStdString(sdk().pictureStyleLabel());
            std::vector<std::string> names;
            std::string name;
            if (sdk().getPictureStyleList(names, name)) {
                s.pictureStyleNames = toQStringList(names);
                s.pictureStyleName = QString::fromStdString(name);
            }
        } catch (const std::exception &e) {
            qWarning() << "CameraController: loi doc thong so camera (worker):" << e.what();
        } catch (...) {
            qWarning() << "CameraController: loi khong xac dinh khi doc thong so camera (worker)";
        }
        return s;
    }, [this](CameraPropSnapshot s) { applySnapshot(s); });
    return true;
}

void CameraController::applySnapshot(const CameraPropSnapshot &s)
{
    // A result from a scan that was given up or overtaken is dropped, and it does not clear the
    // running flag of the scan that replaced it.
    if (s.generation != m_scanGeneration) {
        qDebug() << "CameraController: ket qua luot quet da bo — bo qua";
        return;
    }
    // Clearing these lets the next fetchCameraPropertyLists start a scan at once.
    m_scanRunning = false;
    m_scanStart = 0;
    m_scanState.reset();
    if (!s.connected)
        return;
    bool brandChanged = false;
    // The first scan only records its brand. A later scan from another brand clears the old
    // brand's lists and values before applying its own.
    if (s.brand != m_lastScannedBrand) {
        if (!m_lastScannedBrand.isEmpty()) {
            brandChanged = true;
            qWarning() << "CameraController: doi hang" << m_lastScannedBrand << "->" << s.brand
                       << "— xoa danh sach thong so cua hang cu";
            m_isoList.clear(); m_shutterSpeedList.clear(); m_apertureList.clear();
            m_whiteBalanceList.clear(); m_exposureCompensationList.clear();
            m_iso.clear(); m_shutterSpeed.clear(); m_aperture.clear(); m_whiteBalance.clear();
            m_exposureCompensation.clear();
        }
        m_lastScannedBrand = s.brand;
    }
    if (s.isoRead) {
        m_isoList = s.isoLabels;
        // "Auto" is removed from the offered ISO list.
        m_isoList.removeAll(QStringLiteral("Auto"));
        if (!labelledSince(CameraPropertyId::Iso, s.labelStamp))
            m_iso = s.isoCurrent;
        bool numeric = false;
        const int value = m_iso.toInt(&numeric);
        // A current ISO that is not a positive number, such as Auto, shows the first ISO offered,
        // or 400 when the list is empty.
        if (!numeric || value == 0) {
            m_iso = m_isoList.isEmpty() ? QStringLiteral("400") : m_isoList.first();
            qWarning() << "CameraController: Auto ISO — display showing" << m_iso;
        }
        emit isoListChanged(m_isoList);
        emit currentIsoChanged(m_iso);
    }
    if (s.shutterRead) {
        m_shutterSpeedList = s.shutterLabels;
        // "bulb" is removed from the offered shutter speeds.
        m_shutterSpeedList.removeAll(QStringLiteral("bulb"));
        if (!labelledSince(CameraPropertyId::ShutterSpeed, s.labelStamp))
            m_shutterSpeed = s.shutterCurrent;
        emit shutterSpeedListChanged(m_shutterSpeedList);
        emit currentShutterSpeedChanged(m_shutterSpeed);
    }
    if (s.apertureRead) {
        m_apertureList = s.apertureLabels;
        if (!labelledSince(CameraPropertyId::Aperture, s.labelStamp))
            m_aperture = s.apertureCurrent;
        emit apertureListChanged(m_apertureList);
        emit currentApertureChanged(m_aperture);
    }
    if (s.wbRead) {
        m_whiteBalanceList = s.wbLabels;
        m_whiteBalanceList.removeAll(QStringLiteral("Auto"));
        // Both automatic white balance labels are removed from the offered list.
        m_whiteBalanceList.removeAll(QStringLiteral("AWB White"));
        if (!labelledSince(CameraPropertyId::WhiteBalance, s.labelStamp))
            m_whiteBalance = s.wbCurrent;
        emit whiteBalanceListChanged(m_whiteBalanceList);
        emit currentWhiteBalanceChanged(m_whiteBalance);
    }
    if (s.evRead) {
        m_exposureCompensationList = s.evLabels;
        if (!labelledSince(CameraPropertyId::ExposureCompensation, s.labelStamp))
            m_exposureCompensation = s.evCurrent;
        emit exposureCompensationListChanged(m_exposureCompensationList);
        emit currentExposureCompensationChanged(m_exposureCompensation);
    }
    if (s.exposureModeLabel != m_exposureModeLabel || s.exposureModeHint != m_exposureModeHint) {
        m_exposureModeLabel = s.exposureModeLabel;
        m_exposureModeHint = s.exposureModeHint;
        if (!m_exposureModeHint.isEmpty())
            qWarning() << "CameraController: che do phoi sang" << m_exposureModeLabel << "—" << m_exposureModeHint;
        emit exposureModeChanged();
    }
    // After a brand change, every list and value is signalled, including those this scan could not
    // read and left empty.
    if (brandChanged) {
        // The old brand's values were dropped above; say so even for what this scan did not read.
        emit isoListChanged(m_isoList);
        emit shutterSpeedListChanged(m_shutterSpeedList);
        emit apertureListChanged(m_apertureList);
        emit whiteBalanceListChanged(m_whiteBalanceList);
        emit exposureCompensationListChanged(m_exposureCompensationList);
        emit currentIsoChanged(m_iso);
        emit currentShutterSpeedChanged(m_shutterSpeed);
        emit currentApertureChanged(m_aperture);
        emit currentWhiteBalanceChanged(m_whiteBalance);
        emit currentExposureCompensationChanged(m_exposureCompensation);
    }
    // Built once as 2500 to 10000 K in 100 K steps, 76 entries, whatever the camera reports.
    if (m_colorTemperatureList.isEmpty()) {
        for (int k = 2500; k <= 10000; k += 100)
            m_colorTemperatureList << QString::number(k);
        emit colorTemperatureListChanged(m_colorTemperatureList);
    }
    if (s.colorTempRead && !labelledSince(CameraPropertyId::ColorTemperature, s.labelStamp)) {
        m_colorTemperature = s.colorTemp;
        emit currentColorTemperatureChanged(m_colorTemperature);
    }
    // 0 counts as "not read", so it never replaces a style already known.
    if (s.pictureStyle != 0 && s.pictureStyle != m_pictureStyle) {
        m_pictureStyle = s.pictureStyle;
        emit pictureStyleChanged();
    }
    // The shift is signalled only when it was read and one of its two axes changed.
    if (s.wbShiftRead && (s.shiftBa != m_wbShiftBa || s.shiftMg != m_wbShiftMg)) {
        m_wbShiftBa = s.shiftBa;
        m_wbShiftMg = s.shiftMg;
        emit wbShiftChanged();
    }
    applyPictureStyles(s.pictureStyleLabel, s.pictureStyleNames, s.pictureStyleName);
    qDebug() << "CameraController: fetchCameraPropertyLists done:" << "ISO" << m_isoList.size() << "Tv"
             << m_shutterSpeedList.size() << "Av" << m_apertureList.size() << "WB" << m_whiteBalanceList.size() << "EV"
             << m_exposureCompensationList.size() << "| " << m_pictureStyleLabel << m_pictureStyleList.size();
}

void CameraController::markLabelled(quint32 propertyId)
{
    // Each call advances the clock, so the newest label always carries the highest stamp.
    m_labelStamps.insert(propertyId, ++m_labelClock);
}

bool CameraController::labelledSince(quint32 propertyId, quint64 stamp) const
{
    // A property never labelled has stamp 0. Example: the clock is 5 when a scan starts, then the
    // operator sets ISO and gets stamp 6; since 6 > 5, that scan's ISO value is ignored.
    return m_labelStamps.value(propertyId, 0) > stamp;
}

void CameraController::applyPropertyLabel(quint32 propertyId, const QString &label)
{
    // An empty colour temperature label neither stamps nor changes the value; every other property
    // is stamped even with an empty label.
    if (propertyId != CameraPropertyId::ColorTemperature || !label.isEmpty())
        markLabelled(propertyId);
    switch (propertyId) {
    case CameraPropertyId::WhiteBalance: m_whiteBalance = label; emit currentWhiteBalanceChanged(label); break;
    case CameraPropertyId::ColorTemperature:
        if (!label.isEmpty()) {
            m_colorTemperature = label;
            emit currentColorTemperatureChanged(label);
        }
        break;
    case CameraPropertyId::Iso: m_iso = label; emit currentIsoChanged(label); break;
    case CameraPropertyId::Aperture: m_aperture = label; emit currentApertureChanged(label); break;
    case CameraPropertyId::ShutterSpeed: m_shutterSpeed = label; emit currentShutterSpeedChanged(label); break;
    case CameraPropertyId::ExposureCompensation: m_exposureCompensation = label; emit currentExposureCompensationChanged(label); break;
    default: break;
    }
}

// ---- live view -------------------------------------------------------------------------------

int CameraController::liveViewFps() const
{
    // The picture on screen comes from the webcam in these two cases, not from the SDK's stream.
    if ((m_cameraType == QLatin1String("Webcam") || m_useWebcamLiveView) && m_webcam)
        return m_webcam->fps();
    return m_liveView->fps();
}

void CameraController::setLiveViewImageProvider(ImageMailbox *provider)
{
    // A webcam object, if there is one, gets the same mailbox, so both picture sources reach the
    // same consumer.
    m_liveView->setMailbox(provider);
    if (m_webcam)
        m_webcam->setLiveProvider(provider);
}

// The main window sets the live-view size and rate at every start; a settings write rewrites and
// syncs the whole file on the GUI thread, so only a value that differs from what reads back is written.
void CameraController::storeIfChanged(const QString &key, int value, int defaultValue)
{
    QSettings settings;
    if (settings.value(key, defaultValue).toInt() != value)
        settings.setValue(key, value);
}

void CameraController::setMaxLiveViewWidth(int width)
{
    m_liveView->setMaxWidth(width);
    if (m_webcam)
        m_webcam->setMaxWidth(width);
    // The width goes to both pipelines first; the settings file is written only when the stored
    // value differs.
    storeIfChanged(QStringLiteral("live_view_max_width"), width, kDefaultLiveViewMaxWidth);
    qDebug() << "CameraController: maxLiveViewWidth =" << width;
}

void CameraController::setTargetLiveViewFps(int fps)
{
    m_liveView->setTargetFps(fps);
    if (m_webcam)
        m_webcam->setMaxFps(fps);
    storeIfChanged(QStringLiteral("live_view_target_fps"), fps, kDefaultLiveViewFps);
    // The SDK's own target rate is updated every time, even when the stored setting is unchanged.
    sdk().setLiveViewTargetFps(fps);
    qDebug() << "CameraController: targetLiveViewFps =" << fps;
}

void CameraController::addLiveViewViewer()
{
    m_liveView->addViewer();
}

void CameraController::removeLiveViewViewer()
{
    m_liveView->removeViewer();
}

bool CameraController::startLiveView()
{
    qDebug() << "CameraController: Starting live view...";
    if (m_cameraType == QLatin1String("Webcam"))
        return startWebcamCamera();
    if (m_useWebcamLiveView) {
        // Webcam live view needs a saved device index; without one the start fails without an
        // error signal.
        if (m_selectedWebcamIndex >= 0)
            return startWebcamLiveView(m_selectedWebcamIndex);
        qDebug() << "CameraController: webcam mode but no device saved yet";
        return false;
    }
    if (m_liveViewActive) {
        qDebug() << "Live view already active";
        return true;
    }
    int dial = 0;
    // The dial is read before starting. If it is off M, handleAEModeChanged sets video mode and
    // the start is refused.
    if (sdk().getPropertyValue(CameraPropertyId::ModeDial, &dial)) {
        handleAEModeChanged(dial);
        if (m_videoMode)
            return false; // the video-mode banner tells the operator
    }
    // The order is live view, then the decode thread, then streaming; if streaming fails, the
    // first two are undone in reverse order.
    if (!sdk().startLiveView()) {
        failWith(QStringLiteral("Failed to start live view: ") + QString::fromStdString(sdk().lastError()));
        return false;
    }
    m_liveView->startDecodeThread();
    if (!sdk().startLiveViewStreaming()) {
        m_liveView->stopDecodeThread();
        sdk().stopLiveView();
        failWith(QStringLiteral("Failed to start live view streaming"));
        return false;
    }
    // The pipeline's per-run counters and m_liveViewRun restart together, so the end-of-session
    // log covers only this run.
    m_liveView->resetRun();
    m_liveViewRun.start();
    qWarning() << "[LiveView] Started | target FPS:" << m_liveView->targetFps() << "| maxWidth:" << m_liveView->maxWidth();
    m_liveViewActive = true;
    emit isLiveViewActiveChanged();
    emit statusMessage(QStringLiteral("Live view started"));
    // Frames are flowing, so any video-mode banner left from an earlier dial reading is cleared.
    if (m_videoMode) {
        m_videoMode = false;
        emit cameraInVideoModeChanged();
    }
    return true;
}

bool CameraController::stopLiveView()
{
    qDebug() << "CameraController: Stopping live view...";
    if (m_cameraType == QLatin1String("Webcam")) {
        stopWebcamCamera();
        return true;
    }
    if (!m_liveViewActive) {
        qDebug() << "Live view already stopped";
        return true;
    }
    if (m_liveViewRun.isValid())
        qWarning().nospace() << "[LiveView] Session ended | duration: " << m_liveViewRun.elapsed() << "ms | final FPS: "
                             << liveViewFps() << " | drops: " << frameDropCount() << " | health: " << bufferHealth() << "%";
    // Shutdown runs in the reverse order of the start: streaming, live view, then the decode
    // thread.
    sdk().stopLiveViewStreaming();
    sdk().stopLiveView();
    m_liveView->stopDecodeThread();
    m_liveViewActive = false;
    emit isLiveViewActiveChanged();
    emit statusMessage(QStringLiteral("Live view stopped"));
    return true;
}

QByteArray CameraController::currentFrameJpeg() const
{
    return m_liveView->currentFrameJpeg();
}

// ---- capture ---------------------------------------------------------------------------------

int CameraController::captureTimeoutForBrand() const
{
    // Per-brand wait for a shot's file: Nikon 40 s, Fuji 12 s, Sony 8 s, anything else 6 s.
    if (m_cameraType == QLatin1String("Nikon"))
        return 40000;
    if (m_cameraType == QLatin1String("Fuji"))
        return 12000;
    if (m_cameraType == QLatin1String("Sony"))
        return 8000;
    return 6000;
}

bool CameraController::takePicture()
{
    qDebug() << "CameraController: Taking picture...";
    if (m_cameraType == QLatin1String("Webcam")) {
        takeWebcamPicture();
        return true;
    }
    if (sdk().isConnected()) {
        // A picture that cannot be stored is not taken: a full disk would leave an empty file.
        if (!m_sessionStoragePath.isEmpty() && SpaceReserve::isFull(m_sessionStoragePath)) {
            qWarning() << "CameraController: takePicture refused — no room left in" << m_sessionStoragePath;
            emit error(tr("Ổ đĩa đã đầy, không lưu được ảnh."));
            return false;
        }
        // Nor one whose folder cannot be written (a read-only mount, a folder of another user):
        // the camera would fire and the download fail.
        if (!m_sessionStoragePath.isEmpty() && !WritableFolder::check(m_sessionStoragePath)) {
            qWarning() << "CameraController: takePicture refused — cannot write in" << m_sessionStoragePath;
            emit error(tr("Không ghi được vào thư mục lưu ảnh, không lưu được ảnh."));
            return false;
        }
        emit statusMessage(QStringLiteral("Capturing image..."));
        // The count goes up before the job starts, so a fast failure's settlePendingCapture finds
        // the shot it belongs to.
        ++m_pendingCaptures;
        m_captureWatchdog->start(captureTimeoutForBrand());
        const bool af = m_afEnabled;
        // The job checks the pointer before queuing the failure, so a failure arriving after the
        // object is gone is only logged.
        QPointer<CameraController> self(this);
        m_workPool.start([self, af] {
            // The autofocus choice is taken when the shot is requested, not when the job runs.
            const bool ok = af ? sdk().takePhoto() : sdk().takePhotoNoAF();
            if (ok)
                return;
            const QString text = QString::fromStdString(sdk().lastError());
            qWarning() << "CameraController: takePhoto failed:" << text;
            if (CameraController *c = self.data())
                QMetaObject::invokeMethod(c, [c, text] { c->onCaptureFailed(text); }, Qt::QueuedConnection);
        });
        return true;
    }
    return captureWithoutCamera();
}

void CameraController::setSessionStoragePath(const QString &path)
{
    qDebug() << "CameraController: Setting session path to" << path;
    m_sessionStoragePath = path;
    // The folder is created at once, and the SDK gets the path with a trailing slash.
    QDir().mkpath(path);
    sdk().setSaveDirectory(path.toStdString() + "/");
    emit statusMessage(QStringLiteral("Session storage configured"));
}

void CameraController::setCurrentSessionId(const QString &sessionId)
{
    qDebug() << "CameraController: Session ID set to" << sessionId;
    QMutexLocker locker(&m_sessionLock);
    m_sessionId = sessionId;
    // The counter restarts with each session id; placeholder names depend on the pair, under
    // m_sessionLock.
    m_photoCounter = 0;
}

// One shot ended without a file: its watchdog must not report it again as a silent camera.
void CameraController::settlePendingCapture()
{
    // Example: with 3 shots pending this leaves 2 and the watchdog keeps running; with 1 it drops
    // to 0 and the watchdog stops.
    if (m_pendingCaptures <= 1) {
        m_pendingCaptures = 0;
        m_captureWatchdog->stop();
    } else {
        --m_pendingCaptures;
    }
}

void CameraController::onCaptureFailed(const QString &text)
{
    settlePendingCapture();
    emit error(text.isEmpty() ? tr("Máy ảnh không chụp được. Vui lòng thử lại.")
                              : tr("Máy ảnh không chụp được: %1").arg(text));
}

void CameraController::onCaptureFileArrived()
{
    // With more shots still pending, the watchdog restarts with a full timeout for the next one.
    if (m_pendingCaptures > 1) {
        --m_pendingCaptures;
        m_captureWatchdog->start(captureTimeoutForBrand());
    } else {
        m_pendingCaptures = 0;
        m_captureWatchdog->stop();
    }
    emit captureFileArrived();
}

void CameraController::onCaptureWatchdogTimeout()
{
    qWarning() << "CameraController: Capture watchdog timeout — camera did not send the transfer-request event within"
               << captureTimeoutForBrand() << "ms after shutter" << "| hang:" << m_cameraType << "| so tam dang cho:"
               << m_pendingCaptures;
    // The timeout forgets every pending shot, not only the oldest.
    m_pendingCaptures = 0;
    emit error(QStringLiteral("Máy ảnh không phản hồi sau khi chụp. Vui lòng thử lại."));
}

void CameraController::createMockCapture()
{
    QRandomGenerator *rng = QRandomGenerator::global();
    QImage image(1920, 1080, QImage::Format_RGB32);
    // Each channel is drawn from 100 to 199, since the upper bound is exclusive.
    image.fill(QColor(rng->bounded(100, 200), rng->bounded(100, 200), rng->bounded(100, 200)));
    {
        QPainter p(&image);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 200));
        // A translucent white panel inset 100 px from every edge carries the text.
        p.drawRect(image.rect().adjusted(100, 100, -100, -100));
        p.setPen(Qt::black);
        QFont big(QStringLiteral("Arial"), 80);
        big.setBold(true);
        p.setFont(big);
        p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("VIRTUAL PHOTO"));
        p.setFont(QFont(QStringLiteral("Arial"), 40));
        p.drawText(image.rect().adjusted(0, 200, 0, 0), Qt::AlignCenter,
                   QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    // Without a session folder the placeholder goes to the temporary folder, not the working directory.
    const QString folder = m_sessionStoragePath.isEmpty() ? QDir::tempPath() : m_sessionStoragePath;
    QDir().mkpath(folder);
    QString name;
    {
        QMutexLocker locker(&m_sessionLock);
        ++m_photoCounter;
        // For session "S1" and the seventh placeholder, the name is MOCK_S1_0007.jpg; without a
        // session id it starts MOCK_IMG_.
        name = QStringLiteral("MOCK_%1_%2.jpg")
                   .arg(m_sessionId.isEmpty() ? QStringLiteral("IMG") : m_sessionId)
                   .arg(m_photoCounter, 4, 10, QLatin1Char('0'));
    }
    // The counter starts again with each run: an earlier placeholder keeps its file.
    const QString path = QString::fromStdString(CameraApp::claimNewFile(folder.toStdString(), name.toStdString()));
    // An empty path counts as failure, and a save that fails removes whatever file it left behind.
    if (path.isEmpty() || !image.save(path, "JPG", 90)) {
        if (!path.isEmpty())
            QFile::remove(path);
        // Announcing a file that was never written would leave the guest with a broken photo.
        qWarning() << "CameraController: could not write placeholder photo" << path;
        emit error(QStringLiteral("Ảnh chụp bị lỗi (file rỗng). Vui lòng thử lại."));
        return;
    }
    qDebug() << "CameraController: Mock image saved to" << path;
    // The file-arrived bookkeeping is queued and runs after imageCaptured below has been emitted
    // directly.
    QMetaObject::invokeMethod(this, &CameraController::onCaptureFileArrived, Qt::QueuedConnection);
    emit imageCaptured(path);
}
