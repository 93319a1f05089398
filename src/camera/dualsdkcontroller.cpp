/*
 * Makes one brand's vendor SDK stand in for the whole ICameraSDK interface. Three phases run in
 * order: initialize starts only the selected brand's BrandService, findCameras lists that brand's
 * cameras on a detached thread with a per-brand time-out, and connectCamera makes that brand's
 * adapter the active one. The singleton stores every callback, listener and setting it is given
 * and replays them onto each adapter it prepares or connects. Every camera call after that is
 * forwarded to the active adapter and answered with a fixed fallback when none is connected.
 * m_mutex guards adapter lookup and swaps, and the atomics let other threads read phase, brand and
 * active adapter.
 */
#include "camera/dualsdkcontroller.h"

#include "camera/brands/brandservice.h"
#include "camera/brands/canonbrandlayer.h"
#include "camera/brands/fujibrandlayer.h"
#include "camera/brands/sonybrandlayer.h"
#include "camera/brands/nikonbrandlayer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QtDebug>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace {

// Log label for a brand; only codes 1 to 4 go to cameraBrandName, so a value outside them prints
// "Unknown" instead.
QString brandText(CameraBrand brand)
{
    const int code = static_cast<int>(brand);
    if (code < 1 || code > 4)
        return QStringLiteral("Unknown");
    return QString::fromStdString(cameraBrandName(brand));
}

// The detection thread's lines, whole per brand so that a reader finds them by grep.
struct DetectionLines {
    const char *timedOut;
    const char *exception;
    const char *unknownException;
};

// The default branch serves Canon and also any brand code outside the four, so every brand gets
// some set of lines.
const DetectionLines &detectionLines(CameraBrand brand)
{
    static const DetectionLines canon{"[DualSDK] Canon detection timed out", "[DualSDK][Canon] Exception in detection thread:",
                                      "[DualSDK][Canon] Unknown exception in detection thread"};
    static const DetectionLines sony{"[DualSDK] Sony detection timed out", "[DualSDK][Sony] Exception in detection thread:",
                                     "[DualSDK][Sony] Unknown exception in detection thread"};
    static const DetectionLines nikon{"[DualSDK] Nikon detection timed out", "[DualSDK][Nikon] Exception in detection thread:",
                                      "[DualSDK][Nikon] Unknown exception in detection thread"};
    static const DetectionLines fuji{"[DualSDK] Fuji detection timed out", "[DualSDK][Fuji] Exception in detection thread:",
                                     "[DualSDK][Fuji] Unknown exception in detection thread"};
    switch (brand) {
    case CameraBrand::Sony: return sony;
    case CameraBrand::Nikon: return nikon;
    case CameraBrand::Fuji: return fuji;
    default: return canon;
    }
}

} // namespace

// Waiting time for one camera scan, in milliseconds: Sony 8000, Nikon 4500, and 5000 for Canon,
// Fuji and any other code.
int DualSDKController::detectionTimeoutMs(CameraBrand brand)
{
    switch (brand) {
    case CameraBrand::Sony: return 8000;
    case CameraBrand::Nikon: return 4500;
    default: return 5000;
    }
}

// The connection is direct, so the flag is set inside the thread that emits aboutToQuit, at once
// and without needing an event loop; with no application object the flag is never set.
DualSDKController::DualSDKController()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { m_guiLoopEnded = true; }, Qt::DirectConnection);
}

namespace {
DualSDKController *g_instance = nullptr;
}

// The static local is built once even under concurrent first calls. The object lives on the heap
// and is freed by destroyInstance through atexit.
DualSDKController &DualSDKController::instance()
{
    static DualSDKController *const controller = [] {
        g_instance = new DualSDKController;
        std::atexit(&DualSDKController::destroyInstance);
        return g_instance;
    }();
    return *controller;
}

// exchange clears the pointer before deleting, so a second call deletes nothing.
void DualSDKController::destroyInstance()
{
    delete std::exchange(g_instance, nullptr);
}

BrandService *DualSDKController::service(CameraBrand brand)
{
    return BrandServices::service(brand);
}

bool DualSDKController::sonyServiceInitialized() const
{
    return BrandServices::service(CameraBrand::Sony)->isInitialized();
}

