/*
 * Builds the cut sheet from a finished strip. prepare gathers the event's final folder and the
 * printer model, cut shift and kerf from CollageMaker. composeCutCanvas reads the strip at a
 * reduced size, composes the sheet and writes it, and record adds the file as a collage row when
 * the event exists. readStripForSheet shrinks the copy RecentImages still holds by a power of two
 * with boxReduce, or else lets QImageReader scale while decoding, with stripDecodeSize choosing
 * the target.
 */
#include "media/cutsheetmaker.h"

#include "base/apppaths.h"
#include "base/threadutils.h"
#include "db/databasemanager.h"
#include "db/eventrecord.h"
#include "db/photorecord.h"
#include "imaging/imagecompositor.h"
#include "imaging/layoutanalyzer.h"
#include "imaging/parallelbands.h"
#include "imaging/recentimages.h"
#include "media/collagemaker.h"
#include "media/mediafiles.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Each k x k block of a 32-bit image averaged into one pixel, in bands on several threads: what
// the decoder's 1/k scale does for a file, for an image already in memory.
QImage boxReduce(const QImage &source, int k)
{
    const QImage src = source.depth() == 32 ? source : source.convertToFormat(QImage::Format_ARGB32);
    // Integer division crops any partial block: a 4001 x 3000 image with k 2 gives 2000 x 1500,
    // dropping the last column.
    const int w = src.width() / k;
    const int h = src.height() / k;
    QImage out(w, h, src.format());
    if (out.isNull() || w < 1 || h < 1)
        return {};
    const quint32 area = quint32(k * k);
    const int bands = ParallelBands::bandsFor(h, qint64(w) * h * area, 1'000'000, 8);
    ParallelBands::run(bands, [&](int b) {
        // Two channels per 32-bit lane pair (blue and red, green and alpha): k * k * 255 fits.
        std::vector<quint32> lo(static_cast<size_t>(w)), hi(static_cast<size_t>(w));
        // Each band takes a contiguous range of output rows, split in 64-bit arithmetic so h * b
        // cannot overflow; bands write disjoint rows of out, so they share nothing writable but
        // the image.
        for (int y = int(qint64(h) * b / bands); y < int(qint64(h) * (b + 1) / bands); ++y) {
            std::fill(lo.begin(), lo.end(), 0u);
            std::fill(hi.begin(), hi.end(), 0u);
            for (int r = 0; r < k; ++r) {
                const auto *line = reinterpret_cast<const quint32 *>(src.constScanLine(y * k + r));
                for (int x = 0; x < w; ++x) {
                    const quint32 *p = line + size_t(x) * k;
                    quint32 l = 0, h2 = 0;
                    for (int c = 0; c < k; ++c) {
                        // The masks put blue and red (after the shift, green and alpha) into
                        // separate 16-bit halves; the only caller keeps k at most 8, so a half
                        // reaches at most 64 * 255 = 16320 and never carries into the other.
                        l += p[c] & 0x00FF00FFu;
                        h2 += (p[c] >> 8) & 0x00FF00FFu;
                    }
                    lo[size_t(x)] += l;
                    hi[size_t(x)] += h2;
                }
            }
            auto *dst = reinterpret_cast<quint32 *>(out.scanLine(y));
            const quint32 half = area / 2;
            for (int x = 0; x < w; ++x) {
                const quint32 l = lo[size_t(x)], h2 = hi[size_t(x)];
                // Adding half the area before dividing rounds to nearest: a sum of 130 over a 2 x
                // 2 block gives (130 + 2) / 4 = 33.
                const quint32 b0 = ((l & 0xFFFFu) + half) / area, r0 = ((l >> 16) + half) / area;
                const quint32 g0 = ((h2 & 0xFFFFu) + half) / area, a0 = ((h2 >> 16) + half) / area;
                dst[x] = a0 << 24 | r0 << 16 | g0 << 8 | b0;
            }
        }
    });
    return out;
}

} // namespace

