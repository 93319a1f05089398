/*
 * Turns a frame image into a canvas sized for its paper and writes a JSON sidecar listing its
 * transparent photo slots. processLayout drives each run: it loads the stored original when one
 * exists (otherwise the frame itself) and picks a target through frameTargetSize and
 * detectPaperSize. It rejects frames whose aspect is more than 5% off, shrinks larger frames,
 * finds slots with detectSlots, drops those whose centres fall in excluded areas and orders the
 * rest. Files go through QSaveFile in a fixed order: sidecar staged, frame staged, original
 * copied, frame committed, sidecar committed. A failed sidecar commit puts the old frame bytes
 * back.
 */
#include "imaging/layoutanalyzer.h"

#include "imaging/imagecompositor.h"
#include "imaging/layoutmetadata.h"
#include "imaging/layoutslot.h"
#include "imaging/resolutionmode.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QSaveFile>

#include <cmath>
#include <vector>

namespace {
// Separator printed at the start of a run, on a failed load and on success, to set the run's log
// lines apart.
const char *const kRule = "-------------------------------------------";

// std::lround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3, unlike banker's
// rounding.
int roundHalfAway(double v)
{
    return int(std::lround(v));
}

// A height below 1 yields 1.0 instead of dividing by zero, so a zero-height size is classed as
// square: the QW410 portrait branch (a <= 1.0) or the 4x6 portrait branch (a <= 1.1) in
// detectPaperSize.
double aspectOf(const QSize &size)
{
    return size.height() < 1 ? 1.0 : double(size.width()) / double(size.height());
}

// Returns the image unchanged when it is already Format_ARGB32, otherwise a converted image, so
// callers can read each pixel as one quint32 with straight (not premultiplied) alpha in the top
// byte. RGB32 input comes out with alpha 0xFF everywhere.
QImage toArgb32(const QImage &image)
{
    return image.format() == QImage::Format_ARGB32 ? image
                                                   : image.convertToFormat(QImage::Format_ARGB32);
}

// Copies a file through a temporary name so a crash never leaves half an original behind.
bool copyFileSafely(const QString &from, const QString &to)
{
    // The whole source is read into memory with readAll before anything reaches the target.
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    // QSaveFile writes to a temporary file and only replaces `to` on commit, so an early return
    // here leaves any existing target untouched.
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = source.readAll();
    // A read error or a short write discards the temporary file instead of committing a truncated
    // copy.
    if (source.error() != QFileDevice::NoError || target.write(bytes) != bytes.size()) {
        target.cancelWriting();
        return false;
    }
    return target.commit();
}
} // namespace

LayoutAnalyzer::LayoutAnalyzer(QObject *parent)
    : QObject(parent)
{
}

// Matched case-insensitively anywhere in the name, so any printer name containing "410" takes the
// QW410 paper table.
bool LayoutAnalyzer::isQw410Printer(const QString &printerName)
{
    return printerName.contains(QLatin1String("QW410"), Qt::CaseInsensitive)
           || printerName.contains(QLatin1String("QW-410"), Qt::CaseInsensitive)
           || printerName.contains(QLatin1String("410"), Qt::CaseInsensitive);
}

