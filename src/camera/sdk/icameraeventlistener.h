#pragma once

#include "camera/sdk/cameraevent.h"

namespace CameraApp {

// Receives camera events on whichever thread the layer reports from. Layers keep plain
// pointers to their listeners and never own them.
class ICameraEventListener
{
public:
    virtual ~ICameraEventListener() = default;
    virtual void onCameraEvent(const CameraEvent &event) = 0;
};

} // namespace CameraApp
