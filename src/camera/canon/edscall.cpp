/*
 * Guards SDK calls against hanging. callEdsWithTimeout runs a call on a detached thread, waits on
 * shared state until a deadline and counts the calls it gives up on. retryOnBusy repeats a call on
 * busy answers with a growing pause, optionally through that guard. holdRef turns a retained SDK
 * reference into a shared_ptr that releases it.
 */
#include "camera/canon/edscall.h"

#include "camera/canon/canonlog.h"
#include "camera/canon/layertiming.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace CameraApp {

namespace {
// Shared by the waiter and the detached thread, so it lives as long as either of them; result
// starts as the time-out value.
struct GuardedState {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    std::uint32_t result = 0;
};
std::atomic<int> g_abandonedRunning{0};
} // namespace

int abandonedCallsRunning() { return g_abandonedRunning; }

bool isBusy(std::uint32_t code) { return code == 0x81 || code == 0xA102; }

std::uint32_t callEdsWithTimeout(EdsCall call, int timeoutMs, std::uint32_t timeoutValue)
{
    auto state = std::make_shared<GuardedState>();
    state->result = timeoutValue;
    // COM apartments are a Windows matter; on this platform the thread needs no set-up.
    std::thread([state, call = std::move(call)] {
        const std::uint32_t result = call();
        {
            std::lock_guard lock(state->mutex);
            state->result = result;
            state->finished = true;
            if (state->abandoned)
                --g_abandonedRunning;
        }
        state->done.notify_all();
    }).detach();

    std::unique_lock lock(state->mutex);
    const auto deadline = std::chrono::steady_clock::now()
                          + std::chrono::microseconds(std::int64_t(timeoutMs * 1000.0 * LayerTiming::callBoundScale()));
    state->done.wait_until(lock, deadline, [&] { return state->finished; });
    if (state->finished)
        return state->result;
    // The waiter still holds the mutex from the end of the wait until here, so the thread's later
    // check of abandoned sees this flag, and a late finish always undoes exactly this increment.
    state->abandoned = true;
    ++g_abandonedRunning;
    return timeoutValue;
}

RetryPolicy &retryPolicy()
{
    static RetryPolicy policy;
    return policy;
}

Result retryOnBusy(const std::string &name, const EdsCall &call, bool guarded)
{
    // The policy is copied once, so a change made mid-loop does not affect this call. With the
    // defaults the pauses run 500, 750, 1125, 1687, 2530 and 3795 ms, then 5000 ms, for up to 10
    // retries.
    const RetryPolicy policy = retryPolicy();
    int pause = policy.initialDelayMs;
    int retries = 0;
    for (;;) {
        const std::uint32_t result = guarded ? callEdsWithTimeout(call, 3000, kTimedOut) : call();
        if (guarded && result == kTimedOut) {
            std::string text = name
                               + " did not respond within 3s — known Canon SDK limitation (no software recovery). Abandoning to avoid hanging the caller.";
            logLine(LogWarning, text);
            return {kTimedOut, std::move(text)};
        }
        if (result == 0)
            return {};
        if (isBusy(result) && retries < policy.maxRetries) {
            ++retries;
            logLine(LogDebug, name + " busy, retry " + std::to_string(retries) + "/"
                                  + std::to_string(policy.maxRetries) + " in " + std::to_string(pause) + "ms");
            if (pause > 0)
                LayerTiming::sleepMs(pause);
            pause = std::min(policy.maxDelayMs, int(pause * policy.backoffFactor));
            continue;
        }
        std::string text = name + " failed: " + edsErrorText(result);
        logLine(LogError, text);
        return {result, std::move(text)};
    }
}

std::shared_ptr<EdsObject> holdRef(EdsBaseRef ref)
{
    auto api = edsApi();
    // A null ref or no loaded API gives an empty pointer; otherwise the retain here is paired with
    // the release in the deleter.
    if (!ref || !api)
        return {};
    api->retain(ref);
    return std::shared_ptr<EdsObject>(ref, [api](EdsObject *r) { api->release(r); });
}

} // namespace CameraApp