// Chooses the canvas from the frame's width/height ratio alone; the frame's pixel count plays no
// part. Example: a 600x1800 frame has aspect 0.333, which falls in the first band of both tables.
QSize LayoutAnalyzer::detectPaperSize(const QSize &frameSize, const QString &dpi,
                                      const QString &printerName) const
{
    const double a = aspectOf(frameSize);
    if (isQw410Printer(printerName)) {
        // QW410 bands are upper-inclusive and checked narrowest first: up to 0.38, then 0.58, then
        // 1.0. Anything wider falls through to the landscape canvas.
        if (a <= 0.38) {
            qDebug() << "[LayoutAnalyzer] QW410 5x15 no-cut: target = 600x1800 (aspect" << a << ")";
            return {600, 1800};
        }
        if (a <= 0.58) {
            qDebug() << "[LayoutAnalyzer] QW410 5x10 cut: target = 600x1200 (aspect" << a << ")";
            return {600, 1200};
        }
        if (a <= 1.0) {
            qDebug() << "[LayoutAnalyzer] QW410 no-cut portrait: target = 1200x1800 (aspect" << a << ")";
            return {1200, 1800};
        }
        qDebug() << "[LayoutAnalyzer] QW410 no-cut landscape: target = 1800x1200 (aspect" << a << ")";
        return {1800, 1200};
    }

    // Only the exact string "600dpi" selects the larger sizes; "300dpi", an empty string or any
    // other value selects the smaller column.
    const bool hi = dpi == QLatin1String("600dpi");
    QSize size;
    const char *line;
    // Non-QW410 bands are up to 0.45, up to 1.1, above 2.0, and the remaining range above 1.1 up
    // to 2.0 as the last branch. Example: aspect 1.5 fails the first three tests and takes the
    // landscape size.
    if (a <= 0.45) {
        size = hi ? QSize(1205, 3591) : QSize(602, 1795);
        line = hi ? "[LayoutAnalyzer] Paper detected: 2x6 strip @ 600dpi (aspect"
                  : "[LayoutAnalyzer] Paper detected: 2x6 strip @ 300dpi (aspect";
    } else if (a <= 1.1) {
        size = hi ? QSize(2409, 3591) : QSize(1205, 1795);
        line = hi ? "[LayoutAnalyzer] Paper detected: 4x6 portrait @ 600dpi (aspect"
                  : "[LayoutAnalyzer] Paper detected: 4x6 portrait @ 300dpi (aspect";
    } else if (a > 2.0) {
        size = hi ? QSize(3591, 1205) : QSize(1795, 602);
        line = hi ? "[LayoutAnalyzer] Paper detected: 15x5 landscape strip @ 600dpi (aspect"
                  : "[LayoutAnalyzer] Paper detected: 15x5 landscape strip @ 300dpi (aspect";
    } else {
        size = hi ? QSize(3591, 2409) : QSize(1795, 1205);
        line = hi ? "[LayoutAnalyzer] Paper detected: 6x4 landscape @ 600dpi (aspect"
                  : "[LayoutAnalyzer] Paper detected: 6x4 landscape @ 300dpi (aspect";
    }
    // The text in `line` ends with "(aspect", so the value and the closing parenthesis are
    // appended here.
    qDebug() << line << a << ")";
    return size;
}

QSize LayoutAnalyzer::standardCanvasSize(const QString &orientation, const QString &dpi) const
{
    // Any orientation string other than "portrait" is treated as landscape.
    const bool portrait = orientation == QLatin1String("portrait");
    if (dpi == QLatin1String("300dpi"))
        return portrait ? QSize(591, 1772) : QSize(1772, 1181);
    if (dpi == QLatin1String("600dpi"))
        return portrait ? QSize(1181, 3543) : QSize(3543, 2362);
    // An unrecognised dpi falls back to the 300 dpi portrait size whatever the orientation asked
    // for.
    qWarning() << "LayoutAnalyzer: Unknown DPI" << dpi << ", defaulting to 300dpi portrait";
    return {591, 1772};
}

QString LayoutAnalyzer::orientationOf(const QSize &size)
{
    // A square size counts as landscape because only width strictly less than height is portrait.
    return size.width() < size.height() ? QStringLiteral("portrait") : QStringLiteral("landscape");
}

bool LayoutAnalyzer::hasTransparency(const QImage &image) const
{
    if (image.isNull())
        return false;
    // Converted first so that every pixel has an alpha byte for isTransparentPixel; an RGB32 image
    // becomes fully opaque and so returns false.
    const QImage argb = toArgb32(image);
    const int w = argb.width();
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(argb.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            // Stops at the first transparent pixel; only a fully opaque image is scanned to the
            // end.
            if (isTransparentPixel(line[x]))
                return true;
        }
    }
    return false;
}