// A non-null adapter is wrapped in a new AdapterBrandLayer that m_plugged owns and keeps until the
// controller is destroyed. Null puts back the brand's built-in singleton layer. An unknown brand
// has no service and is ignored.
void DualSDKController::setAdapter(CameraBrand brand, ICameraSDK *adapter)
{
    BrandService *s = service(brand);
    if (!s)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (adapter) {
        auto layer = std::make_unique<AdapterBrandLayer>(*adapter);
        s->setLayer(layer.get());
        m_plugged.push_back(std::move(layer));
    } else {
        s->setLayer(brand == CameraBrand::Canon  ? static_cast<BrandLayer *>(&CanonBrandLayer::instance())
                    : brand == CameraBrand::Sony ? static_cast<BrandLayer *>(&SonyBrandLayer::instance())
                    : brand == CameraBrand::Nikon ? &NikonBrandLayer::instance()
                    : brand == CameraBrand::Fuji ? static_cast<BrandLayer *>(&FujiBrandLayer::instance())
                                                 : nullptr);
    }
}

CameraBrand DualSDKController::selectedBrand() const
{
    return m_brand.load();
}

ICameraSDK *DualSDKController::adapterFor(CameraBrand brand) const
{
    BrandService *s = service(brand);
    return s ? s->adapter() : nullptr;
}

// Only the exact names "Sony", "Nikon" and "Fuji" are matched; any other text, such as "canon" or
// "", selects Canon. Once phase 1 has run, the new brand's SDK is brought up at once and its
// adapter gets the stored callbacks.
void DualSDKController::setPreferredBrand(const std::string &name)
{
    CameraBrand brand = CameraBrand::Canon;
    if (name == "Sony")
        brand = CameraBrand::Sony;
    if (name == "Nikon")
        brand = CameraBrand::Nikon;
    if (name == "Fuji")
        brand = CameraBrand::Fuji;
    m_brand = brand;
    qWarning() << "[DualSDK] Preferred camera brand set to" << QString::fromStdString(name);
    if (m_phase1) {
        initSdkOnGuiThread(brand);
        prepareSelectedAdapter();
    }
}

// exchange lets only the first call do the work. On failure the flag goes back to false so that a
// later call tries again.
bool DualSDKController::initialize()
{
    if (m_phase1.exchange(true))
        return true;
    qWarning() << "[DualSDK] Phase 1: init SDK cho brand đang chọn (single-active) =" << static_cast<int>(m_brand.load());
    if (initSdkOnGuiThread(m_brand)) {
        prepareSelectedAdapter();
        return true;
    }
    m_phase1 = false;
    qCritical() << "[DualSDK] SDK của brand đang chọn init thất bại";
    return false;
}

// Returns whether the brand's SDK is up. A call made from a thread other than the application's
// thread is run on that thread and its result is waited for; otherwise the SDK is started right
// here.
bool DualSDKController::initSdkOnGuiThread(CameraBrand brand)
{
    // Once a brand's SDK is up there is nothing to do on the GUI thread; not hopping there also
    // keeps a worker from waiting on a GUI thread that is itself waiting for the worker.
    BrandService *s = service(brand);
    if (s && s->isInitialized())
        return true;
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        // The worker waits for the GUI thread, but not past the end of its event loop: a call posted
        // then never runs, and the program's exit would wait on this worker for ever.
        struct Hop {
            std::mutex mutex;
            std::condition_variable done;
            bool finished = false;
            bool abandoned = false;
            bool ok = false;
        };
        // Shared ownership lets the posted call outlive this function when the worker gives up
        // waiting; the call then sees abandoned under the mutex and does nothing.
        auto hop = std::make_shared<Hop>();
        // Once the loop has ended nothing is posted, and the wait below returns false on its first
        // check.
        if (!m_guiLoopEnded)
            QMetaObject::invokeMethod(app, [this, brand, hop] {
                {
                    std::lock_guard<std::mutex> lock(hop->mutex);
                    if (hop->abandoned)
                        return;
                }
                const bool ok = initSdkService(brand);
                {
                    std::lock_guard<std::mutex> lock(hop->mutex);
                    hop->ok = ok;
                    hop->finished = true;
                }
                hop->done.notify_all();
            }, Qt::QueuedConnection);
        std::unique_lock<std::mutex> lock(hop->mutex);
        // The 50 ms wake-up lets the worker notice m_guiLoopEnded even though no notify ever comes
        // after the loop has ended.
        while (!hop->finished) {
            if (m_guiLoopEnded) {
                hop->abandoned = true;
                qWarning().noquote() << QStringLiteral("[DualSDK] %1 SDK not started: the program is closing").arg(brandText(brand));
                return false;
            }
            hop->done.wait_for(lock, std::chrono::milliseconds(50));
        }
        return hop->ok;
    }
    return initSdkService(brand);
}

