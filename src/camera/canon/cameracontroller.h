#pragma once

#include "camera/canon/camerainfo.h"
#include "camera/canon/devicestate.h"
#include "camera/canon/result.h"
#include "camera/sdk/icameraeventlistener.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CameraApp {

// Enumerates the cameras into the list (references owned by the caller).
Result listCameras(std::vector<CameraInfo> &list);

// The one public entry of the Canon layer: a thin handle over its implementation, one per process.
// Failures give false and leave their text in lastError().
class CameraController
{
public:
    class Impl;
    using FrameCallback = std::function<void(const unsigned char *jpeg, unsigned long long size)>;

    static CameraController &instance();

    bool initialize();
    bool findCameras(std::vector<CameraInfo> &cameras);
    bool connectCamera(int index);
    bool disconnect();
    void shutdown();
    bool isConnected() const;
    std::shared_ptr<DeviceState> deviceState() const;
    std::string cameraModel() const;
    std::string lastError() const;
    std::uint32_t lastErrorCode() const;
    std::string lastImagePath() const;
    void addEventListener(ICameraEventListener *listener);
    void removeEventListener(ICameraEventListener *listener);
    void setSaveDirectory(const std::string &directory);
    std::string saveDirectory() const;
    bool acquireUILock();
    bool releaseUILock();

    // Capture
    bool takePicture();
    bool takePictureNoAF();
    void setAutoDownload(bool on);

    // Live view
    bool startLiveView();
    bool stopLiveView();
    bool startLiveViewStreaming();
    bool stopLiveViewStreaming();
    void setLiveViewFrameCallback(FrameCallback callback);
    void setLiveViewFrameInterval(int ms);
    bool isLiveViewActive() const;
    bool setZoomFit();
    bool setZoom5x();
    bool setZoom10x();
    bool driveLensNear();
    bool driveLensFar();
    bool startAF();
    bool stopAF();

    // Properties
    bool getPropertyOptions(int id, std::vector<std::string> &values, std::string &current);
    bool getPropertyValue(int id, int &value);
    bool setIso(int iso);
    bool setShutterSpeed(const std::string &label);
    bool setAperture(const std::string &label);
    bool setWhiteBalance(int code);
    bool setColorTemperatureByKelvin(std::uint32_t kelvin);
    bool setExposureCompensation(int code);
    bool setImageQuality(int code);
    bool setPictureStyle(int code);
    int getPictureStyle();
    bool setMeteringMode(int code);
    bool setDriveMode(int code);
    bool applySettings(int iso, int whiteBalance, int meteringMode, int imageQuality, int driveMode);
    bool setWBShift(int first, int second);
    bool getWBShift(int &first, int &second);

    Impl &impl() { return *m_impl; }

private:
    CameraController();
    ~CameraController();
    CameraController(const CameraController &) = delete;
    CameraController &operator=(const CameraController &) = delete;

    Impl *m_impl;
};

} // namespace CameraApp
