/*
 * Runs the Fuji camera through FujiFacade and acts as that facade's callback. The facade's reports
 * of connection, shutter, download, live-view frames, errors and log lines arrive in the on*
 * methods, which turn them into CameraApp events for the listeners, frames for the frame sink, or
 * text for the log sink. m_lifecycleMutex serializes initialize and shutdown. m_mutex guards the
 * camera list, sinks, listeners, model and last error, and callbacks are copied out under it and
 * called after it is released. Setting changes go through settingCall, which checks the connection
 * and the facade entry before applying and turns a failure into the last error and a log line.
 */
#include "camera/fujifilm/fujicameracontroller.h"

#include <algorithm>
#include <cstdio>

namespace FujiApp {

using FujiCam::FujiResult;

// Built on first use and destroyed at process exit.
FujiCameraController &FujiCameraController::instance()
{
    static FujiCameraController controller;
    return controller;
}

FujiCameraController::FujiCameraController()
{
    m_facade.setCallback(this);
}

// Sinks and listeners are cleared and the callback detached before the camera is closed, so
// nothing closing or unloading reports reaches objects that may already be destroyed. Unloading
// waits 1000 ms here, not m_unloadWaitMs.
FujiCameraController::~FujiCameraController()
{
    // Nothing is reported any more: listeners and sinks may already be gone at process exit.
    {
        std::lock_guard lock(m_mutex);
        m_listeners.clear();
        m_logSink = {};
        m_frameSink = {};
    }
    m_facade.setCallback(nullptr);
    m_facade.closeCamera();
    m_facade.unload(1000);
}

// m_initialized is set only after the facade loads; a load failure or an exception leaves it
// false, stores the reason as the last error and logs it, so a later call tries again.
bool FujiCameraController::initialize()
{
    std::lock_guard lifecycle(m_lifecycleMutex);
    if (m_initialized)
        return true;
    m_facade.setCallback(this);
    std::string folder;
    {
        std::lock_guard lock(m_mutex);
        folder = m_libraryFolder;
    }
    std::string failure;
    bool loaded = false;
    try {
        loaded = m_facade.initialize(folder, &failure);
    } catch (...) {
        failure = "FujiFacade::initialize threw an exception";
    }
    if (!loaded) {
        setLastError(failure);
        log("initialize failed: " + failure);
        return false;
    }
    m_initialized = true;
    return true;
}

// Returns false when nothing was initialized.
bool FujiCameraController::shutdown()
{
    std::lock_guard lifecycle(m_lifecycleMutex);
    if (!m_initialized)
        return false;
    m_facade.closeCamera();
    m_facade.unload(m_unloadWaitMs);
    m_initialized = false;
    return true;
}

// When the SDK is not initialized or detection fails, the error is recorded. out is still rebuilt
// from the stored list, which is the previous one when uninitialized and the facade's list
// otherwise. Each entry's index is its position in that list.
bool FujiCameraController::findCameras(std::vector<CameraDescriptor> &out)
{
    bool ok = false;
    if (!m_initialized) {
        setLastError("SDK not initialized");
    } else {
        std::vector<FujiCam::FujiCameraInfo> found;
        const FujiResult r = m_facade.detectCameras(found);
        ok = r.ok();
        if (!ok)
            setLastError(r.message);
        setCameras(std::move(found));
    }
    out.clear();
    const auto list = cameras();
    for (size_t i = 0; i < list.size(); ++i)
        out.push_back({CameraBrand::Fuji, list[i].name, list[i].port, static_cast<std::int32_t>(i)});
    return ok;
}

std::vector<FujiCam::FujiCameraInfo> FujiCameraController::cameras() const
{
    std::lock_guard lock(m_mutex);
    return m_cameras;
}

void FujiCameraController::setCameras(std::vector<FujiCam::FujiCameraInfo> list)
{
    std::lock_guard lock(m_mutex);
    m_cameras = std::move(list);
}

void FujiCameraController::setLastError(const std::string &text)
{
    std::lock_guard lock(m_mutex);
    m_lastError = text;
}

std::string FujiCameraController::lastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

std::string FujiCameraController::model() const
{
    std::lock_guard lock(m_mutex);
    return m_model;
}

void FujiCameraController::log(const std::string &text)
{
    LogSink sink;
    {
        std::lock_guard lock(m_mutex);
        sink = m_logSink;
    }
    if (sink)
        sink("[FujiApp] " + text);
}

// Listeners are copied under the lock and called without it, so a listener may add or remove
// listeners while handling the event.
void FujiCameraController::dispatchEvent(std::int32_t type, const std::string &message, const std::string &filePath)
{
    CameraApp::CameraEvent event;
    event.type = type;
    event.message = message;
    event.filePath = filePath;
    std::vector<CameraApp::ICameraEventListener *> listeners;
    {
        std::lock_guard lock(m_mutex);
        listeners = m_listeners;
    }
    for (auto *listener : listeners) {
        try {
            listener->onCameraEvent(event);
        } catch (...) {
            // One failing listener must not keep the event from the others.
        }
    }
}

void FujiCameraController::setLogSink(LogSink sink)
{
    {
        std::lock_guard lock(m_mutex);
        m_logSink = sink;
    }
    m_facade.setLogSink(std::move(sink));
}

void FujiCameraController::setFrameSink(FrameSink sink)
{
    std::lock_guard lock(m_mutex);
    m_frameSink = std::move(sink);
}

// Null is ignored and a listener already present is not added twice.
void FujiCameraController::addEventListener(CameraApp::ICameraEventListener *listener)
{
    if (!listener)
        return;
    std::lock_guard lock(m_mutex);
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void FujiCameraController::removeEventListener(CameraApp::ICameraEventListener *listener)
{
    std::lock_guard lock(m_mutex);
    std::erase(m_listeners, listener);
}

void FujiCameraController::setLibraryFolder(const std::string &folder)
{
    std::lock_guard lock(m_mutex);
    m_libraryFolder = folder;
}

// Success returns true with nothing recorded. On failure the code is shown as eight hex digits of
// its 32-bit value: 255 gives 0x000000FF, -1 gives 0xFFFFFFFF. The facade's message is appended in
// parentheses when there is one.
bool FujiCameraController::reportSetting(const std::string &name, const FujiResult &result)
{
    if (result.ok())
        return true;
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(static_cast<std::uint32_t>(result.code)));
    std::string text = name + " that bai: " + code;
    if (!result.message.empty())
        text += " (" + result.message + ")";
    setLastError(text);
    log(text);
    return false;
}

// Checks run in order: no connection gives notConnectedResult, an absent facade entry gives code
// -1 with missing or "<name> not available", and only then is apply run. An exception from any
// step becomes the last error and a log line, and the result is false.
bool FujiCameraController::settingCall(const std::string &name, bool present, const std::function<FujiResult()> &apply,
                                       const char *missing)
{
    try {
        FujiResult r;
        if (!m_facade.isConnected())
            r = FujiCam::notConnectedResult;
        else if (!present)
            r = {-1, missing ? std::string(missing) : name + " not available"};
        else
            r = apply();
        return reportSetting(name, r);
    } catch (...) {
        setLastError(name + " nem ngoai le");
        log(name + " nem ngoai le");
        return false;
    }
}

// Presence is checked for SetWBColorTemp only. When SetWBMode also exists the mode is switched to
// colour temperature first, and if that fails the kelvin value is never sent.
bool FujiCameraController::setWBColorTemp(const std::string &name, std::int32_t kelvin)
{
    return settingCall(name, m_facade.has(&XapiTable::SetWBColorTemp), [&] {
        if (m_facade.has(&XapiTable::SetWBMode)) {
            const FujiResult mode = m_facade.applyWBModeColorTemp("SetWBMode(COLORTEMP)");
            if (!mode.ok())
                return mode;
        }
        return m_facade.applyWBColorTemp("SetWBColorTemp", kelvin);
    });
}

bool FujiCameraController::setWBMode(const std::string &name, std::int32_t value)
{
    return settingCall(name, m_facade.has(&XapiTable::SetWBMode), [&] { return m_facade.applyWBMode("SetWBMode", value); });
}

bool FujiCameraController::setAperture(const std::string &name, std::int32_t value)
{
    return settingCall(name, m_facade.has(&XapiTable::SetAperture),
                        [&] { return m_facade.applyAperture("SetAperture", value); });
}

bool FujiCameraController::setSensitivity(const std::string &name, std::int32_t value)
{
    return settingCall(name, m_facade.has(&XapiTable::SetSensitivity),
                        [&] { return m_facade.applySensitivity("SetSensitivity", value); });
}

void FujiCameraController::onConnected(const std::string &model)
{
    {
        std::lock_guard lock(m_mutex);
        m_model = model;
    }
    dispatchEvent(CameraApp::Connected, model);
}

void FujiCameraController::onDisconnected() { dispatchEvent(CameraApp::Disconnected, "Fuji camera disconnected"); }

void FujiCameraController::onShutterFired() { dispatchEvent(CameraApp::ShutterFired, {}); }

// A successful download reports the file path with CaptureCompleted; a failure sends a
// CaptureError with a fixed message and no path.
void FujiCameraController::onPhotoDownloaded(const FujiCam::PhotoResult &result)
{
    if (result.success)
        dispatchEvent(CameraApp::CaptureCompleted, {}, result.path);
    else
        dispatchEvent(CameraApp::CaptureError, "Fuji photo download failed");
}

// Null or empty frames are dropped before the sink is looked up.
void FujiCameraController::onLiveViewFrame(const unsigned char *bytes, std::uint64_t size)
{
    if (!bytes || size == 0)
        return;
    FrameSink sink;
    {
        std::lock_guard lock(m_mutex);
        sink = m_frameSink;
    }
    if (sink)
        sink(bytes, size);
}

void FujiCameraController::onLiveViewStateChanged(bool on)
{
    dispatchEvent(on ? CameraApp::LiveViewStarted : CameraApp::LiveViewStopped, {});
}

// Recorded as the last error and logged; listeners get no event.
void FujiCameraController::onError(const std::string &text)
{
    setLastError(text);
    log("SDK error: " + text);
}

void FujiCameraController::onLog(const std::string &text) { log(text); }

} // namespace FujiApp