QList<QRect> LayoutAnalyzer::detectSlots(const QImage &image) const
{
    // A region must cover at least 0.5% of the image area with its bounding box, and its own
    // pixels must fill at least 25% of that box. Box width/height must lie within 0.15..6.5.
    constexpr double minAreaRatio = 0.005;
    constexpr double minFill = 0.25;
    constexpr double minAspect = 0.15;
    constexpr double maxAspect = 6.5;

    QList<QRect> result;
    const QImage argb = toArgb32(image);
    const int W = argb.width();
    const int H = argb.height();
    // Minimum box size is 3% of each dimension but never below 60 px. Example: W = 1205 gives 36,
    // so 60 applies; W = 3591 gives 107.
    const int minW = std::max(60, int(W * 0.03));
    const int minH = std::max(60, int(H * 0.03));
    qDebug() << "[LayoutAnalyzer] Slot detection thresholds:" << "minW=" << minW << "minH=" << minH
             << "minAreaRatio=" << minAreaRatio << "minFill=" << minFill << "aspectRange=["
             << minAspect << "-" << maxAspect << "]";
    // A null or empty image yields no slots; the threshold log above still prints.
    if (W <= 0 || H <= 0) {
        qDebug() << "[LayoutAnalyzer] Detection complete:" << 0 << "valid slots," << 0
                 << "rejected regions";
        return result;
    }

    const auto pixelAt = [&argb](int x, int y) {
        return reinterpret_cast<const quint32 *>(argb.constScanLine(y))[x];
    };
    // One byte per pixel marks pixels already claimed by a region, so each transparent pixel is
    // filled at most once. Indexes are 64-bit so W*H cannot overflow int on very large frames.
    std::vector<quint8> visited(size_t(W) * size_t(H), 0);
    // An explicit stack replaces recursion so a large transparent area cannot exhaust the call
    // stack; it is reused, empty, for each new seed.
    std::vector<qint64> stack;
    int rejected = 0;
    const double imageArea = double(W) * double(H);

    for (int y = 0; y < H; ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(argb.constScanLine(y));
        for (int x = 0; x < W; ++x) {
            const qint64 seedIndex = qint64(y) * W + x;
            // A pixel seeds a new region only if it is transparent and not yet reached from an
            // earlier seed. Scanning row by row makes the regions come out in order of their
            // topmost-leftmost pixel.
            if (visited[seedIndex] || !isTransparentPixel(line[x]))
                continue;
            visited[seedIndex] = 1;
            stack.push_back(seedIndex);
            qint64 count = 0;
            int left = x, right = x, top = y, bottom = y;
            while (!stack.empty()) {
                const qint64 index = stack.back();
                stack.pop_back();
                const int px = int(index % W);
                const int py = int(index / W);
                // `count` is the number of transparent pixels in the region, while
                // left/right/top/bottom grow its bounding box.
                ++count;
                left = std::min(left, px);
                right = std::max(right, px);
                top = std::min(top, py);
                bottom = std::max(bottom, py);
                // Four neighbours only (up, down, left, right), so regions touching only at a
                // corner stay separate.
                const int nx[4] = {px, px, px - 1, px + 1};
                const int ny[4] = {py - 1, py + 1, py, py};
                for (int k = 0; k < 4; ++k) {
                    if (nx[k] < 0 || ny[k] < 0 || nx[k] >= W || ny[k] >= H)
                        continue;
                    const qint64 n = qint64(ny[k]) * W + nx[k];
                    if (visited[n] || !isTransparentPixel(pixelAt(nx[k], ny[k])))
                        continue;
                    // Marked visited when pushed, not when popped, so no pixel is pushed twice.
                    visited[n] = 1;
                    stack.push_back(n);
                }
            }

            const int w = right - left + 1;
            const int h = bottom - top + 1;
            const double boxArea = double(w) * double(h);
            // Fill compares the region's pixels with its box. Example: a round hole fills about
            // 78% of its box and passes, while a thin diagonal line fills little and is rejected.
            const double fill = double(count) / boxArea;
            const double areaRatio = boxArea / imageArea;
            const double aspect = double(w) / double(h);
            // Tests run in this order and the first failure decides the logged reason; each
            // rejected region counts once.
            if (w < minW || h < minH) {
                ++rejected;
                qDebug() << "[LayoutAnalyzer] Rejected region: too small" << w << "x" << h << "at ("
                         << left << "," << top << ")" << "| Need >=" << minW << "x" << minH;
                continue;
            }
            if (areaRatio < minAreaRatio) {
                ++rejected;
                qDebug().noquote() << "[LayoutAnalyzer] Rejected region: area too small" << w << "x" << h
                                   << "at (" << left << "," << top << ")" << "| areaRatio="
                                   << QString::number(areaRatio, 'f', 4) << "need >=" << minAreaRatio;
                continue;
            }
            if (fill < minFill) {
                ++rejected;
                qDebug().noquote() << "[LayoutAnalyzer] Rejected region: low fill ratio" << w << "x" << h
                                   << "at (" << left << "," << top << ")" << "| fill="
                                   << QString::number(fill, 'f', 2) << "(" << count << "/"
                                   << QString::number(boxArea, 'f', 0) << ")" << "need >=" << minFill;
                continue;
            }
            if (aspect < minAspect || aspect > maxAspect) {
                ++rejected;
                qDebug().noquote() << "[LayoutAnalyzer] Rejected region: bad aspect ratio" << w << "x" << h
                                   << "at (" << left << "," << top << ")" << "| aspect="
                                   << QString::number(aspect, 'f', 2) << "need [" << minAspect << "-"
                                   << maxAspect << "]";
                continue;
            }
            // The bounding box, not the exact shape, is stored as the slot.
            result.append(QRect(left, top, w, h));
            qDebug().noquote() << "[LayoutAnalyzer] ✓ Valid slot:" << w << "x" << h << "at (" << left
                               << "," << top << ")" << "| area="
                               << QString::number(areaRatio * 100, 'f', 1) << "%" << "| fill="
                               << QString::number(fill * 100, 'f', 0) << "%" << "| aspect="
                               << QString::number(aspect, 'f', 2);
        }
    }
    qDebug() << "[LayoutAnalyzer] Detection complete:" << result.size() << "valid slots," << rejected
             << "rejected regions";
    return result;
}

