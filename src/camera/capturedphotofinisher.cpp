#include "camera/capturedphotofinisher.h"

#include "base/apppaths.h"
#include "base/durablefile.h"
#include "imaging/jpegcodec.h"
#include "imaging/parallelbands.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include <unistd.h>

namespace {

constexpr int kThumbnailWidth = 480; // the ffmpeg "scale=480:-2" filters below use the same width
constexpr int kStartTimeoutMs = 3000;
constexpr int kMirrorTimeoutMs = 20000;
constexpr int kThumbnailTimeoutMs = 10000;

bool nonEmptyFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

// Written next to the target and renamed over it, so a crash never leaves half a JPEG.
bool saveJpeg(const QImage &image, const QString &path, int quality)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!image.save(&file, "JPG", quality)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QByteArray readJpeg(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Anything that is not a JPEG goes the ffmpeg way; no point reading it whole here.
    if (file.peek(2) != QByteArray("\xFF\xD8", 2))
        return {};
    return file.readAll();
}

// The thumbnail from a camera JPEG's bytes: decoded at the smallest DCT scale still wide enough,
// turned by `op` (upright, and mirrored when asked), then brought to 480 pixels wide and an even
// height, as the ffmpeg path makes it.
QImage thumbnailImage(const QByteArray &jpeg, JpegCodec::Transform op)
{
    const bool turned = op == JpegCodec::Transform::Rot90 || op == JpegCodec::Transform::Rot270
                        || op == JpegCodec::Transform::Transpose || op == JpegCodec::Transform::Transverse;
    const QImage stored = JpegCodec::decode(jpeg, turned ? QSize(1, kThumbnailWidth) : QSize(kThumbnailWidth, 1));
    if (stored.isNull())
        return {};
    const QImage upright = JpegCodec::transformed(stored, op);
    const int height = std::max(2, 2 * int(std::lround(kThumbnailWidth / 2.0 * upright.height() / upright.width())));
    return upright.scaled(kThumbnailWidth, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Written and flushed to the disk before it may take the photo's place.
bool writeDurably(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool ok = file.write(bytes) == bytes.size() && file.flush() && ::fdatasync(file.handle()) == 0;
    file.close();
    if (!ok)
        QFile::remove(path);
    return ok;
}

// The mirrored file takes the photo's place; the photo waits under ".origtmp" meanwhile, so an
// interruption at any moment leaves one of the two whole. False leaves the photo as it was.
bool swapIn(const QString &photo, const QString &flipped)
{
    const QString backup = photo + QStringLiteral(".origtmp");
    if (QFileInfo::exists(backup)) {
        if (QFileInfo::exists(photo))
            QFile::remove(backup);
        else
            QFile::rename(backup, photo);
    }
    if (!QFile::rename(photo, backup)) {
        qWarning() << "CameraEventBridge: không đổi tên được ảnh gốc, quay về Qt:" << photo;
        return false;
    }
    if (QFile::rename(flipped, photo)) {
        QFile::remove(backup);
        return true;
    }
    if (QFile::rename(backup, photo))
        qWarning() << "CameraEventBridge: không thay được file đã lật, giữ ảnh gốc:" << photo;
    else
        qCritical() << "CameraEventBridge: không trả được ảnh gốc về" << photo << "— ảnh khách đang nằm ở" << backup;
    return false;
}

} // namespace

CapturedPhotoFinisher::CapturedPhotoFinisher(QString ffmpegProgram)
    : m_ffmpeg(std::move(ffmpegProgram))
{
}

QString CapturedPhotoFinisher::findFfmpeg()
{
    static const QString program = [] {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ffmpeg"));
        const QFileInfo info(beside);
        if (QCoreApplication::instance() && info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
        return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    }();
    return program;
}

QString CapturedPhotoFinisher::sessionPhotoName(const QString &sessionId, int number, const QString &suffix)
{
    const QString extension = suffix.isEmpty() ? QStringLiteral("jpg") : suffix.toLower();
    // The id comes from the session flow; it must not carry a folder into the name.
    return QStringLiteral("%1_photo_%2.%3")
        .arg(AppPaths::sanitizeEventFolderName(sessionId), QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0')), extension);
}

QString CapturedPhotoFinisher::thumbnailPath(const QString &photoPath)
{
    const QFileInfo info(photoPath);
    return info.absolutePath() + QStringLiteral("/thumbs/") + info.completeBaseName() + QStringLiteral(".tmb");
}

CapturedPhotoFinisher::Result CapturedPhotoFinisher::process(const Job &job) const
{
    QElapsedTimer total;
    total.start();
    Result result;
    // Absolute, so no path handed to ffmpeg can read as an option.
    const QString photo = QFileInfo(renameForSession(job)).absoluteFilePath();

    const QString thumbnail = thumbnailPath(photo);
    const bool thumbnails = QDir().mkpath(QFileInfo(thumbnail).absolutePath());

    if (job.mirror && mirrorLossless(photo, thumbnails ? thumbnail : QString())) {
        result.mirrored = true;
        result.ffmpegMs = 0;
    } else if (job.mirror) {
        qint64 ffmpegMs = 0;
        if (mirrorWithFfmpeg(photo, thumbnails ? thumbnail : QString(), &ffmpegMs)) {
            result.mirrored = true;
        } else {
            QFile::remove(photo + QStringLiteral(".fliptmp"));
            try {
                result.mirrored = mirrorWithQt(photo, thumbnails ? thumbnail : QString());
            } catch (const std::exception &e) {
                qCritical() << "CameraEventBridge: lật gương thất bại vì ngoại lệ —" << e.what() << "| giữ nguyên ảnh gốc:" << photo;
            } catch (...) {
                qCritical() << "CameraEventBridge: lật gương thất bại vì ngoại lệ lạ" << "| giữ nguyên ảnh gốc:" << photo;
            }
        }
        result.ffmpegMs = ffmpegMs;
    } else if (thumbnails && !thumbnailFromJpeg(photo, thumbnail)) {
        thumbnailWithFfmpeg(photo, thumbnail);
    }

    // The guest's photo reaches the disk itself, and its name the folder, before anyone records
    // it as saved: a camera SDK writing through its own stream calls, ffmpeg and a rename flush
    // nothing, and a power cut would leave an empty original behind a saved row.
    if (nonEmptyFile(photo)
        && !(DurableFile::syncFile(photo) && DurableFile::syncDirectory(QFileInfo(photo).absolutePath())))
        qWarning() << "CameraEventBridge: could not flush the photo to the disk:" << photo;
    result.path = photo;
    if (thumbnails && nonEmptyFile(thumbnail))
        result.thumbnail = thumbnail;
    result.totalMs = total.elapsed();
    qDebug().nospace() << "[CAPPROF] hau ky TONG " << result.totalMs << "ms (ffmpeg " << result.ffmpegMs
                       << "ms, mirror=" << (job.mirror ? "true" : "false") << ")";
    return result;
}

QString CapturedPhotoFinisher::renameForSession(const Job &job) const
{
    const QFileInfo info(job.path);
    if (job.sessionId.isEmpty() || !info.isFile())
        return job.path;
    const QDir folder = info.absoluteDir();
    QString target = folder.filePath(sessionPhotoName(job.sessionId, job.number, info.suffix()));
    if (QFileInfo::exists(target)) {
        // One pass over the pattern: a "%" in the id is never read as a further place-holder.
        target = folder.filePath(QStringLiteral("%1_photo_%2_%3.%4")
                                     .arg(AppPaths::sanitizeEventFolderName(job.sessionId),
                                          QStringLiteral("%1").arg(job.number, 3, 10, QLatin1Char('0')),
                                          QString::number(QDateTime::currentMSecsSinceEpoch()),
                                          info.suffix().isEmpty() ? QStringLiteral("jpg") : info.suffix().toLower()));
    }
    if (!QFile::rename(info.absoluteFilePath(), target)) {
        qWarning() << "CameraEventBridge: Failed to rename" << job.path << "to" << target << "- keeping original name";
        return job.path;
    }
    qDebug() << "CameraEventBridge: Renamed" << job.path << "->" << target;
    return target;
}

bool CapturedPhotoFinisher::mirrorLossless(const QString &photo, const QString &thumbnail) const
{
    const QByteArray original = readJpeg(photo);
    if (original.isEmpty())
        return false;
    const int orientation = JpegCodec::exifOrientation(original);
    const JpegCodec::Transform op = JpegCodec::uprightMirror(orientation);
    // The thumbnail comes from the original's bytes, on another thread while the photo is
    // transformed when one is free, else after it.
    QImage small;
    QString error;
    QByteArray mirrored;
    ParallelBands::run(thumbnail.isEmpty() ? 1 : 2, [&](int job) {
        if (job == 0)
            mirrored = JpegCodec::transform(original, op, &error);
        else
            small = thumbnailImage(original, op);
    });
    if (mirrored.isEmpty()) {
        qDebug() << "CameraEventBridge: lossless mirror not possible, using ffmpeg:" << error << photo;
        return false;
    }
    // The pixels are upright now, as the ffmpeg path leaves them; the tag must not turn them again.
    if (orientation != 1)
        JpegCodec::setExifOrientation(mirrored, 1);

    const QString flipped = photo + QStringLiteral(".fliptmp");
    if (!writeDurably(flipped, mirrored))
        return false;
    if (!swapIn(photo, flipped)) {
        QFile::remove(flipped);
        return false;
    }
    qDebug() << "CameraEventBridge: Mirror applied (lossless) to" << photo;
    if (!thumbnail.isEmpty()) {
        if (small.isNull() || !saveJpeg(small, thumbnail, 85))
            QFile::remove(thumbnail);
    }
    return true;
}

bool CapturedPhotoFinisher::thumbnailFromJpeg(const QString &photo, const QString &thumbnail) const
{
    const QByteArray jpeg = readJpeg(photo);
    if (jpeg.isEmpty())
        return false;
    const QImage image = thumbnailImage(jpeg, JpegCodec::upright(JpegCodec::exifOrientation(jpeg)));
    return !image.isNull() && saveJpeg(image, thumbnail, 85);
}

bool CapturedPhotoFinisher::runFfmpeg(const QStringList &arguments, int finishTimeoutMs) const
{
    if (m_ffmpeg.isEmpty())
        return false;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(m_ffmpeg, arguments);
    bool ok = process.waitForStarted(kStartTimeoutMs) && process.waitForFinished(finishTimeoutMs)
        && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok) {
        const QByteArray output = process.readAll().right(400);
        qWarning() << "CameraEventBridge: ffmpeg failed:" << process.errorString() << output;
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
        ok = false;
    }
    return ok;
}

bool CapturedPhotoFinisher::mirrorWithFfmpeg(const QString &photo, const QString &thumbnail, qint64 *elapsedMs) const
{
    const QString flipped = photo + QStringLiteral(".fliptmp");
    QStringList args{QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-i"), QDir::toNativeSeparators(photo),
                     QStringLiteral("-vf"), QStringLiteral("hflip"), QStringLiteral("-q:v"), QStringLiteral("1"),
                     QStringLiteral("-pix_fmt"), QStringLiteral("yuvj420p"), QStringLiteral("-map_metadata"), QStringLiteral("0"),
                     QStringLiteral("-f"), QStringLiteral("mjpeg"), QDir::toNativeSeparators(flipped)};
    if (!thumbnail.isEmpty())
        args << QStringLiteral("-vf") << QStringLiteral("hflip,scale=480:-2") << QStringLiteral("-q:v")
             << QStringLiteral("5") << QStringLiteral("-pix_fmt") << QStringLiteral("yuvj420p") << QStringLiteral("-f")
             << QStringLiteral("mjpeg") << QDir::toNativeSeparators(thumbnail);
    QElapsedTimer timer;
    timer.start();
    const bool ran = runFfmpeg(args, kMirrorTimeoutMs);
    *elapsedMs = timer.elapsed();
    if (!ran || !nonEmptyFile(flipped))
        return false;

    if (!swapIn(photo, flipped))
        return false;
    qDebug() << "CameraEventBridge: Mirror applied (ffmpeg) to" << photo;
    return true;
}

bool CapturedPhotoFinisher::mirrorWithQt(const QString &photo, const QString &thumbnail) const
{
    QImage image;
    if (!image.load(photo)) {
        qWarning() << "CameraEventBridge: Mirror failed/unreadable:" << photo;
        return false;
    }
    image = image.mirrored(true, false);
    if (!saveJpeg(image, photo, 95)) {
        qWarning() << "CameraEventBridge: Mirror failed/unreadable:" << photo;
        return false;
    }
    qDebug() << "CameraEventBridge: Mirror applied (Qt fallback) to" << photo;
    if (!thumbnail.isEmpty())
        saveJpeg(image.scaledToWidth(kThumbnailWidth, Qt::SmoothTransformation), thumbnail, 80);
    return true;
}

void CapturedPhotoFinisher::thumbnailWithFfmpeg(const QString &photo, const QString &thumbnail) const
{
    const QStringList args{QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                           QStringLiteral("-i"), QDir::toNativeSeparators(photo),
                           QStringLiteral("-vf"), QStringLiteral("scale=480:-2"),
                           QStringLiteral("-q:v"), QStringLiteral("5"), QStringLiteral("-f"), QStringLiteral("mjpeg"),
                           QDir::toNativeSeparators(thumbnail)};
    if (!runFfmpeg(args, kThumbnailTimeoutMs))
        QFile::remove(thumbnail);
}
