#pragma once

#include "camera/brands/brandlayer.h"

// The Canon layer as a brand layer: the layer's own initialisation (the adapter's initialise is
// not used, as the multiplexer brings Canon up through its service) and the layer's camera list.
class CanonBrandLayer : public BrandLayer
{
public:
    static CanonBrandLayer &instance();

    ICameraSDK &adapter() override;
    bool initSdk() override;
    void shutdownSdk() override;
    bool findCameras(std::vector<ICameraSDK::CameraInfo> &out, std::string *why) override;
};