bool LayoutAnalyzer::isExcludedRegion(const QRect &slot, const QList<QRectF> &areas,
                                      const QSize &imageSize) const
{
    // With no areas or an unusable image size, nothing is excluded.
    if (areas.isEmpty() || imageSize.width() <= 0 || imageSize.height() <= 0)
        return false;
    // Slot centre as a fraction of the image. Example: slot (100,200) 200x300 in a 1000x1000 image
    // has centre (0.2, 0.35).
    const double cx = (slot.left() + slot.width() * 0.5) / double(imageSize.width());
    const double cy = (slot.top() + slot.height() * 0.5) / double(imageSize.height());
    for (const QRectF &area : areas) {
        if (area.width() <= 0 || area.height() <= 0)
            continue;
        // Edges are inclusive, so a centre lying exactly on an area's border counts as excluded.
        if (cx >= area.x() && cx <= area.x() + area.width() && cy >= area.y()
            && cy <= area.y() + area.height())
            return true;
    }
    return false;
}

QList<QRectF> LayoutAnalyzer::readExcludedSlots(const QString &jsonPath) const
{
    QList<QRectF> areas;
    QFile file(jsonPath);
    // A missing or unreadable file, or JSON that is not an object, yields an empty list rather
    // than an error.
    if (!file.open(QIODevice::ReadOnly))
        return areas;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (doc.isNull() || !doc.isObject())
        return areas;
    const QJsonArray list = doc.object().value(QStringLiteral("excludedSlots")).toArray();
    for (const QJsonValue &value : list) {
        const QJsonObject o = value.toObject();
        const double h = o.value(QStringLiteral("height")).toDouble();
        const double w = o.value(QStringLiteral("width")).toDouble();
        const double y = o.value(QStringLiteral("y")).toDouble();
        const double x = o.value(QStringLiteral("x")).toDouble();
        // A missing key reads as 0, so entries without a positive width and height are dropped. x
        // and y are kept even when absent or negative.
        if (w > 0 && h > 0)
            areas.append(QRectF(x, y, w, h));
    }
    return areas;
}

