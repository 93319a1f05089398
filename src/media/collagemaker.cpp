/*
 * Turns an event's captured photos into a composed collage or preview strip. prepare gathers what
 * a render needs into a CollageJob: the event from the database, the frame and its sidecar slots,
 * an output path and, for collages, the printer's cut settings. The synchronous entry points
 * render on the calling thread; the async ones render on the heavy compose pool and answer on this
 * object's thread with collageReady or previewReady. Collages get a database row; the async path
 * writes a CollageNote before rendering and keeps the upload before the row, removing the note
 * once the row exists.
 */
#include "media/collagemaker.h"

#include "base/threadutils.h"
#include "db/databasemanager.h"
#include "db/eventrecord.h"
#include "db/photorecord.h"
#include "frames/framesidecar.h"
#include "imaging/imagecompositor.h"
#include "imaging/layoutanalyzer.h"
#include "media/mediafiles.h"
#include "printing/printerconfig.h"
#include "printing/printermanager.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QThreadPool>

#include <cmath>

namespace {

QString stripFileScheme(const QString& path)
{
    QString p = path;
    if (p.startsWith(QStringLiteral("file:///")))
        p = MediaFiles::toLocal(p);
    return QDir::toNativeSeparators(p);
}

// Carries the render result from the pool thread to the main-thread callback.
struct Outcome
{
    bool ok = false;
    CompositionReport report;
};

} // namespace

CollageMaker::CollageMaker(DatabaseManager* db, QObject* parent)
    : QObject(parent)
    , m_db(db)
{
}

void CollageMaker::setPrinterConfig(PrinterConfig* config)
{
    m_printerConfig = config;
}

QString CollageMaker::printerName() const
{
    return m_printerConfig ? m_printerConfig->selectedPrinter() : QString();
}

// HiTi printers get no shift at all; otherwise the shift is the configured one plus the horizontal
// print offset in millimetres at 600 dpi, e.g. 1 mm gives 23.6, rounded to 24 px. Without a config
// only the offset is used.
int CollageMaker::cutShiftPx() const
{
    int base = 0;
    if (m_printerConfig) {
        if (PrinterManager::isHiTiPrinter(m_printerConfig->selectedPrinter()))
            return 0;
        base = m_printerConfig->cutShift();
    }
    const double offsetPx = PrinterManager::horizontalPrintOffsetMm() / 25.4 * 600.0;
    return base + int(std::lround(offsetPx));
}

int CollageMaker::cutKerfPx() const
{
    // No printer config means no kerf.
    return m_printerConfig ? PrinterManager::cutKerfForPrinter(m_printerConfig->selectedPrinter()) : 0;
}

QString CollageMaker::routeLabel(const CollageJob& job)
{
    // Checked in this order, so a QW410 cut wins over the wide-frame case, and without cut mode
    // every printer is "(normal)".
    const bool qw410 = LayoutAnalyzer::isQw410Printer(job.printer);
    if (job.cutMode && qw410)
        return QStringLiteral("(15x10 QW410 cut)");
    if (job.cutMode && job.wideFrame)
        return QStringLiteral("(15x10 RX1 horizontal cut)");
    if (job.cutMode)
        return QStringLiteral("(4x6 RX1 vertical cut)");
    return QStringLiteral("(normal)");
}