// USB devices are handed back only when no connected camera is active and a brand other than Sony
// is being started while Sony's SDK is up. A connected camera is left as it is.
bool DualSDKController::initSdkService(CameraBrand brand)
{
    BrandService *s = service(brand);
    const bool ok = s && s->initSDK();
    ICameraSDK *active = m_active;
    if (active && active->isConnected())
        return ok;
    // Another brand is about to use the USB bus: the Sony SDK gives its devices back.
    BrandService *sony = service(CameraBrand::Sony);
    if (brand != CameraBrand::Sony && sony->isInitialized())
        sony->releaseUsbResources();
    return ok;
}

// Copies the stored hotplug and log callbacks onto the selected brand's adapter; callbacks never
// set are not passed on.
void DualSDKController::prepareSelectedAdapter()
{
    ICameraSDK *adapter = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        adapter = adapterFor(m_brand);
    }
    if (!adapter)
        return;
    if (m_hotplugCallback)
        adapter->setHotplugCallback(m_hotplugCallback);
    if (m_logCallback)
        adapter->setLogCallback(m_logCallback);
}

// A call that overlaps a running one returns false with an empty list. Reset clears m_detecting on
// every return path.
bool DualSDKController::findCameras(std::vector<CameraInfo> &out)
{
    if (m_detecting.exchange(true)) {
        qWarning() << "[DualSDK] findCameras đang chạy — bỏ qua lần gọi chồng";
        out.clear();
        return false;
    }
    struct Reset {
        std::atomic_bool &flag;
        ~Reset() { flag = false; }
    } reset{m_detecting};

    m_detected.clear();
    out.clear();
    const CameraBrand brand = m_brand;
    BrandService *sony = service(CameraBrand::Sony);
    ICameraSDK *active = m_active;
    // Same rule as initSdkService: Sony gives back the USB bus before another brand scans, unless
    // a connected camera is active.
    if ((!active || !active->isConnected()) && brand != CameraBrand::Sony && sony->isInitialized())
        sony->releaseUsbResources();
    qDebug() << "[DualSDK] Phase 2: detecting cameras (CHI quet brand dang chon =" << static_cast<int>(brand)
             << "— timeout Sony:" << 8000 << "ms)";
    BrandService *s = service(brand);
    if (s && s->isInitialized()) {
        // A hanging vendor enumeration costs at most the time-out; the thread is left to finish
        // on its own and its result is dropped.
        auto promise = std::make_shared<std::promise<std::vector<CameraDescriptor>>>();
        auto future = promise->get_future();
        std::thread([promise, s, brand] {
            std::vector<CameraDescriptor> found;
            try {
                found = s->detectCameras();
            } catch (const std::exception &e) {
                qWarning().noquote() << detectionLines(brand).exception << e.what();
            } catch (...) {
                qWarning().noquote() << detectionLines(brand).unknownException;
            }
            promise->set_value(std::move(found));
        }).detach();
        if (future.wait_for(std::chrono::milliseconds(detectionTimeoutMs(brand))) == std::future_status::ready)
            m_detected = future.get();
        else
            qWarning().noquote() << detectionLines(brand).timedOut;
    }
    // Puts the selected brand's cameras first and keeps the order otherwise. Example with Canon
    // selected: [Sony A, Canon B, Canon C] becomes [Canon B, Canon C, Sony A].
    std::stable_sort(m_detected.begin(), m_detected.end(), [brand](const CameraDescriptor &a, const CameraDescriptor &b) {
        return a.brand == brand && b.brand != brand;
    });
    static const char *const kPreferred[] = {"Khác", "Canon", "Sony", "Nikon", "Fuji"};
    const int code = static_cast<int>(brand);
    qDebug() << "[DualSDK] Preferred brand:" << kPreferred[(code >= 1 && code <= 4) ? code : 0];
    qDebug() << "[DualSDK] Detection complete:" << m_detected.size() << "total camera(s) found";
    for (size_t i = 0; i < m_detected.size(); ++i)
        qDebug().noquote() << "  [" << i << "]" << brandText(m_detected[i].brand) << QString::fromStdString(m_detected[i].name);
    // out is in the same order as m_detected, so an index in out is the index connectCamera
    // expects.
    for (const CameraDescriptor &d : m_detected)
        out.push_back({d.name, d.port});
    return !m_detected.empty();
}

