#include "video/slideshowencodejob.h"

#include "base/idlememoryrelease.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QMutex>
#include <QScopeGuard>
#include <QWaitCondition>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <optional>
#include <vector>

SlideshowEncodeJob::SlideshowEncodeJob(std::shared_ptr<VideoEncoderState> state, Progress progress,
                                       QStringList imagePaths, QString outputPath, int fps, int longEdge)
    : VideoEncodeJob(std::move(state), std::move(progress))
    , m_imagePaths(std::move(imagePaths))
    , m_outputPath(std::move(outputPath))
    , m_fps(fps)
    , m_longEdge(longEdge)
{
}

int SlideshowEncodeJob::clampLongEdge(int maxLongEdge)
{
    return maxLongEdge < 1 ? 0 : std::clamp(maxLongEdge, 1080, 4320);
}

QSize SlideshowEncodeJob::frameSize(QSize image, int forcedWidth, int forcedHeight, int longEdge)
{
    int w = forcedWidth > 0 ? forcedWidth : image.width();
    int h = forcedHeight > 0 ? forcedHeight : image.height();
    const int longSide = std::max(w, h);
    if (longEdge > 0 && longEdge < longSide) {
        const double f = double(longEdge) / longSide;
        w = int(w * f);
        h = int(h * f);
    }
    return {w / 2 * 2, h / 2 * 2};
}

int SlideshowEncodeJob::progressFromOutput(const QString &chunk, int expectedFrames)
{
    static const QRegularExpression frameCounter(QString::fromLatin1(R"(frame=\s*(\d+))"));
    const QRegularExpressionMatch match = frameCounter.match(chunk);
    if (!match.hasMatch())
        return -1;
    bool ok = false;
    int frames = match.captured(1).toInt(&ok);
    if (!ok)
        frames = 0;
    return int(double(frames) / std::max(1, expectedFrames) * 60) + 35;
}

QSize SlideshowEncodeJob::decodedSize(const QString &path)
{
    QImageReader reader(path);
    QSize size = reader.size();
    if (!reader.canRead() || size.width() <= 0 || size.height() <= 0)
        return {};
    // Turned upright while decoding (when the reader does that), so its frame size is turned too.
    if (reader.autoTransform() && (reader.transformation() & QImageIOHandler::TransformationRotate90))
        size.transpose();
    return size;
}

QImage SlideshowEncodeJob::prepareFrame(const QString &path, QSize size)
{
    const int W = size.width();
    const int H = size.height();
    // Decoded straight at the covering size: the JPEG decoder scales in its own domain, far
    // faster than decoding the full photo and scaling afterwards.
    QImageReader reader(path);
    const QSize source = reader.size();
    if (source.width() > 0 && source.height() > 0) {
        const QSize cover = source.scaled(W, H, Qt::KeepAspectRatioByExpanding);
        if (cover.width() < source.width())
            reader.setScaledSize(cover);
    }
    QImage image = reader.read();
    if (image.isNull())
        return image;
    if (image.width() < W || image.height() < H)
        image = image.scaled(W, H, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    if (image.width() != W || image.height() != H)
        image = image.copy((image.width() - W) / 2, (image.height() - H) / 2, W, H);
    // The encoder reads blue, green, red and one unused byte per pixel; these formats hold exactly
    // that in memory (their fourth byte is ignored, as a JPEG of them ignores it).
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32
        && image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_RGB32);
    return image;
}

