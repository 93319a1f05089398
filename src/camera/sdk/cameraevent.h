#pragma once

#include <cstdint>
#include <string>

namespace CameraApp {

enum CameraEventType : std::int32_t {
    Connected = 0,
    Disconnected = 1,
    ShutterFired = 2,
    CaptureCompleted = 3,
    CaptureError = 4,
    LiveViewStarted = 5,
    LiveViewStopped = 6,
    LiveViewFrame = 7, // carries no image: frames go through the frame callback
    PropertyChanged = 8,
    DownloadProgress = 9,
};

// What a camera layer reports to its listeners. Fields an event type does not use stay zero or empty.
struct CameraEvent {
    std::int32_t type = Connected;
    std::string message;          // for logs only; no listener interprets it
    std::uint32_t propertyId = 0; // generic property id (PropertyChanged); 0 means "something changed"
    std::uint32_t propertyValue = 0;
    std::int32_t progress = 0;    // download percent 0-100
    std::string filePath;         // CaptureCompleted, DownloadProgress
    std::uint32_t errorCode = 0;  // vendor error code (CaptureError)
};

} // namespace CameraApp
