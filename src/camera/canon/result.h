#pragma once

#include <cstdint>
#include <string>

namespace CameraApp {

// Outcome of every internal step of the Canon layer: an SDK code (0 success) and its text.
struct Result {
    std::uint32_t code = 0;
    std::string text;

    bool ok() const { return code == 0; }
    static Result success() { return {}; }
};

// The layer's own codes besides the SDK's.
constexpr std::uint32_t kNotConnected = 0x2003;
constexpr std::uint32_t kSessionAlreadyOpen = 0x201E;
constexpr std::uint32_t kTimedOut = 244;
// Given to waiters whose queued command was dropped when the queue stopped.
constexpr std::uint32_t kCancelled = 0x05;

} // namespace CameraApp
