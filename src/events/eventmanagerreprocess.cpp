// Frame reprocessing of EventManager: rebuilding frames from their kept originals when the
// resolution mode, the printer or its resolution changes, the per-folder job queue that keeps two
// rebuilds of one frame apart, and the automatic-cut rule.

#include "events/eventmanager.h"

#include "base/threadutils.h"
#include "db/databasemanager.h"
#include "events/framelocks.h"
#include "events/framerules.h"
#include "imaging/imagecompositor.h"
#include "imaging/layoutanalyzer.h"
#include "imaging/layoutmetadata.h"
#include "printing/printerconfig.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

// The DPI label is passed to every processLayout call on both rebuild paths and is logged as the
// target, so both paths build frames at the same density.
const QString kRebuildDpi = QStringLiteral("600dpi");

// Carried from the worker thread back to the main thread. noItems stays true when the folder has
// no readable PNG, and startReprocessForEvent then skips the finishing step.
struct FolderRebuildResult
{
    bool noItems = true;
    int processed = 0;
    // The absolute paths of the PNGs removed by this run, in the folder's name order.
    QStringList deleted;
};

// Frames are rebuilt a few at a time: decoding, resampling and encoding one frame keeps a single
// core busy, and several full-size frames at once would use too much memory on a kiosk.
QThreadPool* frameRebuildPool()
{
    // The function-local static is built once even if several threads call this first. It is never
    // deleted, so it lives as long as the process does.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // For example, an 8-core machine gets 4 threads, and an idealThreadCount of 0 or -1 still
        // gets 1.
        p->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 4));
        return p;
    }();
    return pool;
}

// Runs fn(0) .. fn(count - 1) on the frame pool and waits for all of them.
template <typename Fn>
void forEachFrame(int count, Fn fn)
{
    // The semaphore starts at 0 and each task releases it once, so acquire(count) returns only
    // after all tasks are done. That is why fn and finished can be captured by reference. With a
    // count of 0, it returns at once. The callers run this on a globalInstance worker, so the
    // blocked thread never holds a frame-pool slot that the tasks need.
    QSemaphore finished;
    for (int i = 0; i < count; ++i) {
        frameRebuildPool()->start([&fn, &finished, i] {
            fn(i);
            finished.release();
        });
    }
    finished.acquire(count);
}

// Runs off the main thread. It plans an action for each PNG from its header size, then carries out
// the actions in parallel with each frame under its own lock. It returns the counts for
// finishReprocessForEvent.
FolderRebuildResult rebuildFolder(const QString& folder, int eventId, const QString& printer, bool qw410,
                                  bool deleteIncompatible)
{
    struct Item
    {
        QString png;
        QString name;
        FrameRules::ReprocessAction action;
    };
    QList<Item> items;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        const QString png = dir.absoluteFilePath(name);
        const QSize size = QImageReader(png).size();
        // Files whose size cannot be read from the header (unreadable or empty images) are left
        // out and are neither rebuilt nor deleted.
        if (size.width() <= 0 || size.height() <= 0)
            continue;
        const auto action =
            FrameRules::reprocessActionFor(size.width(), size.height(), qw410, deleteIncompatible);
        qInfo() << "[EventManager] reprocessLayoutForEvent: layout" << name << "aspect="
                << QString::number(double(size.width()) / size.height(), 'f', 2)
                << ("→ " + FrameRules::actionName(action));
        items.append({png, name, action});
    }
    FolderRebuildResult r;
    if (items.isEmpty()) {
        qInfo() << "[EventManager] reprocessLayoutForEvent: no layouts found for event" << eventId;
        return r;
    }
    r.noItems = false;
    qInfo() << "[EventManager] reprocessLayoutForEvent: event" << eventId << items.size()
            << "layouts, printer=" << printer;

    const LayoutAnalyzer analyzer;
    // processed is atomic because frame tasks bump it from several pool threads at once.
    std::atomic<int> processed{0};
    // There is one slot per item, written only at its own index, so the deleted paths can be
    // gathered in item order once all tasks end.
    QList<bool> deleted(items.size(), false);
    forEachFrame(int(items.size()), [&](int i) {
        const Item& item = items.at(i);
        // This is the same per-frame lock the all-events rebuild takes for one PNG, so two
        // rebuilds or a rebuild and a delete of the same file never overlap.
        const auto lock = FrameLocks::forFrame(item.png);
        QMutexLocker locker(lock.get());
        // Checked under the lock because the scan above ran earlier and without it.
        if (!QFile::exists(item.png))
            return; // deleted by the operator meanwhile
        if (item.action == FrameRules::ReprocessAction::Delete) {
            // The sidecar goes with its PNG, so no metadata is left behind for a missing frame.
            QFile::remove(item.png);
            QFile::remove(LayoutMetadata::sidecarPathFor(item.png));
            deleted[i] = true;
            qInfo() << "[EventManager] reprocessLayoutForEvent: deleted" << item.name;
            return;
        }
        // Only frames planned as ScaleQw410 get the printer name; every other rebuild passes an
        // empty name.
        const QString name = item.action == FrameRules::ReprocessAction::ScaleQw410 ? printer : QString();
        if (analyzer.processLayout(item.png, LayoutMetadata::sidecarPathFor(item.png), kRebuildDpi, name)) {
            ++processed;
            qInfo() << "[EventManager] reprocessLayoutForEvent: processed" << item.name;
        } else {
            qWarning() << "[EventManager] reprocessLayoutForEvent: failed" << item.name;
        }
    });
    r.processed = processed.load();
    for (int i = 0; i < items.size(); ++i) {
        if (deleted.at(i))
            r.deleted.append(items.at(i).png);
    }
    return r;
}

