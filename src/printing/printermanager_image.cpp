// Print image preparation: size for the paper, black and white, gamma, ICC, and the canvas.
#include "printing/printermanager.h"

#include "imaging/imagecompositor.h"
#include "imaging/jpegcodec.h"
#include "imaging/parallelbands.h"
#include "imaging/recentimages.h"
#include "printing/colormanager.h"

#include <QDebug>
#include <QFile>
#include <QImageReader>
#include <QThread>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

namespace {
// Sharpens after a reduction and keeps the image's format. An opaque RGB32 image is handed to the
// sharpener as an ARGB32 view of the same pixels (identical bytes, alpha 0xff), which spares the
// two full-size conversions the sharpener would otherwise need.
void sharpenKeepingFormat(QImage &image, double factor)
{
    // The caller's format is remembered so the image comes back in it whatever format the
    // sharpener leaves behind.
    const QImage::Format format = image.format();
    if (format == QImage::Format_RGB32 && !image.isNull()) {
        uchar *bits = image.bits();
        // The view borrows image's buffer without a copy, so sharpening in place writes straight
        // into image; the view goes out of scope before image is touched again.
        QImage view(bits, image.width(), image.height(), image.bytesPerLine(), QImage::Format_ARGB32);
        ImageCompositor::sharpenAfterDownscale(view, factor);
        if (view.constBits() != bits) // the sharpener made a new image: take it over
            image = view.convertToFormat(format);
        return;
    }
    // Other formats go to the sharpener directly; if it changes the format, the next lines convert
    // the result back so the caller never sees a different layout.
    ImageCompositor::sharpenAfterDownscale(image, factor);
    if (image.format() != format)
        image.convertTo(format);
}

// The print source as stored (no EXIF turn): the image the session's last step left in memory,
// else a JPEG decoded at the smallest halving (1/2, 1/4, 1/8 by the DCT) that still holds the
// target long side, else Qt's reader.
// *storedSize is the file's own size, which the reduction and its sharpening are reckoned from.
QImage readForPrint(const QString &path, int target, QSize *storedSize)
{
    // Kept images are upright; a file with an EXIF turn is printed as stored, so it is read again.
    QImage kept = RecentImages::recall(path);
    // A kept image is used only when the reader, asked to auto-transform, reports no turn for the
    // file; then the stored and upright orientations agree and the kept pixels match the file.
    if (!kept.isNull()) {
        QImageReader header(path);
        header.setAutoTransform(true);
        if (header.transformation() == QImageIOHandler::TransformationNone) {
            *storedSize = kept.size();
            return kept;
        }
    }
    QFile file(path);
    // Only a file that opens and starts with this two-byte signature takes the reduced JPEG path;
    // a failed open, another format or a failed decode falls through to QImageReader below.
    if (file.open(QIODevice::ReadOnly) && file.peek(2) == QByteArray("\xFF\xD8", 2)) {
        const QByteArray jpeg = file.readAll();
        const QSize stored = JpegCodec::storedSize(jpeg);
        if (stored.isValid()) {
            // wide chooses which axis carries the target, so the request is keyed to the stored
            // long side; a square image counts as wide.
            const bool wide = stored.width() >= stored.height();
            const QImage image = JpegCodec::decode(jpeg, wide ? QSize(target, 1) : QSize(1, target), true);
            if (!image.isNull()) {
                *storedSize = stored;
                return image;
            }
        }
    }
    QImageReader reader(path);
    // Auto-transform is off so this path also keeps the pixels as stored, like the two paths
    // above.
    reader.setAutoTransform(false);
    QImage image = reader.read();
    *storedSize = image.size();
    return image;
}

// Runs `rows(first, last)` over the image's rows in bands on this thread and idle pool threads.
template<typename Rows>
void inBands(const QImage &image, Rows rows)
{
    const int h = image.height();
    // Under one million pixels the work stays in one band on this thread; larger images get twice
    // the ideal thread count, capped at the height so no band is empty. For example 4000x3000 with
    // 8 threads gives 16 bands of 187 or 188 rows.
    const int bands = qint64(image.width()) * h < 1'000'000 ? 1 : std::min(h, std::max(1, QThread::idealThreadCount()) * 2);
    if (bands <= 1) {
        rows(0, h);
        return;
    }
    // Each edge is h*b/bands in 64 bits, so band b ends exactly where band b+1 starts and together
    // they cover rows 0 to h with no gap or overlap.
    ParallelBands::run(bands, [&](int b) { rows(int(qint64(h) * b / bands), int(qint64(h) * (b + 1) / bands)); });
}
}

