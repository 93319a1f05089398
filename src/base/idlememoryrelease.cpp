/*
 * noteWork stamps the time of the latest work and, once per pending check, queues a timer onto the
 * application's thread. The timer re-arms until quietMs has passed since the last stamp, then
 * clears the pending flag and runs releaseNow in the global thread pool, which trims glibc's free
 * memory and runs the test hook.
 */
#include "base/idlememoryrelease.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutex>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#endif

namespace IdleMemoryRelease {

namespace {

constexpr int kQuietMs = 3000;

std::atomic<int> g_quietMs{kQuietMs};
std::atomic<qint64> g_lastWorkMs{0};
std::atomic<bool> g_pending{false};
QMutex g_hookLock;
std::function<void()> g_hook;

qint64 nowMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// On the application's thread: waits out the pause, then releases on a worker thread.
void checkLater(int delayMs)
{
    QTimer::singleShot(delayMs, QCoreApplication::instance(), [] {
        const qint64 quietFor = nowMs() - g_lastWorkMs.load();
        const int quiet = g_quietMs.load();
        if (quietFor < quiet) {
            // For example, with a 3000 ms pause and work noted 1000 ms into the wait, quietFor is
            // 2000, so the check re-arms for 1000 ms.
            checkLater(int(quiet - quietFor));
            return;
        }
        // The flag is cleared before the release, so work noted during the trim queues a fresh
        // check.
        g_pending = false;
        // Trimming walks the allocator's free lists with its lock held: not on the GUI thread.
        QThreadPool::globalInstance()->start([] { releaseNow(); });
    });
}

} // namespace

void noteWork()
{
    g_lastWorkMs = nowMs();
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || g_pending.exchange(true))
        return;
    // Queued so that the timer starts on the application's thread even when noteWork runs on a
    // worker.
    QMetaObject::invokeMethod(app, [] { checkLater(g_quietMs.load()); }, Qt::QueuedConnection);
}

void releaseNow()
{
#if defined(__linux__) && defined(__GLIBC__)
    malloc_trim(0);
#endif
    // The hook is copied under the lock and called outside it, so a hook that replaces the hook
    // does not deadlock on the non-recursive mutex.
    std::function<void()> hook;
    {
        QMutexLocker lock(&g_hookLock);
        hook = g_hook;
    }
    if (hook)
        hook();
}

int quietMs()
{
    return g_quietMs.load();
}

void setQuietMsForTesting(int ms)
{
    g_quietMs = ms < 0 ? kQuietMs : ms;
}

void setReleasedHookForTesting(std::function<void()> hook)
{
    QMutexLocker lock(&g_hookLock);
    g_hook = std::move(hook);
}

} // namespace IdleMemoryRelease
