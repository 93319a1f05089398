#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRandomGenerator>
#include <QSize>

// A picture that codecs and scalers treat as they treat a camera photo: gradients, shapes and
// sensor noise (a 24 MP one is about 6 MB as a JPEG at quality 92). `seed` makes each its own.
inline QImage cameraLikePhoto(QSize size, int seed)
{
    QImage img(size, QImage::Format_RGB32);
    QRandomGenerator rng(quint32(seed + 1));
    const int w = size.width(), h = size.height();
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = int(rng.bounded(22));
            line[x] = qRgb((x * 200 / w + n + seed * 30) & 255, (y * 180 / h + n + 30) & 255, ((x + y) * 90 / (w + h) + n + 60) & 255);
        }
    }
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 30; ++i) {
        p.setBrush(QColor::fromHsv((i * 23 + seed * 50) % 360, 150, 210));
        p.drawEllipse(QPointF(w * ((i * 37) % 100) / 100.0, h * ((i * 61) % 100) / 100.0), w / 14.0, h / 11.0);
    }
    return img;
}
