#pragma once

#include "camera/sdk/icamerasdk.h"

#include <functional>
#include <string>
#include <vector>

// What a brand's vendor layer offers its BrandService: the plug point for a new brand.
//
// Contract:
// - initSdk() brings the vendor SDK up; the service calls it on the GUI thread (except for a
//   Fujifilm reload, which runs on the detection thread) and at most once until shutdownSdk().
// - findCameras() enumerates attached bodies in the layer's own order; it runs on a detached
//   detection thread and may hang: the caller stops waiting after the brand's time-out and drops
//   the result. It must stay safe to finish after the caller has gone. `why` gets a reason when
//   nothing was found, if the layer knows one.
// - adapter() is the brand's ICameraSDK; it must live until the program exits.
// - The layer never throws across this interface; a throw from findCameras is caught and logged.
class BrandLayer
{
public:
    virtual ~BrandLayer() = default;

    virtual ICameraSDK &adapter() = 0;
    virtual bool initSdk() = 0;
    virtual void shutdownSdk() = 0;
    virtual bool findCameras(std::vector<ICameraSDK::CameraInfo> &out, std::string *why) = 0;
    // Gives the USB devices back while keeping the SDK up (Sony); others ignore it.
    virtual void releaseUsbResources() {}
    // Where the layer's own log lines go (Nikon); others ignore it.
    virtual void setLogSink(std::function<void(const std::string &)> sink) { (void)sink; }
};

// Any ICameraSDK as a layer: the adapter's own initialise, shutdown and camera search.
class AdapterBrandLayer : public BrandLayer
{
public:
    explicit AdapterBrandLayer(ICameraSDK &adapter) : m_adapter(adapter) {}
    ICameraSDK &adapter() override { return m_adapter; }
    bool initSdk() override { return m_adapter.initialize(); }
    void shutdownSdk() override { m_adapter.shutdown(); }
    bool findCameras(std::vector<ICameraSDK::CameraInfo> &out, std::string *why) override
    {
        const bool ok = m_adapter.findCameras(out);
        if ((!ok || out.empty()) && why)
            *why = m_adapter.lastError();
        return ok;
    }

private:
    ICameraSDK &m_adapter;
};