// Reads a text such as "4 x 6" as two numbers in inches and returns the long one times
// PixelsPerInchOfLongSide, rounded; "4x6" gives round(6 * PixelsPerInchOfLongSide).
int PrinterManager::targetLongSide(const QString &paperSize)
{
    const QStringList parts =
        paperSize.toLower().remove(QLatin1Char(' ')).split(QLatin1Char('x'), Qt::SkipEmptyParts);
    // Anything but two parts ("A4", "", "4x6x8") falls back to the minimum.
    if (parts.size() != 2)
        return MinimumTargetLongSide;
    bool okA = false;
    bool okB = false;
    const double a = parts.at(0).toDouble(&okA);
    const double b = parts.at(1).toDouble(&okB);
    // Written as !(a > 0) so a zero, a negative and a NaN are all rejected.
    if (!okA || !okB || !(a > 0) || !(b > 0))
        return MinimumTargetLongSide;
    const int target = int(qMax(a, b) * PixelsPerInchOfLongSide + 0.5);
    // A very small paper still gets at least MinimumTargetLongSide pixels.
    return qMax(target, MinimumTargetLongSide);
}

// Maps each 8-bit level i to round(255 * (i/255)^(1/gamma)); 0 and 255 stay put and gamma above 1
// lifts the mid-tones, e.g. gamma 2.2 turns 128 into 186.
QList<int> PrinterManager::gammaTable(double gamma)
{
    QList<int> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = int(std::floor(255.0 * std::pow(i / 255.0, 1.0 / gamma) + 0.5));
    return table;
}

