#pragma once

#include "camera/canon/ieventlistener.h"
#include "camera/canon/result.h"
#include "platform/edsdk/edsdk.h"

#include <functional>
#include <mutex>
#include <vector>

namespace CameraApp {

// Receives the SDK's object, property and state callbacks for the camera and hands them to its
// listeners as records; routes the camera's transfer requests to the capture side.
class EventDispatcher
{
public:
    using TransferHandler = std::function<void(EdsBaseRef)>;

    Result registerCallbacks(EdsCameraRef camera);
    void addListener(IEventListener *listener);
    void removeListener(IEventListener *listener);
    void setTransferHandler(TransferHandler handler);

    void dispatch(const BaseEvent &event);

    static EdsError handleObjectEvent(EdsObjectEvent event, EdsBaseRef object, void *context);
    static EdsError handlePropertyEvent(EdsPropertyEvent event, EdsPropertyID property, EdsUInt32 param,
                                        void *context);
    static EdsError handleStateEvent(EdsStateEvent event, EdsUInt32 param, void *context);

private:
    std::mutex m_mutex;
    std::vector<IEventListener *> m_listeners;
    TransferHandler m_transferHandler;
};

} // namespace CameraApp
