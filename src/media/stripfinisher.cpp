/*
 * Finishes a composed strip off the GUI thread. Stickers, texts and an optional skin blur are
 * painted onto one decoded image, which is saved once as the finished strip and, for a cutting
 * event, turned into a cut sheet in the event's folder. Everything the worker needs is read before
 * the job goes to the pool: the event folder, printer type, cut shift and kerf, the clamped
 * intensity and a copy of the retouch hooks. The second step records the cut sheet as a collage
 * row and emits stripFinalized.
 */
#include "media/stripfinisher.h"

#include "base/apppaths.h"
#include "base/threadutils.h"
#include "db/databasemanager.h"
#include "db/eventrecord.h"
#include "db/photorecord.h"
#include "imaging/imagecompositor.h"
#include "imaging/layoutanalyzer.h"
#include "media/collagemaker.h"
#include "media/mediafiles.h"
#include "media/photoeffects.h"
#include "media/stripdecorator.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

// Both fields stay empty when the strip cannot be read. filteredStrip can be set while finalPath
// stays empty when only the cut-sheet steps fail.
struct FinalizeResult
{
    QString finalPath;
    QString filteredStrip;
};

} // namespace

StripFinisher::StripFinisher(DatabaseManager *db, CollageMaker *collages, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_collages(collages)
{
}

void StripFinisher::finalizeStripAsync(const QString &requestId, const QString &stripPath,
                                       const QVariantList &stickers, const QVariantList &texts,
                                       float beautyIntensity, bool autoCut, int eventId)
{
    // Without a database, or with an unknown event (id not above 0), the folder is empty and no
    // row is written afterwards.
    const EventRecord e = m_db ? m_db->getEvent(eventId) : EventRecord();
    const bool eventFound = e.id > 0;
    const QString folder = eventFound ? e.finalPath : QString();
    const bool qw410 = m_collages && LayoutAnalyzer::isQw410Printer(m_collages->printerName());
    const int shift = m_collages ? m_collages->cutShiftPx() : 0;
    const int kerf = m_collages ? m_collages->cutKerfPx() : 0;
    const float intensity = PhotoEffects::clamp01(beautyIntensity);
    // Copied so that the worker never reads m_retouch while setSkinRetouch may replace it.
    const SkinRetouch retouch = m_retouch;

    ThreadUtils::runThenMain(
        ImageCompositor::heavyComposePool(), this,
        [=] {
            FinalizeResult r;
            const QString local = MediaFiles::toLocal(stripPath);
            QImage img = MediaFiles::readUpright(local);
            if (img.isNull()) {
                qWarning() << "[EventManager] finalizeStripAsync: khong doc duoc strip" << local;
                return r;
            }
            img = img.convertToFormat(QImage::Format_ARGB32);
            StripDecorator::paintStickers(img, stickers);
            StripDecorator::paintTextOverlays(img, texts);
            // Intensities at or below 0.005 count as no retouch. Above that, the finished file is
            // still written even when the blur hook is unset.
            const bool beauty = intensity > 0.005f;
            if (beauty && retouch.skinBlur)
                retouch.skinBlur(img, intensity);
            // With nothing painted, the strip is not rewritten and filteredStrip points at the
            // original file.
            QString finished = local;
            if (beauty || !stickers.isEmpty() || !texts.isEmpty()) {
                finished = MediaFiles::besidePath(local, QStringLiteral("_fin"));
                if (!MediaFiles::saveImageAtomic(img, finished, nullptr, 97)) {
                    qWarning() << "[EventManager] finalizeStripAsync: khong luu duoc strip" << finished;
                    return r;
                }
            }
            r.filteredStrip = MediaFiles::toUrl(QFileInfo(finished).absoluteFilePath());
            if (!autoCut) {
                r.finalPath = r.filteredStrip;
                return r;
            }
            // The cut sheet is built from the decorated image in memory, so the strip is not
            // decoded a second time.
            const QImage sheet = ImageCompositor::composeCutCanvasFromStrip(img, qw410, shift, kerf);
            if (sheet.isNull()) {
                qWarning() << "[EventManager] finalizeStripAsync: ghep kho cat that bai";
                return r;
            }
            // Uses the event's final folder when it has one, otherwise the strip's own folder.
            const QString dir = folder.isEmpty() ? QFileInfo(local).absolutePath() : MediaFiles::toLocal(folder);
            QString error;
            if (!AppPaths::ensureDirectory(dir, &error)) {
                qCritical() << "[EventManager] finalizeStripAsync: khong tao duoc thu muc:" << error;
                return r;
            }
            const QString cut = QDir(dir).absoluteFilePath(QStringLiteral("collage_cut_%1.jpg").arg(MediaFiles::stamp()));
            if (!MediaFiles::saveImageAtomic(sheet, cut, "JPG", 100)) {
                qWarning() << "[EventManager] finalizeStripAsync: khong luu duoc anh kho cat" << cut;
                return r;
            }
            r.finalPath = MediaFiles::toUrl(cut);
            return r;
        },
        [this, requestId, eventFound, autoCut, eventId](const FinalizeResult &r) {
            // Only a cut sheet is recorded, as a "collage" row holding its local path.
            if (eventFound && autoCut && !r.finalPath.isEmpty() && m_db) {
                PhotoRecord row;
                row.eventId = eventId;
                row.filePath = MediaFiles::toLocal(r.finalPath);
                row.type = QStringLiteral("collage");
                m_db->addPhoto(row);
            }
            // Emitted on every path; an empty finalPath tells the requester the finish failed.
            emit stripFinalized(requestId, r.finalPath, r.filteredStrip);
        });
}
