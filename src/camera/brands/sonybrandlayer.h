#pragma once

#include "camera/brands/brandlayer.h"

// The Sony layer as a brand layer: the adapter's own start, search and shutdown, and the layer's
// USB release that keeps the SDK up.
class SonyBrandLayer : public AdapterBrandLayer
{
public:
    static SonyBrandLayer &instance();
    void releaseUsbResources() override;
    void setLogSink(std::function<void(const std::string &)> sink) override;

private:
    SonyBrandLayer();
};