// The steps run in a fixed order: read, reduce to the paper, drop alpha, grey, gamma, then ICC, so
// the ICC transform always sees the final pixels.
QImage PrinterManager::prepareImageForPrint(const QString &imagePath, bool blackWhite, double gamma,
                                            const QString &paperSize)
{
    const int target = targetLongSide(paperSize);
    QSize stored;
    QImage image = readForPrint(imagePath, target, &stored);
    if (image.isNull())
        return image;

    // The factor is reckoned from the file's size, not the decoded one: a 6000x4000 file with
    // target 1800 gives factor 0.3 and 1800x1200, even if the JPEG path decoded only 3000x2000,
    // and the sharpening uses the whole 0.3.
    const int longSide = qMax(stored.width(), stored.height());
    if (longSide > target) {
        const double factor = double(target) / longSide;
        const int w = int(std::lround(stored.width() * factor));
        const int h = int(std::lround(stored.height() * factor));
        qInfo().noquote() << "[PrinterManager] Thu ảnh về cỡ máy in:"
                          << QStringLiteral("%1x%2").arg(stored.width()).arg(stored.height()) << "→"
                          << QStringLiteral("%1x%2").arg(w).arg(h);
        image = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        sharpenKeepingFormat(image, factor);
    } else if (image.size() != stored) {
        image = image.scaled(stored, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // A kept composition may still be in a form with alpha; its file, a JPEG, has none.
    if (image.hasAlphaChannel())
        image.convertTo(QImage::Format_RGB32);

    // Grey is converted back to RGB32 so the gamma loop and the ICC step see three equal channels
    // in a 32-bit layout.
    if (blackWhite) {
        image.convertTo(QImage::Format_Grayscale8);
        image.convertTo(QImage::Format_RGB32);
    }

    // Gamma at or below 1.001 is taken as no change; the table is copied into a plain byte array
    // for the inner loop.
    if (!image.isNull() && gamma > 1.001) {
        const QList<int> table = gammaTable(gamma);
        uchar lut[256];
        for (int i = 0; i < 256; ++i)
            lut[i] = uchar(table.at(i));
        // The loop reads each pixel as a QRgb word, so only these two 32-bit layouts are accepted
        // as they are.
        if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
            image.convertTo(QImage::Format_RGB32);
        uchar *bits = image.bits();
        const qsizetype stride = image.bytesPerLine();
        const int width = image.width();
        // Each band writes only its own rows, so bands never touch the same memory; alpha passes
        // through unchanged.
        inBands(image, [&](int first, int last) {
            for (int y = first; y < last; ++y) {
                auto *line = reinterpret_cast<QRgb *>(bits + y * stride);
                for (int x = 0; x < width; ++x) {
                    const QRgb p = line[x];
                    line[x] = qRgba(lut[qRed(p)], lut[qGreen(p)], lut[qBlue(p)], qAlpha(p));
                }
            }
        });
    }

    QString iccError;
    // An ICC error is only logged, and the image is returned either way.
    ColorManager::instance().applyIccTransformInPlace(image, &iccError);
    if (!iccError.isEmpty())
        qWarning().noquote() << "[PrinterManager] ICC:" << iccError;
    return image;
}

// Margins are given in source pixels and scaled to the canvas; the picture fills the inner
// rectangle and the margins stay white.
QImage PrinterManager::renderPrintCanvas(const QImage &sourceImage, int canvasWidth, int canvasHeight,
                                         int leftMargin, int rightMargin, int topMargin, int bottomMargin,
                                         int horizontalOffsetPx)
{
    // A null source or an empty canvas gives back an unshifted copy of the source.
    if (sourceImage.isNull() || canvasWidth < 1 || canvasHeight < 1)
        return sourceImage.copy();
    const QImage::Format format = sourceImage.format();
    // The painter is fast only on its native 32-bit formats; the device's 24-bit buffer goes
    // through them and comes back in its own format at the end.
    const QImage::Format work = (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
                                 || format == QImage::Format_ARGB32_Premultiplied)
                                    ? format
                                    : (sourceImage.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                     : QImage::Format_RGB32);
    const QImage image = sourceImage.convertToFormat(work);
    const int w = image.width();
    const int h = image.height();
    // Both drawing paths end here: the horizontal shift first, then the caller's format again.
    const auto finish = [&](QImage canvas) {
        canvas = shiftImageHorizontally(canvas, horizontalOffsetPx);
        if (canvas.format() != format)
            canvas.convertTo(format);
        return canvas;
    };

    QImage canvas(canvasWidth, canvasHeight, work);
    // If the canvas or the conversion cannot be allocated, the source comes back as an unshifted
    // copy.
    if (canvas.isNull() || image.isNull())
        return sourceImage.copy();
    // Filled first so no pixel is left undefined whatever the image's alpha.
    canvas.fill(Qt::white);

    // Margins that are all below one pixel, or that would eat the whole image, mean the image is
    // stretched over the whole canvas.
    const bool noMargins = (leftMargin < 1 && rightMargin < 1 && topMargin < 1 && bottomMargin < 1)
                           || w <= leftMargin + rightMargin || h <= topMargin + bottomMargin;
    if (noMargins) {
        const double factor = double(canvasWidth) / w;
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // Below DownscaleThreshold the image is scaled smoothly beforehand and sharpened by the
        // same factor; otherwise the painter does the scaling.
        if (factor > 0 && factor < DownscaleThreshold) {
            QImage scaled = image.scaled(canvasWidth, canvasHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            sharpenKeepingFormat(scaled, factor);
            painter.drawImage(0, 0, scaled);
        } else {
            painter.drawImage(QRect(0, 0, canvasWidth, canvasHeight), image);
        }
        painter.end();
        return finish(std::move(canvas));
    }

    // Each margin keeps its share of the image: w 1800, canvasWidth 1200 and leftMargin 30 give
    // left 20.
    const int left = int(std::lround(double(leftMargin) / w * canvasWidth));
    const int right = int(std::lround(double(rightMargin) / w * canvasWidth));
    const int top = int(std::lround(double(topMargin) / h * canvasHeight));
    const int bottom = int(std::lround(double(bottomMargin) / h * canvasHeight));
    const QRect inner(left, top, canvasWidth - left - right, canvasHeight - top - bottom);
    const double factor = double(inner.width()) / w;
    // Margins that cover the whole canvas leave an empty inner rectangle, and the canvas stays
    // white.
    if (!inner.isEmpty()) {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        if (factor > 0 && factor < DownscaleThreshold)
            painter.drawImage(inner.topLeft(),
                              image.scaled(inner.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        else
            painter.drawImage(inner, image);
    }
    // Here the whole canvas, white margins included, is sharpened whenever the inner width is a
    // reduction.
    if (factor > 0 && factor < 1)
        sharpenKeepingFormat(canvas, factor);
    return finish(std::move(canvas));
}

// Fits the picture inside the page with its aspect ratio kept, centred; picture 1800x1200 on page
// 1200x1844 gives height round(1200/1.5) = 800 at (0, 522).
QRect PrinterManager::pictureRectOnPage(const QSize &picture, const QSize &page)
{
    const QRect whole(QPoint(0, 0), page);
    if (picture.isEmpty() || page.isEmpty())
        return whole;
    const double pictureRatio = double(picture.width()) / picture.height();
    const double pageRatio = double(page.width()) / page.height();
    // A ratio within one percent of the page's counts as a match, and the picture takes the whole
    // page.
    if (std::abs(pictureRatio / pageRatio - 1.0) <= 0.01)
        return whole;
    QSize fitted = page;
    if (pictureRatio > pageRatio)
        fitted.setHeight(qBound(1, int(std::lround(page.width() / pictureRatio)), page.height()));
    else
        fitted.setWidth(qBound(1, int(std::lround(page.height() * pictureRatio)), page.width()));
    return QRect(QPoint((page.width() - fitted.width()) / 2, (page.height() - fitted.height()) / 2), fitted);
}

QImage PrinterManager::renderPrintPage(const QImage &image, int pageWidth, int pageHeight, int leftMargin,
                                       int rightMargin, int topMargin, int bottomMargin, int horizontalOffsetPx)
{
    const QRect area = pictureRectOnPage(image.size(), QSize(pageWidth, pageHeight));
    // A picture that fills the page is rendered onto it directly, with the shift done inside
    // renderPrintCanvas.
    if (image.isNull() || area == QRect(0, 0, pageWidth, pageHeight))
        return renderPrintCanvas(image, pageWidth, pageHeight, leftMargin, rightMargin, topMargin, bottomMargin,
                                 horizontalOffsetPx);
    // Otherwise the picture is rendered to the fitted area unshifted, placed on a white page, and
    // the whole page is shifted once.
    const QImage picture =
        renderPrintCanvas(image, area.width(), area.height(), leftMargin, rightMargin, topMargin, bottomMargin, 0);
    QImage page(pageWidth, pageHeight, picture.format());
    // If the page cannot be allocated, the unrendered image comes back.
    if (page.isNull())
        return image.copy();
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.drawImage(area.topLeft(), picture);
    painter.end();
    return shiftImageHorizontally(page, horizontalOffsetPx);
}

// Moves every row by offsetPx and repeats the edge pixel over the strip that opens; the size and
// format stay the same.
QImage PrinterManager::shiftImageHorizontally(const QImage &image, int offsetPx)
{
    if (offsetPx == 0 || image.isNull())
        return image.copy();
    const int w = image.width();
    const int h = image.height();
    QImage result(image.size(), image.format());
    if (result.isNull())
        return image.copy();
    // With |offsetPx| at or beyond the width, kept is zero and every pixel becomes the edge pixel.
    const int strip = qMin(std::abs(offsetPx), w);
    if (image.depth() % 8 == 0) {
        // Whole-byte pixels: move each row and repeat the edge pixel over the opened strip.
        const int bpp = image.depth() / 8;
        const size_t kept = size_t(w - strip) * bpp;
        for (int y = 0; y < h; ++y) {
            const uchar *src = image.constScanLine(y);
            uchar *dst = result.scanLine(y);
            if (offsetPx < 0) {
                // A left shift: with w 100 and offset -3, pixels 3 to 99 move to 0 to 96 and pixel
                // 99 fills 97 to 99.
                std::memcpy(dst, src + size_t(strip) * bpp, kept);
                for (int x = w - strip; x < w; ++x)
                    std::memcpy(dst + size_t(x) * bpp, src + size_t(w - 1) * bpp, bpp);
            } else {
                // A right shift: with offset 3, pixels 0 to 96 move to 3 to 99 and pixel 0 fills 0
                // to 2.
                std::memcpy(dst + size_t(strip) * bpp, src, kept);
                for (int x = 0; x < strip; ++x)
                    std::memcpy(dst + size_t(x) * bpp, src, bpp);
            }
        }
        return result;
    }
    QPainter painter(&result);
    // Pixels of less than a byte go through the painter; Source mode replaces the destination
    // instead of blending with the uninitialised result.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(offsetPx, 0, image);
    // The strip the shift opened repeats the edge column that moved away from it.
    if (offsetPx < 0)
        painter.drawImage(QRect(w - strip, 0, strip, h), image, QRect(w - 1, 0, 1, h));
    else
        painter.drawImage(QRect(0, 0, strip, h), image, QRect(0, 0, 1, h));
    painter.end();
    return result;
}
