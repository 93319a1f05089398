/*
 * Builds a collage from a session's photos on a worker pool, records finished collages as photos
 * of their event, and mirrors photo files in place. processCollageWithTransformsAsync reads the
 * event, its selected layout and the layout's sidecar slot list on the calling thread. It then
 * fills a CollageJob with the current printer cut settings, renders it off-thread and answers on
 * the main thread with collageReady. flipPhotosAsync works the same way and answers with
 * photosFlipped. The printer config is optional: without it there is no cut mode, no printer name
 * and no kerf.
 */
#include "events/collagemaker.h"

#include "base/fileurl.h"
#include "base/threadutils.h"
#include "db/databasemanager.h"
#include "db/eventrecord.h"
#include "db/photorecord.h"
#include "frames/framesidecar.h"
#include "imaging/collagejob.h"
#include "imaging/imagecompositor.h"
#include "printing/printerconfig.h"
#include "printing/printermanager.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QThreadPool>

#include <cmath>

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

int CollageMaker::cutShiftPx() const
{
    // Without a printer config only the horizontal offset below applies.
    int base = 0;
    if (m_printerConfig) {
        // A printer matched by PrinterManager::isHiTiPrinter gets no shift at all, neither the
        // configured one nor the horizontal offset.
        if (PrinterManager::isHiTiPrinter(m_printerConfig->selectedPrinter()))
            return 0;
        base = m_printerConfig->cutShift();
    }
    // Millimetres become pixels at 600 per inch: an offset of 1 mm gives 1 / 25.4 * 600 ≈ 23.6,
    // which rounds to 24 and is added to the configured shift.
    const double offsetPx = PrinterManager::horizontalPrintOffsetMm() / 25.4 * 600.0;
    return base + int(std::lround(offsetPx));
}

int CollageMaker::cutKerfPx() const
{
    return m_printerConfig ? PrinterManager::cutKerfForPrinter(m_printerConfig->selectedPrinter()) : 0;
}

void CollageMaker::processCollageWithTransformsAsync(int eventId, const QStringList& photoPaths,
                                                     const QVariantList& transforms, const QString& sessionId,
                                                     bool saveToDb)
{
    // Each early failure emits an empty collageReady before this call returns, so the answer can
    // arrive synchronously and listeners must be connected before calling.
    if (photoPaths.isEmpty()) {
        emit collageReady(QString());
        return;
    }
    CollageJob job;
    job.transforms = transforms;
    for (const QString& p : photoPaths)
        job.photos.append(FileUrl::toLocalPath(p));

    const EventRecord e = m_db ? m_db->getEvent(eventId) : EventRecord();
    // A missing event (id 0) or an event with no selected layout ends the request.
    if (e.id == 0 || e.selectedLayout.isEmpty()) {
        qWarning() << "[Async] No layout for event" << eventId;
        emit collageReady(QString());
        return;
    }
    job.framePath = FileUrl::toLocalPath(e.selectedLayout);
    const QString jsonPath = FrameSidecar::pathFor(job.framePath);
    bool opened = false;
    const QJsonObject meta = FrameSidecar::read(jsonPath, &opened);
    if (!opened) {
        qWarning() << "[Async] Cannot open layout JSON:" << jsonPath;
        emit collageReady(QString());
        return;
    }
    // The slots come from the frame's sidecar JSON under "slots"; a layout without slots has
    // nowhere to place photos.
    job.slotList = meta.value(QStringLiteral("slots")).toArray().toVariantList();
    if (job.slotList.isEmpty()) {
        emit collageReady(QString());
        return;
    }

    // The millisecond part keeps two collages made within the same second from sharing a file
    // name.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"));
    // Collages go to the event's final folder, or beside the frame file when the event has none.
    const QString folder = e.finalPath.isEmpty() ? QFileInfo(job.framePath).absolutePath()
                                                 : FileUrl::toLocalPath(e.finalPath);
    job.outputPath = QDir::toNativeSeparators(
        QDir(folder).absoluteFilePath(QStringLiteral("collage_%1.jpg").arg(stamp)));

    // Cutting needs all three at once: the event's autoCut, a printer config and that config's cut
    // mode.
    job.cutMode = e.autoCut && m_printerConfig && m_printerConfig->cutMode();
    job.printer = printerName();
    job.cutShift = cutShiftPx();
    job.kerf = cutKerfPx();
    job.readFrameShape();
    job.beauty = e.beautyFilter;
    job.beautyIntensity = e.beautyIntensity;

    // Each lambda captures its own copy of the job. The render runs on the heavy compose pool, and
    // the second lambda runs back on the main thread with its result. It records a row only when
    // the render succeeded and saveToDb asks for it.
    ThreadUtils::runThenMain(
        ImageCompositor::heavyComposePool(), this, [job] { return job.render(); },
        [this, job, eventId, sessionId, saveToDb](bool ok) {
            const QString url = ok ? FileUrl::fromLocalPath(job.outputPath) : QString();
            if (ok && saveToDb) {
                PhotoRecord row;
                row.eventId = eventId;
                row.filePath = job.outputPath;
                row.sessionId = sessionId;
                row.type = QStringLiteral("collage");
                if (!m_db || !m_db->addPhoto(row))
                    qWarning() << "[Async] Failed to save collage to DB:" << job.outputPath;
            }
            emit collageReady(url);
        });
}

bool CollageMaker::recordCollage(int eventId, const QString& filePath, const QString& sessionId)
{
    // With no database or an empty path this fails without any log; the path is stored in local
    // form.
    if (!m_db || filePath.isEmpty())
        return false;
    PhotoRecord row;
    row.eventId = eventId;
    row.filePath = FileUrl::toLocalPath(filePath);
    row.sessionId = sessionId;
    row.type = QStringLiteral("collage");
    const bool ok = m_db->addPhoto(row);
    if (!ok)
        qWarning() << "[CollageMaker] recordCollage: khong ghi duoc" << row.filePath;
    return ok;
}

void CollageMaker::flipPhotosAsync(const QStringList& filePaths)
{
    QStringList paths;
    QSet<QString> seen;
    for (const QString& entry : filePaths) {
        // Remote entries and blanks are skipped. Duplicates are matched case-insensitively on the
        // cleaned native path, so "C:/a/b.jpg" and "c:\a\b.jpg" are mirrored once.
        if (entry.isEmpty() || entry.startsWith(QStringLiteral("http")))
            continue;
        const QString path = QDir::toNativeSeparators(QDir::cleanPath(FileUrl::toLocalPath(entry)));
        if (seen.contains(path.toLower()))
            continue;
        seen.insert(path.toLower());
        paths.append(path);
    }
    // Nothing to mirror counts as success and is answered at once, before this call returns.
    if (paths.isEmpty()) {
        emit photosFlipped(true);
        return;
    }
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this,
        [paths] {
            bool ok = true;
            for (const QString& p : paths)
                ok = CollageJob::mirrorPhotoFile(p) && ok;
            return ok;
        },
        [this](bool ok) {
            qDebug() << "[CollageMaker] flipPhotosAsync xong — ok =" << (ok ? "true" : "false");
            emit photosFlipped(ok);
        });
}
