/*
 * Nikon's brand layer gives the base a NikonSDKAdapter that is kept for the life of the program,
 * and passes its log sink on to the Nikon controller singleton.
 */
#include "camera/brands/nikonbrandlayer.h"

#include "camera/adapters/nikonsdkadapter.h"
#include "camera/nikon/nikoncameracontroller.h"

namespace {
ICameraSDK &nikonAdapter()
{
    // Created on first need and kept until the program exits.
    static NikonSDKAdapter nikon;
    return nikon;
}
} // namespace

NikonBrandLayer::NikonBrandLayer() : AdapterBrandLayer(nikonAdapter()) {}

NikonBrandLayer &NikonBrandLayer::instance()
{
    static NikonBrandLayer layer;
    return layer;
}

void NikonBrandLayer::setLogSink(std::function<void(const std::string &)> sink)
{
    // The sink is moved into the controller, so the lambda given by NikonService stays with that
    // singleton.
    NikonApp::NikonCameraController::instance().setLogCallback(std::move(sink));
}