// Makes separators forward slashes and resolves "." and ".." so that the two spellings of one file
// compare equal, for example "C:\a\b\..\c.png" becomes "C:/a/c.png". Case is not folded.
QString comparablePath(const QString& path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

} // namespace

// ---------------------------------------------------------------- per-folder job queue

void EventManager::runInFrameFolder(const QString& folder, std::function<void()> work, std::function<void()> done)
{
    // The work runs on the global pool and done runs on the main thread. After done,
    // frameFolderJobFinished starts the next job queued for this folder.
    const QString key = FrameLocks::key(folder);
    enqueueInFrameFolder(key, [this, key, work = std::move(work), done = std::move(done)] {
        ThreadUtils::runThenMain(
            QThreadPool::globalInstance(), this,
            [work] {
                // The queue of this folder must move on whatever the job did.
                try {
                    work();
                } catch (const std::exception& e) {
                    qWarning() << "[EventManager] frame folder job failed:" << e.what();
                } catch (...) {
                    qWarning() << "[EventManager] frame folder job failed";
                }
                // The result exists only because runThenMain passes one to the main-thread step,
                // which ignores it.
                return true;
            },
            [this, key, done](bool) {
                // done runs while the folder entry still exists, so isFrameFolderBusy is still
                // true inside it.
                if (done)
                    done();
                frameFolderJobFinished(key);
            });
    });
}

void EventManager::enqueueInFrameFolder(const QString& folder, std::function<void()> starter)
{
    const QString key = FrameLocks::key(folder);
    // operator[] creates the entry on first use. A folder with no entry is idle.
    FolderQueue& q = m_frameFolders[key];
    q.starters.append(std::move(starter));
    if (q.running)
        return;
    q.running = true;
    // The starter is moved out before it is called, since it may look up m_frameFolders again (the
    // rebuild starter does) and q must not be used afterwards. Each starter must lead to one
    // frameFolderJobFinished(key) call, or this folder's queue never moves on.
    auto next = q.starters.takeFirst();
    next();
}

void EventManager::frameFolderJobFinished(const QString& folder)
{
    auto it = m_frameFolders.find(folder);
    if (it == m_frameFolders.end())
        return;
    // With nothing left to run, the entry is erased so the folder reads as idle. The exception is
    // when a rebuild waits for its zero-delay timer: the entry holds that request, and running =
    // false lets the timer's enqueue start it at once.
    if (it->starters.isEmpty()) {
        if (it->rebuildQueued)
            it->running = false; // a rebuild request is about to be queued
        else
            m_frameFolders.erase(it);
        return;
    }
    auto next = it->starters.takeFirst();
    next();
}

