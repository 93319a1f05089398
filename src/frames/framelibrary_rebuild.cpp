// Rebuilding frames from their kept originals when the resolution mode, the printer or its
// resolution changes, and the automatic-cut rule that follows the rebuilt sizes.
#include "frames/framelibrary.h"

#include "base/fileurl.h"
#include "base/threadutils.h"
#include "db/databasemanager.h"
#include "frames/framefolder.h"
#include "frames/framefolderqueue.h"
#include "frames/framelocks.h"
#include "frames/framerebuild.h"
#include "frames/framerules.h"
#include "imaging/imagecompositor.h"
#include "imaging/layoutanalyzer.h"

#include <QDebug>
#include <QDir>
#include <QHash>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

QString comparablePath(const QString& path)
{
    // Unifies separators and removes "." and ".." segments, so "C:\Ev\Layouts\.\a.png" and
    // "C:/Ev/Layouts/a.png" compare equal; letter case is left as it is.
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

} // namespace

QString FrameLibrary::resolutionAppliedKey(int eventId)
{
    // One key per event, e.g. event 7 gives "layout_res_mode_applied_7", holding the mode its
    // frames were last rebuilt for.
    return QStringLiteral("layout_res_mode_applied_%1").arg(eventId);
}

void FrameLibrary::storeSetting(const QString& key, const QString& value)
{
    // settingStored is emitted only when the database accepted the write.
    if (m_db && m_db->setSetting(key, value))
        emit settingStored(key, value);
}

void FrameLibrary::reprocessForPrinterChange()
{
    // Every event, not only the rows a search left in the list.
    for (const EventRecord& e : m_db->getAllEvents())
        reprocessLayoutForEvent(e.id, true);
}

void FrameLibrary::applyStoredResolutionMode()
{
    if (!m_db)
        return;
    ImageCompositor::setResolutionMode(digitalResolutionMode());
}

int FrameLibrary::digitalResolutionMode() const
{
    // With no database, or no stored value, mode 2 is used.
    if (!m_db)
        return 2;
    return m_db->getSetting(QStringLiteral("image_resolution_mode"), QStringLiteral("2")).toInt();
}

