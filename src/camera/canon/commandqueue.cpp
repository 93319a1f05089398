/*
 * Runs queued SDK work one command at a time on a single worker thread. enqueue pushes a shared
 * Command onto a heap, and workerLoop pops the most urgent one for executeCommand. executeCommand
 * paces commands, runs each attempt under callEdsWithTimeout, retries busy answers and reports
 * through onComplete. enqueueAndWait adds a promise and a bounded wait, and uses the Command's
 * phase to settle the race between a waiter that gives up and the worker.
 */
#include "camera/canon/commandqueue.h"

#include "camera/canon/canonlog.h"
#include "camera/canon/edscall.h"
#include "camera/canon/layertiming.h"
#include "camera/canon/result.h"

#include <algorithm>
#include <chrono>
#include <future>

namespace CameraApp {

namespace {

// Heap comparator: true when a runs after b.
bool runsAfter(const std::shared_ptr<Command> &a, const std::shared_ptr<Command> &b)
{
    // The heap functions keep the element that is greatest under this comparator at the front, so
    // the front is the command that runs first: priority 0 before 2, then the earlier enqueue
    // time, then the lower sequence.
    if (a->priority != b->priority)
        return a->priority > b->priority;
    if (a->enqueuedAt != b->enqueuedAt)
        return a->enqueuedAt > b->enqueuedAt;
    return a->sequence > b->sequence;
}
} // namespace

CommandQueue::CommandQueue() = default;

CommandQueue::~CommandQueue() { stop(); }

void CommandQueue::start()
{
    std::lock_guard lock(m_mutex);
    if (m_running)
        return;
    if (m_worker.joinable())
        m_worker.join(); // a stopped worker that was never joined
    m_running = true;
    m_worker = std::thread([this] { workerLoop(); });
    m_workerId = m_worker.get_id();
}

void CommandQueue::stop()
{
    // Cleared before joining, so the worker leaves after its current command, or within one 100 ms
    // tick when idle; the join is skipped when stop runs on the worker thread, which cannot join
    // itself.
    m_running = false;
    m_work.notify_all();
    if (m_worker.joinable() && std::this_thread::get_id() != m_worker.get_id())
        m_worker.join();
    std::vector<std::shared_ptr<Command>> dropped;
    {
        std::lock_guard lock(m_mutex);
        // Pending commands are taken out under the lock and answered outside it, so an onComplete
        // that calls enqueue does not block on m_mutex and is answered kCancelled at once.
        dropped.swap(m_pending);
    }
    for (const auto &command : dropped) {
        command->result = kCancelled;
        if (command->onComplete)
            command->onComplete(kCancelled);
    }
}

std::shared_ptr<Command> CommandQueue::enqueue(std::int32_t kind, std::int32_t priority, const std::string &name,
                                               std::function<std::uint32_t()> body,
                                               std::function<void(std::uint32_t)> onComplete)
{
    auto command = std::make_shared<Command>();
    command->kind = kind;
    command->priority = priority;
    command->name = name;
    command->body = std::move(body);
    command->onComplete = std::move(onComplete);
    command->enqueuedAt = LayerTiming::wallNs();
    bool accepted;
    {
        std::lock_guard lock(m_mutex);
        accepted = m_running;
        if (accepted) {
            // The sequence is given under the same lock as the push, so two commands stamped in
            // the same clock tick still keep their queuing order.
            command->sequence = ++m_sequence;
            m_pending.push_back(command);
            std::push_heap(m_pending.begin(), m_pending.end(), runsAfter);
        }
    }
    if (!accepted) {
        // Nothing would ever run it: answer at once rather than leave a waiter hanging.
        command->result = kCancelled;
        if (command->onComplete)
            command->onComplete(kCancelled);
        return command;
    }
    m_work.notify_one();
    return command;
}

std::uint32_t CommandQueue::enqueueAndWait(std::int32_t kind, std::int32_t priority, const std::string &name,
                                           std::function<std::uint32_t()> body, int waitMs)
{
    if (isWorkerThread())
        return body(); // already serialised; waiting here would deadlock
    auto slot = std::make_shared<std::promise<std::uint32_t>>();
    auto future = slot->get_future();
    auto command = enqueue(kind, priority, name, std::move(body), [slot](std::uint32_t code) { slot->set_value(code); });
    // Example: waitMs 0 with a scale of 1 gives the 30000 ms default.
    const auto bound = std::chrono::microseconds(
        std::int64_t((waitMs > 0 ? waitMs : kDefaultWaitMs) * 1000.0 * LayerTiming::callBoundScale()));
    if (future.wait_for(bound) != std::future_status::ready) {
        int queued = Command::Queued;
        // Winning Queued to Cancelled means the worker will skip the body and still call
        // onComplete with kCancelled; the promise lives in the shared slot, so that late set_value
        // has somewhere to go.
        if (command->phase.compare_exchange_strong(queued, Command::Cancelled)) {
            logLine(LogWarning, "[CommandQueue::wait] '" + name + "' got no answer in time — giving up waiting (lệnh bị hủy, sẽ không chạy)");
            return kTimedOut;
        }
        // Already at the camera: its outcome is what the caller must hear, and the call guard
        // bounds every attempt.
        logLine(LogWarning, "[CommandQueue::wait] '" + name + "' is running late — waiting for its outcome");
    }
    // Reached when the answer came in time or the command was already Running; in the second case
    // this waits with no bound.
    return future.get();
}

void CommandQueue::workerLoop()
{
    for (;;) {
        if (!m_running)
            return;
        std::shared_ptr<Command> command;
        {
            std::unique_lock lock(m_mutex);
            if (m_pending.empty()) {
                // The 100 ms bound makes the loop recheck m_running even when no notification
                // arrives.
                m_work.wait_for(lock, std::chrono::milliseconds(100),
                                [&] { return !m_pending.empty() || !m_running; });
                if (m_pending.empty())
                    continue;
            }
            if (!m_running)
                return;
            std::pop_heap(m_pending.begin(), m_pending.end(), runsAfter);
            command = m_pending.back();
            m_pending.pop_back();
        }
        executeCommand(command);
    }
}

void CommandQueue::executeCommand(const std::shared_ptr<Command> &command)
{
    // Calls abandoned by earlier time-outs get up to about 4 s to come back before this command
    // reaches the camera.
    drainAbandoned();

    int queued = Command::Queued;
    // Losing this exchange means the waiter already gave up, so the body never runs and the
    // command is answered kCancelled.
    if (!command->phase.compare_exchange_strong(queued, Command::Running)) {
        logLine(LogWarning, "[CommandQueue::exec] '" + command->name + "' was given up by its caller — skipped");
        command->result = kCancelled;
        if (command->onComplete)
            command->onComplete(kCancelled);
        return;
    }

    // Kind 5 skips the pacing. For any other kind, a command that starts under 50 ms after the
    // last one ended sleeps the rest: 30.9 ms elapsed truncates to 30, so it sleeps 20 ms.
    if (command->kind != 5 && m_lastEnd > 0) {
        const std::int64_t elapsedNs = LayerTiming::wallNs() - m_lastEnd;
        if (elapsedNs <= 49999999)
            LayerTiming::sleepMs(50 - elapsedNs / 1000000);
    }

    command->startedAt = LayerTiming::wallNs();
    int busyPause = 200;
    for (int attempt = 1;; ++attempt) {
        command->attempt = attempt;
        auto returned = std::make_shared<std::atomic<bool>>(false);
        // The attempt shares the command, so an abandoned body still has its data.
        auto body = command->body;
        // Each attempt gets 3000 ms, scaled by the call guard, and kTimedOut on overrun; the
        // lambda holds copies of body and the flag, so an attempt left running still has them.
        const std::uint32_t outcome = callEdsWithTimeout(
            [body, returned] {
                const std::uint32_t r = body ? body() : 0;
                *returned = true;
                return r;
            },
            3000, kTimedOut);
        command->result = outcome;

        // There are at most four attempts. Priority 0 always pauses 200 ms and priority 3 always
        // pauses 2000 ms; other priorities start at 200 ms and grow by 1.5 up to 2000, giving 200,
        // 300 and 450.
        if (isBusy(outcome) && attempt < 4) {
            int pause;
            if (command->priority == 0) {
                pause = 200;
                busyPause = 200;
            } else if (command->priority == 3) {
                pause = 2000;
                busyPause = 2000;
            } else {
                pause = busyPause;
            }
            LayerTiming::sleepMs(pause);
            busyPause = std::min(2000, int(busyPause * 1.5));
            continue;
        }
        // A body that itself returned kTimedOut has already set the flag, so only an attempt still
        // running is tracked as abandoned.
        if (outcome == kTimedOut) {
            logLine(LogWarning, "CommandQueue::executeCommand: '" + command->name
                                    + "' did not respond within 3s — abandoning to avoid blocking the whole camera command queue (underlying call left running on a leaked thread)");
            if (!*returned)
                m_abandoned.push_back(returned);
        }
        break;
    }

    command->finishedAt = LayerTiming::wallNs();
    m_lastEnd = command->finishedAt;
    if (command->result != 0)
        logLine(LogWarning, "[CommandQueue::exec] " + command->describe() + " => ERROR 0x" + hex8(command->result));
    else
        logDebug("CommandQueue::exec", command->describe() + " => OK");
    if (command->onComplete)
        command->onComplete(command->result);
}

void CommandQueue::drainAbandoned()
{
    if (m_abandoned.empty())
        return;
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::microseconds(std::int64_t(4000 * 1000.0 * LayerTiming::callBoundScale()));
    for (;;) {
        // Flags of calls that came back are dropped on each 20 ms poll until none remain or the
        // scaled 4000 ms limit passes; after the limit, tracking stops and the queue goes on
        // anyway.
        std::erase_if(m_abandoned, [](const auto &flag) { return flag->load(); });
        if (m_abandoned.empty()) {
            logDebug("CommandQueue::drainAbandoned", "lệnh bị bỏ rơi đã hồi đáp — tiếp tục hàng đợi");
            return;
        }
        if (std::chrono::steady_clock::now() - start >= limit)
            break;
        LayerTiming::sleepMs(20);
    }
    logLine(LogWarning, "[CommandQueue::drainAbandoned] " + std::to_string(m_abandoned.size())
                            + " lệnh EDSDK bị bỏ rơi vẫn chưa hồi đáp sau 4000ms — bỏ theo dõi và chạy tiếp");
    m_abandoned.clear();
}

} // namespace CameraApp