bool EventManager::isFrameFolderBusy(const QString& folder) const
{
    // Busy also covers an entry that only holds a rebuild request that has not started yet.
    return m_frameFolders.contains(FrameLocks::key(folder));
}

// ---------------------------------------------------------------- settings of the rebuild

QString EventManager::resolutionAppliedKey(int eventId)
{
    // Holds the resolution mode that an event's frames were last rebuilt for, which
    // ensureEventLayoutsMatchResolution compares with the current one.
    return QStringLiteral("layout_res_mode_applied_%1").arg(eventId);
}

void EventManager::setPrinterConfig(PrinterConfig* config)
{
    // Only this object's connections to the old config are cut, so swapping configs does not leave
    // two sets of rebuild triggers.
    if (m_printerConfig)
        disconnect(m_printerConfig, nullptr, this, nullptr);
    m_printerConfig = config;
    if (!config)
        return;
    // A printer change can emit both signals in a row; reprocessLayoutForEvent merges the two into
    // one rebuild.
    connect(config, &PrinterConfig::resolutionChanged, this, [this] { onPrinterChanged(); });
    connect(config, &PrinterConfig::selectedPrinterChanged, this, [this] { onPrinterChanged(); });
}

// deleteIncompatible is true here, so a printer change may remove frames that the new printer
// cannot use. Events sharing one folder merge into one queued rebuild.
void EventManager::onPrinterChanged()
{
    // Every event, not only the rows a search left in the list.
    for (const EventRecord& e : m_db->getAllEvents())
        reprocessLayoutForEvent(e.id, true);
}

void EventManager::applyStoredResolutionMode()
{
    if (!m_db)
        return;
    // An unset setting means mode 2, and a non-numeric value becomes 0 through toInt.
    ImageCompositor::setResolutionMode(m_db->getSetting(QStringLiteral("image_resolution_mode"), QStringLiteral("2")).toInt());
}

int EventManager::digitalResolutionMode()
{
    if (!m_db)
        return 2;
    return m_db->getSetting(QStringLiteral("image_resolution_mode"), QStringLiteral("2")).toInt();
}

void EventManager::setDigitalResolution(const QString& mode, int eventId)
{
    if (!m_db)
        return;
    // For example, "5" becomes 2, "-1" becomes 0, and a non-numeric string becomes 0.
    const int m = std::clamp(mode.toInt(), 0, 2);
    storeSetting(QStringLiteral("image_resolution_mode"), QString::number(m));
    ImageCompositor::setResolutionMode(m);
    // Any id below 1 means all events. The applied mode is stored for each event first, so opening
    // one later does not start a second rebuild through ensureEventLayoutsMatchResolution.
    if (eventId < 1) {
        qInfo() << "[EventManager] Mốc độ phân giải ảnh ghép →" << m << "— dựng lại frame TẤT CẢ event từ .originals";
        for (const EventRecord& e : m_db->getAllEvents()) {
            if (e.id > 0)
                storeSetting(resolutionAppliedKey(e.id), QString::number(m));
        }
        reprocessAllLayouts();
        return;
    }
    qInfo() << "[EventManager] Mốc độ phân giải ảnh ghép →" << m << "— dựng lại frame event" << eventId
            << "từ .originals";
    storeSetting(resolutionAppliedKey(eventId), QString::number(m));
    reprocessLayoutForEvent(eventId, false);
}

void EventManager::ensureEventLayoutsMatchResolution(int eventId)
{
    if (!m_db || eventId <= 0)
        return;
    const QString current = QString::number(ImageCompositor::resolutionMode());
    // An event never marked counts as mode 0. With a current mode of 2 it is rebuilt once, and
    // with a current mode of 0 it is left alone.
    const QString applied = m_db->getSetting(resolutionAppliedKey(eventId), QStringLiteral("0"));
    if (applied == current)
        return;
    qInfo() << "[EventManager] Frame event" << eventId << "đang ở mốc" << applied << "≠ mốc hiện tại" << current
            << "→ dựng lại từ .originals (chạy nền)";
    // Stored before the rebuild rather than when it finishes, so a second call right after sees a
    // match and returns.
    storeSetting(resolutionAppliedKey(eventId), current);
    reprocessLayoutForEvent(eventId, false);
}

