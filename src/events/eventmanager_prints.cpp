// Printed-photo records and the event's print counters.

#include "events/eventmanager.h"

#include "cloud/cmsclient.h"
#include "cloud/s3uploader.h"
#include "printing/printerconfig.h"
#include "printing/printermanager.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>

// Rejects an event id below 1, an empty session or an empty path with a warning and writes
// nothing. Otherwise the path is stored in the form toLocalPath gives it. A failed database write
// is only logged, so the caller never learns of it.
void EventManager::savePrintedPhoto(int eventId, const QString& sessionId, const QString& filePath)
{
    // One "printed" row per session: the gallery reprints exactly the file that went to paper.
    if (eventId < 1 || sessionId.isEmpty() || filePath.isEmpty()) {
        qWarning() << "[EventManager] savePrintedPhoto: missing event, session or path" << eventId << sessionId;
        return;
    }
    if (!m_db->upsertPrintedPhoto(eventId, sessionId, toLocalPath(filePath)))
        qWarning() << "[EventManager] savePrintedPhoto failed for session" << sessionId;
}

void EventManager::incrementPrintCount(int eventId, int photoCount, bool cutMode)
{
    // An empty print id makes incrementPrintCountOnce take the database's plain
    // incrementPrintCount branch instead of the id-keyed one.
    incrementPrintCountOnce(QString(), eventId, photoCount, cutMode);
}

void EventManager::incrementPrintCountOnce(const QString& printId, int eventId, int photoCount, bool cutMode)
{
    // An invalid event id or photo count stops here, so nothing is written, no signal is emitted
    // and nothing is synced.
    if (eventId < 1 || photoCount < 1) {
        qWarning() << "[EventManager] Invalid parameters for incrementPrintCount: eventId=" << eventId
                   << "photoCount=" << photoCount;
        return;
    }
    // A non-empty printId goes to the database's incrementPrintCountOnce, which receives that id.
    // An empty one uses the plain increment. photoCount counts photos, not sheets: one cut sheet
    // is passed as 2, the way sendGalleryPrint computes it.
    const bool counted = printId.isEmpty() ? m_db->incrementPrintCount(eventId, photoCount, cutMode)
                                           : m_db->incrementPrintCountOnce(printId, eventId, photoCount, cutMode);
    if (!counted) {
        qWarning() << "[EventManager] Failed to increment print count for event" << eventId;
        return;
    }
    qDebug() << "[EventManager] Print count incremented for event" << eventId << "by" << photoCount << "photos"
             << (cutMode ? "(cut)" : "(no-cut)");
    // These three follow-ups run only after the database confirmed the increment: first the
    // signal, then the DynamoDB sync, then the CMS push.
    emit printCountChanged(eventId);
    syncEventToDynamoDB(eventId);
    pushEventToCms(eventId);
}

void EventManager::uploadPhotoImmediate(const QString& sessionId, int eventId, const QString& filePath, int photoIndex)
{
    // Returns silently when any input is missing or no uploader has been linked yet, so a photo
    // taken before start-up links the uploader is never uploaded by this call.
    if (sessionId.isEmpty() || eventId < 1 || filePath.isEmpty() || !m_s3Uploader)
        return;
    // Forward slashes whatever the platform; a file URL keeps its leading "/" on this one.
    const QString path = QDir::fromNativeSeparators(toLocalPath(filePath));
    // The hardware id is read from the database on first use and cached in m_uploadHwid. If the
    // database gives an empty id, the next call asks again.
    if (m_uploadHwid.isEmpty())
        m_uploadHwid = m_db->getMachineHwid();
    m_s3Uploader->uploadSessionPhoto(path, m_uploadHwid, eventId, sessionId, photoIndex);
}

int EventManager::getEventPrintCount(int eventId)
{
    // A non-positive id returns 0 without querying, so 0 means either "no prints" or "bad id".
    if (eventId <= 0) {
        qWarning() << "[EventManager] Invalid eventId for getEventPrintCount:" << eventId;
        return 0;
    }
    return m_db->getPrintCount(eventId);
}

