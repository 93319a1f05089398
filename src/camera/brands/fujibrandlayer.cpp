#include "camera/brands/fujibrandlayer.h"

#include "camera/adapters/fujisdkadapter.h"

namespace {
ICameraSDK &fujiAdapter()
{
    // Created on first need and kept until the program exits.
    static FujiSDKAdapter fuji;
    return fuji;
}
} // namespace

FujiBrandLayer::FujiBrandLayer() : AdapterBrandLayer(fujiAdapter()) {}

FujiBrandLayer &FujiBrandLayer::instance()
{
    static FujiBrandLayer layer;
    return layer;
}