void EventManager::normalizeLayoutsOnce()
{
    if (!m_db)
        return;
    if (m_db->getSetting(QStringLiteral("layout_normalize_v3_done"), QString()) == QLatin1String("true"))
        return;
    qInfo() << "[EventManager] Chuẩn hoá lại frame (một lần) sau khi đổi cỡ đích về"
            << "kích thước thành phẩm thật — dựng lại từ .originals nếu có";
    reprocessAllLayouts();
    // The flag is written as soon as the run has been started, since reprocessAllLayouts returns
    // before the frames are rebuilt.
    storeSetting(QStringLiteral("layout_normalize_v3_done"), QStringLiteral("true"));
}

// ---------------------------------------------------------------- per-event rebuild

void EventManager::reprocessLayoutForEvent(int eventId, bool deleteIncompatible)
{
    const EventRecord e = m_db->getEvent(eventId);
    // An id of 0 means no such event.
    if (e.id == 0)
        return;
    const QString folder = eventFramesFolder(eventId);
    if (!QFileInfo(folder).isDir()) {
        qInfo() << "[EventManager] reprocessLayoutForEvent: no Layouts dir for event" << eventId;
        return;
    }
    const QString key = FrameLocks::key(folder);
    FolderQueue& q = m_frameFolders[key];
    if (q.rebuildQueued) {
        // A rebuild of this folder already waits: it will see the newest printer settings when it
        // starts, so this request merges into it.
        q.rebuild.deleteIncompatible = q.rebuild.deleteIncompatible || deleteIncompatible;
        return;
    }
    q.rebuildQueued = true;
    q.rebuild = {eventId, deleteIncompatible};
    // Queued on the next turn of the event loop, so that requests made one after another (a
    // printer change emits two signals) become one rebuild.
    QTimer::singleShot(0, this, [this, key] {
        enqueueInFrameFolder(key, [this, key] {
            FolderQueue& queue = m_frameFolders[key];
            // The request is copied and the flag cleared before the start, so a request arriving
            // during this rebuild queues a new one instead of merging into the one running.
            const ReprocessRequest request = queue.rebuild;
            queue.rebuildQueued = false;
            startReprocessForEvent(key, request);
        });
    });
}

void EventManager::startReprocessForEvent(const QString& folder, const ReprocessRequest& request)
{
    // The printer is read when the job starts, not when it was asked for, which is why merged
    // requests are not lost.
    const QString printer = printerName();
    const bool qw410 = LayoutAnalyzer::isQw410Printer(printer);
    const int eventId = request.eventId;
    const bool deleteIncompatible = request.deleteIncompatible;
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this,
        [=] { return rebuildFolder(folder, eventId, printer, qw410, deleteIncompatible); },
        [this, folder, eventId, qw410](FolderRebuildResult r) {
            if (!r.noItems)
                finishReprocessForEvent(eventId, r.processed, r.deleted, qw410);
            frameFolderJobFinished(folder);
        });
}

void EventManager::finishReprocessForEvent(int eventId, int processed, const QStringList& deleted, bool qw410)
{
    // Re-read because the event may have changed while the frames were rebuilt off the main
    // thread.
    EventRecord e = m_db->getEvent(eventId);
    if (e.id != 0 && !e.selectedLayout.isEmpty()) {
        // The stored path goes through toLocalPath and the same normalisation as the deleted paths
        // before they are compared.
        const QString selected = comparablePath(toLocalPath(e.selectedLayout));
        bool wasDeleted = false;
        for (const QString& d : deleted)
            wasDeleted = wasDeleted || comparablePath(d) == selected;
        if (wasDeleted) {
            e.selectedLayout.clear();
            // Clearing the selected layout also turns auto-cut off.
            e.autoCut = false;
            m_db->updateEvent(e);
            qInfo() << "[EventManager] reprocessLayoutForEvent: selected layout deleted, cleared for event" << eventId;
        } else {
            const int w = getLayoutWidth(e.selectedLayout);
            const int h = getLayoutHeight(e.selectedLayout);
            // A size below 1x1 leaves the stored autoCut as it was.
            if (w >= 1 && h >= 1) {
                const bool cut = FrameRules::autoCutFor(w, h, qw410);
                if (cut != e.autoCut) {
                    e.autoCut = cut;
                    m_db->updateEvent(e);
                    qInfo() << "[EventManager] reprocessLayoutForEvent: autoCut=" << cut << "for event" << eventId;
                }
            }
        }
    }
    // The model is refreshed on every finish, even when no event changed.
    m_eventModel->refresh();
    emit eventLayoutNormalised(eventId, processed);
    qInfo() << "[EventManager] reprocessLayoutForEvent: done event" << eventId << "processed=" << processed
            << "deleted=" << deleted.size();
}

