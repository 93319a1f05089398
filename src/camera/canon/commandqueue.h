#pragma once

#include "camera/canon/command.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace CameraApp {

// Serialises the layer's routine SDK work on one worker thread: most urgent first, at least 50 ms
// between two commands, every attempt bounded by the call guard, busy answers retried, and calls
// abandoned by the guard given a while to come back before the next command goes out.
class CommandQueue
{
public:
    CommandQueue();
    ~CommandQueue(); // stops

    void start();
    // Clears running, joins the worker and completes every command still pending with kCancelled,
    // so no waiter blocks for ever.
    void stop();
    bool isRunning() const { return m_running; }

    std::shared_ptr<Command> enqueue(std::int32_t kind, std::int32_t priority, const std::string &name,
                                     std::function<std::uint32_t()> body,
                                     std::function<void(std::uint32_t)> onComplete = {});

    // Runs queued work and waits for its result, at most waitMs (unscaled; 0 = the default bound).
    // Returns kTimedOut when the wait ran out, kCancelled when the queue stopped first.
    std::uint32_t enqueueAndWait(std::int32_t kind, std::int32_t priority, const std::string &name,
                                 std::function<std::uint32_t()> body, int waitMs = 0);

    void executeCommand(const std::shared_ptr<Command> &command);
    void drainAbandoned();

    bool isWorkerThread() const { return std::this_thread::get_id() == m_workerId; }

    static constexpr int kDefaultWaitMs = 30000;

private:
    void workerLoop();

    std::vector<std::shared_ptr<Command>> m_pending; // a heap
    std::thread m_worker;
    std::atomic<std::thread::id> m_workerId{};
    std::atomic<bool> m_running{false};
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::int64_t m_lastEnd = 0;
    std::vector<std::shared_ptr<std::atomic<bool>>> m_abandoned;
    std::uint64_t m_sequence = 0;
};

} // namespace CameraApp
