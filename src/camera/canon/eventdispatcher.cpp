/*
 * Bridges the SDK's callbacks to the application. registerCallbacks installs three static handlers
 * with this dispatcher as their context. Each handler logs the event, wraps it in a record and
 * passes it to dispatch, which hands it to the registered listeners by kind. Transfer requests
 * also go to a single transfer handler before the listeners see them. One mutex guards the
 * listener list and the transfer handler, and both are copied out before use, so callbacks run
 * without the lock held.
 */
#include "camera/canon/eventdispatcher.h"

#include "camera/canon/canonlog.h"

#include <algorithm>

namespace CameraApp {

Result EventDispatcher::registerCallbacks(EdsCameraRef camera)
{
    logDebug("EventDispatcher::registerCallbacks",
             "Registering all EDSDK callbacks for camera ref=" + addressText(camera));
    auto api = edsApi();
    // Handlers are installed in the order object, property, state; the first failure returns at
    // once, and handlers installed before it stay in place.
    EdsError e = api->setObjectEventHandler(camera, Eds::ObjectEventAll, &EventDispatcher::handleObjectEvent, this);
    logEdsResult("EventDispatcher", "SetObjectEventHandler", e);
    if (e)
        return makeEdsResult(e, "EdsSetObjectEventHandler");
    e = api->setPropertyEventHandler(camera, Eds::PropertyEventAll, &EventDispatcher::handlePropertyEvent, this);
    logEdsResult("EventDispatcher", "SetPropertyEventHandler", e);
    if (e)
        return makeEdsResult(e, "EdsSetPropertyEventHandler");
    e = api->setCameraStateEventHandler(camera, Eds::StateEventAll, &EventDispatcher::handleStateEvent, this);
    logEdsResult("EventDispatcher", "SetStateEventHandler", e);
    if (e)
        return makeEdsResult(e, "EdsSetCameraStateEventHandler");
    logLine(LogInfo, "Event callbacks registered successfully");
    return {};
}

void EventDispatcher::addListener(IEventListener *listener)
{
    std::lock_guard lock(m_mutex);
    // Null and already registered listeners are ignored, so each listener is called at most once
    // per event.
    if (!listener || std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
        return;
    m_listeners.push_back(listener);
    logDebug("EventDispatcher::addListener", "Event được đăng ký (listener=" + addressText(listener) + ")");
}

void EventDispatcher::removeListener(IEventListener *listener)
{
    std::lock_guard lock(m_mutex);
    // Removing a listener that is not registered changes nothing but still logs.
    std::erase(m_listeners, listener);
    logDebug("EventDispatcher::removeListener", "Event được huỷ (listener=" + addressText(listener) + ")");
}

void EventDispatcher::setTransferHandler(TransferHandler handler)
{
    TransferHandler old;
    {
        std::lock_guard lock(m_mutex);
        old = std::move(m_transferHandler);
        m_transferHandler = std::move(handler);
    }
    // old is destroyed here, outside the mutex
}

void EventDispatcher::dispatch(const BaseEvent &event)
{
    std::vector<IEventListener *> listeners;
    {
        std::lock_guard lock(m_mutex);
        // Working on a copy lets a listener add or remove listeners during its callback without
        // blocking on m_mutex; a listener removed after the copy still gets this event.
        listeners = m_listeners;
    }
    for (IEventListener *l : listeners) {
        switch (event.kind) {
        case BaseEvent::Object: l->onObjectEvent(static_cast<const ObjectEvent &>(event)); break;
        case BaseEvent::Property: l->onPropertyEvent(static_cast<const PropertyEvent &>(event)); break;
        case BaseEvent::State: l->onStateEvent(static_cast<const StateEvent &>(event)); break;
        case BaseEvent::DownloadProgress:
            l->onDownloadProgressEvent(static_cast<const DownloadProgressEvent &>(event));
            break;
        case BaseEvent::Connection: l->onConnectionEvent(static_cast<const ConnectionEvent &>(event)); break;
        // Kinds outside the five handled ones reach no listener.
        default: break;
        }
    }
}

EdsError EventDispatcher::handleObjectEvent(EdsObjectEvent event, EdsBaseRef object, void *context)
{
    // With a null context there is nothing to dispatch to, so the event is acknowledged and
    // dropped, and the object reference is not released on this path.
    if (!context)
        return 0;
    auto *self = static_cast<EventDispatcher *>(context);
    std::string details = " ref=" + addressText(object);
    if (event == Eds::ObjectEventDirItemRequestTransfer)
        details += " [TRANSFER_REQUEST]";
    else if (event == Eds::ObjectEventDirItemCreated)
        details += " [DIR_ITEM_CREATED]";
    logDebug("EventDispatcher::handleObjectEvent", "Event được trigger: ObjectEvent 0x" + hex8(event) + details
                                                       + " Thread đang xử lý event: " + threadIdText());
    if (event == Eds::ObjectEventDirItemRequestTransfer) {
        TransferHandler handler;
        {
            std::lock_guard lock(self->m_mutex);
            // The handler is copied under the lock and called outside it, so setTransferHandler
            // can swap it while a request is being handled.
            handler = self->m_transferHandler;
        }
        if (handler) {
            logDebug("EventDispatcher::handleObjectEvent", "Calling transfer handler for ref=" + addressText(object));
            handler(object);
        } else {
            logDebug("EventDispatcher::handleObjectEvent", "No transfer handler registered!");
        }
    }
    ObjectEvent record;
    record.kind = BaseEvent::Object;
    record.eventId = event;
    record.object = object;
    self->dispatch(record);
    // Each object reference except a transfer request's is released once the listeners have seen
    // it, so a listener that keeps the object needs its own reference; the transfer request's
    // reference is not released here.
    if (event != Eds::ObjectEventDirItemRequestTransfer && object)
        edsApi()->release(object);
    return 0;
}

EdsError EventDispatcher::handlePropertyEvent(EdsPropertyEvent event, EdsPropertyID property, EdsUInt32 param,
                                              void *context)
{
    if (!context)
        return 0;
    auto *self = static_cast<EventDispatcher *>(context);
    logDebug("EventDispatcher::handlePropertyEvent",
             "Event được trigger: PropertyEvent 0x" + hex8(event) + " propId=0x" + hex8(property)
                 + " param=" + std::to_string(param) + " Thread đang xử lý event: " + threadIdText());
    PropertyEvent record;
    record.kind = BaseEvent::Property;
    record.eventId = event;
    record.propertyId = property;
    record.parameter = param;
    // The record carries only the event, property id and parameter; no property value is read
    // here.
    self->dispatch(record);
    return 0;
}

EdsError EventDispatcher::handleStateEvent(EdsStateEvent event, EdsUInt32 param, void *context)
{
    if (!context)
        return 0;
    auto *self = static_cast<EventDispatcher *>(context);
    std::string details = " data=0x" + hex8(param);
    if (event == Eds::StateEventWillSoonShutDown)
        details += " [WILL_SHUTDOWN]";
    else if (event == Eds::StateEventShutdown)
        details += " [SHUTDOWN]";
    else if (event == Eds::StateEventCaptureError)
        details += " [CAPTURE_ERROR]";
    logDebug("EventDispatcher::handleStateEvent", "Event được trigger: StateEvent 0x" + hex8(event) + details
                                                      + " Thread đang xử lý event: " + threadIdText());
    StateEvent record;
    record.kind = BaseEvent::State;
    record.eventId = event;
    record.parameter = param;
    self->dispatch(record);
    if (event == Eds::StateEventWillSoonShutDown)
        logLine(LogInfo, "Camera will shutdown soon - extending timer");
    // Like the other handlers, this returns 0 to the SDK in every case.
    return 0;
}

} // namespace CameraApp
