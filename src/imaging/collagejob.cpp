/*
 * Renders one collage job by picking a single ImageCompositor entry point from the cut flag, the
 * printer and the frame's shape, and mirrors photo files in place. render reads wideFrame and
 * stripFrame, which only readFrameShape sets here; without that call both stay false and wide or
 * strip frames take the plain paths. mirrorPhotoFile writes the mirrored image to a temporary
 * file, moves the original aside as a backup, and swaps the temporary in. If the last step fails,
 * it puts the backup back.
 */
#include "imaging/collagejob.h"

#include "imaging/imagecompositor.h"
#include "imaging/layoutanalyzer.h"

#include <QDebug>
#include <QFile>
#include <QImage>
#include <QImageReader>

namespace {

// Fixed sheet size passed to composeWithCut in both branches that use it, with and without cut
// mode.
constexpr int kCutSheetWidth = 2480;
constexpr int kCutSheetHeight = 3688;

} // namespace

void CollageJob::readFrameShape()
{
    // QImageReader::size reads only the header; an unreadable frame gives an invalid size whose
    // height is not positive, so both flags keep their earlier values.
    const QSize frameSize = QImageReader(framePath).size();
    if (frameSize.height() > 0) {
        const double aspect = double(frameSize.width()) / frameSize.height();
        // The two ranges cannot overlap: a 3000x1000 frame (aspect 3.0) is wide, and a 600x1800
        // frame (aspect 0.333) is a strip.
        wideFrame = aspect > 2.0;
        stripFrame = aspect <= 0.38;
    }
}

bool CollageJob::render(CompositionReport *report) const
{
    const bool qw410 = LayoutAnalyzer::isQw410Printer(printer);
    qDebug() << "[Async] Compositing" << photos.size() << "photos"
             << "| cutMode=" << cutMode << "| isQW410=" << qw410 << "| beauty=" << beauty << beautyIntensity;
    // Order decides ties: in cut mode the QW410 path wins over a wide frame, and a wide frame wins
    // over the generic cut sheet.
    if (cutMode && qw410)
        return ImageCompositor::composeWithCutQW410(photos, framePath, slotList, outputPath, transforms, report);
    if (cutMode && wideFrame)
        return ImageCompositor::composeWithCutHorizontal(photos, framePath, slotList, outputPath, transforms,
                                                         report);
    if (cutMode)
        return ImageCompositor::composeWithCut(photos, framePath, slotList, outputPath, transforms, QString(),
                                               kCutSheetWidth, kCutSheetHeight, cutShift, kerf, report);
    // Outside cut mode, a QW410 strip frame still goes through composeWithCut, with the printer
    // name and zero shift and kerf.
    if (qw410 && stripFrame)
        return ImageCompositor::composeWithCut(photos, framePath, slotList, outputPath, transforms, printer,
                                               kCutSheetWidth, kCutSheetHeight, 0, 0, report);
    return ImageCompositor::compose(photos, framePath, slotList, outputPath, transforms, printer, {}, report);
}

bool CollageJob::renderUncut(CompositionReport *report) const
{
    return ImageCompositor::composeRaw(photos, framePath, slotList, outputPath, transforms, report);
}

bool CollageJob::mirrorPhotoFile(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        qWarning() << "[EventManager] flipPhotosAsync: không đọc được ảnh" << path;
        return false;
    }
    image = image.mirrored(true, false);
    const QString tmp = path + QStringLiteral(".flip.tmp");
    const QString bak = path + QStringLiteral(".flip.bak");
    // On a failed save, the original is not yet touched; only the partial temporary is removed.
    if (!image.save(tmp, "JPEG", 95)) {
        qWarning() << "[EventManager] flipPhotosAsync: không ghi được file tạm" << tmp;
        QFile::remove(tmp);
        return false;
    }
    // A stale backup from an earlier run is removed first, since QFile::rename does not overwrite
    // an existing target.
    QFile::remove(bak);
    if (!QFile::rename(path, bak)) {
        qWarning() << "[EventManager] flipPhotosAsync: không đổi tên được bản gốc" << path;
        QFile::remove(tmp);
        return false;
    }
    if (!QFile::rename(tmp, path)) {
        qWarning() << "[EventManager] flipPhotosAsync: không thay được file gốc" << path;
        // The original sits under the backup name at this point, so renaming it back restores the
        // photo before reporting failure.
        QFile::rename(bak, path);
        QFile::remove(tmp);
        return false;
    }
    QFile::remove(bak);
    return true;
}
