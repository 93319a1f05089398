#pragma once

#include <cstdint>
#include <vector>

namespace CameraApp {

// The values a property accepts now, and whether it can be written.
struct PropertyDescriptor {
    std::uint32_t propertyId = 0;
    std::vector<std::int32_t> values; // camera order, at most 128
    std::int32_t access = 0;

    bool writable() const { return (access & 0x2) != 0; }
};

} // namespace CameraApp
