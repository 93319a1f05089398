/*
 * Runs the jobs of each frame folder one at a time, keyed by FrameLocks::key so that two spellings
 * of one folder share a queue. Each key maps to a Folder entry with a FIFO of starters and a
 * running flag. enqueue starts a starter at once when the folder is idle and otherwise appends it.
 * Every started job must end with finished(key), which starts the next starter or drops the entry,
 * and isBusy only tests whether the entry exists. run wraps a pool job in such a starter, and
 * requestRebuild merges requests into one starter queued on a later event-loop turn.
 */
#include "frames/framefolderqueue.h"

#include "base/threadutils.h"
#include "frames/framelocks.h"

#include <QDebug>
#include <QThreadPool>
#include <QTimer>

FrameFolderQueue::FrameFolderQueue(QObject* parent)
    : QObject(parent)
{
}

void FrameFolderQueue::run(const QString& folder, std::function<void()> work, std::function<void()> done)
{
    const QString key = FrameLocks::key(folder);
    // The starter only launches the worker; the folder stays taken until the GUI-thread callback
    // below calls finished.
    enqueue(key, [this, key, work = std::move(work), done = std::move(done)] {
        ThreadUtils::runThenMain(
            QThreadPool::globalInstance(), this,
            [work] {
                // The queue of this folder must move on whatever the job did.
                try {
                    work();
                } catch (const std::exception& e) {
                    qWarning() << "[FrameFolderQueue] frame folder job failed:" << e.what();
                } catch (...) {
                    qWarning() << "[FrameFolderQueue] frame folder job failed";
                }
                // The bool exists only because runThenMain hands a result to the GUI-thread
                // callback, which ignores it.
                return true;
            },
            [this, key, done](bool) {
                if (done)
                    done();
                // Called after done, so anything done queues for this folder waits behind the
                // starters already waiting.
                finished(key);
            });
    });
}

void FrameFolderQueue::enqueue(const QString& folder, std::function<void()> starter)
{
    const QString key = FrameLocks::key(folder);
    Folder& q = m_folders[key];
    q.starters.append(std::move(starter));
    if (q.running)
        return;
    q.running = true;
    // Taken off the list before it runs, so a starter that calls finished synchronously sees only
    // the starters still waiting.
    auto next = q.starters.takeFirst();
    next();
}

void FrameFolderQueue::finished(const QString& folder)
{
    auto it = m_folders.find(FrameLocks::key(folder));
    if (it == m_folders.end())
        return;
    if (it->starters.isEmpty()) {
        if (it->rebuildQueued)
            it->running = false; // a rebuild request is about to be queued
        else
            m_folders.erase(it);
        return;
    }
    auto next = it->starters.takeFirst();
    next();
}

void FrameFolderQueue::requestRebuild(const QString& folder, const Rebuild& request,
                                      std::function<void(const QString&, const Rebuild&)> start)
{
    const QString key = FrameLocks::key(folder);
    Folder& q = m_folders[key];
    if (q.rebuildQueued) {
        // The waiting rebuild reads the newest printer settings when it starts.
        q.rebuild.deleteIncompatible = q.rebuild.deleteIncompatible || request.deleteIncompatible;
        // Every event that asked is told when the one rebuild is done.
        if (request.eventId != q.rebuild.eventId && !q.rebuild.otherEvents.contains(request.eventId))
            q.rebuild.otherEvents.append(request.eventId);
        return;
    }
    q.rebuildQueued = true;
    q.rebuild = request;
    // Deferring the enqueue lets requests made in the same turn widen this one instead of queuing
    // again.
    QTimer::singleShot(0, this, [this, key, start = std::move(start)] {
        enqueue(key, [this, key, start] {
            Folder& queue = m_folders[key];
            // Copied before rebuildQueued is cleared, so a request arriving after this start opens
            // a new rebuild rather than widening one already running.
            const Rebuild merged = queue.rebuild;
            queue.rebuildQueued = false;
            start(key, merged);
        });
    });
}

bool FrameFolderQueue::isBusy(const QString& folder) const
{
    return m_folders.contains(FrameLocks::key(folder));
}
