#pragma once

#include "platform/edsdk/edsdk.h"

#include <cstdint>
#include <string>

namespace CameraApp {

// Small records in which the event dispatcher hands SDK and layer events to its listeners.
struct BaseEvent {
    enum Kind : std::int32_t { Object = 0, Property = 1, State = 2, DownloadProgress = 3, Connection = 5 };
    std::int32_t kind = Object;
    std::uint32_t eventId = 0;
};

struct ObjectEvent : BaseEvent {
    EdsBaseRef object = nullptr;
};

struct PropertyEvent : BaseEvent {
    std::uint32_t propertyId = 0;
    std::uint32_t parameter = 0;
};

struct StateEvent : BaseEvent {
    std::uint32_t parameter = 0;
};

struct ConnectionEvent : BaseEvent {
    bool connected = false;
    std::string cameraName;
};

struct DownloadProgressEvent : BaseEvent {
    std::string filePath;
    std::int32_t percent = 0;
    bool completed = false;
    bool succeeded = false;
};

} // namespace CameraApp