std::optional<CollageJob> CollageMaker::prepare(int eventId, const QStringList& photoPaths, Kind kind,
                                                const PrepareLines& lines, QString* rawPath)
{
    // Nothing to place, so stop before touching the database.
    if (photoPaths.isEmpty())
        return std::nullopt;
    CollageJob job;
    for (const QString& p : photoPaths)
        job.photos.append(stripFileScheme(p));

    const EventRecord e = m_db ? m_db->getEvent(eventId) : EventRecord();
    // Each failure below logs only when its line is given, so passing nullptr silences it.
    if (e.id == 0 || e.selectedLayout.isEmpty()) {
        if (lines.noLayout)
            qWarning() << lines.noLayout << eventId;
        return std::nullopt;
    }
    job.framePath = stripFileScheme(e.selectedLayout);
    const QString jsonPath = FrameSidecar::pathFor(job.framePath);
    bool opened = false;
    // opened tells a missing or unreadable sidecar apart from one that opens but has no slots.
    const QJsonObject meta = FrameSidecar::read(jsonPath, &opened);
    if (!opened) {
        if (lines.cannotOpen)
            qWarning() << lines.cannotOpen << jsonPath;
        return std::nullopt;
    }
    job.slotList = meta.value(QStringLiteral("slots")).toArray().toVariantList();
    if (job.slotList.isEmpty()) {
        if (lines.noSlots)
            qWarning() << lines.noSlots;
        return std::nullopt;
    }

    const QString name = (kind == Kind::Collage ? QStringLiteral("collage_%1.jpg") : QStringLiteral("preview_%1.jpg"))
                             .arg(MediaFiles::stamp());
    // Output goes to the event's final folder when set, else beside the frame image.
    const QString folder = e.finalPath.isEmpty() ? QFileInfo(job.framePath).absolutePath()
                                                 : stripFileScheme(e.finalPath);
    job.outputPath = QDir::toNativeSeparators(QDir(folder).absoluteFilePath(name));
    // Cut settings and the frame shape are read only for collages; previews keep the job's
    // defaults.
    if (kind == Kind::Collage) {
        // Cutting needs both the event's auto-cut and the printer config's cut mode.
        job.cutMode = e.autoCut && m_printerConfig && m_printerConfig->cutMode();
        job.printer = printerName();
        job.cutShift = cutShiftPx();
        job.kerf = cutKerfPx();
        job.readFrameShape();
    }
    job.beauty = e.beautyFilter;
    job.beautyIntensity = e.beautyIntensity;
    if (rawPath)
        *rawPath = e.rawPath;
    return job;
}

bool CollageMaker::saveRow(int eventId, const QString& path, const QString& sessionId, const char* failLog)
{
    PhotoRecord row;
    row.eventId = eventId;
    row.filePath = path;
    row.sessionId = sessionId;
    row.type = QStringLiteral("collage");
    if (m_db && m_db->addPhoto(row))
        return true;
    // Reached when there is no database or the insert fails.
    qWarning() << failLog << path;
    return false;
}

void CollageMaker::reportEmpty(const QString& url, const CompositionReport& report)
{
    // Nothing is reported for a failed render (empty url) or a composition with every slot filled.
    if (url.isEmpty() || report.isComplete())
        return;
    QVariantList slotArray;
    for (int s : report.emptySlots)
        slotArray.append(s);
    qWarning() << "[CollageMaker] collage has empty slots" << report.emptySlots << "unreadable:"
               << report.failedPhotos;
    emit collageSlotsEmpty(url, slotArray);
}

QString CollageMaker::processCollage(int eventId, const QStringList& photoPaths, const QString& sessionId)
{
    static const PrepareLines lines{"EventManager: No layout selected for event",
                                    "EventManager: Could not open layout metadata", "EventManager: Layout has no slots"};
    auto job = prepare(eventId, photoPaths, Kind::Collage, lines);
    if (!job)
        return QString();
    CompositionReport report;
    // Calls the compositor directly with the job's photos, frame, slots and printer, not through
    // job->render.
    if (!ImageCompositor::compose(job->photos, job->framePath, job->slotList, job->outputPath, {}, job->printer,
                                  {}, &report))
        return QString();
    // A failed row is only logged; the collage's url is still returned.
    saveRow(eventId, job->outputPath, sessionId, "EventManager: Failed to save collage to DB:");
    qDebug() << "EventManager: Collage saved to DB for event" << eventId << "session" << sessionId;
    const QString url = MediaFiles::toUrl(job->outputPath);
    reportEmpty(url, report);
    return url;
}

