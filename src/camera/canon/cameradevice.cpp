#include "camera/canon/cameradevice.h"

#include "camera/canon/canonlog.h"
#include "camera/canon/edscall.h"
#include "camera/canon/eventdispatcher.h"
#include "camera/canon/layertiming.h"

#include <chrono>

namespace CameraApp {

namespace {

const char *kOpen = "CameraDevice::open";
} // namespace

CameraDevice::CameraDevice(const CameraInfo &info, EventDispatcher &dispatcher)
    : m_name(info.name)
    , m_port(info.port)
    , m_deviceSubType(info.deviceSubType)
    , m_camera(info.camera)
    , m_dispatcher(dispatcher)
    , m_state(std::make_shared<DeviceState>())
    , m_properties(info.camera, m_state, [this] { return inBootWindow(); })
{
    m_capacity.numberOfFreeClusters = 0x7FFFFFFF;
    m_capacity.bytesPerSector = 4096;
    m_capacity.reset = 1;
    // The device keeps its own reference: the camera list it came from is released after connecting.
    if (m_camera)
        edsApi()->retain(m_camera);
}

CameraDevice::~CameraDevice()
{
    if (m_sessionOpen)
        close();
    if (m_camera)
        edsApi()->release(m_camera);
}

bool CameraDevice::inBootWindow() const
{
    if (!m_sessionOpen)
        return false;
    const std::int64_t windowNs = LayerTiming::scaled(2000) * 1000000;
    return LayerTiming::wallNs() - m_sessionOpenedAt <= windowNs - 1;
}

void CameraDevice::setSessionState(std::int32_t state)
{
    std::lock_guard lock(m_state->mutex);
    m_state->sessionState = state;
}

void CameraDevice::sendConnectionEvent(bool connected)
{
    ConnectionEvent event;
    event.kind = BaseEvent::Connection;
    event.connected = connected;
    event.cameraName = m_state->cachedString(Eds::PropProductName);
    m_dispatcher.dispatch(event);
}

Result CameraDevice::open(std::uint32_t saveTarget)
{
    logDebug(kOpen, "Kết nối camera='" + m_name + "' port='" + m_port + "' saveTarget=" + std::to_string(saveTarget));
    if (m_sessionOpen) {
        logDebug(kOpen, "Session already open, returning error");
        return {kSessionAlreadyOpen, "Session already open"};
    }
    setSessionState(DeviceState::Opening);

    logDebug(kOpen, "Step 1: Registering event callbacks...");
    Result r = m_dispatcher.registerCallbacks(m_camera);
    if (!r.ok()) {
        logDebug(kOpen, "FAILED at registerCallbacks: " + r.text);
        setSessionState(DeviceState::Failed);
        return r;
    }

    logDebug(kOpen, "Step 2: Mở session (EdsOpenSession)...");
    auto api = edsApi();
    // Each guarded call holds its own reference: one abandoned after its time-out may still be
    // inside the SDK when this device lets go of the camera.
    auto camera = holdRef(m_camera);
    int pause = 0;
    for (int attempt = 1;; ++attempt) {
        const std::uint32_t code = callEdsWithTimeout([api, camera] { return api->openSession(camera.get()); }, 5000);
        logEdsResult(kOpen, "Trạng thái camera trả về từ SDK (EdsOpenSession)", code);
        if (code == 0)
            break;
        if ((code == 0x81 || code == 0xC0) && attempt < 3) {
            pause += 1500;
            logLine(LogWarning, "EdsOpenSession retry " + std::to_string(attempt + 1) + "/3 in " + std::to_string(pause)
                                    + " ms (prev: " + edsErrorText(code) + ")");
            LayerTiming::sleepMs(pause);
            continue;
        }
        setSessionState(DeviceState::Failed);
        return makeEdsResult(code, "EdsOpenSession");
    }

    m_sessionOpenedAt = LayerTiming::wallNs();
    m_sessionOpen = true;
    logDebug(kOpen, "Session opened, waiting 1 second for camera firmware stabilization...");
    LayerTiming::sleepMs(1000);
    logLine(LogInfo, "Stabilization complete at T+"
                         + std::to_string((LayerTiming::wallNs() - m_sessionOpenedAt) / 1000000) + "ms");

    logDebug(kOpen, "Step 4: UILock (should succeed immediately now)...");
    std::uint32_t lockResult = 0;
    int busy = 0;
    for (;;) {
        lockResult = callEdsWithTimeout(
            [api, camera] { return api->sendStatusCommand(camera.get(), Eds::StatusCommandUILock, 0); }, 3000);
        if (lockResult == kTimedOut) {
            logLine(LogWarning, "CameraDevice::open: UILock did not respond within 3s — EDSDK call appears stuck (known Canon SDK limitation, no software recovery). Abandoning UILock for this attempt; the underlying call is left running on a leaked thread.");
            break;
        }
        if (lockResult == 0x81) {
            ++busy;
            logDebug(kOpen, "UILock busy, retry " + std::to_string(busy));
            LayerTiming::sleepMs(500);
            if (busy >= 10)
                break;
            continue;
        }
        break;
    }
    logEdsResult(kOpen, "UILock", lockResult);
    if (lockResult != 0)
        logLine(LogWarning, "UILock failed (non-fatal)");

    logDebug(kOpen, "Step 5: SetSaveTarget...");
    r = m_properties.setUInt32(Eds::PropSaveTo, saveTarget);
    if (!r.ok())
        logLine(LogWarning, "SetSaveTarget failed: " + r.text);

    if (saveTarget == SaveToHost || saveTarget == SaveToBoth) {
        logDebug(kOpen, "Step 6: SetCapacity...");
        const EdsCapacity capacity = m_capacity;
        const std::uint32_t code =
            callEdsWithTimeout([api, camera, capacity] { return api->setCapacity(camera.get(), capacity); }, 3000);
        logEdsResult(kOpen, "EdsSetCapacity", code);
        if (code != 0)
            logLine(LogWarning, "SetCapacity failed");
    }

    logDebug(kOpen, "Step 7: Loading properties...");
    m_properties.loadAllProperties();

    logDebug(kOpen, "Step 8: Loading descriptors...");
    if (inBootWindow()) {
        logDebug("CameraProperties::loadAllDescriptors", "Boot window active - deferring descriptor loading");
    } else {
        PropertyDescriptor descriptor;
        for (std::uint32_t id : {0x400u, 0x406u, 0x405u, 0x402u, 0x403u, 0x407u, 0x100u, 0x106u, 0x401u, 0x50Eu})
            m_properties.getDescriptor(id, descriptor);
    }

    setSessionState(DeviceState::Connected);
    sendConnectionEvent(true);
    logLine(LogInfo, "Connected to " + cachedString(Eds::PropProductName) + " (Body: "
                         + cachedString(Eds::PropBodyIdEx) + ")");
    return {};
}

Result CameraDevice::close()
{
    const char *component = "CameraDevice::close";
    logDebug(component, "Đóng session...");
    if (!m_sessionOpen) {
        logDebug(component, "Session not open, nothing to close");
        return {};
    }
    auto api = edsApi();
    auto camera = holdRef(m_camera);
    logDebug(component, "UIUnLock...");
    std::uint32_t code = callEdsWithTimeout(
        [api, camera] { return api->sendStatusCommand(camera.get(), Eds::StatusCommandUIUnLock, 0); }, 3000);
    if (code == kTimedOut)
        logLine(LogWarning, "CameraDevice::close: UIUnLock did not respond within 3s — abandoning, continuing to EdsCloseSession anyway");

    logDebug(component, "Đóng session (EdsCloseSession)...");
    code = callEdsWithTimeout([api, camera] { return api->closeSession(camera.get()); }, 3000);
    if (code == kTimedOut)
        logLine(LogWarning, "CameraDevice::close: EdsCloseSession did not respond within 3s — known Canon SDK limitation (no software recovery). Abandoning close; treating session as closed on our side regardless so the app can continue.");
    logEdsResult(component, "Trạng thái camera trả về (EdsCloseSession)", code);

    m_sessionOpen = false;
    setSessionState(DeviceState::Closed);
    sendConnectionEvent(false);
    {
        std::lock_guard lock(m_state->mutex);
        m_state->values.clear();
        m_state->strings.clear();
        m_state->descriptors.clear();
        m_state->liveViewActive = false;
        m_state->afRunning = false;
        m_state->lastAfError = 0;
        m_state->sessionState = DeviceState::Closed;
    }
    if (code != 0)
        return makeEdsResult(code, "EdsCloseSession");
    logLine(LogInfo, "Camera session closed");
    return {};
}

Result CameraDevice::extendShutdownTimer()
{
    auto api = edsApi();
    auto camera = holdRef(m_camera);
    return retryOnBusy("ExtendTimer", [api, camera] {
        return callEdsWithTimeout(
            [api, camera] { return api->sendCommand(camera.get(), Eds::CommandExtendShutDownTimer, 0); }, 3000);
    });
}

Result CameraDevice::acquireUILock()
{
    if (!m_sessionOpen)
        return {kNotConnected, "Camera not connected"};
    logDebug("CameraDevice", "acquireUILock");
    auto camera = holdRef(m_camera);
    return makeEdsResult(edsApi()->sendStatusCommand(camera.get(), Eds::StatusCommandUILock, 0), "UILock");
}

Result CameraDevice::releaseUILock()
{
    if (!m_sessionOpen)
        return {kNotConnected, "Camera not connected"};
    logDebug("CameraDevice", "releaseUILock");
    auto camera = holdRef(m_camera);
    return makeEdsResult(edsApi()->sendStatusCommand(camera.get(), Eds::StatusCommandUIUnLock, 0), "UIUnLock");
}

} // namespace CameraApp
