#pragma once

#include "camera/sdk/icamerasdk.h"
#include "platform/edsdk/edsdk.h"

#include <mutex>

namespace CameraApp {
class CameraController;
}

// The camera interface over the Canon layer. The layer already speaks the generic ids and codes, so
// most operations are one call; this class adds the brand's texts, the camera list conversion, the
// exposure snapshot, the camera-added notification, and the frame-rate, compression and
// picture-style mappings.
class CanonSDKAdapter : public ICameraSDK
{
public:
    CanonSDKAdapter();
    ~CanonSDKAdapter() override;

    std::string brandName() override;
    bool initialize() override;
    void shutdown() override;
    void setLogCallback(LogCallback callback) override;
    void setHotplugCallback(HotplugCallback callback) override;
    void addEventListener(CameraApp::ICameraEventListener *listener) override;
    void removeEventListener(CameraApp::ICameraEventListener *listener) override;
    bool findCameras(std::vector<CameraInfo> &out) override;
    bool connectCamera(int index) override;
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

    // Frame interval for a wanted rate: 1000 / fps for 1..60, else 40 ms.
    static int frameIntervalForFps(int fps);
    // Canon image-quality code for a size index 0..2; anything else gives large.
    static int imageQualityForCompression(int index);

private:
    static EdsError cameraAddedHandler(void *context);

    CameraApp::CameraController *m_layer;
    std::mutex m_mutex;
    HotplugCallback m_hotplug;
    bool m_handlerRegistered = false;
};
