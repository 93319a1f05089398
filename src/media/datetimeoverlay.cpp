/*
 * Stamps a time-and-date line onto every strip of an image and writes the result beside it with a
 * "_dt" suffix. paint lays out and draws the line; apply loads the image, preferring the copy
 * RecentImages still holds, paints it and saves it. applyAsync runs apply on the global pool and
 * emits dateTimeOverlayReady with the new URL and true, or with the original path and false.
 */
#include "media/datetimeoverlay.h"

#include "base/threadutils.h"
#include "imaging/recentimages.h"
#include "media/mediafiles.h"

#include <QColor>
#include <QDebug>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QThreadPool>

#include <cmath>
#include <utility>

void DateTimeOverlay::paint(QImage &image, const Spec &s)
{
    const int W = image.width();
    const int H = image.height();
    // n is at least 1 so the strip width never divides by zero; two vertically stacked strips each
    // get height t instead of H / 2.
    const int n = std::max(1, s.numStrips);
    const int t = H / 2 - 179;
    const bool twoStacked = s.stripsVertical && s.numStrips == 2;
    const int sw = s.stripsVertical ? W : W / n;
    const int sh = !s.stripsVertical ? H : (twoStacked ? t : H / n);

    QFont font(QStringLiteral("Arial"));
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    // The font follows strip height, at least 18 px: a fontSizeNorm of 0.03 on an 1800-pixel strip
    // gives 54.
    font.setPixelSize(std::max(18, int(std::lround(s.fontSizeNorm * sh))));
    const QFontMetrics fm(font);
    const std::pair<QString, QString> pieces[] = {
        {s.timeStr, s.colorTime},   {QStringLiteral(" - "), s.colorTime}, {s.dayStr, s.colorDay},
        {s.separator, s.colorDay},  {s.monthStr, s.colorMonth},           {s.separator, s.colorMonth},
        {s.yearStr, s.colorYear}};
    int L = 0;
    for (const auto &piece : pieces)
        L += fm.horizontalAdvance(piece.first);
    // L is the whole line's advance, so x0 centres the line on xNorm of the strip width; y0 is the
    // text baseline, where drawText at a point places it.
    const int x0 = int(std::trunc(sw * s.xNorm)) - L / 2;
    const int y0 = int(std::trunc(sh * s.yNorm));

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    const auto drawLine = [&](int x, int y, bool shadow) {
        for (const auto &piece : pieces) {
            // The shadow pass paints every piece in translucent black; the colour pass uses each
            // piece's own colour, the separators taking the colour of the part before them.
            p.setPen(shadow ? QColor(0, 0, 0, 180) : QColor(piece.second));
            p.drawText(QPoint(x, y), piece.first);
            x += fm.horizontalAdvance(piece.first);
        }
    };
    for (int r = 0; r < n; ++r) {
        int dx = 0;
        int dy = 0;
        if (!s.stripsVertical)
            dx = r * sw;
        else if (twoStacked)
            dy = r == 0 ? 71 : H - t - 71;
        else
            dy = r * sh;
        // The shadow goes first, 2 px right and down, so the coloured text covers it.
        drawLine(dx + x0 + 2, y0 + dy + 2, true);
        drawLine(dx + x0, y0 + dy, false);
    }
}

QString DateTimeOverlay::apply(const QString &imagePath, const Spec &spec)
{
    const QString local = MediaFiles::toLocal(imagePath);
    // The previous step's image when it is still in memory (taken: painting then copies nothing).
    QImage img = RecentImages::take(local);
    if (img.isNull())
        img = MediaFiles::readUpright(local);
    if (img.isNull()) {
        qWarning() << "[EventManager] applyDateTimeOverlayAsync: cannot load" << local;
        return QString();
    }
    // Any 32-bit form paints the same text; converting a print-sized image costs a full copy.
    if (img.format() != QImage::Format_ARGB32 && img.format() != QImage::Format_ARGB32_Premultiplied
        && img.format() != QImage::Format_RGB32)
        img = img.convertToFormat(QImage::Format_ARGB32);
    paint(img, spec);
    const QString out = MediaFiles::besidePath(local, QStringLiteral("_dt"));
    if (!MediaFiles::saveImageAtomic(img, out, nullptr, 100)) {
        qWarning() << "[EventManager] applyDateTimeOverlayAsync: failed to save" << out;
        return QString();
    }
    return MediaFiles::toUrl(out);
}

void DateTimeOverlay::applyAsync(const QString &imagePath, const Spec &spec)
{
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this, [imagePath, spec] { return apply(imagePath, spec); },
        [this, imagePath](const QString &url) {
            // On failure the signal carries the original path rather than a URL.
            if (url.isEmpty())
                emit dateTimeOverlayReady(imagePath, false);
            else
                emit dateTimeOverlayReady(url, true);
        });
}
