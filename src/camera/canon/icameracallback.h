#pragma once

#include "camera/canon/propertydescriptor.h"

#include <cstdint>
#include <string>

namespace CameraApp {

// How the facade reports upward to the layer's front.
class ICameraCallback
{
public:
    virtual ~ICameraCallback() = default;
    virtual void onConnected(const std::string &cameraName) = 0;
    virtual void onDisconnected() = 0;
    virtual void onPropertyChanged(std::uint32_t propertyId, std::uint32_t value) = 0;
    virtual void onDescriptorChanged(std::uint32_t propertyId, const PropertyDescriptor &descriptor) = 0;
    virtual void onShutterFired() = 0;
    virtual void onDownloadProgress(const std::string &filePath, int percent) = 0;
    virtual void onImageSaved(const std::string &filePath) = 0;
    virtual void onCaptureError(std::uint32_t code, const std::string &text) = 0;
    virtual void onLiveViewFrame(const unsigned char *jpeg, std::uint64_t size) = 0;
    virtual void onLiveViewStateChanged(bool started) = 0;
    virtual void onError(const std::string &text) = 0;
    virtual void onStatusText(const std::string &text) = 0;
};

} // namespace CameraApp
