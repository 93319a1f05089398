#pragma once

#include "camera/sdk/icamerasdk.h"

#include <cstdint>
#include <optional>

namespace FujiApp {
class FujiCameraController;
}

// The camera interface over the Fujifilm layer. Unlike the other adapters it converts values: the
// generic codes into the camera's own and back, option lists with labels of its own, live exposure
// values, and film simulations as the brand's picture styles. Exceptions from the layer become
// false and "<operation> threw an exception" as last error.
class FujiSDKAdapter : public ICameraSDK
{
public:
    FujiSDKAdapter();

    std::string brandName() override;
    bool initialize() override;
    void shutdown() override;
    void setLogCallback(LogCallback callback) override;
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
    bool getPropertyOptions(int id, std::vector<std::string> &values, std::string &current) override;
    bool setIso(int iso) override;
    bool setShutterSpeed(const std::string &label) override;
    bool setAperture(const std::string &label) override;
    bool setWhiteBalance(int code) override;
    bool setColorTemperature(int kelvin) override;
    bool setExposureCompensation(int code) override;
    bool setImageQuality(int code) override;
    std::string pictureStyleLabel() override;
    bool getPictureStyleList(std::vector<std::string> &names, std::string &current) override;
    bool setPictureStyleName(const std::string &name) override;
    std::string exposureModeLabel() override;
    std::string exposureModeHint() override;
    ExposureSnapshot getExposureSnapshot() override;
    std::string cameraModel() override;
    std::string lastError() override;
    void setSaveDirectory(const std::string &dir) override;

    // The conversions, public for their tests.
    static std::string apertureLabel(std::int32_t fNumberX100);
    static std::string shutterSpeedLabel(std::int32_t microseconds);
    static std::string exposureBiasLabel(std::int32_t thirds);
    static std::int32_t biasToThirds(std::int32_t cameraBias);
    static std::string filmSimulationName(std::int32_t value);
    static std::optional<std::int32_t> whiteBalanceValue(int genericCode);
    static std::string whiteBalanceLabel(std::int32_t cameraValue);
    static int whiteBalanceCode(std::int32_t cameraValue);
    // Generic shutter code: 96 at 1/30 s, 24 steps a stop, within 12..160; 0 for no value.
    static std::int32_t shutterSpeedCode(std::int32_t microseconds);
    static std::int32_t exposureBiasTarget(int code);

private:
    bool ensureStreamThread();
    bool takePicture(const char *thrown, int autofocus);
    bool fujiSetting(bool present, std::int32_t value, bool shutter);

    FujiApp::FujiCameraController *m_layer;
};
