#pragma once

#include "camera/brands/brandlayer.h"

// The Fujifilm layer as a brand layer: the adapter's own start, search and shutdown. Its shutdown
// unloads the library only once the stream loop and every call into it have stopped, so the Fuji
// service may reload it from its detection thread.
class FujiBrandLayer : public AdapterBrandLayer
{
public:
    static FujiBrandLayer &instance();

private:
    FujiBrandLayer();
};
