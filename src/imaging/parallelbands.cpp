/*
 * Runs indexed jobs on the calling thread plus whatever idle global-pool threads it can grab, all
 * pulling indices from one shared atomic counter. The caller then waits on a condition variable
 * until every started helper has finished; State is shared by pointer, so each helper's closure
 * keeps it alive until it ends.
 */
#include "imaging/parallelbands.h"

#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <memory>

namespace ParallelBands {

namespace {
struct State
{
    std::function<void(int)> work;
    int count = 0;
    std::atomic<int> next{0};
    QMutex mutex;
    QWaitCondition finished;
    int running = 0;

    void drain()
    {
        // Each index is claimed exactly once by the atomic post-increment; next may overshoot
        // count, which only ends the loop.
        for (int i = next++; i < count; i = next++)
            work(i);
    }
};
} // namespace

void run(int count, const std::function<void(int)> &work)
{
    if (count <= 0)
        return;
    if (count == 1) {
        work(0);
        return;
    }
    auto state = std::make_shared<State>();
    state->work = work;
    state->count = count;
    // E.g. count 10 on 8 threads gives 7 helpers plus the caller; on one core, none.
    const int helpers = std::min(count - 1, std::max(1, QThread::idealThreadCount()) - 1);
    for (int k = 0; k < helpers; ++k) {
        {
            QMutexLocker lock(&state->mutex);
            ++state->running;
        }
        if (!QThreadPool::globalInstance()->tryStart([state] {
                state->drain();
                QMutexLocker lock(&state->mutex);
                if (--state->running == 0)
                    state->finished.wakeAll();
            })) {
            QMutexLocker lock(&state->mutex);
            --state->running;
            break;
        }
    }
    state->drain();
    QMutexLocker lock(&state->mutex);
    while (state->running > 0)
        state->finished.wait(&state->mutex);
}

int bandsFor(int rows, long long pixels, long long minPixels, int minRows)
{
    if (rows <= 0 || pixels < minPixels)
        return 1;
    const int threads = std::max(1, QThread::idealThreadCount());
    return std::clamp(rows / std::max(1, minRows), 1, threads * 3);
}

} // namespace ParallelBands
