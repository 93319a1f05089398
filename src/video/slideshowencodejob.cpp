#include "video/slideshowencodejob.h"

#include "video/videoworkdir.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QMutex>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <vector>

#include <unistd.h>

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
    static const QRegularExpression frameCounter(QStringLiteral("frame=\\s*(\\d+)"));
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

SlideshowEncodeJob::Frame SlideshowEncodeJob::prepareFrame(int index, const QString &folder, QSize size) const
{
    Frame frame;
    const QString &path = m_imagePaths.at(index);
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
    if (image.isNull()) {
        frame.unreadable = true;
        return frame;
    }
    if (image.width() < W || image.height() < H)
        image = image.scaled(W, H, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    if (image.width() != W || image.height() != H)
        image = image.copy((image.width() - W) / 2, (image.height() - H) / 2, W, H);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 92)) {
        frame.error = QStringLiteral("Failed to encode JPEG for frame %1").arg(index);
        return frame;
    }
    const QString framePath = QStringLiteral("%1/frame_%2.jpg").arg(folder).arg(index, 4, 10, QLatin1Char('0'));
    QFile file(QDir::toNativeSeparators(framePath));
    if (!file.open(QIODevice::WriteOnly)) {
        frame.error = QStringLiteral("Cannot open frame for writing: %1").arg(QDir::toNativeSeparators(framePath));
        return frame;
    }
    const qint64 written = file.write(jpeg);
    file.flush();
    ::fsync(file.handle());
    file.close();
    if (written != jpeg.size()) {
        frame.error = QStringLiteral("Short write on frame %1: %2/%3 bytes").arg(index).arg(written).arg(jpeg.size());
        return frame;
    }
    frame.path = framePath;
    return frame;
}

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

    const VideoWorkDir work(QStringLiteral("tmp_video_"), QStringLiteral("mq_"));
    qDebug() << "[VideoCreator] tempDir:" << work.path();

    // Every frame is decoded, scaled, encoded and written on its own core; progress goes out in
    // input order as each frame and all before it are done, so the values are those of one frame
    // after the other.
    const int n = int(m_imagePaths.size());
    std::vector<Frame> prepared(static_cast<size_t>(n));
    std::vector<char> done(static_cast<size_t>(n), 0);
    QMutex reportLock;
    int nextToReport = 0;
    std::atomic<bool> giveUp{false};
    QList<int> indexes(n);
    std::iota(indexes.begin(), indexes.end(), 0);
    QtConcurrent::blockingMap(indexes, [&](int i) {
        Frame frame;
        if (giveUp.load() || stopping())
            frame.skipped = true;
        else
            frame = prepareFrame(i, work.path(), size);
        if (!frame.error.isEmpty() || (i == 0 && frame.unreadable))
            giveUp = true;
        QMutexLocker lock(&reportLock);
        prepared[size_t(i)] = frame;
        done[size_t(i)] = 1;
        while (nextToReport < n && done[size_t(nextToReport)]) {
            const Frame &f = prepared[size_t(nextToReport)];
            if (!f.path.isEmpty())
                progress(25 * (nextToReport + 1) / n + 5);
            ++nextToReport;
        }
    });
    if (stopping())
        return QStringLiteral("Video encoding stopped at shutdown");
    if (prepared.front().unreadable)
        return QStringLiteral("Cannot load first image: %1").arg(m_imagePaths.constFirst());
    QStringList frames;
    for (int i = 0; i < n; ++i) {
        const Frame &f = prepared[size_t(i)];
        if (!f.error.isEmpty())
            return f.error;
        if (f.unreadable)
            qWarning() << "[VideoCreator] Skipping unreadable:" << m_imagePaths.at(i);
        else if (!f.path.isEmpty())
            frames << f.path;
    }
    if (frames.isEmpty())
        return QStringLiteral("No valid images to encode");

    QList<ConcatEntry> entries;
    for (int pass = 0; pass < 2; ++pass) {
        for (const QString &frame : std::as_const(frames))
            entries.append({frame, QString::number(kSecondsPerPhoto)});
    }
    const QString listPath = work.filePath(QStringLiteral("concat_list.txt"));
    if (!writeConcatList(listPath, entries))
        return QStringLiteral("Cannot create concat list file");

    progress(35);
    QFile::remove(m_outputPath);
    const QStringList args = {
        QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"), QStringLiteral("0"),
        QStringLiteral("-i"), argPath(listPath), QStringLiteral("-vf"), QStringLiteral("fps=%1").arg(m_fps),
        QStringLiteral("-vcodec"), QStringLiteral("libx264"), QStringLiteral("-crf"), QString::number(crf()),
        QStringLiteral("-preset"), QStringLiteral("fast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
        QStringLiteral("-movflags"), QStringLiteral("+faststart"), argPath(m_outputPath)};
    qDebug() << "[VideoCreator] listPath:" << listPath;
    qDebug() << "[VideoCreator] FFmpeg path:" << program;
    qDebug().noquote() << "[VideoCreator] FFmpeg args:" << args.join(QLatin1Char(' '));

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args, QIODevice::ReadWrite);
    if (!process.waitForStarted(VideoEncoderState::kStartTimeoutMs))
        return QStringLiteral("Failed to start ffmpeg: %1").arg(process.errorString());
    process.closeWriteChannel();

    const int expected = std::max(1, int(2 * frames.size() * kSecondsPerPhoto * m_fps));
    const int timeoutMs = m_state->runTimeoutMs;
    const int waits = std::max(1, timeoutMs / 500);
    int reported = 35;
    bool ended = false;
    for (int wait = 0; wait < waits && !ended; ++wait) {
        if (process.waitForFinished(500) || process.state() == QProcess::NotRunning) {
            ended = true;
            break;
        }
        if (stopping())
            break;
        const int p = progressFromOutput(QString::fromLocal8Bit(process.readAll()), expected);
        if (p > reported && p <= 95) {
            progress(p);
            reported = p;
        }
    }
    if (!ended) {
        qCritical() << "[VideoCreator] FFmpeg encode timed out after" << timeoutMs << "ms — killing process";
        process.kill();
        process.waitForFinished(3000);
        QFile::remove(m_outputPath);
        return QStringLiteral("FFmpeg encoding timed out after %1s and was killed").arg(timeoutMs / 1000);
    }

    const QString output = QString::fromLocal8Bit(process.readAll());
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    qDebug() << "[VideoCreator] FFmpeg exit:" << code;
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
