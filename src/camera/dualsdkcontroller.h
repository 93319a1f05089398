#pragma once

#include "camera/brands/brandlayer.h"
#include "camera/sdk/cameradescriptor.h"
#include "camera/sdk/icamerasdk.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class BrandService;

// The one ICameraSDK the camera front sees: keeps one brand selected, brings up only that
// brand's SDK through its BrandService, detects its cameras with a time-out and forwards everything
// else to the adapter of the connected camera. A brand whose vendor layer is missing from this
// build reports "not available" from its service: the camera then stays disconnected.
class DualSDKController : public ICameraSDK
{
public:
    static DualSDKController &instance();
    // The exit handler of the singleton: destroys its members only, without `shutdown`.
    static void destroyInstance();

    // Replaces the built-in adapter of a brand (tests plug a scripted camera in here); not owned.
    // Null goes back to the built-in one.
    void setAdapter(CameraBrand brand, ICameraSDK *adapter);
    CameraBrand selectedBrand() const;
    // The brand's service (Canon, Sony, Nikon, Fuji); null for other codes.
    static BrandService *service(CameraBrand brand);
    // Set once the Sony SDK came up in this process (a brand switch away from it needs a restart).
    bool sonyServiceInitialized() const;
    // Bounds of a camera scan, per brand.
    static int detectionTimeoutMs(CameraBrand brand);

    std::string brandName() override;
    bool initialize() override;
    void shutdown() override;
    void setLogCallback(LogCallback callback) override;
    void setHotplugCallback(HotplugCallback callback) override;
    void addEventListener(CameraApp::ICameraEventListener *listener) override;
    void removeEventListener(CameraApp::ICameraEventListener *listener) override;
    bool findCameras(std::vector<CameraInfo> &out) override;
    bool connectCamera(int index) override;
    void setPreferredBrand(const std::string &name) override;
    bool disconnectCamera() override;
    bool isConnected() override;
    bool takePhoto() override;
    bool takePhotoNoAF() override;
    bool startLiveView() override;
    bool stopLiveView() override;
    bool startLiveViewStreaming() override;
    bool stopLiveViewStreaming() override;
    void setLiveViewFrameCallback(FrameCallback callback) override;
    void setLiveViewTargetFps(int fps) override;
    bool getPropertyOptions(int id, std::vector<std::string> &values, std::string &current) override;
    bool setIso(int iso) override;
    bool setShutterSpeed(const std::string &label) override;
    bool setAperture(const std::string &label) override;
    bool setWhiteBalance(int code) override;
    bool setColorTemperature(int kelvin) override;
    bool setExposureCompensation(int code) override;
    bool setImageQuality(int code) override;
    bool setCompressionSetting(int index) override;
    std::string pictureStyleLabel() override;
    bool getPictureStyleList(std::vector<std::string> &names, std::string &current) override;
    bool setPictureStyleName(const std::string &name) override;
    std::string exposureModeLabel() override;
    std::string exposureModeHint() override;
    bool setPictureStyle(int code) override;
    int getPictureStyle() override;
    bool setWBShift(int ba, int mg) override;
    bool getWBShift(int *ba, int *mg) override;
    bool getPropertyValue(int id, int *value) override;
    bool releaseUILock() override;
    bool acquireUILock() override;
    ExposureSnapshot getExposureSnapshot() override;
    std::string cameraModel() override;
    std::string lastError() override;
    void setSaveDirectory(const std::string &dir) override;

private:
    DualSDKController();
    ICameraSDK *adapterFor(CameraBrand brand) const;
    bool initSdkOnGuiThread(CameraBrand brand);
    bool initSdkService(CameraBrand brand);
    void prepareSelectedAdapter();

    std::atomic_bool m_phase1{false};
    // Set when the application's event loop has ended: nothing posted to the GUI thread runs now.
    std::atomic_bool m_guiLoopEnded{false};
    std::atomic_bool m_detecting{false};
    std::atomic<ICameraSDK *> m_active{nullptr};
    mutable std::mutex m_mutex;
    std::atomic<CameraBrand> m_brand{CameraBrand::Canon};
    std::vector<CameraDescriptor> m_detected;
    std::vector<CameraApp::ICameraEventListener *> m_listeners;
    std::string m_saveDirectory;
    FrameCallback m_frameCallback;
    HotplugCallback m_hotplugCallback;
    LogCallback m_logCallback;
    int m_liveViewFps = -1;
    // Adapters given to setAdapter, kept for good: a detection thread may still be using one.
    std::vector<std::unique_ptr<BrandLayer>> m_plugged;
};
