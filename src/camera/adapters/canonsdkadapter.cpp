/*
 * Maps the generic camera interface onto the shared controller singleton, forwarding most calls
 * unchanged. Its own state is the hot-plug callback and a registration flag, both guarded by
 * m_mutex and read by the SDK's camera-added handler with this object as context. That handler is
 * registered in initialize() and unregistered in the destructor. The rest converts camera lists,
 * builds the exposure snapshot from the device-state cache, and maps frame rates, compression
 * indexes and picture-style names to the layer's codes.
 */
#include "camera/adapters/canonsdkadapter.h"

#include "camera/canon/cameracontroller.h"
#include "camera/canon/cameracontrollerimpl.h"
#include "camera/canon/valuetables.h"
#include "camera/sdk/camerapropertyids.h"

#include <algorithm>

CanonSDKAdapter::CanonSDKAdapter()
    : m_layer(&CameraApp::CameraController::instance())
{
}

CanonSDKAdapter::~CanonSDKAdapter()
{
    std::lock_guard lock(m_mutex);
    // The SDK must not call a handler whose context is gone.
    if (m_handlerRegistered)
        edsApi()->setCameraAddedHandler(nullptr, nullptr);
    m_hotplug = nullptr;
}

std::string CanonSDKAdapter::brandName() { return "Canon"; }

bool CanonSDKAdapter::initialize()
{
    // The layer is initialized before the lock is taken. The handler is registered once, and only
    // when initialization succeeded and a hot-plug callback was already set; setHotplugCallback()
    // on its own never registers it.
    const bool ok = m_layer->initialize();
    std::lock_guard lock(m_mutex);
    if (ok && m_hotplug && !m_handlerRegistered) {
        m_handlerRegistered = true;
        edsApi()->setCameraAddedHandler(&CanonSDKAdapter::cameraAddedHandler, this);
    }
    return ok;
}

EdsError CanonSDKAdapter::cameraAddedHandler(void *context)
{
    // The context is the adapter passed at registration. A null context does nothing and still
    // reports 0 to the SDK.
    auto *self = static_cast<CanonSDKAdapter *>(context);
    if (!self)
        return 0;
    // The callback is copied under the lock and called after the lock is released, so it may call
    // setHotplugCallback without blocking on this non-recursive mutex.
    HotplugCallback callback;
    {
        std::lock_guard lock(self->m_mutex);
        callback = self->m_hotplug;
    }
    if (callback)
        callback();
    return 0;
}

void CanonSDKAdapter::shutdown() { m_layer->shutdown(); }

void CanonSDKAdapter::setLogCallback(LogCallback callback)
{
    CameraApp::CameraController::Impl::setLogCallback(std::move(callback));
}

void CanonSDKAdapter::setHotplugCallback(HotplugCallback callback)
{
    std::lock_guard lock(m_mutex);
    m_hotplug = std::move(callback);
}

void CanonSDKAdapter::addEventListener(CameraApp::ICameraEventListener *listener)
{
    m_layer->addEventListener(listener);
}

void CanonSDKAdapter::removeEventListener(CameraApp::ICameraEventListener *listener)
{
    m_layer->removeEventListener(listener);
}

bool CanonSDKAdapter::findCameras(std::vector<CameraInfo> &out)
{
    // Only name and port are copied out. Each SDK camera reference is released, even when the
    // layer reported failure.
    std::vector<CameraApp::CameraInfo> cameras;
    const bool ok = m_layer->findCameras(cameras);
    out.clear();
    auto api = edsApi();
    for (const auto &c : cameras) {
        out.push_back({c.name, c.port});
        // The list ends here; the layer enumerates afresh when connecting.
        api->release(c.camera);
    }
    return ok;
}

bool CanonSDKAdapter::connectCamera(int index) { return m_layer->connectCamera(index); }

bool CanonSDKAdapter::disconnectCamera() { return m_layer->disconnect(); }

bool CanonSDKAdapter::isConnected() { return m_layer->isConnected(); }

bool CanonSDKAdapter::takePhoto() { return m_layer->takePicture(); }

bool CanonSDKAdapter::takePhotoNoAF() { return m_layer->takePictureNoAF(); }

bool CanonSDKAdapter::startLiveView() { return m_layer->startLiveView(); }

bool CanonSDKAdapter::stopLiveView() { return m_layer->stopLiveView(); }

bool CanonSDKAdapter::startLiveViewStreaming() { return m_layer->startLiveViewStreaming(); }

bool CanonSDKAdapter::stopLiveViewStreaming() { return m_layer->stopLiveViewStreaming(); }

void CanonSDKAdapter::setLiveViewFrameCallback(FrameCallback callback)
{
    m_layer->setLiveViewFrameCallback(std::move(callback));
}

// 25 fps gives 40 ms and 30 fps gives 33 ms by integer division; 0 or 120 fall back to 40 ms.
int CanonSDKAdapter::frameIntervalForFps(int fps) { return (fps >= 1 && fps <= 60) ? 1000 / fps : 40; }

void CanonSDKAdapter::setLiveViewTargetFps(int fps) { m_layer->setLiveViewFrameInterval(frameIntervalForFps(fps)); }

bool CanonSDKAdapter::getPropertyOptions(int id, std::vector<std::string> &values, std::string &current)
{
    return m_layer->getPropertyOptions(id, values, current);
}

