/*
 * Writes small test inputs for video code and reads back what a produced video holds. Frames are
 * JPEGs with a hue that changes per index and a white top-left block, and writeRecording lists
 * each one in "manifest.txt" with its timestamp. The readers call ffprobe or ffmpeg found on PATH
 * and wait up to TestWaits::kLongMs. psnr compares two decoded pictures.
 */
#pragma once

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "tests/common/cameralikephoto.h"
#include "tests/common/testwaits.h"

#include <cmath>

// Small generated inputs in the layout the camera writes (frames plus "manifest.txt" lines of
// "<file> <ms>"), and the ffprobe readout of a produced video.
namespace VideoTestInputs {

inline bool writeImage(const QString &path, QSize size, QColor color, const char *format = "JPEG")
{
    // The white block covers the top-left third and is identical in every frame, while the fill
    // colour changes; for 300x200 it is 100x66.
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QPainter painter(&image);
    painter.fillRect(0, 0, size.width() / 3, size.height() / 3, Qt::white);
    painter.end();
    return image.save(path, format);
}

// A transparent PNG frame image with an opaque border of `border` pixels.
inline bool writeOverlay(const QString &path, QSize size, int border, QColor color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QPainter painter(&image);
    // Clear mode sets the inner rectangle to zero alpha instead of painting over it; for 100x80
    // with border 10, the transparent area is 80x60 at (10,10).
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(border, border, size.width() - 2 * border, size.height() - 2 * border, Qt::transparent);
    painter.end();
    return image.save(path, "PNG");
}

// `count` frames named by `nameOf(i)` in `dir`, `stepMs` apart, listed in its manifest.
template <typename NameOf>
inline bool writeRecording(const QString &dir, int count, QSize size, int stepMs, NameOf nameOf)
{
    // mkpath also succeeds if the folder already exists.
    if (!QDir().mkpath(dir))
        return false;
    QFile manifest(dir + QStringLiteral("/manifest.txt"));
    if (!manifest.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    for (int i = 0; i < count; ++i) {
        const QString name = nameOf(i);
        // The hue moves 37 degrees per frame modulo 360 (0, 37, …, 333, then 10), so neighbouring
        // frames differ; a failed write returns false with the manifest holding only the earlier
        // lines.
        if (!writeImage(dir + QLatin1Char('/') + name, size, QColor::fromHsv((i * 37) % 360, 200, 200)))
            return false;
        // One line per frame, e.g. "frame_00003.jpg 120" for stepMs 40.
        manifest.write(QStringLiteral("%1 %2\n").arg(name).arg(i * stepMs).toUtf8());
    }
    return true;
}

inline bool writeRecording(const QString &dir, int count, QSize size, int stepMs)
{
    // Names are zero-padded to five digits so they sort in frame order.
    return writeRecording(dir, count, size, stepMs,
                          [](int i) { return QStringLiteral("frame_%1.jpg").arg(i, 5, 10, QLatin1Char('0')); });
}

// All fields stay zero or empty when ffprobe does not finish in time.
struct Probe
{
    int width = 0;
    int height = 0;
    QString codec;
    QString frameRate;
    double duration = 0.0;
};

inline Probe probe(const QString &video)
{
    Probe result;
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("ffprobe")),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                   QStringLiteral("stream=width,height,r_frame_rate,codec_name:format=duration"), QStringLiteral("-of"),
                   QStringLiteral("json"), video});
    if (!process.waitForFinished(TestWaits::kLongMs))
        return result;
    const QJsonObject root = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    // Only the first stream listed by ffprobe is read.
    const QJsonObject stream = root.value(QStringLiteral("streams")).toArray().first().toObject();
    result.width = stream.value(QStringLiteral("width")).toInt();
    result.height = stream.value(QStringLiteral("height")).toInt();
    result.codec = stream.value(QStringLiteral("codec_name")).toString();
    result.frameRate = stream.value(QStringLiteral("r_frame_rate")).toString();
    // ffprobe's JSON gives the duration as a string, so it is converted through toString().
    result.duration = root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    return result;
}

// One decoded frame of the video at `seconds`, through the real ffmpeg.
inline QImage frameAt(const QString &video, double seconds, const QString &pngPath)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-ss"),
                   QString::number(seconds), QStringLiteral("-i"), video, QStringLiteral("-frames:v"), QStringLiteral("1"),
                   pngPath});
    // The exit status is not checked; a missing PNG gives a null QImage.
    process.waitForFinished(TestWaits::kLongMs);
    return QImage(pngPath);
}

// Every frame of the video, decoded by the real ffmpeg, as 24-bit pictures of `size`.
inline QList<QImage> allFrames(const QString &video, QSize size)
{
    QList<QImage> frames;
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), video, QStringLiteral("-f"),
                   QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"), QStringLiteral("-")});
    if (!process.waitForFinished(TestWaits::kLongMs) || process.exitCode() != 0)
        return frames;
    const QByteArray bytes = process.readAllStandardOutput();
    // Bytes per rgb24 frame, e.g. 64x48 gives 9216; a trailing partial frame is dropped, and a
    // zero size gives no frames.
    const qsizetype frameBytes = qsizetype(size.width()) * size.height() * 3;
    for (qsizetype at = 0; frameBytes > 0 && at + frameBytes <= bytes.size(); at += frameBytes)
        frames << QImage(reinterpret_cast<const uchar *>(bytes.constData() + at), size.width(), size.height(),
                         size.width() * 3, QImage::Format_RGB888)
                      .copy();
    return frames;
}

// Peak signal-to-noise ratio of two pictures of one size, in dB over the red, green and blue values.
inline double psnr(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    // Different sizes or a null picture give 0.0, which is below any real match.
    if (x.size() != y.size() || x.isNull())
        return 0.0;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar *p = x.constScanLine(row);
        const uchar *q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 3; ++i)
            sum += double(p[i] - q[i]) * (p[i] - q[i]);
    }
    const double mse = sum / (double(x.width()) * x.height() * 3);
    // Identical pictures get a fixed 99 dB instead of infinity; an MSE of 1 gives 10·log10(65025)
    // ≈ 48.1 dB.
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}


} // namespace VideoTestInputs