QSize LayoutAnalyzer::frameTargetSize(const QSize &imageSize, const QString &dpi, const QString &printerName,
                                      int mode) const
{
    // The QW410 family uses the dpi it was given and ignores the resolution mode.
    if (isQw410Printer(printerName))
        return detectPaperSize(imageSize, dpi, printerName);
    // Other printers start from the 600 dpi column whatever `dpi` says.
    QSize target = detectPaperSize(imageSize, QStringLiteral("600dpi"), printerName);
    if (mode == int(ResolutionMode::DoubleCanvas)) {
        target *= 2;
    } else if (mode == int(ResolutionMode::NativePhoto)) {
        // In this mode the frame's own size is the target, so the aspect check in processLayout
        // passes and only frames above 100 MP are shrunk.
        target = imageSize;
        const double mp = double(target.width()) * target.height() / 1000000.0;
        if (mp > 100.0) {
            // Scales both sides by the same factor so the area lands near 100 MP. Example:
            // 12000x10000 is 120 MP, s = sqrt(100/120) ≈ 0.9129, giving 10954x9129.
            const double s = std::sqrt(100.0 / mp);
            target = QSize(roundHalfAway(target.width() * s), roundHalfAway(target.height() * s));
        }
    }
    // Only modes 1 and 2 are logged, with the resulting megapixels.
    if (mode == 1 || mode == 2) {
        qDebug().noquote() << "[LayoutAnalyzer] Mốc" << (mode == 1 ? "CAO" : "ẢNH GỐC") << "→ trần frame"
                           << target.width() << "x" << target.height() << "("
                           << QString::number(double(target.width()) * target.height() / 1e6, 'f', 1) << "MP )";
    }
    return target;
}