// index is a position in the last findCameras result. The descriptor is copied, and d.index, the
// brand layer's own index, is what reaches the adapter. m_mutex is held for the whole connect, so
// setAdapter cannot swap the adapter part way through.
bool DualSDKController::connectCamera(int index)
{
    if (index < 0 || index >= static_cast<int>(m_detected.size())) {
        qWarning() << "[DualSDK] connectCamera: index" << index << "out of range (detected" << m_detected.size() << ")";
        return false;
    }
    const CameraDescriptor d = m_detected[static_cast<size_t>(index)];
    qDebug().noquote() << "[DualSDK] Phase 3: connecting to" << brandText(d.brand) << QString::fromStdString(d.name);
    std::lock_guard<std::mutex> lock(m_mutex);
    ICameraSDK *adapter = adapterFor(d.brand);
    if (!adapter) {
        qWarning() << "[DualSDK] Unknown brand — cannot connect";
        return false;
    }
    ICameraSDK *previous = m_active;
    // A camera of another brand is disconnected first. Reconnecting the same adapter leaves it
    // alone.
    if (previous && previous != adapter && previous->isConnected()) {
        qDebug() << "[DualSDK] Disconnecting previous adapter before brand switch";
        previous->disconnectCamera();
    }
    m_active = adapter;
    // Replays everything stored so far onto the adapter before it connects; the frame rate is sent
    // only when one was set, since -1 means unset.
    for (CameraApp::ICameraEventListener *l : m_listeners)
        adapter->addEventListener(l);
    if (!m_saveDirectory.empty())
        adapter->setSaveDirectory(m_saveDirectory);
    if (m_frameCallback)
        adapter->setLiveViewFrameCallback(m_frameCallback);
    if (m_liveViewFps >= 0)
        adapter->setLiveViewTargetFps(m_liveViewFps);
    if (m_logCallback)
        adapter->setLogCallback(m_logCallback);
    return adapter->connectCamera(d.index);
}

// Detaches and disconnects the active adapter under the lock, shuts down the services for codes 1
// to 4, and clears phase 1 so that initialize starts again.
void DualSDKController::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (ICameraSDK *active = m_active.exchange(nullptr))
            active->disconnectCamera();
    }
    for (int code = 1; code <= 4; ++code)
        service(static_cast<CameraBrand>(code))->shutdownSDK();
    m_detected.clear();
    m_phase1 = false;
    qDebug() << "[DualSDK] Shutdown complete";
}

// Kept for later adapters. Passed on now only after phase 1, to the selected brand's adapter,
// which may differ from the active one.
void DualSDKController::setLogCallback(LogCallback callback)
{
    m_logCallback = callback;
    if (m_phase1) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (ICameraSDK *adapter = adapterFor(m_brand))
            adapter->setLogCallback(callback);
    }
}

void DualSDKController::setHotplugCallback(HotplugCallback callback)
{
    m_hotplugCallback = callback;
    if (m_phase1) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (ICameraSDK *adapter = adapterFor(m_brand))
            adapter->setHotplugCallback(callback);
    }
}

// Kept so that connectCamera can add the listener to any adapter connected later; also added to
// the active adapter straight away.
void DualSDKController::addEventListener(CameraApp::ICameraEventListener *listener)
{
    m_listeners.push_back(listener);
    if (ICameraSDK *a = m_active)
        a->addEventListener(listener);
}

void DualSDKController::removeEventListener(CameraApp::ICameraEventListener *listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
    if (ICameraSDK *a = m_active)
        a->removeEventListener(listener);
}

void DualSDKController::setSaveDirectory(const std::string &dir)
{
    m_saveDirectory = dir;
    if (ICameraSDK *a = m_active)
        a->setSaveDirectory(dir);
}

void DualSDKController::setLiveViewTargetFps(int fps)
{
    m_liveViewFps = fps;
    if (ICameraSDK *a = m_active)
        a->setLiveViewTargetFps(fps);
}

void DualSDKController::setLiveViewFrameCallback(FrameCallback callback)
{
    m_frameCallback = callback;
    if (ICameraSDK *a = m_active)
        a->setLiveViewFrameCallback(callback);
}

