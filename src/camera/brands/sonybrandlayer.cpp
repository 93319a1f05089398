/*
 * Sony's brand layer gives the base a SonySDKAdapter that is kept for the life of the program, and
 * sends USB release and the log sink straight to the Sony controller singleton.
 */
#include "camera/brands/sonybrandlayer.h"

#include "camera/adapters/sonysdkadapter.h"
#include "camera/sony/sonycameracontroller.h"

namespace {
ICameraSDK &sonyAdapter()
{
    // Created on first need and kept until the program exits.
    static SonySDKAdapter sony;
    return sony;
}
} // namespace

SonyBrandLayer::SonyBrandLayer() : AdapterBrandLayer(sonyAdapter()) {}

SonyBrandLayer &SonyBrandLayer::instance()
{
    static SonyBrandLayer layer;
    return layer;
}

void SonyBrandLayer::releaseUsbResources()
{
    // Only the controller's USB resources are released here; nothing in this call shuts the SDK
    // down.
    SonyApp::SonyCameraController::instance().releaseUsbResources();
}

void SonyBrandLayer::setLogSink(std::function<void(const std::string &)> sink)
{
    SonyApp::SonyCameraController::instance().setLogCallback(std::move(sink));
}
