/*
 * Paints guests' sticker images and text overlays onto a strip image in place, and wraps each
 * painter so that a strip file is loaded, decorated as an ARGB32 copy and saved beside the
 * original. Every item is placed by its centre at fractions of the strip's width and height, then
 * rotated about that centre. Each painter saves and restores the QPainter state for each item, so
 * one item's translation and rotation never carry into the next. Any failure leaves the caller
 * with the path it passed in.
 */
#include "media/stripdecorator.h"

#include "media/mediafiles.h"

#include <QColor>
#include <QDebug>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QVariantMap>

#include <cmath>

namespace StripDecorator {

namespace {

// A missing key gives the fallback, and a present value that QVariant cannot convert reads as 0.
double number(const QVariantMap &m, const char *key, double fallback)
{
    const auto it = m.constFind(QLatin1String(key));
    return it == m.cend() ? fallback : it->toDouble();
}

void rotate(QPainter &p, double deg)
{
    // Angles within 1e-12 of zero are skipped, so an unrotated item is drawn with only its
    // translation.
    if (std::fabs(deg) > 1e-12)
        p.rotate(deg);
}

// `cannotLoad` and `cannotSave` are the caller's whole log lines.
QString applyList(const QString &stripPath, const QVariantList &list, const QString &tag, const char *cannotLoad,
                  const char *cannotSave, void (*painter)(QImage &, const QVariantList &))
{
    // An empty list returns the same path without reading or writing any file.
    if (list.isEmpty())
        return stripPath;
    const QString local = MediaFiles::toLocal(stripPath);
    QImage img = MediaFiles::readUpright(local);
    // Every failure logs the caller's own line and returns stripPath unchanged, so the caller
    // keeps the undecorated strip.
    if (img.isNull()) {
        qWarning().noquote() << cannotLoad << local;
        return stripPath;
    }
    img = img.convertToFormat(QImage::Format_ARGB32);
    painter(img, list);
    // The decorated copy is written next to the original under a name carrying the tag, at quality
    // 100. The original file is not touched, and on success the result is a URL, not a local path.
    const QString out = MediaFiles::besidePath(local, tag);
    if (!MediaFiles::saveImageAtomic(img, out, nullptr, 100)) {
        qWarning().noquote() << cannotSave << out;
        return stripPath;
    }
    return MediaFiles::toUrl(out);
}

} // namespace

void paintStickers(QImage &image, const QVariantList &stickers)
{
    if (stickers.isEmpty() || image.isNull())
        return;
    const int W = image.width();
    const int H = image.height();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const QVariant &v : stickers) {
        const QVariantMap m = v.toMap();
        const QString path = MediaFiles::toLocal(m.value(QStringLiteral("path")).toString());
        // An empty path skips the read and ends in the same skip as an unreadable sticker.
        QImage sticker = path.isEmpty() ? QImage() : MediaFiles::readUpright(path);
        if (sticker.isNull()) {
            qWarning() << "[EventManager] applyStickersToStrip: skip missing sticker" << path;
            continue;
        }
        sticker = sticker.convertToFormat(QImage::Format_ARGB32);
        const double xNorm = number(m, "xNorm", 0.5);
        const double yNorm = number(m, "yNorm", 0.5);
        const double wNorm = number(m, "wNorm", 0.2);
        const double rot = number(m, "rotDeg", 0.0);
        // Width is a fraction of the strip width, and height follows the sticker's aspect. A
        // 1200-px strip with wNorm 0.2 gives w = 240, and a 500x250 sticker then gets h = 120.
        // Both sides are at least 1 px.
        const int w = std::max(1, int(std::lround(wNorm * W)));
        const int h = std::max(1, int(std::lround(double(w) * sticker.height() / sticker.width())));
        const QImage scaled = sticker.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        p.save();
        p.translate(W * xNorm, H * yNorm);
        rotate(p, rot);
        // Drawing at minus half the size after translate and rotate centres the sticker on
        // (xNorm·W, yNorm·H) and turns it about that point.
        p.drawImage(QPointF(-scaled.width() / 2.0, -scaled.height() / 2.0), scaled);
        p.restore();
    }
}

void paintTextOverlays(QImage &image, const QVariantList &texts)
{
    if (texts.isEmpty() || image.isNull())
        return;
    const int W = image.width();
    const int H = image.height();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const QVariant &v : texts) {
        const QVariantMap m = v.toMap();
        const QString text = m.value(QStringLiteral("text")).toString();
        if (text.isEmpty())
            continue;
        QFont font(m.contains(QStringLiteral("fontFamily")) ? m.value(QStringLiteral("fontFamily")).toString()
                                                            : QStringLiteral("Arial"));
        font.setWeight(m.value(QStringLiteral("bold")).toBool() ? QFont::Bold : QFont::Normal);
        font.setItalic(m.value(QStringLiteral("italic")).toBool());
        // Font size is a fraction of the strip height with an 8 px floor: fontSize 0.06 on an
        // 1800-px strip gives 108 px.
        font.setPixelSize(std::max(8, int(std::lround(number(m, "fontSize", 0.06) * H))));
        const QColor colour(m.contains(QStringLiteral("colorHex")) ? m.value(QStringLiteral("colorHex")).toString()
                                                                   : QStringLiteral("#ffffff"));
        p.save();
        p.setFont(font);
        p.setPen(colour);
        p.translate(W * number(m, "xNorm", 0.5), H * number(m, "yNorm", 0.5));
        rotate(p, number(m, "rotDeg", 0.0));
        const QRect box = QFontMetrics(font).boundingRect(text);
        // Starting at minus half the text width centres the text horizontally on the anchor, and
        // the baseline sits a quarter of the box height below it.
        p.drawText(QPointF(-box.width() / 2.0, box.height() / 4.0), text);
        p.restore();
    }
}

QString applyStickersToStrip(const QString &stripPath, const QVariantList &stickers)
{
    return applyList(stripPath, stickers, QStringLiteral("_stk"), "[EventManager] applyStickersToStrip: cannot load strip",
                     "[EventManager] applyStickersToStrip: failed to save", &paintStickers);
}

QString applyTextOverlaysToStrip(const QString &stripPath, const QVariantList &texts)
{
    return applyList(stripPath, texts, QStringLiteral("_txt"), "[EventManager] applyTextOverlaysToStrip: cannot load strip",
                     "[EventManager] applyTextOverlaysToStrip: failed to save", &paintTextOverlays);
}

} // namespace StripDecorator