QStringList SlideshowEncodeJob::encoderArguments(QSize size, int fps, int crf, const QString &outputPath)
{
    // Each frame shows 0.4 s: an input rate of 5/2 frames per second. The pixel format is
    // converted before the frame-rate filter, so once per frame sent rather than once per
    // repeated output frame.
    return {QStringLiteral("-y"),
            QStringLiteral("-f"), QStringLiteral("rawvideo"),
            QStringLiteral("-pix_fmt"), QStringLiteral("bgr0"),
            QStringLiteral("-s"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
            QStringLiteral("-framerate"), QStringLiteral("5/2"),
            QStringLiteral("-i"), QStringLiteral("pipe:0"),
            QStringLiteral("-vf"), QStringLiteral("format=yuv420p,fps=%1").arg(fps),
            QStringLiteral("-vcodec"), QStringLiteral("libx264"), QStringLiteral("-crf"), QString::number(crf),
            QStringLiteral("-preset"), QStringLiteral("fast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
            QStringLiteral("-movflags"), QStringLiteral("+faststart"), argPath(outputPath)};
}

bool SlideshowEncodeJob::feed(QProcess &process, const QImage &frame, const QDeadlineTimer &deadline) const
{
    for (int y = 0; y < frame.height(); ++y) {
        const auto *line = reinterpret_cast<const char *>(frame.constScanLine(y));
        if (process.write(line, qint64(frame.width()) * 4) < 0)
            return false;
    }
    // One frame at a time: the process buffers what the encoder has not yet taken.
    while (process.bytesToWrite() > 0) {
        if (process.state() != QProcess::Running || stopping() || deadline.hasExpired())
            return false;
        process.waitForBytesWritten(100);
    }
    return true;
}

namespace {
// Frames made on idle cores, taken by the job in input order as each is done.
struct PreparedFrames
{
    QMutex lock;
    QWaitCondition ready;
    std::vector<QImage> images;
    std::vector<char> done;
    std::atomic<bool> giveUp{false};
};
} // namespace

QString SlideshowEncodeJob::run()
{
    QString program;
    if (const QString error = checkEncoder(&program); !error.isEmpty())
        return error;
    for (const QString &path : m_imagePaths) {
        if (!QFileInfo::exists(path))
            return QStringLiteral("Image not found: %1").arg(path);
    }
    QDir().mkpath(QFileInfo(m_outputPath).absolutePath());
    // The first photo's size is read from its header; the photo is decoded once, with the others.
    const QSize firstSize = decodedSize(m_imagePaths.constFirst());
    if (!firstSize.isValid())
        return QStringLiteral("Cannot load first image: %1").arg(m_imagePaths.constFirst());

    const QSize size = frameSize(firstSize, m_state->videoWidth, m_state->videoHeight, m_longEdge);
    qDebug() << "[VideoCreator] Frame size:" << size.width() << "x" << size.height() << "| FPS:" << m_fps
             << "| CRF:" << crf();
    progress(5);

    // Every frame is decoded, scaled and cropped on its own core while the encoder starts; the
    // encoder takes them in input order as each is done, so the first frames are being encoded
    // while the last are still being made.
    const int n = int(m_imagePaths.size());
    auto frames = std::make_shared<PreparedFrames>();
    frames->images.resize(size_t(n));
    frames->done.assign(size_t(n), 0);
    QList<int> indexes(n);
    std::iota(indexes.begin(), indexes.end(), 0);
    const QStringList paths = m_imagePaths;
    QFuture<void> making = QtConcurrent::map(indexes, [frames, paths, size](int i) {
        QImage frame;
        if (!frames->giveUp.load())
            frame = prepareFrame(paths.at(i), size);
        QMutexLocker lock(&frames->lock);
        frames->images[size_t(i)] = std::move(frame);
        frames->done[size_t(i)] = 1;
        frames->ready.wakeAll();
    });
    // Whatever ends the job, no frame is still being made once it has returned.
    const auto finishMaking = qScopeGuard([&] {
        frames->giveUp = true;
        making.waitForFinished();
    });
    const auto takeFrame = [&](int i) -> std::optional<QImage> {
        QMutexLocker lock(&frames->lock);
        while (!frames->done[size_t(i)]) {
            if (stopping())
                return std::nullopt;
            frames->ready.wait(&frames->lock, 100);
        }
        return std::exchange(frames->images[size_t(i)], QImage());
    };

    QFile::remove(m_outputPath);
    const QStringList args = encoderArguments(size, m_fps, crf(), m_outputPath);
    qDebug() << "[VideoCreator] FFmpeg path:" << program;
    qDebug().noquote() << "[VideoCreator] FFmpeg args:" << args.join(QLatin1Char(' '));
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args, QIODevice::ReadWrite);
    if (!process.waitForStarted(VideoEncoderState::kStartTimeoutMs))
        return QStringLiteral("Failed to start ffmpeg: %1").arg(process.errorString());
    const auto stopEncoder = [&] {
        process.kill();
        process.waitForFinished(3000);
        QFile::remove(m_outputPath);
    };

    const int timeoutMs = m_state->runTimeoutMs;
    const QDeadlineTimer deadline(timeoutMs);
    // The sequence, then the same frames again: the photos are shown twice.
    QList<QImage> shown;
    bool taking = true;
    for (int i = 0; i < n && taking; ++i) {
        const std::optional<QImage> frame = takeFrame(i);
        if (!frame) {
            stopEncoder();
            return QStringLiteral("Video encoding stopped at shutdown");
        }
        if (frame->isNull()) {
            if (i == 0) {
                stopEncoder();
                return QStringLiteral("Cannot load first image: %1").arg(m_imagePaths.constFirst());
            }
            qWarning() << "[VideoCreator] Skipping unreadable:" << m_imagePaths.at(i);
            continue;
        }
        // An encoder that ends early (a failure) takes no more input: its exit status tells why.
        taking = feed(process, *frame, deadline);
        shown << *frame;
        progress(25 * (i + 1) / n + 5);
    }
    frames->giveUp = true;
    progress(35);
    for (qsizetype i = 0; i < shown.size() && taking; ++i)
        taking = feed(process, std::exchange(shown[i], QImage()), deadline);
    const int frameCount = int(shown.size());
    shown.clear();
    IdleMemoryRelease::noteWork(); // the frames are let go now that the encoder has them
    if (taking)
        process.closeWriteChannel();

    const int expected = std::max(1, int(2 * frameCount * kSecondsPerPhoto * m_fps));
    int reported = 35;
    bool ended = process.state() == QProcess::NotRunning;
    while (!ended && !deadline.hasExpired() && !stopping()) {
        if (process.waitForFinished(500) || process.state() == QProcess::NotRunning) {
            ended = true;
            break;
        }
        const int p = progressFromOutput(QString::fromLocal8Bit(process.readAll()), expected);
        if (p > reported && p <= 95) {
            progress(p);
            reported = p;
        }
    }
    if (!ended) {
        process.kill();
        process.waitForFinished(3000);
        QFile::remove(m_outputPath);
        if (stopping())
            return QStringLiteral("Video encoding stopped at shutdown");
        qCritical() << "[VideoCreator] FFmpeg encode timed out after" << timeoutMs << "ms — killing process";
        return QStringLiteral("FFmpeg encoding timed out after %1s and was killed").arg(timeoutMs / 1000);
    }

    const QString output = QString::fromLocal8Bit(process.readAll());
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    qDebug() << "[VideoCreator] FFmpeg exit:" << code;
    qDebug().noquote() << "[VideoCreator] FFmpeg output:\n" + output;
    if (code != 0) {
        qCritical() << "[VideoCreator] FFmpeg failed (exit" << code << "):" << output;
        QFile::remove(m_outputPath);
        return QStringLiteral("FFmpeg encoding failed (exit code %1).\n%2").arg(code).arg(output.right(500));
    }
    if (!QFileInfo::exists(m_outputPath))
        return QStringLiteral("FFmpeg exited OK but output file not found: %1").arg(m_outputPath);
    progress(100);
    qDebug() << "[VideoCreator] FFmpeg encode complete:" << m_outputPath << "| Size:"
             << QFileInfo(m_outputPath).size() / 1024 << "KB";
    return {};
}