// ---------------------------------------------------------------- all-events rebuild

void EventManager::reprocessAllLayouts()
{
    // Requests made while a run is going set only the pending flag, so any number of them leads to
    // one more full run.
    if (m_reprocessAllRunning) {
        // Merged: one more run after the current one, whatever the number of requests.
        m_reprocessAllPending = true;
        return;
    }
    startReprocessAll();
}

void EventManager::startReprocessAll()
{
    m_reprocessAllRunning = true;
    const QString line(41, QLatin1Char('='));
    const QList<EventRecord> events = m_db->getAllEvents();
    qInfo().noquote() << line;
    qInfo() << "[EventManager] *** REPROCESS ALL LAYOUTS CALLED ***";
    qInfo() << "[EventManager] Target DPI:" << kRebuildDpi;
    qInfo().noquote() << line;
    qInfo() << "[EventManager] Scanning" << events.size() << "events for layouts";

    struct Item
    {
        QString png;
        QString name;
    };
    QList<std::pair<QString, QList<Item>>> folders; // in event order
    int total = 0;
    for (int i = 0; i < events.size(); ++i) {
        // Each listed event is re-read by id, and an id of 0 there means it cannot be loaded.
        const EventRecord e = m_db->getEvent(events.at(i).id);
        if (e.id == 0) {
            qInfo() << "[EventManager] Event" << i << "- Invalid event ID, skipping";
            continue;
        }
        qInfo() << "[EventManager] Event" << e.id << "(" << e.name << ") - rawPath:" << e.rawPath;
        const QString folder = eventFramesFolder(e.id);
        qInfo() << "[EventManager] Looking for layouts in:" << QFileInfo(folder).absoluteFilePath();
        if (!QFileInfo(folder).isDir()) {
            qInfo() << "[EventManager] Layouts directory does NOT exist, skipping";
            continue;
        }
        const QDir dir(folder);
        const QStringList names = dir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
        qInfo() << "[EventManager] Found" << names.size() << "PNG files in Layouts directory";
        QList<Item> items;
        for (const QString& name : names) {
            items.append({dir.absoluteFilePath(name), name});
            qInfo() << "[EventManager]   - Layout:" << name << "| PNG:" << dir.absoluteFilePath(name);
        }
        if (items.isEmpty())
            continue;
        total += int(items.size());
        // Two events sharing one folder (copies) rebuild it once.
        const QString key = FrameLocks::key(folder);
        bool known = false;
        for (const auto& f : folders)
            known = known || f.first == key;
        // For example, two events copying a folder with 5 PNGs count 5 toward the total, not 10,
        // and the folder is queued once.
        if (known)
            total -= int(items.size());
        else
            folders.append({key, items});
    }

    qInfo().noquote() << line;
    qInfo() << "[EventManager] *** TOTAL LAYOUTS TO PROCESS:" << total << "***";
    qInfo().noquote() << line;
    // The started count is never 0: with no layouts it announces 1.
    emit layoutReprocessStarted(std::max(total, 1));

    auto finish = [this](int succeeded) {
        updateAutoCutForAllEvents();
        m_eventModel->refresh();
        emit layoutReprocessFinished(succeeded);
        qInfo() << "[EventManager] Reprocessed" << succeeded << "layouts for DPI:" << kRebuildDpi;
        // Cleared before the pending run starts, since startReprocessAll sets it again.
        m_reprocessAllRunning = false;
        if (m_reprocessAllPending) {
            m_reprocessAllPending = false;
            startReprocessAll();
        }
    };

    if (total == 0) {
        qInfo() << "[EventManager] No layouts found, but updating autoCut thresholds";
        // With nothing to rebuild, finish still runs on a 100 ms timer, so autoCut is updated and
        // layoutReprocessFinished(0) is emitted after this call returns.
        QTimer::singleShot(100, this, [finish] { finish(0); });
        return;
    }

    qInfo() << "[EventManager] Starting async reprocess of" << total << "layouts";
    const QString printer = printerName();
    struct Progress
    {
        std::atomic<int> succeeded{0};
        // Only the main-thread done callbacks touch this, so it needs no atomic. The success
        // count, by contrast, is bumped from frame threads.
        int foldersLeft = 0;
    };
    auto progress = std::make_shared<Progress>();
    progress->foldersLeft = int(folders.size());
    // Frame threads check this guard before posting progress, so no event is queued for an
    // EventManager that is gone.
    QPointer<EventManager> guard(this);
    for (const auto& [folder, items] : folders) {
        runInFrameFolder(
            folder,
            [=, items = items] {
                const LayoutAnalyzer analyzer;
                forEachFrame(int(items.size()), [&](int i) {
                    const Item& item = items.at(i);
                    bool ok = false;
                    {
                        const auto lock = FrameLocks::forFrame(item.png);
                        QMutexLocker locker(lock.get());
                        ok = QFile::exists(item.png)
                            && analyzer.processLayout(item.png, LayoutMetadata::sidecarPathFor(item.png), kRebuildDpi,
                                                      printer);
                    }
                    // A failed frame reports the current count without bumping it, so after 3
                    // successes and 1 failure, progress shows 3.
                    const int s = ok ? ++progress->succeeded : progress->succeeded.load();
                    if (EventManager* target = guard.data()) {
                        QMetaObject::invokeMethod(
                            target,
                            [target, s, total, name = item.name] { emit target->layoutReprocessProgress(s, total, name); },
                            Qt::QueuedConnection);
                    }
                });
            },
            [progress, finish] {
                // The folder whose done callback brings the count to 0 calls finish, which may
                // start a pending run.
                if (--progress->foldersLeft == 0)
                    finish(progress->succeeded.load());
            });
    }
}

