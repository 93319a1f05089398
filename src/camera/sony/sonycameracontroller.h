#pragma once

#include "camera/sdk/cameraevent.h"
#include "camera/sdk/icameraeventlistener.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace SonyApp {

struct SonyCameraInfo {
    std::string model;
    std::string port; // always empty
    std::string detail;
    std::int32_t index = 0;
};

// Exposure values in the generic coding, as last read from the camera.
struct ExposureValues {
    std::int32_t iso = 0;
    std::int32_t aperture = 0;
    std::int32_t shutterSpeed = 0;
    std::int32_t whiteBalance = 0;
    std::int32_t exposureCompensation = 0;
    std::int32_t colorTemperature = 5200;
    std::int32_t get(std::uint32_t genericId) const;
};

// A whole exposure to apply or to fill from the camera's current values.
struct ExposureSettings {
    int iso = 0;
    std::string shutterLabel;
    std::string apertureLabel;
    int exposureCompensation = 0;
    int whiteBalance = 0;
    int kelvin = 5200;
};

// The Sony layer: one tethered camera through the Camera Remote SDK (Cr_Core, bound at run time
// from the program's folder). Plain C++ with its own threads; events go to the listeners, log lines
// to one sink and live-view JPEGs to one frame callback.
class SonyCameraController
{
public:
    using LogCallback = std::function<void(const std::string &)>;
    using FrameCallback = std::function<void(const unsigned char *, unsigned long long)>;

    static SonyCameraController &instance();

    bool initialize();
    bool shutdown();
    void releaseUsbResources();
    bool findCameras(std::vector<SonyCameraInfo> &out);
    bool connectCamera(int index);
    bool disconnect();
    bool isConnected() const;
    bool isLiveViewReady() const { return isConnected(); }
    int cameraCount() const;

    void setLogCallback(LogCallback callback);
    void addEventListener(CameraApp::ICameraEventListener *listener);
    void removeEventListener(CameraApp::ICameraEventListener *listener);
    void setSaveFolder(const std::string &folder);
    std::string saveFolder() const;
    std::string cameraModel() const;
    std::string lastError() const;
    std::int32_t lastErrorCode() const;
    const ExposureValues *exposureValues() const;

    bool takePhoto();
    bool takePhotoNoAF();
    bool startLiveView();
    bool stopLiveView();
    bool startLiveViewStreaming();
    bool stopLiveViewStreaming();
    void setLiveViewFrameCallback(FrameCallback callback);
    std::string lastCapturedPath() const;
    // One live-view frame into `frame` (the JPEG from its start marker on); the fetch's result.
    // Shares the streaming thread's buffer: not while streaming.
    bool getLiveViewFrame(std::vector<std::uint8_t> &frame);
    // The release button held for `ms` (not held when 0 or less); false without a connection.
    bool pressShutterFor(int ms);
    // The focus-and-release button down or up; false without a connection.
    bool afReleaseDown();
    bool afReleaseUp();
    // One step of the camera's step control down or up; true when the camera took it.
    bool stepControlCodeDown();
    bool stepControlCodeUp();

    // Property control over the layer's cache of what the camera reports, in the front's generic
    // ids and labels (sonyvalues.h). Setters answer false at once without a connection;
    // getPropertyOptions answers from the cache even then.
    bool getPropertyOptions(int genericId, std::vector<std::string> &labels, std::string &current);
    bool setIso(int iso);
    bool setShutterSpeed(const std::string &label);
    bool setAperture(const std::string &label);
    bool setWhiteBalance(int code);
    bool setColorTemperature(int kelvin);
    bool setExposureCompensation(int code);
    bool setImageQuality(int code);
    bool setCompressionSetting(int index);
    bool setIndexedProperty10A(int index);
    bool setIndexedProperty10E(int index);
    // Every write in a fixed order; true only when all of them succeed.
    bool applyExposureSettings(const ExposureSettings &settings);
    // ISO, white balance, compensation and kelvin from the last read; the labels are left alone.
    bool copyExposureValues(ExposureSettings &settings) const;
    bool getCreativeLookList(std::vector<std::string> &names, std::string &current);
    bool setCreativeLook(const std::string &name);

    // How long connectCamera waits for the SDK's connection callback.
    void setConnectWaitMs(int ms);

    class Impl;

private:
    SonyCameraController();
    ~SonyCameraController();
    SonyCameraController(const SonyCameraController &) = delete;
    SonyCameraController &operator=(const SonyCameraController &) = delete;

    std::unique_ptr<Impl> d;
};

// UTF-8 copy of an SDK text; empty for null or malformed input.
std::string wideToUtf8(const char16_t *text);
std::u16string utf8ToWide(const std::string &text);

} // namespace SonyApp
