#pragma once

#include "camera/sdk/cameraevent.h"
#include "camera/sdk/icameraeventlistener.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace NikonApp {

struct NikonCameraInfo {
    std::string name;
    std::string second; // always empty
    std::int32_t id = 0;
    std::int32_t index = 0;
};

// Exposure values in the generic coding, as last read from the camera.
struct ExposureValues {
    std::int32_t iso = 0;
    std::int32_t aperture = 0;
    std::int32_t shutterSpeed = 0;
    std::int32_t whiteBalance = 0;
    std::int32_t exposureBias = 0;
    std::int32_t colorTemperature = 5200;
    std::int32_t get(std::uint32_t genericId) const;
};

// The Nikon layer: one tethered camera through the Nikon control library, bound at run time from
// the program's folder. Plain C++; events go to the listeners, log lines to one sink, live-view
// JPEGs to one frame sink and device arrivals to one hot-plug callback.
class NikonCameraController
{
public:
    using LogCallback = std::function<void(const std::string &)>;
    using FrameCallback = std::function<void(const unsigned char *, unsigned long long)>;
    using HotplugCallback = std::function<void()>;

    static NikonCameraController &instance();

    bool initializeSdk();
    void shutdownSdk();
    void setLogCallback(LogCallback callback);
    void setHotplugCallback(HotplugCallback callback);
    void addEventListener(CameraApp::ICameraEventListener *listener);
    void removeEventListener(CameraApp::ICameraEventListener *listener);
    std::string lastError() const;
    bool isConnected() const;
    std::string cameraModel() const;
    const ExposureValues *exposureValues() const;
    bool setImageQuality(int value);

    bool findCameras(std::vector<NikonCameraInfo> &out);
    bool connectCamera(int index);
    bool disconnect();
    void setSaveFolder(const std::string &folder);

    bool takePhoto();
    bool takePhotoNoAF();
    bool startRemoteLiveView();
    bool stopLiveView();
    bool startLiveViewStreaming();
    bool stopLiveViewStreaming();
    void setLiveViewFrameCallback(FrameCallback callback);
    std::string lastCapturedPath() const;

    bool getPropertyOptions(int genericId, std::vector<std::string> &labels, std::string &current);
    bool getPictureControlList(std::vector<std::string> &labels, std::string &current);
    bool setIso(int iso);
    bool setShutterSpeed(const std::string &label);
    bool setAperture(const std::string &label);
    bool setWhiteBalance(int code);
    bool setColorTemperature(int kelvin);
    bool setExposureCompensation(int code);
    bool setPictureControl(const std::string &label);

    class Impl;

private:
    NikonCameraController();
    ~NikonCameraController();
    NikonCameraController(const NikonCameraController &) = delete;
    NikonCameraController &operator=(const NikonCameraController &) = delete;

    Impl *d;
};

} // namespace NikonApp