int EventManager::getEventCutPrintCount(int eventId)
{
    // Same guard as getEventPrintCount, but with no warning. The cut and no-cut counts each come
    // from their own database query.
    return eventId <= 0 ? 0 : m_db->getPrintCountCut(eventId);
}

int EventManager::getEventNoCutPrintCount(int eventId)
{
    return eventId <= 0 ? 0 : m_db->getPrintCountNoCut(eventId);
}

SessionPrintRecorder* EventManager::sessionPrints()
{
    // The recorder is created lazily on the first call. The printer manager is handed over only at
    // that moment, so a printer manager linked after the first call never reaches an existing
    // recorder.
    if (!m_sessionPrints) {
        m_sessionPrints = new SessionPrintRecorder(this, this);
        m_sessionPrints->setPrinterManager(m_printerManager);
    }
    return m_sessionPrints;
}

// Paper from the event's frame, quality from the settings.
QString EventManager::galleryPaperSize(int eventId)
{
    const EventRecord event = m_db->getEvent(eventId);
    // An event with no selected layout, including an id the database doesn't know, gets "6x4".
    // Otherwise the paper comes from the frame's sidecar width and height through
    // getPaperSizeFromLayout.
    return event.selectedLayout.isEmpty() ? QStringLiteral("6x4") : getPaperSizeFromLayout(event.selectedLayout);
}

int EventManager::galleryQuality() const
{
    // Only the exact text "600dpi" selects 600. Any other value, empty included, prints at 300.
    return m_printerConfig->resolution() == QLatin1String("600dpi") ? 600 : 300;
}

// Shared tail of both gallery prints: photos counted as the printer manager counts them (a cut
// sheet carries two strips).
int EventManager::sendGalleryPrint(const QString& localPath, const QString& paper, int quality, int copies, bool cutMode)
{
    // Copies are sheets. With cutMode each sheet counts twice, so 3 copies cut become 6 photos and
    // 3 copies uncut stay 3.
    const int photos = cutMode ? copies * 2 : copies;
    // These fields are overwritten by every gallery print, so they always describe the most recent
    // one only.
    lastGalleryPrintCutMode = cutMode;
    lastGalleryPrintPhotoCount = photos;
    return m_printerManager->printImageWithSettings(localPath, photos, paper, quality, cutMode, false);
}

// A free function, so it emits the error signal through the EventManager it is given. The printer
// manager is checked before the config, so at most one error is emitted per call.
static bool galleryPrintReady(EventManager* em, PrinterManager* printer, PrinterConfig* config)
{
    if (!printer) {
        qWarning() << "[EventManager] PrinterManager not set, cannot print";
        emit em->error(QStringLiteral("Printer manager not available"));
        return false;
    }
    if (!config) {
        qWarning() << "[EventManager] PrinterConfig not set, cannot print";
        emit em->error(QStringLiteral("Printer config not available"));
        return false;
    }
    return true;
}

int EventManager::printPhotoFromGalleryWithOptions(int eventId, const QString& photoPath, int copies, bool cutMode)
{
    // Returns 0 on every failure. Otherwise it returns whatever printImageWithSettings returns.
    if (!galleryPrintReady(this, m_printerManager, m_printerConfig))
        return 0;
    const QString path = toLocalPath(photoPath);
    qDebug() << "[EventManager] printPhotoFromGalleryWithOptions:";
    qDebug() << "  Path:" << path;
    qDebug() << "  Copies:" << copies;
    qDebug() << "  CutMode:" << (cutMode ? "true" : "false");
    // Only checks that the file exists; it is not decoded here, unlike printPhotoFromGallery.
    if (!QFileInfo::exists(path)) {
        qCritical() << "[EventManager] Image file not found:" << path;
        emit error(QStringLiteral("Cannot load image file"));
        return 0;
    }
    // Zero or negative copies still print one sheet. For example, copies 0 with cutMode true gives
    // 1 sheet and 2 photos.
    const int sheets = qMax(1, copies);
    const int jobId = sendGalleryPrint(path, galleryPaperSize(eventId), galleryQuality(), sheets, cutMode);
    qDebug() << "[EventManager] Print job sent (actualPhotoCount:" << lastGalleryPrintPhotoCount << ")";
    return jobId;
}

