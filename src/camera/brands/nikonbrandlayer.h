#pragma once

#include "camera/brands/brandlayer.h"

// The Nikon layer as a brand layer: the adapter's own start, search and shutdown, and the layer's
// log sink.
class NikonBrandLayer : public AdapterBrandLayer
{
public:
    static NikonBrandLayer &instance();
    void setLogSink(std::function<void(const std::string &)> sink) override;

private:
    NikonBrandLayer();
};
