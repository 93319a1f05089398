/*
 * Declares the Nikon adapter, which implements every interface method by forwarding to one
 * NikonCameraController. A forward declaration of the controller is enough here because the
 * adapter holds it only by pointer.
 */
#pragma once

#include "camera/sdk/icamerasdk.h"

namespace NikonApp {
class NikonCameraController;
}

// The camera interface over the Nikon layer: one call per operation, plus the brand's texts, the
// camera list conversion and the exposure snapshot.
class NikonSDKAdapter : public ICameraSDK
{
public:
    NikonSDKAdapter();

    std::string brandName() override;
    bool initialize() override;
    void shutdown() override;
    void setLogCallback(LogCallback callback) override;
    // Neither the Fujifilm nor the Sony adapter overrides this; the Nikon one hands the callback
    // straight to its controller.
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
    // Filled from the controller's exposure values on each call; nothing is cached in the adapter.
    ExposureSnapshot getExposureSnapshot() override;
    std::string cameraModel() override;
    std::string lastError() override;
    void setSaveDirectory(const std::string &dir) override;

private:
    // Not owned: set in the constructor from the reference that instance() returns, so it is never
    // null. No destructor here releases it.
    NikonApp::NikonCameraController *m_layer;
};
