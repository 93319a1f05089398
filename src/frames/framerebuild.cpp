/*
 * Rebuilds frame PNGs and their sidecars through LayoutAnalyzer on a shared pool capped at eight
 * threads. forEachFrame queues one task per frame; each task first takes memory units sized from
 * the frame's pixel count, and the caller blocks until every task is done. rebuildFolder first
 * decides for each frame whether to keep it, scale it for the QW410 or delete it; rebuildFrames
 * rebuilds a given list for one printer and reports progress. Both lock each frame, skip frames
 * already gone by then, and record failures in the sidecar under failedKey.
 */
#include "frames/framerebuild.h"

#include "frames/framelocks.h"
#include "frames/framerules.h"
#include "frames/framesidecar.h"
#include "imaging/layoutanalyzer.h"
#include "imaging/layoutmetadata.h"
#include "imaging/systemmemory.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

namespace {

// One thread per core, up to 8: a rebuild decodes, scales and encodes each frame on one thread.
QThreadPool* frameRebuildPool()
{
    // Created once on first use and never freed, so every rebuild shares the same pool and thread
    // cap.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 8));
        return p;
    }();
    return pool;
}

// Frames rebuilt at once share a memory budget of half the memory free at the first rebuild (in
// MiB, at least 1 GiB); each takes what its decoded, premultiplied, scaled and marked copies need,
// so a folder of very large frames runs a few at a time instead of one per core.
struct MemoryBudget
{
    // Budget size in MiB, fixed at construction: free memory shifted right by 20 to get MiB,
    // halved, then clamped to 1024 … 2^30.
    int total;
    QSemaphore units;
    MemoryBudget()
        : total(int(std::clamp<quint64>((SystemMemory::availablePhysicalMemory() >> 20) / 2, 1024, 1u << 30)))
        , units(total)
    {
    }
    // MiB that one frame needs at 17 bytes per pixel, using the size from the header only. A
    // 2362×3543 frame has 8,368,566 pixels; times 17 that is 142,265,622 bytes, and shifted by 20
    // it gives 135. An unreadable header counts as 1 unit. A frame above the whole budget takes
    // all of it and so runs alone.
    int unitsFor(const QString& png) const
    {
        const QSize size = QImageReader(png).size();
        const quint64 pixels = size.isValid() ? quint64(size.width()) * quint64(size.height()) : 0;
        return int(std::clamp<quint64>((pixels * 17) >> 20, 1, quint64(total)));
    }
};

MemoryBudget& memoryBudget()
{
    // Function-local static, built thread-safely by the first rebuild, so the budget reflects free
    // memory at that moment only.
    static MemoryBudget budget;
    return budget;
}

// Runs fn(0) .. fn(count - 1) on the frame pool and waits for all of them; pngs[i] is the frame
// the i-th call rebuilds.
template <typename Fn>
void forEachFrame(const QStringList& pngs, Fn fn)
{
    QSemaphore finished;
    for (int i = 0; i < pngs.size(); ++i) {
        // Captures fn, pngs and finished by reference. That holds because this function does not
        // return before every task has released finished.
        frameRebuildPool()->start([&fn, &pngs, &finished, i] {
            MemoryBudget& budget = memoryBudget();
            const int units = budget.unitsFor(pngs.at(i));
            // Blocks this pool thread until enough units are free, which limits how many large
            // frames decode at once.
            budget.units.acquire(units);
            fn(i);
            budget.units.release(units);
            finished.release();
        });
    }
    // Waits for one release per frame; with no frames it returns at once.
    finished.acquire(int(pngs.size()));
}

} // namespace

QString FrameRebuild::dpi()
{
    return QStringLiteral("600dpi");
}

QString FrameRebuild::failedKey()
{
    return QStringLiteral("rebuildFailed");
}

bool FrameRebuild::awaitsHolePunch(const QString& png)
{
    return !QFileInfo::exists(LayoutMetadata::sidecarPathFor(png));
}

bool FrameRebuild::markFailed(const QString& png, const QString& reason)
{
    const QString json = LayoutMetadata::sidecarPathFor(png);
    bool opened = false;
    QJsonObject meta = FrameSidecar::read(json, &opened);
    if (!opened)
        return false; // never analysed: not listed for guests anyway
    // Other keys of the sidecar stay as they are; only the failure reason is added or replaced.
    meta.insert(failedKey(), reason);
    return FrameSidecar::write(json, meta);
}

namespace {
QString rebuildReason(const QString& analyzerText)
{
    const QString head = QStringLiteral("Không dựng lại được khung theo độ phân giải mới");
    // With no analyzer text, the fixed heading ends in a full stop; otherwise the text follows
    // after a colon.
    return analyzerText.isEmpty() ? head + QStringLiteral(".") : head + QStringLiteral(": ") + analyzerText;
}
} // namespace

