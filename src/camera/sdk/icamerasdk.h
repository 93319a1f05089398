/*
 * Declares the abstract camera interface, its two value types and three callback aliases. The pure
 * virtual members are what every adapter must provide. The plain virtual ones have fallback bodies
 * in icamerasdk.cpp that report no support. Events reach listeners through CameraEvent, while
 * live-view images go only through the frame callback. connectCamera takes an index, which
 * CameraDescriptor describes as a position in the brand layer's own camera list.
 */
#pragma once

#include "camera/sdk/icameraeventlistener.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The brand-neutral camera operations. The camera front talks only to this; every vendor adapter
// and the brand multiplexer implement it. Failures come back as false plus lastError(); nothing is
// thrown. The interface carries no locking: each implementation protects its own state.
class ICameraSDK
{
public:
    // One entry of the list that findCameras fills. Its position in that list is the index
    // connectCamera takes.
    struct CameraInfo {
        std::string name;
        std::string port; // may be empty
    };

    // Current exposure values in the brand layer's own coding. The empty snapshot is invalid,
    // all zero, with 5200 K.
    struct ExposureSnapshot {
        bool valid = false;
        std::int32_t iso = 0;
        std::int32_t aperture = 0;
        std::int32_t shutterSpeed = 0;
        std::int32_t whiteBalance = 0;
        std::int32_t exposureCompensation = 0;
        std::int32_t colorTemperature = 5200;
    };

    using LogCallback = std::function<void(const std::string &)>;
    using HotplugCallback = std::function<void()>;
    using FrameCallback = std::function<void(const unsigned char *jpeg, unsigned long long size)>;

    virtual ~ICameraSDK();

    // One of the names cameraBrandName produces, so cameraBrandFromName can map it back to a
    // brand.
    virtual std::string brandName() = 0;
    virtual bool initialize() = 0;
    virtual void shutdown() = 0;
    virtual void setLogCallback(LogCallback callback) = 0;
    // Optional: the default body ignores the callback.
    virtual void setHotplugCallback(HotplugCallback callback);
    virtual void addEventListener(CameraApp::ICameraEventListener *listener) = 0;
    virtual void removeEventListener(CameraApp::ICameraEventListener *listener) = 0;
    virtual bool findCameras(std::vector<CameraInfo> &out) = 0;
    virtual bool connectCamera(int index) = 0;
    virtual void setPreferredBrand(const std::string &name);
    virtual bool disconnectCamera() = 0;
    virtual bool isConnected() = 0;
    virtual bool takePhoto() = 0;
    // Same as takePhoto but without autofocus. Both report failure as false plus lastError.
    virtual bool takePhotoNoAF() = 0;
    virtual bool startLiveView() = 0;
    virtual bool stopLiveView() = 0;
    virtual bool startLiveViewStreaming() = 0;
    virtual bool stopLiveViewStreaming() = 0;
    virtual void setLiveViewFrameCallback(FrameCallback callback) = 0;
    virtual void setLiveViewTargetFps(int fps);
    // Fills the option labels and the current label for a property id, such as those in
    // CameraPropertyId.
    virtual bool getPropertyOptions(int id, std::vector<std::string> &values, std::string &current) = 0;
    virtual bool setIso(int iso) = 0;
    virtual bool setShutterSpeed(const std::string &label) = 0;
    virtual bool setAperture(const std::string &label) = 0;
    virtual bool setWhiteBalance(int code) = 0;
    virtual bool setColorTemperature(int kelvin) = 0;
    virtual bool setExposureCompensation(int code) = 0;
    virtual bool setImageQuality(int code) = 0;
    virtual bool setCompressionSetting(int index);
    virtual std::string pictureStyleLabel() = 0;
    virtual bool getPictureStyleList(std::vector<std::string> &names, std::string &current) = 0;
    virtual bool setPictureStyleName(const std::string &name) = 0;
    virtual std::string exposureModeLabel();
    virtual std::string exposureModeHint();
    virtual bool setPictureStyle(int code);
    virtual int getPictureStyle();
    virtual bool setWBShift(int ba, int mg);
    virtual bool getWBShift(int *ba, int *mg);
    virtual bool getPropertyValue(int id, int *value);
    virtual bool releaseUILock();
    virtual bool acquireUILock();
    // A snapshot with valid false and the default fields means the adapter had no values to
    // report.
    virtual ExposureSnapshot getExposureSnapshot() = 0;
    virtual std::string cameraModel() = 0;
    virtual std::string lastError() = 0;
    virtual void setSaveDirectory(const std::string &dir) = 0;
};
