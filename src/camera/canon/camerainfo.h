#pragma once

#include "platform/edsdk/edsdk.h"

#include <cstdint>
#include <string>

namespace CameraApp {

// One entry of the Canon layer's camera list.
struct CameraInfo {
    std::string name; // the SDK's device description
    std::string port;
    std::uint32_t deviceSubType = 0;
    EdsCameraRef camera = nullptr;
};

} // namespace CameraApp