QString CollageMaker::processCollageWithTransforms(int eventId, const QStringList& photoPaths,
                                                   const QVariantList& transforms, const QString& sessionId)
{
    static const PrepareLines lines{"EventManager: No layout selected for event",
                                    "EventManager: Could not open layout metadata", nullptr};
    auto job = prepare(eventId, photoPaths, Kind::Collage, lines);
    if (!job)
        return QString();
    job->transforms = transforms;
    qDebug() << "[EventManager] processCollageWithTransforms: applying" << transforms.size() << "transforms for"
             << job->photos.size() << "photos | cutMode=" << job->cutMode
             << "| isQW410=" << int(LayoutAnalyzer::isQw410Printer(job->printer));
    CompositionReport report;
    // Unlike processCollage, the job renders itself, with the transforms set above.
    if (!job->render(&report))
        return QString();
    saveRow(eventId, job->outputPath, sessionId, "EventManager: Failed to save collage to DB:");
    qDebug() << "EventManager: Collage" << routeLabel(*job) << "saved to DB for event" << eventId << "session"
             << sessionId;
    const QString url = MediaFiles::toUrl(job->outputPath);
    reportEmpty(url, report);
    return url;
}

QString CollageMaker::processCollageNoCut(int eventId, const QStringList& photoPaths, const QVariantList& transforms)
{
    static const PrepareLines lines{"[EventManager] processCollageNoCut: No layout for event",
                                    "[EventManager] processCollageNoCut: Cannot open JSON", nullptr};
    auto job = prepare(eventId, photoPaths, Kind::Preview, lines);
    if (!job)
        return QString();
    job->transforms = transforms;
    CompositionReport report;
    // A preview is never recorded in the database.
    if (!job->renderUncut(&report))
        return QString();
    qDebug() << "[EventManager] processCollageNoCut: Preview strip saved:" << job->outputPath;
    const QString url = MediaFiles::toUrl(job->outputPath);
    reportEmpty(url, report);
    return url;
}

void CollageMaker::renderInBackground(const CollageJob& job, Kind kind, std::function<void()> afterRender,
                                      std::function<void(const QString&)> onWritten,
                                      void (CollageMaker::*answer)(const QString&))
{
    // The job is copied into the worker, which runs on the heavy compose pool; the second lambda
    // runs on this object's thread with its result. answer is a pointer to a signal, so one
    // routine serves both collageReady and previewReady.
    ThreadUtils::runThenMain(
        ImageCompositor::heavyComposePool(), this,
        [job, kind, afterRender = std::move(afterRender)] {
            Outcome o;
            o.ok = kind == Kind::Collage ? job.render(&o.report) : job.renderUncut(&o.report);
            // Runs on the pool right after a successful render, so its work is done before
            // onWritten runs on this object's thread.
            if (o.ok && afterRender)
                afterRender();
            return o;
        },
        [this, job, onWritten = std::move(onWritten), answer](const Outcome& o) {
            const QString url = o.ok ? MediaFiles::toUrl(job.outputPath) : QString();
            // onWritten only sees a written file; a failed render is answered with an empty url.
            if (o.ok)
                onWritten(job.outputPath);
            reportEmpty(url, o.report);
            emit(this->*answer)(url);
        });
}

void CollageMaker::processCollageWithTransformsAsync(int eventId, const QStringList& photoPaths,
                                                     const QVariantList& transforms, const QString& sessionId,
                                                     bool saveToDb)
{
    static const PrepareLines lines{"[Async] No layout for event", "[Async] Cannot open layout JSON:", nullptr};
    QString rawPath;
    auto job = prepare(eventId, photoPaths, Kind::Collage, lines, &rawPath);
    if (!job) {
        // An empty answer, so a caller waiting on the signal always gets one.
        emit collageReady(QString());
        return;
    }
    job->transforms = transforms;
    // The session's collage is noted before it is composed (the composition screen's renders
    // too: the last one is what the guest saw), so that a kill before it is recorded leaves what
    // start-up needs to record it.
    const bool noted = !sessionId.isEmpty() && CollageNote{eventId, sessionId, *job}.write(false);
    // A keeper is fetched only when the collage was noted, will be saved to the database, and a
    // keeper source is set.
    const CollageUploadKeeper keeper = noted && saveToDb && m_uploadKeeper ? m_uploadKeeper() : CollageUploadKeeper();
    // Fetched now so the pool-side work needs nothing from m_db.
    const QString hwid = m_db ? m_db->getMachineHwid() : QString();
    const QString output = job->outputPath;
    // On the pool: nothing of this object (it may be gone by then).
    auto afterRender = [hook = m_stepHook, noted, keeper, output, hwid, eventId, sessionId, rawPath] {
        // Without a note there is no session to sync and the keeper is empty, so nothing is done.
        if (!noted)
            return;
        CollageNote::sync(sessionId);
        if (hook)
            hook("collage composed");
        if (!keeper)
            return;
        // Kept before the row: the row says the collage is recorded, so its upload must be safe by then.
        if (keeper.keep(output, hwid, eventId, sessionId, rawPath, false) < 0 || !keeper.flush())
            qWarning() << "[Async] the collage's upload could not be kept before its row:" << output;
        if (hook)
            hook("collage kept");
    };
    // Runs on this object's thread after afterRender; the note is removed only when it was written
    // and the row now exists.
    renderInBackground(*job, Kind::Collage, afterRender, [this, eventId, sessionId, saveToDb, noted](const QString& written) {
        if (!saveToDb || written.isEmpty())
            return;
        const bool rowed = saveRow(eventId, written, sessionId, "[Async] Failed to save collage to DB:");
        step("collage recorded");
        // Without its row the note stays: the next start writes it.
        if (noted && rowed)
            CollageNote::remove(sessionId);
    }, &CollageMaker::collageReady);
}

