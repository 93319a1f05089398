#pragma once

#include <QColor>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

// Small generated images for the imaging tests.
namespace Fixtures {

// An opaque frame of one colour with fully transparent rectangular holes.
inline QImage frame(const QSize &size, const QList<QRect> &holes, const QColor &colour = QColor(200, 30, 60))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect &hole : holes)
        p.fillRect(hole, Qt::transparent);
    return image;
}

// Red rises 0..255 from left to right and green from top to bottom, so a sampled pixel tells
// which part of the photo landed where.
inline QImage gradient(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(size.width() > 1 ? x * 255 / (size.width() - 1) : 0,
                           size.height() > 1 ? y * 255 / (size.height() - 1) : 0, 128);
    }
    return image;
}

inline QImage solid(const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

inline QString save(const QImage &image, const QString &path, const char *format = nullptr, int quality = -1)
{
    if (!image.save(path, format, quality))
        qWarning() << "fixture not saved" << path;
    return path;
}

inline QByteArray bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool near(QRgb a, const QColor &b, int tolerance = 6)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
           && std::abs(qBlue(a) - b.blue()) <= tolerance;
}

inline QVariantMap slot(int x, int y, int w, int h)
{
    return {{"x", x}, {"y", y}, {"width", w}, {"height", h}};
}

} // namespace Fixtures