void EventManager::updateAutoCutForAllEvents()
{
    for (const EventRecord& listed : m_db->getAllEvents()) {
        EventRecord e = m_db->getEvent(listed.id);
        if (e.id == 0 || e.selectedLayout.isEmpty())
            continue;
        const int w = getLayoutWidth(e.selectedLayout);
        const int h = getLayoutHeight(e.selectedLayout);
        // qw410 is passed as false whatever the current printer is.
        const bool cut = FrameRules::autoCutFor(w, h, false);
        if (cut == e.autoCut)
            continue;
        e.autoCut = cut;
        m_db->updateEvent(e);
        qInfo() << "[EventManager] Event" << e.id << "autoCut updated to" << (cut ? "true" : "false") << "(layout:" << w
                << "x" << h << ", aspect:" << (h < 1 ? 0.0 : double(w) / h) << ")";
    }
}

bool EventManager::updateEventLayout(int eventId, const QString& layoutPath)
{
    EventRecord e = m_db->getEvent(eventId);
    if (e.id == 0)
        return false;
    e.selectedLayout = layoutPath;
    const int w = getLayoutWidth(layoutPath);
    const int h = getLayoutHeight(layoutPath);
    // auto-cut follows the new layout's size and the current printer. The aspect logged is 0 when
    // the height is not positive.
    e.autoCut = FrameRules::autoCutFor(w, h, LayoutAnalyzer::isQw410Printer(printerName()));
    qInfo() << "[EventManager] Layout" << w << "x" << h << "aspect" << (h <= 0 ? 0.0 : double(w) / h)
            << "-> auto_cut:" << (e.autoCut ? "true" : "false");
    // The result is whatever writeEvent returns for the updated record.
    return writeEvent(e, eventId);
}