QImage LayoutAnalyzer::resizeLayout(const QImage &image, const QSize &size) const
{
    // Invalid input returns a copy of the image as it is; a null image stays null.
    if (image.isNull() || size.width() < 1 || size.height() < 1) {
        qWarning() << "LayoutAnalyzer: Invalid input for resize";
        return image.copy();
    }
    qDebug() << "LayoutAnalyzer: Resized from" << image.size() << "to" << size;
    // Aspect is not preserved because processLayout has already held the frame within 5% of the
    // target's aspect.
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool LayoutAnalyzer::processLayout(const QString &pngPath, const QString &jsonPath,
                                   const QString &dpi, const QString &printerName,
                                   QString *errorText, QString *warningText,
                                   const QList<QRect> &newExclusions, bool fromHolePunch) const
{
    qDebug().noquote() << kRule;
    qDebug() << "[LayoutAnalyzer] *** PROCESS LAYOUT START ***";
    qDebug() << "[LayoutAnalyzer] File:" << pngPath;
    qDebug() << "[LayoutAnalyzer] Target DPI:" << dpi;

    // New exclusions are given in pixels of the file as it lies on disk now.
    QSize exclusionBase(-1, -1);
    // The size is read from the file header as it lies on disk now, before an original may be
    // loaded instead, because new exclusions are in that file's pixels. It may be a normalised
    // frame smaller than its original.
    if (!newExclusions.isEmpty() || fromHolePunch) {
        QImageReader header(pngPath);
        const QSize s = header.size();
        if (s.isValid())
            exclusionBase = s;
    }

    const QString originalPath = LayoutMetadata::originalPathFor(pngPath);
    // When an original was kept on an earlier run, it is the source again, so repeated runs
    // resample from the same pixels instead of from an already resized frame.
    const bool fromOriginal = QFileInfo::exists(originalPath);
    if (fromOriginal)
        qDebug() << "[LayoutAnalyzer] Dùng bản gốc đã cất:" << originalPath;

    QImageReader reader(fromOriginal ? originalPath : pngPath);
    QImage loaded = reader.read();
    if (loaded.isNull()) {
        qCritical() << "[LayoutAnalyzer] *** FAILED TO LOAD IMAGE ***" << reader.fileName()
                    << reader.errorString();
        qDebug().noquote() << kRule;
        if (errorText)
            *errorText = fromOriginal
                             ? QStringLiteral("Không đọc được bản gốc đã cất của khung (file hỏng).")
                             : QStringLiteral("Không đọc được ảnh của khung (file hỏng hoặc không phải ảnh PNG).");
        return false;
    }
    QImage image = toArgb32(loaded);
    // The loaded copy is released so only the ARGB32 image stays in memory for the rest of the
    // run.
    loaded = QImage();
    qDebug() << "[LayoutAnalyzer] Current size:" << image.width() << "x" << image.height();
    qDebug() << "[LayoutAnalyzer] Orientation:" << orientationOf(image.size());

    // One read of the mode for the whole run.
    const int mode = ImageCompositor::resolutionMode();
    const QSize target = frameTargetSize(image.size(), dpi, printerName, mode);
    const double current = image.height() < 1 ? 0.0 : double(image.width()) / image.height();
    const double targetAspect = target.height() < 1 ? 0.0 : double(target.width()) / target.height();
    // diff is the relative aspect error. Example: 600x1800 (0.3333) against a 602x1795 target
    // (0.3354) gives about 0.6%, under the 5% limit.
    const double diff = (target.height() < 1 || targetAspect <= 0)
                            ? 1.0
                            : std::abs(current - targetAspect) / targetAspect;
    qDebug().noquote() << "[LayoutAnalyzer] Aspect check: current=" << image.width() << "x"
                       << image.height() << "(" << QString::number(current, 'f', 4) << ")"
                       << "| target=" << target.width() << "x" << target.height() << "("
                       << QString::number(targetAspect, 'f', 4) << ")" << "| diff="
                       << QString::number(diff * 100, 'f', 1) << "%";
    if (diff > 0.05) {
        qWarning() << "[LayoutAnalyzer] *** REJECTED: aspect lệch quá 5% ***" << pngPath;
        if (errorText)
            *errorText = QStringLiteral("Thêm frame thất bại vì sai tỉ lệ FRAME.");
        return false;
    }

    QString lowResolutionWarning;
    // The weaker of the two axes decides. Example: 800x2400 against 1205x3591 gives min(0.664,
    // 0.668) = 0.664, reported as 66%.
    const double ratio = std::min(double(image.width()) / target.width(),
                                  double(image.height()) / target.height());
    // Below 70% the frame is still accepted; the warning is only handed back through warningText
    // once the whole run succeeds.
    if (ratio < 0.7) {
        const int percent = roundHalfAway(ratio * 100);
        lowResolutionWarning =
            QStringLiteral(
                "Frame đã thêm thành công nhưng độ phân giải chỉ đạt %1% so với yêu cầu (%2x%3, cần %4x%5) — ảnh in có thể bị mờ.")
                .arg(percent)
                .arg(image.width())
                .arg(image.height())
                .arg(target.width())
                .arg(target.height());
        qWarning().noquote() << "[LayoutAnalyzer] CẢNH BÁO độ phân giải thấp:" << pngPath
                             << "— ảnh gốc" << image.width() << "x" << image.height() << "chỉ đạt"
                             << percent << "% so với target" << target.width() << "x"
                             << target.height()
                             << "(có thể mờ khi in, đúng tỉ lệ nên vẫn được chấp nhận)";
    }

    // Decide everything in memory first; the frame, its original and its sidecar are only touched
    // once the run is known to succeed.
    const bool shrink = target.width() < image.width() || target.height() < image.height();
    bool saveFrame = false;
    bool keepOriginal = false;
    if (shrink) {
        qDebug() << "LayoutAnalyzer: Resizing (trong ngưỡng 5%) from" << image.width() << "x"
                 << image.height() << "to" << target.width() << "x" << target.height();
        // Only the first original is kept: when the source already is the stored original, it is
        // not copied again.
        keepOriginal = !fromOriginal;
        image = resizeLayout(image, target);
        saveFrame = true;
    } else if (!fromOriginal) {
        qDebug() << "LayoutAnalyzer: Size already exact match for" << dpi << "- No resize needed";
    } else {
        qDebug() << "LayoutAnalyzer: Khôi phục từ bản gốc, giữ nguyên" << image.width() << "x"
                 << image.height() << "(trần" << target.width() << "x" << target.height()
                 << "— không phóng to)";
        // When loaded from a stored original that already fits, the original's pixels are written
        // back as the frame, undoing an earlier shrink.
        saveFrame = true;
    }

    // Slots are found on the image at its final size, so their rectangles match the frame that
    // will be saved.
    QList<QRect> found = detectSlots(image);
    if (found.isEmpty()) {
        qWarning() << "LayoutAnalyzer: No transparent slots found in" << pngPath;
        if (errorText)
            *errorText = QStringLiteral("Khung không có ô trong suốt nào để ghép ảnh.");
        return false;
    }

    // A hole-punch run starts from no stored exclusions, so only the new ones given with it apply.
    QList<QRectF> areas = fromHolePunch ? QList<QRectF>() : readExcludedSlots(jsonPath);
    if (!newExclusions.isEmpty()) {
        if (exclusionBase.width() < 1 || exclusionBase.height() < 1) {
            qWarning() << "[LayoutAnalyzer] Không đọc được kích thước" << pngPath << "— bỏ qua"
                       << newExclusions.size() << "vùng loại trừ mới";
        } else {
            const double W0 = exclusionBase.width();
            const double H0 = exclusionBase.height();
            for (const QRect &r : newExclusions) {
                // New exclusions are turned into fractions of the on-disk size so they apply at
                // any resolution. Example: (100,200,50,50) on a 1000x2000 file becomes (0.1, 0.1,
                // 0.05, 0.025).
                const QRectF area(r.left() / W0, r.top() / H0, r.width() / W0, r.height() / H0);
                const QPointF c = area.topLeft() + QPointF(area.width() * 0.5, area.height() * 0.5);
                const bool duplicate = std::any_of(areas.cbegin(), areas.cend(), [&c](const QRectF &a) {
                    const QPointF ac = a.topLeft() + QPointF(a.width() * 0.5, a.height() * 0.5);
                    // Two areas whose centres differ by less than 0.01 on both axes (1% of each
                    // side) count as the same area, so repeating an exclusion does not add it
                    // twice.
                    return std::abs(ac.x() - c.x()) < 0.01 && std::abs(ac.y() - c.y()) < 0.01;
                });
                if (!duplicate)
                    areas.append(area);
            }
        }
    }

    if (!areas.isEmpty()) {
        const qsizetype before = found.size();
        // Walks backwards so removeAt does not shift entries still to be checked.
        for (qsizetype i = found.size() - 1; i >= 0; --i) {
            if (isExcludedRegion(found.at(i), areas, image.size())) {
                qDebug() << "[LayoutAnalyzer] Bỏ qua vùng đã loại trừ:" << found.at(i);
                found.removeAt(i);
            }
        }
        qDebug() << "[LayoutAnalyzer] Loại trừ:" << before << "→" << found.size() << "ô ảnh";
        // A frame whose every slot is excluded is refused, keeping at least one slot in the
        // sidecar.
        if (found.isEmpty()) {
            qWarning() << "[LayoutAnalyzer] Mọi ô ảnh đều bị loại trừ trong" << pngPath;
            if (errorText)
                *errorText = QStringLiteral(
                    "Không còn ô ảnh nào sau khi loại trừ. Vui lòng giữ lại ít nhất 1 ô.");
            return false;
        }
    }

    // slotList is filled in the order `found` holds after this call.
    LayoutSlot::slotReadingOrder(found);
    LayoutMetadata meta;
    meta.width = image.width();
    meta.height = image.height();
    for (const QRect &r : found)
        meta.slotList.append(LayoutSlot{0, r});
    // The merged exclusion list is stored so later runs still skip these slots.
    meta.excludedSlots = areas;
    {
        // qrDefault and dateTimeDefault are carried over from the existing sidecar; when it is
        // missing or not a JSON object they keep their defaults.
        QFile old(jsonPath);
        if (old.open(QIODevice::ReadOnly)) {
            const QJsonDocument doc = QJsonDocument::fromJson(old.readAll());
            if (doc.isObject()) {
                const QJsonObject o = doc.object();
                meta.qrDefault = o.value(QStringLiteral("qrDefault")).toObject();
                meta.dateTimeDefault = o.value(QStringLiteral("dateTimeDefault")).toObject();
            }
        }
    }

    // Both new files go to temporary names first; the frame is renamed into place, then the
    // sidecar. Should the sidecar fail, the old frame bytes are put back so the pair still matches.
    QSaveFile sidecar(jsonPath);
    // The sidecar is only staged here; the file at jsonPath is unchanged until commit at the end.
    if (!sidecar.open(QIODevice::WriteOnly) || sidecar.write(meta.toBytes()) < 0) {
        qCritical() << "LayoutAnalyzer: Could not write JSON to" << jsonPath << sidecar.errorString();
        if (errorText)
            *errorText = QStringLiteral("Không ghi được thông tin của khung (ổ đĩa đầy hoặc không có quyền ghi).");
        sidecar.cancelWriting();
        return false;
    }

    QByteArray previousFrame;
    QSaveFile frameFile(pngPath);
    if (saveFrame) {
        QFile current(pngPath);
        // The current frame bytes are kept so they can be written back should the sidecar commit
        // fail after the frame is replaced.
        if (current.open(QIODevice::ReadOnly))
            previousFrame = current.readAll();
        QImageWriter writer(&frameFile, "png");
        // Opening comes first because of the short-circuit, so the writer always targets an open
        // temporary file.
        if (!frameFile.open(QIODevice::WriteOnly) || !writer.write(image)) {
            qCritical() << "LayoutAnalyzer: Failed to save resized image to" << pngPath
                        << writer.errorString();
            frameFile.cancelWriting();
            sidecar.cancelWriting();
            if (errorText)
                *errorText = QStringLiteral("Không thể lưu file layout đã chuẩn hoá kích thước.");
            return false;
        }
    }

    // Copied while pngPath still holds the old bytes, since the new frame is not yet committed;
    // done after the commit, this would store the resized image as the original.
    if (keepOriginal) {
        const QString folder = QFileInfo(originalPath).absolutePath();
        // Failing to keep the original only warns; normalisation continues without it.
        if (!QDir().mkpath(folder)) {
            qWarning() << "[LayoutAnalyzer] Không tạo được thư mục bản gốc:" << folder
                       << "— vẫn tiếp tục, nhưng bản gốc của frame này sẽ không giữ lại được";
        } else if (copyFileSafely(pngPath, originalPath)) {
            qDebug() << "[LayoutAnalyzer] Đã cất bản gốc:" << originalPath;
        } else {
            qWarning() << "[LayoutAnalyzer] Không sao lưu được bản gốc:" << originalPath
                       << "— vẫn tiếp tục chuẩn hoá";
        }
    }

    if (saveFrame) {
        // The frame is committed before the sidecar, so a sidecar failure can still be undone by
        // restoring previousFrame below.
        if (!frameFile.commit()) {
            qCritical() << "LayoutAnalyzer: Failed to save resized image to" << pngPath
                        << frameFile.errorString();
            sidecar.cancelWriting();
            if (errorText)
                *errorText = QStringLiteral("Không thể lưu file layout đã chuẩn hoá kích thước.");
            return false;
        }
        qDebug() << "LayoutAnalyzer: Successfully saved resized layout";
    }

    // The sidecar is committed last; only this makes the run succeed.
    if (!sidecar.commit()) {
        qCritical() << "LayoutAnalyzer: Could not write JSON to" << jsonPath << sidecar.errorString();
        if (errorText)
            *errorText = QStringLiteral("Không ghi được thông tin của khung (ổ đĩa đầy hoặc không có quyền ghi).");
        if (saveFrame) {
            QSaveFile restore(pngPath);
            if (!restore.open(QIODevice::WriteOnly) || restore.write(previousFrame) < 0
                || !restore.commit())
                qCritical() << "[LayoutAnalyzer] Không khôi phục được frame:" << pngPath;
        }
        return false;
    }

    // The low-resolution warning is reported only for a run that succeeded.
    if (warningText && !lowResolutionWarning.isEmpty())
        *warningText = lowResolutionWarning;
    qDebug() << "[LayoutAnalyzer] *** PROCESS LAYOUT SUCCESS ***";
    qDebug() << "[LayoutAnalyzer] Final size:" << image.width() << "x" << image.height();
    qDebug() << "[LayoutAnalyzer] Slots found:" << meta.slotList.size();
    qDebug() << "[LayoutAnalyzer] JSON saved to:" << jsonPath;
    qDebug().noquote() << kRule;
    return true;
}
