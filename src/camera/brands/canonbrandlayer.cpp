/*
 * Canon's brand layer starts and stops the SDK through the CameraController singleton, while
 * camera search goes through a CanonSDKAdapter that is created on first use and kept.
 */
#include "camera/brands/canonbrandlayer.h"

#include "camera/adapters/canonsdkadapter.h"
#include "camera/canon/cameracontroller.h"

CanonBrandLayer &CanonBrandLayer::instance()
{
    static CanonBrandLayer layer;
    return layer;
}

ICameraSDK &CanonBrandLayer::adapter()
{
    // Created on first need and kept until the program exits.
    static CanonSDKAdapter canon;
    return canon;
}

bool CanonBrandLayer::initSdk()
{
    return CameraApp::CameraController::instance().initialize();
}

void CanonBrandLayer::shutdownSdk()
{
    CameraApp::CameraController::instance().shutdown();
}

bool CanonBrandLayer::findCameras(std::vector<ICameraSDK::CameraInfo> &out, std::string *why)
{
    const bool ok = adapter().findCameras(out);
    // On failure or an empty list, the reason is the controller's last error, and it is written
    // only when the caller passed a place for it.
    if ((!ok || out.empty()) && why)
        *why = CameraApp::CameraController::instance().lastError();
    return ok;
}
