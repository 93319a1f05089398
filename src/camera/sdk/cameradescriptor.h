#pragma once

#include "camera/sdk/camerabrand.h"

#include <cstdint>
#include <string>

// One detected camera across all brands.
struct CameraDescriptor {
    CameraBrand brand = CameraBrand::Canon;
    std::string name;
    std::string port;
    // Position in the brand layer's own camera list: what that brand adapter's connectCamera takes.
    std::int32_t index = 0;
};