void FrameLibrary::setDigitalResolution(const QString& mode, int eventId)
{
    if (!m_db)
        return;
    // Out-of-range or non-numeric input is clamped: "5" gives 2, "-1" and "abc" give 0.
    const int m = std::clamp(mode.toInt(), 0, 2);
    storeSetting(QStringLiteral("image_resolution_mode"), QString::number(m));
    ImageCompositor::setResolutionMode(m);
    // An eventId below 1 means every event.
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

void FrameLibrary::ensureEventLayoutsMatchResolution(int eventId)
{
    if (!m_db || eventId <= 0)
        return;
    const QString current = QString::number(ImageCompositor::resolutionMode());
    // The default "0" means an event never marked is rebuilt whenever the current mode is not 0.
    const QString applied = m_db->getSetting(resolutionAppliedKey(eventId), QStringLiteral("0"));
    if (applied == current)
        return;
    qInfo() << "[EventManager] Frame event" << eventId << "đang ở mốc" << applied << "≠ mốc hiện tại" << current
            << "→ dựng lại từ .originals (chạy nền)";
    // Marked before the rebuild runs, so calling this again meanwhile does not queue another
    // rebuild.
    storeSetting(resolutionAppliedKey(eventId), current);
    reprocessLayoutForEvent(eventId, false);
}

void FrameLibrary::normalizeLayoutsOnce()
{
    if (!m_db)
        return;
    if (m_db->getSetting(QStringLiteral("layout_normalize_v3_done"), QString()) == QLatin1String("true"))
        return;
    qInfo() << "[EventManager] Chuẩn hoá lại frame (một lần) sau khi đổi cỡ đích về"
            << "kích thước thành phẩm thật — dựng lại từ .originals nếu có";
    reprocessAllLayouts();
    // The flag is stored as soon as the run is started, not when it finishes.
    storeSetting(QStringLiteral("layout_normalize_v3_done"), QStringLiteral("true"));
}

// ---------------------------------------------------------------- per-event rebuild

void FrameLibrary::reprocessLayoutForEvent(int eventId, bool deleteIncompatible)
{
    const QString folder = eventFramesFolder(eventId);
    if (folder.isEmpty())
        return;
    // A folder that does not exist has nothing to rebuild, so nothing is queued.
    if (!QFileInfo(folder).isDir()) {
        qInfo() << "[EventManager] reprocessLayoutForEvent: no Layouts dir for event" << eventId;
        return;
    }
    // While one rebuild of the folder waits, this request only widens it: deleteIncompatible is
    // or-ed in and the event is added to otherEvents.
    m_queue->requestRebuild(folder, {eventId, deleteIncompatible, {}},
                            [this](const QString& key, const FrameFolderQueue::Rebuild& request) {
                                // Read when the rebuild starts, not when it was asked for, so a
                                // rebuild that waited uses the newest printer.
                                const QString printer = printerName();
                                const bool qw410 = LayoutAnalyzer::isQw410Printer(printer);
                                const int id = request.eventId;
                                // Copied out of the merged request so the worker and the callback
                                // do not depend on the queue's entry, which may be rewritten.
                                const QList<int> others = request.otherEvents;
                                const bool deleteAll = request.deleteIncompatible;
                                ThreadUtils::runThenMain(
                                    QThreadPool::globalInstance(), this,
                                    [=] { return FrameRebuild::rebuildFolder(key, id, printer, qw410, deleteAll); },
                                    [this, key, id, others, qw410](FrameRebuild::FolderResult r) {
                                        // Every event sharing the folder hears of each failed
                                        // frame.
                                        for (const FrameRebuild::Failure& f : std::as_const(r.failed)) {
                                            emit layoutRebuildFailed(id, QFileInfo(f.png).fileName(), f.reason);
                                            for (int other : others)
                                                emit layoutRebuildFailed(other, QFileInfo(f.png).fileName(), f.reason);
                                        }
                                        // With noItems the event rows and the normalised signal
                                        // are skipped for all of these events.
                                        if (!r.noItems) {
                                            finishReprocessForEvent(id, r.processed, r.deleted, qw410);
                                            for (int other : others)
                                                finishReprocessForEvent(other, r.processed, r.deleted, qw410);
                                        }
                                        // Must run last whatever happened above; without it the
                                        // folder would stay marked running and no later job of it
                                        // would ever start.
                                        m_queue->finished(key);
                                    });
                            });
}

void FrameLibrary::finishReprocessForEvent(int eventId, int processed, const QStringList& deleted, bool qw410)
{
    // The callback returns true only when it changed the record.
    m_db->updateEvent(eventId, [&](EventRecord& e) {
        if (e.selectedLayout.isEmpty())
            return false;
        const QString selected = comparablePath(FileUrl::toLocalPath(e.selectedLayout));
        bool wasDeleted = false;
        for (const QString& d : deleted)
            wasDeleted = wasDeleted || comparablePath(d) == selected;
        if (wasDeleted) {
            e.selectedLayout.clear();
            e.autoCut = false;
            qInfo() << "[EventManager] reprocessLayoutForEvent: selected layout deleted, cleared for event" << eventId;
            return true;
        }
        const int w = getLayoutWidth(e.selectedLayout);
        const int h = getLayoutHeight(e.selectedLayout);
        // Without readable sizes autoCut is left as it was.
        if (w < 1 || h < 1)
            return false;
        const bool cut = FrameRules::autoCutFor(w, h, qw410);
        if (cut == e.autoCut)
            return false;
        e.autoCut = cut;
        qInfo() << "[EventManager] reprocessLayoutForEvent: autoCut=" << cut << "for event" << eventId;
        return true;
    });
    // Emitted even when no row changed.
    emit eventsChanged();
    emit eventLayoutNormalised(eventId, processed);
    qInfo() << "[EventManager] reprocessLayoutForEvent: done event" << eventId << "processed=" << processed
            << "deleted=" << deleted.size();
}

// ---------------------------------------------------------------- all-events rebuild

void FrameLibrary::reprocessAllLayouts()
{
    // While a run is going, any number of new requests collapse into one further run.
    if (m_reprocessAllRunning) {
        // Merged: one more run after the current one, whatever the number of requests.
        m_reprocessAllPending = true;
        return;
    }
    startReprocessAll();
}

void FrameLibrary::startReprocessAll()
{
    m_reprocessAllRunning = true;
    const QString line(41, QLatin1Char('='));
    const QList<EventRecord> events = m_db->getAllEvents();
    qInfo().noquote() << line;
    qInfo() << "[EventManager] *** REPROCESS ALL LAYOUTS CALLED ***";
    qInfo() << "[EventManager] Target DPI:" << FrameRebuild::dpi();
    qInfo().noquote() << line;
    qInfo() << "[EventManager] Scanning" << events.size() << "events for layouts";

    // The list keeps event order for the run; the hash maps each folder key to the events using
    // it.
    QList<std::pair<QString, QStringList>> folders; // in event order
    QHash<QString, QList<int>> eventsOfFolder;       // folder key -> every event using it
    int total = 0;
    for (const EventRecord& listed : events) {
        const QString folder = eventFramesFolder(listed.id);
        if (folder.isEmpty()) {
            qInfo() << "[EventManager] Event" << listed.id << "- Invalid event ID, skipping";
            continue;
        }
        qInfo() << "[EventManager] Event" << listed.id << "(" << listed.name << ") - rawPath:" << listed.rawPath;
        qInfo() << "[EventManager] Looking for layouts in:" << QFileInfo(folder).absoluteFilePath();
        if (!QFileInfo(folder).isDir()) {
            qInfo() << "[EventManager] Layouts directory does NOT exist, skipping";
            continue;
        }
        const QDir dir(folder);
        QStringList pngs;
        const QStringList names = FrameFolder::frameFiles(folder);
        qInfo() << "[EventManager] Found" << names.size() << "PNG files in Layouts directory";
        for (const QString& name : names) {
            pngs.append(dir.absoluteFilePath(name));
            qInfo() << "[EventManager]   - Layout:" << name << "| PNG:" << pngs.last();
        }
        if (pngs.isEmpty())
            continue;
        // Two events sharing one folder (copies) rebuild it once.
        const QString key = FrameLocks::key(folder);
        eventsOfFolder[key].append(listed.id);
        const bool known = std::any_of(folders.cbegin(), folders.cend(), [&](const auto& f) { return f.first == key; });
        if (known)
            continue;
        total += int(pngs.size());
        folders.append({key, pngs});
    }

    qInfo().noquote() << line;
    qInfo() << "[EventManager] *** TOTAL LAYOUTS TO PROCESS:" << total << "***";
    qInfo().noquote() << line;
    // At least 1, so a run with no frames still reports a non-zero total.
    emit layoutReprocessStarted(std::max(total, 1));

    auto finish = [this](int succeeded) {
        // Runs after every folder's rebuild, so the cut rule sees the rebuilt sizes.
        updateAutoCutForAllEvents();
        emit eventsChanged();
        emit layoutReprocessFinished(succeeded);
        qInfo() << "[EventManager] Reprocessed" << succeeded << "layouts for DPI:" << FrameRebuild::dpi();
        // Cleared before the pending check, so the restarted run is not itself taken as pending.
        m_reprocessAllRunning = false;
        if (m_reprocessAllPending) {
            m_reprocessAllPending = false;
            startReprocessAll();
        }
    };

    if (total == 0) {
        qInfo() << "[EventManager] No layouts found, but updating autoCut thresholds";
        // finish still runs after this call has returned, as it does when there is work, so
        // callers see started before finished either way.
        QTimer::singleShot(100, this, [finish] { finish(0); });
        return;
    }

    qInfo() << "[EventManager] Starting async reprocess of" << total << "layouts";
    const QString printer = printerName();
    struct Progress
    {
        // Atomic because workers of different folders count at the same time; foldersLeft is
        // touched only in the GUI-thread callbacks.
        std::atomic<int> succeeded{0};
        int foldersLeft = 0;
    };
    auto progress = std::make_shared<Progress>();
    progress->foldersLeft = int(folders.size());
    const QPointer<QObject> guard(this);
    for (const auto& [folder, pngs] : folders) {
        auto failed = std::make_shared<QList<FrameRebuild::Failure>>();
        const QList<int> users = eventsOfFolder.value(folder);
        m_queue->run(
            folder,
            [=, pngs = pngs] {
                FrameRebuild::rebuildFrames(pngs, printer, [&](bool ok, const QString& name) {
                    // s is the number of frames rebuilt so far across all folders; a failed frame
                    // reports the count unchanged.
                    const int s = ok ? ++progress->succeeded : progress->succeeded.load();
                    // Posted through the application object: this worker never reads the
                    // library's pointer while the GUI thread may be deleting it.
                    ThreadUtils::postToMain(guard, [guard, s, total, name] {
                        emit static_cast<FrameLibrary*>(guard.data())->layoutReprocessProgress(s, total, name);
                    });
                }, failed.get());
            },
            [this, progress, finish, failed, users] {
                for (const FrameRebuild::Failure& f : std::as_const(*failed))
                    for (int id : users)
                        emit layoutRebuildFailed(id, QFileInfo(f.png).fileName(), f.reason);
                // The last folder to finish closes the run.
                if (--progress->foldersLeft == 0)
                    finish(progress->succeeded.load());
            });
    }
}

void FrameLibrary::updateAutoCutForAllEvents()
{
    for (const EventRecord& listed : m_db->getAllEvents()) {
        m_db->updateEvent(listed.id, [](EventRecord& e) {
            if (e.selectedLayout.isEmpty())
                return false;
            const int w = getLayoutWidth(e.selectedLayout);
            const int h = getLayoutHeight(e.selectedLayout);
            // Unlike the per-event rebuild, this rule is applied without the Qw410 printer flag.
            const bool cut = FrameRules::autoCutFor(w, h, false);
            if (cut == e.autoCut)
                return false;
            e.autoCut = cut;
            qInfo() << "[EventManager] Event" << e.id << "autoCut updated to" << (cut ? "true" : "false")
                    << "(layout:" << w << "x" << h << ", aspect:" << (h < 1 ? 0.0 : double(w) / h) << ")";
            return true;
        });
    }
}
