#pragma once

#include "camera/fujifilm/fujifacade.h"
#include "camera/sdk/cameradescriptor.h"
#include "camera/sdk/icameraeventlistener.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace FujiApp {

// The process-wide Fujifilm layer: owns the facade, turns its callbacks into camera events for the
// registered listeners, and keeps the camera list, the sinks, the model name and the last error.
class FujiCameraController : public FujiCam::IFujiCameraCallback
{
public:
    using LogSink = std::function<void(const std::string &)>;
    using FrameSink = std::function<void(const unsigned char *, unsigned long long)>;

    static FujiCameraController &instance();

    FujiCam::FujiFacade &facade() { return m_facade; }

    // Loads the library and starts the SDK once; false with the reason as last error.
    bool initialize();
    bool isInitialized() const { return m_initialized; }
    // Closes the camera, stops the SDK and unloads the library once nothing is inside it.
    bool shutdown();
    bool findCameras(std::vector<CameraDescriptor> &out);

    std::vector<FujiCam::FujiCameraInfo> cameras() const;
    void setCameras(std::vector<FujiCam::FujiCameraInfo> list);

    void setLastError(const std::string &text);
    std::string lastError() const;
    std::string model() const;
    void log(const std::string &text);
    void dispatchEvent(std::int32_t type, const std::string &message, const std::string &filePath = {});

    void setLogSink(LogSink sink);
    void setFrameSink(FrameSink sink);
    void addEventListener(CameraApp::ICameraEventListener *listener);
    void removeEventListener(CameraApp::ICameraEventListener *listener);

    bool setWBColorTemp(const std::string &name, std::int32_t kelvin);
    bool setWBMode(const std::string &name, std::int32_t value);
    bool setAperture(const std::string &name, std::int32_t value);
    bool setSensitivity(const std::string &name, std::int32_t value);
    // One setting call: "Camera not connected" or "<name> not available" before `apply` runs; a
    // failure becomes "<name> that bai: 0x…" as last error and false.
    bool settingCall(const std::string &name, bool present, const std::function<FujiCam::FujiResult()> &apply,
                     const char *missing = nullptr);

    // Where the library is loaded from; empty means the program's own folder.
    void setLibraryFolder(const std::string &folder);
    // How long shutdown waits for calls still inside the library before leaving it loaded.
    void setUnloadWaitMs(int ms) { m_unloadWaitMs = ms; }

    // FujiCam::IFujiCameraCallback
    void onConnected(const std::string &model) override;
    void onDisconnected() override;
    void onShutterFired() override;
    void onPhotoDownloaded(const FujiCam::PhotoResult &result) override;
    void onLiveViewFrame(const unsigned char *bytes, std::uint64_t size) override;
    void onLiveViewStateChanged(bool on) override;
    void onError(const std::string &text) override;
    void onLog(const std::string &text) override;

private:
    FujiCameraController();
    ~FujiCameraController() override;
    bool reportSetting(const std::string &name, const FujiCam::FujiResult &result);

    FujiCam::FujiFacade m_facade;
    std::vector<FujiCam::FujiCameraInfo> m_cameras;
    std::vector<CameraApp::ICameraEventListener *> m_listeners;
    LogSink m_logSink;
    FrameSink m_frameSink;
    mutable std::mutex m_mutex;
    std::atomic_bool m_initialized{false};
    std::mutex m_lifecycleMutex;
    std::string m_model;
    std::string m_lastError;
    std::string m_libraryFolder;
    std::atomic<int> m_unloadWaitMs{5000};
};

} // namespace FujiApp
