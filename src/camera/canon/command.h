#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace CameraApp {

// One unit of queued SDK work. Shared between the queue and the code that queued it.
struct Command {
    std::int32_t kind = 0;     // 0 read, 1 write, 8 camera command, 9 download; 5 runs unspaced
    std::int32_t priority = 2; // lower runs first
    std::string name;
    std::function<std::uint32_t()> body;
    std::function<void(std::uint32_t)> onComplete;
    std::int64_t enqueuedAt = 0; // wall-clock ns
    std::int64_t startedAt = 0;
    std::int64_t finishedAt = 0;
    std::int32_t attempt = 0;
    std::uint32_t result = 0;
    std::uint64_t sequence = 0; // keeps queuing order among equal priorities and equal clock ticks

    enum Phase { Queued, Running, Cancelled };
    // The waiter that gives up moves Queued to Cancelled and the worker moves Queued to Running:
    // whoever comes first wins, so work the caller was told had failed never reaches the camera.
    std::atomic<int> phase{Queued};

    std::string describe() const;
};

} // namespace CameraApp