FrameRebuild::FolderResult FrameRebuild::rebuildFolder(const QString& folder, int eventId, const QString& printer,
                                                       bool qw410, bool deleteIncompatible)
{
    struct Item
    {
        QString png;
        QString name;
        FrameRules::ReprocessAction action;
    };
    QList<Item> items;
    const QDir dir(folder);
    // Takes only PNGs directly in the folder, sorted by name ignoring case; items keep this order,
    // and so does the deleted list built from them.
    for (const QString& name : dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        const QString png = dir.absoluteFilePath(name);
        const QSize size = QImageReader(png).size();
        // An unreadable header gives an invalid size, so such files are left untouched and not
        // counted.
        if (size.width() <= 0 || size.height() <= 0)
            continue;
        const auto action =
            FrameRules::reprocessActionFor(size.width(), size.height(), qw410, deleteIncompatible);
        qInfo() << "[EventManager] reprocessLayoutForEvent: layout" << name << "aspect="
                << QString::number(double(size.width()) / size.height(), 'f', 2)
                << FrameRules::actionName(action);
        items.append({png, name, action});
    }
    FolderResult r;
    if (items.isEmpty()) {
        qInfo() << "[EventManager] reprocessLayoutForEvent: no layouts found for event" << eventId;
        return r;
    }
    r.noItems = false;
    qInfo() << "[EventManager] reprocessLayoutForEvent: event" << eventId << items.size()
            << "layouts, printer=" << printer;

    const LayoutAnalyzer analyzer;
    std::atomic<int> processed{0};
    QMutex failedMutex;
    // Each task writes only its own index, so this list needs no lock.
    QList<bool> deleted(items.size(), false);
    QStringList pngs;
    for (const Item& item : std::as_const(items))
        pngs << item.png;
    forEachFrame(pngs, [&](int i) {
        const Item& item = items.at(i);
        const auto lock = FrameLocks::forFrame(item.png);
        // Held for the whole delete or analysis, so a rename or delete of this frame from the GUI
        // waits for it.
        QMutexLocker locker(lock.get());
        if (!QFile::exists(item.png))
            return; // deleted by the operator meanwhile
        if (item.action == FrameRules::ReprocessAction::Delete) {
            QFile::remove(item.png);
            // The sidecar goes with the PNG, so no stale slots remain under that name.
            QFile::remove(LayoutMetadata::sidecarPathFor(item.png));
            deleted[i] = true;
            qInfo() << "[EventManager] reprocessLayoutForEvent: deleted" << item.name;
            return;
        }
        // Only frames scaled for the QW410 pass the printer name; kept frames are analysed with an
        // empty one.
        const QString name = item.action == FrameRules::ReprocessAction::ScaleQw410 ? printer : QString();
        // Taken before the analysis runs, so it tells whether the frame had a sidecar before this
        // rebuild.
        const bool waiting = awaitsHolePunch(item.png);
        QString why;
        if (analyzer.processLayout(item.png, LayoutMetadata::sidecarPathFor(item.png), dpi(), name, &why)) {
            ++processed;
            qInfo() << "[EventManager] reprocessLayoutForEvent: processed" << item.name;
        } else if (waiting) {
            qInfo() << "[EventManager] reprocessLayoutForEvent:" << item.name << "waits for hole punching, not rebuilt";
        } else {
            const QString reason = rebuildReason(why);
            qWarning() << "[EventManager] reprocessLayoutForEvent: failed" << item.name << "-" << reason;
            // The result of markFailed is not checked; the frame is reported as failed whether or
            // not its sidecar could be marked.
            markFailed(item.png, reason);
            // Tasks run concurrently, so appends to the shared result are serialized.
            QMutexLocker failedLock(&failedMutex);
            r.failed.append({item.png, reason});
        }
    });
    // Read after forEachFrame has returned, when no task is still running.
    r.processed = processed.load();
    for (int i = 0; i < items.size(); ++i) {
        if (deleted.at(i))
            r.deleted.append(items.at(i).png);
    }
    return r;
}

int FrameRebuild::rebuildFrames(const QStringList& pngs, const QString& printer,
                                const std::function<void(bool, const QString&)>& progress,
                                QList<Failure>* failed)
{
    const LayoutAnalyzer analyzer;
    std::atomic<int> succeeded{0};
    QMutex failedMutex;
    forEachFrame(pngs, [&](int i) {
        const QString& png = pngs.at(i);
        bool ok = false;
        {
            const auto lock = FrameLocks::forFrame(png);
            // The lock is scoped to this block, so the progress callback below runs without
            // holding it.
            QMutexLocker locker(lock.get());
            if (!QFile::exists(png)) {
                ok = false; // deleted by the operator meanwhile: nothing to mark
            } else {
                const bool waiting = awaitsHolePunch(png);
                QString why;
                ok = analyzer.processLayout(png, LayoutMetadata::sidecarPathFor(png), dpi(), printer, &why);
                if (!ok && waiting) {
                    qInfo() << "[EventManager]" << QFileInfo(png).fileName() << "waits for hole punching, not rebuilt";
                } else if (!ok) {
                    const QString reason = rebuildReason(why);
                    qWarning() << "[EventManager] rebuild failed" << QFileInfo(png).fileName() << "-" << reason;
                    markFailed(png, reason);
                    // failed may be null; then failures are only logged and marked.
                    if (failed) {
                        QMutexLocker failedLock(&failedMutex);
                        failed->append({png, reason});
                    }
                }
            }
        }
        if (ok)
            ++succeeded;
        // Called once per frame from the pool thread that handled it, including frames that were
        // missing.
        if (progress)
            progress(ok, QFileInfo(png).fileName());
    });
    return succeeded.load();
}