// Returns the active adapter's answer, or the fallback when no adapter is active.
#define MQ_FORWARD(call, fallback) \
    if (ICameraSDK *a = m_active) \
        return a->call; \
    return fallback;

std::string DualSDKController::brandName() { MQ_FORWARD(brandName(), "None") }
std::string DualSDKController::lastError() { MQ_FORWARD(lastError(), "No SDK active") }
std::string DualSDKController::cameraModel() { MQ_FORWARD(cameraModel(), {}) }
std::string DualSDKController::exposureModeLabel() { MQ_FORWARD(exposureModeLabel(), {}) }
std::string DualSDKController::exposureModeHint() { MQ_FORWARD(exposureModeHint(), {}) }
std::string DualSDKController::pictureStyleLabel() { MQ_FORWARD(pictureStyleLabel(), "Picture Style") }
ICameraSDK::ExposureSnapshot DualSDKController::getExposureSnapshot() { MQ_FORWARD(getExposureSnapshot(), ExposureSnapshot{}) }
int DualSDKController::getPictureStyle() { MQ_FORWARD(getPictureStyle(), 0) }
bool DualSDKController::isConnected() { MQ_FORWARD(isConnected(), false) }
bool DualSDKController::disconnectCamera() { MQ_FORWARD(disconnectCamera(), false) }
bool DualSDKController::takePhoto() { MQ_FORWARD(takePhoto(), false) }
bool DualSDKController::takePhotoNoAF() { MQ_FORWARD(takePhotoNoAF(), false) }
bool DualSDKController::startLiveView() { MQ_FORWARD(startLiveView(), false) }
bool DualSDKController::stopLiveView() { MQ_FORWARD(stopLiveView(), false) }
bool DualSDKController::startLiveViewStreaming() { MQ_FORWARD(startLiveViewStreaming(), false) }
bool DualSDKController::stopLiveViewStreaming() { MQ_FORWARD(stopLiveViewStreaming(), false) }
bool DualSDKController::getPropertyOptions(int id, std::vector<std::string> &values, std::string &current) { MQ_FORWARD(getPropertyOptions(id, values, current), false) }
bool DualSDKController::setIso(int iso) { MQ_FORWARD(setIso(iso), false) }
bool DualSDKController::setShutterSpeed(const std::string &label) { MQ_FORWARD(setShutterSpeed(label), false) }
bool DualSDKController::setAperture(const std::string &label) { MQ_FORWARD(setAperture(label), false) }
bool DualSDKController::setWhiteBalance(int code) { MQ_FORWARD(setWhiteBalance(code), false) }
bool DualSDKController::setColorTemperature(int kelvin) { MQ_FORWARD(setColorTemperature(kelvin), false) }
bool DualSDKController::setExposureCompensation(int code) { MQ_FORWARD(setExposureCompensation(code), false) }
bool DualSDKController::setImageQuality(int code) { MQ_FORWARD(setImageQuality(code), false) }
bool DualSDKController::setCompressionSetting(int index) { MQ_FORWARD(setCompressionSetting(index), false) }
bool DualSDKController::getPictureStyleList(std::vector<std::string> &names, std::string &current) { MQ_FORWARD(getPictureStyleList(names, current), false) }
bool DualSDKController::setPictureStyleName(const std::string &name) { MQ_FORWARD(setPictureStyleName(name), false) }
bool DualSDKController::setPictureStyle(int code) { MQ_FORWARD(setPictureStyle(code), false) }
bool DualSDKController::setWBShift(int ba, int mg) { MQ_FORWARD(setWBShift(ba, mg), false) }
bool DualSDKController::releaseUILock() { MQ_FORWARD(releaseUILock(), false) }
bool DualSDKController::acquireUILock() { MQ_FORWARD(acquireUILock(), false) }

// With no active adapter the base class's own implementation answers.
bool DualSDKController::getWBShift(int *ba, int *mg)
{
    if (ICameraSDK *a = m_active)
        return a->getWBShift(ba, mg);
    return ICameraSDK::getWBShift(ba, mg);
}

bool DualSDKController::getPropertyValue(int id, int *value)
{
    if (ICameraSDK *a = m_active)
        return a->getPropertyValue(id, value);
    return ICameraSDK::getPropertyValue(id, value);
}

#undef MQ_FORWARD