void CollageMaker::processCollageNoCutAsync(int eventId, const QStringList& photoPaths,
                                            const QVariantList& transforms)
{
    // Null lines: prepare fails silently for previews.
    auto job = prepare(eventId, photoPaths, Kind::Preview, PrepareLines{nullptr, nullptr, nullptr});
    if (!job) {
        emit previewReady(QString());
        return;
    }
    job->transforms = transforms;
    // Previews have nothing to do after rendering or after writing.
    renderInBackground(*job, Kind::Preview, {}, [](const QString&) {}, &CollageMaker::previewReady);
}

bool CollageMaker::recordCollage(int eventId, const QString& filePath, const QString& sessionId)
{
    if (!m_db || filePath.isEmpty())
        return false;
    PhotoRecord row;
    row.eventId = eventId;
    // Stored as a local path even when given a url.
    row.filePath = MediaFiles::toLocal(filePath);
    row.sessionId = sessionId;
    row.type = QStringLiteral("collage");
    // The upload is kept before the row (recorded at once, flushed on a worker right after), as
    // for a collage recorded when it is composed.
    const CollageUploadKeeper keeper = !sessionId.isEmpty() && m_uploadKeeper ? m_uploadKeeper() : CollageUploadKeeper();
    if (keeper) {
        const EventRecord e = m_db->getEvent(eventId);
        if (keeper.keep(row.filePath, m_db->getMachineHwid(), eventId, sessionId, e.rawPath, false) < 0)
            qWarning() << "[EventManager] recordCollage: the collage's upload could not be kept:" << row.filePath;
        // The flush function is copied into the task, so it runs independently of keeper going out
        // of scope.
        QThreadPool::globalInstance()->start([flush = keeper.flush] { flush(); });
    }
    // Both steps are reported even when no keeper was used or the insert fails.
    step("collage kept");
    const bool ok = m_db->addPhoto(row);
    if (ok)
        qDebug() << "[EventManager] recordCollage: Saved to DB:" << row.filePath;
    else
        qWarning() << "[EventManager] recordCollage: Failed to save to DB:" << row.filePath;
    step("collage recorded");
    // The note is removed only after a successful insert, so a failed one leaves it in place.
    if (ok && !sessionId.isEmpty())
        CollageNote::remove(sessionId);
    return ok;
}

bool CollageMaker::updateSessionCollagePath(const QString& sessionId, const QString& newPath)
{
    if (!m_db || sessionId.isEmpty() || newPath.isEmpty())
        return false;
    const QString path = MediaFiles::toLocal(newPath);
    // found is the database call's result; it is logged either way.
    const bool found = m_db->updateCollageFilePath(sessionId, path);
    qDebug().noquote() << "[EventManager] updateSessionCollagePath:" << sessionId << "->" << path
                       << (found ? "OK" : "NOT FOUND");
    return found;
}