bool CanonSDKAdapter::setIso(int iso) { return m_layer->setIso(iso); }

bool CanonSDKAdapter::setShutterSpeed(const std::string &label) { return m_layer->setShutterSpeed(label); }

bool CanonSDKAdapter::setAperture(const std::string &label) { return m_layer->setAperture(label); }

bool CanonSDKAdapter::setWhiteBalance(int code) { return m_layer->setWhiteBalance(code); }

bool CanonSDKAdapter::setColorTemperature(int kelvin)
{
    // A negative value would wrap to a huge kelvin; the layer clamps 0 up to its lower bound.
    return m_layer->setColorTemperatureByKelvin(std::uint32_t(std::max(0, kelvin)));
}

bool CanonSDKAdapter::setExposureCompensation(int code) { return m_layer->setExposureCompensation(code); }

bool CanonSDKAdapter::setImageQuality(int code) { return m_layer->setImageQuality(code); }

// Indexes 1 and 2 select the two other fixed quality codes; 0 and any other value give the large
// fine JPEG constant.
int CanonSDKAdapter::imageQualityForCompression(int index)
{
    switch (index) {
    case 1: return 0x0113FF0F;
    case 2: return 0x0213FF0F;
    default: return kImageQualityJpegLargeFine;
    }
}

bool CanonSDKAdapter::setCompressionSetting(int index)
{
    return m_layer->setImageQuality(imageQualityForCompression(index));
}

std::string CanonSDKAdapter::pictureStyleLabel() { return "Picture Style"; }

// Returns true in every case. names holds every row of the picture-style table, and current stays
// empty when the camera's code matches no row.
bool CanonSDKAdapter::getPictureStyleList(std::vector<std::string> &names, std::string &current)
{
    names.clear();
    for (const auto &row : CameraApp::ValueTables::pictureStyles())
        names.emplace_back(row.name);
    current.clear();
    const int code = m_layer->getPictureStyle();
    for (const auto &row : CameraApp::ValueTables::pictureStyles()) {
        if (row.code == code) {
            current = row.name;
            break;
        }
    }
    return true;
}

// The name must match a table row exactly and case-sensitively. An unknown name fails without
// calling the layer.
bool CanonSDKAdapter::setPictureStyleName(const std::string &name)
{
    for (const auto &row : CameraApp::ValueTables::pictureStyles()) {
        if (name == row.name)
            return m_layer->setPictureStyle(row.code);
    }
    return false;
}

bool CanonSDKAdapter::setPictureStyle(int code) { return m_layer->setPictureStyle(code); }

int CanonSDKAdapter::getPictureStyle() { return m_layer->getPictureStyle(); }

bool CanonSDKAdapter::setWBShift(int ba, int mg) { return m_layer->setWBShift(ba, mg); }

// Either pointer may be null; the layer is still asked and its result returned.
bool CanonSDKAdapter::getWBShift(int *ba, int *mg)
{
    int a = 0, b = 0;
    const bool ok = m_layer->getWBShift(a, b);
    if (ba)
        *ba = a;
    if (mg)
        *mg = b;
    return ok;
}

bool CanonSDKAdapter::getPropertyValue(int id, int *value)
{
    int local = 0;
    const bool ok = m_layer->getPropertyValue(id, local);
    if (value)
        *value = local;
    return ok;
}

bool CanonSDKAdapter::releaseUILock() { return m_layer->releaseUILock(); }

bool CanonSDKAdapter::acquireUILock() { return m_layer->acquireUILock(); }

// Without a device state the snapshot is returned unfilled. Otherwise it is built from the state's
// cache rather than from live reads, except for the colour temperature.
ICameraSDK::ExposureSnapshot CanonSDKAdapter::getExposureSnapshot()
{
    ExposureSnapshot snapshot;
    auto state = m_layer->deviceState();
    if (!state)
        return snapshot;
    // Reads only the cache. The success result is ignored, and v starts at 0.
    auto cached = [&](std::uint32_t id) {
        std::uint32_t v = 0;
        state->cachedValue(id, &v);
        return std::int32_t(v);
    };
    snapshot.colorTemperature = cached(CameraPropertyId::ColorTemperature);
    // A cached 0 counts as not yet known, so one live read through the layer replaces it. Its
    // value is used whether or not that read succeeded.
    if (snapshot.colorTemperature == 0) {
        int fresh = 0;
        m_layer->getPropertyValue(int(CameraPropertyId::ColorTemperature), fresh);
        snapshot.colorTemperature = fresh;
    }
    // The snapshot is marked valid as soon as a device state exists, whatever the individual cache
    // reads returned.
    snapshot.valid = true;
    snapshot.iso = cached(CameraPropertyId::Iso);
    snapshot.aperture = cached(CameraPropertyId::Aperture);
    snapshot.shutterSpeed = cached(CameraPropertyId::ShutterSpeed);
    snapshot.whiteBalance = cached(CameraPropertyId::WhiteBalance);
    snapshot.exposureCompensation = cached(CameraPropertyId::ExposureCompensation);
    return snapshot;
}

std::string CanonSDKAdapter::cameraModel() { return m_layer->cameraModel(); }

std::string CanonSDKAdapter::lastError() { return m_layer->lastError(); }

void CanonSDKAdapter::setSaveDirectory(const std::string &dir) { m_layer->setSaveDirectory(dir); }