int EventManager::printPhotoFromGallery(int eventId, const QString& photoPath)
{
    if (!galleryPrintReady(this, m_printerManager, m_printerConfig))
        return 0;
    const QString path = toLocalPath(photoPath);
    qDebug() << "[EventManager] Printing photo from gallery:";
    qDebug() << "  Original path:" << photoPath;
    qDebug() << "  Clean path:" << path;
    // Only the image header is read for its size. The pixels are never decoded here.
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // An unreadable file or one whose header gives no valid size ends the print with an error and
    // job id 0.
    if (!reader.canRead() || !size.isValid()) {
        qCritical() << "[EventManager] Failed to load image for printing:" << path;
        emit error(QStringLiteral("Cannot load image file"));
        return 0;
    }
    const int w = size.width(), h = size.height();
    qDebug() << "  Image size:" << w << "x" << h;
    qDebug() << "  Orientation:" << (w < h ? "Portrait" : "Landscape");
    const QString paper = galleryPaperSize(eventId);
    const int quality = galleryQuality();
    // The copy count comes from the printer settings, with a floor of one sheet.
    const int copies = qMax(1, m_printerConfig->printCopies());
    bool cut = false;
    // The test searches the whole directory path, not only the last folder, for "Final" in any
    // case. So ".../finals/a.png" and ".../FinalShots/x/a.png" both count as collages, and the
    // event's autoCut then decides together with the printer's cut mode.
    if (QDir::toNativeSeparators(QFileInfo(path).absolutePath()).contains(QLatin1String("Final"), Qt::CaseInsensitive)) {
        const bool autoCut = m_db->getEvent(eventId).autoCut;
        cut = autoCut && m_printerConfig->cutMode();
        qDebug() << "  [AutoCut] Collage (Final folder). event.autoCut:" << autoCut
                 << "printerConfig.cutMode:" << m_printerConfig->cutMode() << "-> cutMode:" << cut;
    } else {
        // Short side over long side. 600×1800 gives 0.333 ≤ 0.45, so it is cut when the printer's
        // cut mode is on. 1200×1800 gives 0.667 and is not cut. A zero side gives 1.0, which
        // avoids dividing by zero and never cuts.
        const double r = (w < 1 || h < 1) ? 1.0 : double(qMin(w, h)) / double(qMax(w, h));
        cut = r <= 0.45 && m_printerConfig->cutMode();
        qDebug() << "  [AutoCut] Original photo. Size:" << w << "x" << h << "short/long aspect:" << r
                 << "printerConfig.cutMode:" << m_printerConfig->cutMode() << "-> cut:" << cut;
    }
    const QString resolution = m_printerConfig->resolution();
    // The 1500/800 threshold appears only in this log line. The cut decision above does not use
    // it.
    qDebug() << "  DPI:" << resolution << "| Quality:" << quality
             << "| Cut threshold:" << (resolution == QLatin1String("600dpi") ? 1500 : 800);
    qDebug() << "  Paper size:" << paper << "| Copies:" << copies;
    qDebug() << "  Cut mode:" << (cut ? "true" : "false");
    // The copy count is sheets. With cut true, each sheet is tracked as two photos in
    // lastGalleryPrintPhotoCount.
    const int jobId = sendGalleryPrint(path, paper, quality, copies, cut);
    qDebug() << "[EventManager] Print job sent to printer (actual photo count for tracking:"
             << lastGalleryPrintPhotoCount << ")";
    return jobId;
}