CutSheetMaker::CutSheetMaker(DatabaseManager *db, CollageMaker *collages, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_collages(collages)
{
}

QString CutSheetMaker::composeCutCanvas(const QString &stripPath, const QString &outputFolder, bool qw410,
                                        int cutShift, int kerf)
{
    const QString local = MediaFiles::toLocal(stripPath);
    const QImage strip = readStripForSheet(local, qw410);
    if (strip.isNull()) {
        qWarning() << "[EventManager] composeCutCanvas: Failed to load strip:" << local;
        return QString();
    }
    const QImage sheet = ImageCompositor::composeCutCanvasFromStrip(strip, qw410, cutShift, kerf);
    qDebug() << "[EventManager] composeCutCanvas: strip=" << strip.width() << "x" << strip.height()
             << "isQW410=" << qw410 << "cutShift=" << cutShift << "cutKerf=" << kerf << "→ result=" << sheet.width()
             << "x" << sheet.height();
    // Without an output folder the sheet goes beside the strip; the file name carries a stamp from
    // MediaFiles.
    const QString folder = outputFolder.isEmpty() ? QFileInfo(local).absolutePath() : MediaFiles::toLocal(outputFolder);
    const QString path = QDir::fromNativeSeparators(
        QDir(folder).absoluteFilePath(QStringLiteral("collage_cut_%1.jpg").arg(MediaFiles::stamp())));
    QString error;
    if (!AppPaths::ensureDirectory(folder, &error)) {
        qCritical() << "[EventManager] composeCutCanvas: Cannot create dir:" << error;
        return QString();
    }
    // Any failure to make the folder or save returns an empty path, so callers neither record nor
    // announce a file.
    if (!MediaFiles::saveImageAtomic(sheet, path, "JPG", 100)) {
        qWarning() << "[EventManager] composeCutCanvas: Failed to save:" << path;
        return QString();
    }
    qDebug() << "[EventManager] composeCutCanvas: Saved" << (qw410 ? "QW410 cut canvas" : "RX1/620S cut canvas") << "→"
             << path;
    return path;
}

QSize CutSheetMaker::stripDecodeSize(const QSize &strip, bool qw410)
{
    if (!strip.isValid() || strip.isEmpty())
        return strip;
    const double w = strip.width(), h = strip.height();
    double f = 1.0;
    // Non-QW410 strips at most twice as wide as tall take the first branch; wider strips and every
    // QW410 strip use the printer's standard canvas. Example: 4960 x 7376 gives f = min(0.5, 0.5)
    // = 0.5, so it decodes at 2480 x 3688.
    if (!qw410 && w / h <= 2.0) {
        // Each copy is fitted into half of a 2480 x 3688 sheet: the whole sheet's fit keeps twice that.
        f = std::min(2480.0 / w, 3688.0 / h);
    } else {
        // The strip is brought to its printer canvas; twice that leaves the downscale to the sheet code.
        const QSize standard = ImageCompositor::standardCanvasFor(strip, qw410 ? QStringLiteral("QW410") : QString());
        if (standard.isValid())
            f = 2.0 * std::max(standard.width() / w, standard.height() / h);
    }
    // An f of 1 or more would enlarge, so the stored size is kept; ceil and the minimum of 1 keep
    // the result from falling below what f asks for or reaching zero.
    if (f >= 1.0)
        return strip;
    return QSize(std::max(1, int(std::ceil(w * f))), std::max(1, int(std::ceil(h * f))));
}

// A digital strip can hold ~80 MP; decoding it whole (and the sheet code's copy of it) costs more
// than all the rest of a session's media. The decoder scales while it reads instead.
QImage CutSheetMaker::readStripForSheet(const QString &localPath, bool qw410)
{
    // The strip the session composed a moment ago is still in memory: reduced from there.
    const QImage kept = RecentImages::recall(localPath);
    if (!kept.isNull()) {
        const QSize decode = stripDecodeSize(kept.size(), qw410);
        int k = 1;
        // k doubles while another halving still covers the target, up to 8. Example: 8000 x 12000
        // for a 2000 x 3000 target stops at k 4, giving 2000 x 3000; for 2100 x 3000 it stops at k
        // 2.
        while (k < 8 && kept.width() / (2 * k) >= decode.width() && kept.height() / (2 * k) >= decode.height())
            k *= 2;
        const QImage reduced = k > 1 ? boxReduce(kept, k) : kept;
        // When boxReduce returns a null image the kept image is used unreduced.
        return reduced.isNull() ? kept : reduced;
    }
    QImageReader reader(localPath);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    // reader.size() is in stored orientation while stripDecodeSize works on the upright one, so
    // for a file marked as turned 90 degrees the sizes are swapped both ways.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize upright = turned ? stored.transposed() : stored;
    const QSize decode = stripDecodeSize(upright, qw410);
    if (decode.isValid() && decode != upright)
        reader.setScaledSize(turned ? decode.transposed() : decode);
    QImage image = reader.read();
    // A scaled read that fails is retried as a full upright read; an unscaled failure returns the
    // null image.
    return image.isNull() && decode != upright ? MediaFiles::readUpright(localPath) : image;
}

CutSheetMaker::Prepared CutSheetMaker::prepare(int eventId) const
{
    Prepared p;
    const EventRecord e = m_db ? m_db->getEvent(eventId) : EventRecord();
    // Without the event the folder stays empty, so the sheet is written beside the strip and no
    // row is recorded; without a CollageMaker the sheet is laid out as non-QW410 with shift and
    // kerf 0.
    p.eventFound = e.id > 0;
    if (p.eventFound)
        p.folder = e.finalPath;
    if (m_collages) {
        p.qw410 = LayoutAnalyzer::isQw410Printer(m_collages->printerName());
        p.shift = m_collages->cutShiftPx();
        p.kerf = m_collages->cutKerfPx();
    }
    return p;
}

void CutSheetMaker::record(int eventId, const QString &path)
{
    PhotoRecord row;
    row.eventId = eventId;
    row.filePath = path;
    row.type = QStringLiteral("collage");
    if (m_db)
        m_db->addPhoto(row);
}

QString CutSheetMaker::composeCutFromStrip(const QString &stripPath, int eventId)
{
    const Prepared p = prepare(eventId);
    const QString path = composeCutCanvas(stripPath, p.folder, p.qw410, p.shift, p.kerf);
    if (path.isEmpty())
        return QString();
    if (p.eventFound)
        record(eventId, path);
    return MediaFiles::toUrl(path);
}

void CutSheetMaker::composeCutFromStripAsync(const QString &stripPath, int eventId)
{
    const Prepared p = prepare(eventId);
    // Prepared is read here and copied into both lambdas, so the pooled work touches no member;
    // the row and the signal come from the second lambda, which is handed the path.
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this,
        [stripPath, p] { return composeCutCanvas(stripPath, p.folder, p.qw410, p.shift, p.kerf); },
        [this, p, eventId](const QString &path) {
            if (path.isEmpty()) {
                emit cutComposeReady(QString());
                return;
            }
            if (p.eventFound)
                record(eventId, path);
            emit cutComposeReady(MediaFiles::toUrl(path));
        });
}
