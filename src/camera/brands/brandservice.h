#pragma once

#include "camera/sdk/camerabrand.h"
#include "camera/sdk/cameradescriptor.h"

#include <QString>

#include <atomic>
#include <mutex>
#include <vector>

class BrandLayer;
class ICameraSDK;

// One camera brand as the brand multiplexer sees it: bring its SDK up once, list its cameras,
// shut it down. Until a vendor layer is plugged in the brand reports "not available": its
// initialisation fails at once and its scans find nothing, without holding up the other brands.
// The four services are process-wide (BrandServices::service); a layer plugged in stays until
// replaced and must outlive every detection thread.
class BrandService
{
public:
    explicit BrandService(CameraBrand brand);
    virtual ~BrandService() = default;

    CameraBrand brand() const { return m_brand; }
    QString tag() const; // "[CanonService]", ...

    void setLayer(BrandLayer *layer);
    bool isAvailable() const;
    // The brand's adapter; null while no layer is plugged in.
    ICameraSDK *adapter() const;

    bool isInitialized() const { return m_initialized; }
    // Brings the SDK up when it is not yet; the result is the initialised flag.
    bool initSDK();
    // Any thread; see BrandLayer::findCameras.
    virtual std::vector<CameraDescriptor> detectCameras();
    // Shuts an initialised SDK down; returns whether there was one.
    bool shutdownSDK();
    void releaseUsbResources();

protected:
    // Each brand's log lines, whole, so that a reader finds them by grep.
    struct Lines {
        const char *initOk;
        const char *initFailed;
        const char *shutDown;
        const char *notInitialized;
        const char *detected;
    };
    virtual void beforeInit(BrandLayer &layer) { (void)layer; }
    virtual const Lines &lines() const = 0;
    virtual void logDetected(const std::vector<CameraDescriptor> &found, bool ok, const std::string &why);
    BrandLayer *layer() const;
    std::vector<CameraDescriptor> scan(BrandLayer &layer, bool *ok, std::string *why);

    std::atomic_bool m_initialized{false};

private:
    const CameraBrand m_brand;
    mutable std::mutex m_layerLock;
    BrandLayer *m_layer = nullptr;
};

class CanonService : public BrandService
{
public:
    CanonService() : BrandService(CameraBrand::Canon) {}

protected:
    const Lines &lines() const override;
};

class SonyService : public BrandService
{
public:
    SonyService() : BrandService(CameraBrand::Sony) {}

protected:
    const Lines &lines() const override;
};

class NikonService : public BrandService
{
public:
    NikonService() : BrandService(CameraBrand::Nikon) {}

protected:
    void beforeInit(BrandLayer &layer) override;
    const Lines &lines() const override;
    void logDetected(const std::vector<CameraDescriptor> &found, bool ok, const std::string &why) override;
};

class FujiService : public BrandService
{
public:
    FujiService() : BrandService(CameraBrand::Fuji) {}
    std::vector<CameraDescriptor> detectCameras() override;

protected:
    const Lines &lines() const override;

private:
    // The reload rule: a body seen before and missing from three scans in a row reloads the SDK.
    std::mutex m_reloadLock;
    bool m_cameraSeen = false;
    int m_emptyScans = 0;
};

// The process-wide services, by brand; null for codes outside 1-4.
namespace BrandServices {
BrandService *service(CameraBrand brand);
}
