#pragma once

#include "camera/canon/result.h"
#include "platform/edsdk/edsdk.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace CameraApp {

using EdsCall = std::function<std::uint32_t()>;

// Runs the call on a fresh detached thread and waits at most timeoutMs for it. A call that does not
// answer in time is left running on its thread and the caller gets timeoutValue. The call must own
// (or share) everything it touches: it may outlive the caller.
std::uint32_t callEdsWithTimeout(EdsCall call, int timeoutMs, std::uint32_t timeoutValue = kTimedOut);
// Calls given up on by their guard that have not come back yet. While one is out, the process must
// not run its exit-time teardown: the call may come back into objects that teardown destroys.
int abandonedCallsRunning();

struct RetryPolicy {
    int maxRetries = 10;
    int initialDelayMs = 500;
    int maxDelayMs = 5000;
    double backoffFactor = 1.5;
};

// The process-wide policy, set before the first SDK call.
RetryPolicy &retryPolicy();

// Repeats the call while the camera answers busy (0x81) or not ready (0xA102), with a growing pause.
// Guarded: each attempt runs under callEdsWithTimeout with 3000 ms and a time-out ends the retrying.
Result retryOnBusy(const std::string &name, const EdsCall &call, bool guarded = false);

bool isBusy(std::uint32_t code);

// A reference of the caller's own to an SDK object (the camera), released when the last copy goes:
// a guarded call that outlives its caller still has a live object to talk to.
std::shared_ptr<EdsObject> holdRef(EdsBaseRef ref);

} // namespace CameraApp
