#pragma once

#include "camera/canon/sdkevents.h"

namespace CameraApp {

// Receives the event dispatcher's records; the facade is its one listener.
class IEventListener
{
public:
    virtual ~IEventListener() = default;
    virtual void onObjectEvent(const ObjectEvent &event) = 0;
    virtual void onPropertyEvent(const PropertyEvent &event) = 0;
    virtual void onStateEvent(const StateEvent &event) = 0;
    virtual void onDownloadProgressEvent(const DownloadProgressEvent &event) = 0;
    virtual void onConnectionEvent(const ConnectionEvent &event) = 0;
};

} // namespace CameraApp
