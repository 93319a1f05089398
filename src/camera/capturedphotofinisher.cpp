#include "camera/capturedphotofinisher.h"

#include "base/apppaths.h"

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

#include <exception>
#include <utility>

namespace {

constexpr int kThumbnailWidth = 480;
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
        .arg(AppPaths::sanitizeEventFolderName(sessionId))
        .arg(number, 3, 10, QLatin1Char('0'))
        .arg(extension);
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

    if (job.mirror) {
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
    } else if (thumbnails) {
        thumbnailWithFfmpeg(photo, thumbnail);
    }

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
        const QString first = QFileInfo(target).completeBaseName();
        target = folder.filePath(QStringLiteral("%1_%2.%3")
                                     .arg(first)
                                     .arg(QDateTime::currentMSecsSinceEpoch())
                                     .arg(info.suffix().isEmpty() ? QStringLiteral("jpg") : info.suffix().toLower()));
    }
    if (!QFile::rename(info.absoluteFilePath(), target)) {
        qWarning() << "CameraEventBridge: Failed to rename" << job.path << "to" << target << "- keeping original name";
        return job.path;
    }
    qDebug() << "CameraEventBridge: Renamed" << job.path << "->" << target;
    return target;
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
        args << QStringLiteral("-vf") << QStringLiteral("hflip,scale=%1:-2").arg(kThumbnailWidth) << QStringLiteral("-q:v")
             << QStringLiteral("5") << QStringLiteral("-pix_fmt") << QStringLiteral("yuvj420p") << QStringLiteral("-f")
             << QStringLiteral("mjpeg") << QDir::toNativeSeparators(thumbnail);
    QElapsedTimer timer;
    timer.start();
    const bool ran = runFfmpeg(args, kMirrorTimeoutMs);
    *elapsedMs = timer.elapsed();
    if (!ran || !nonEmptyFile(flipped))
        return false;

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
        qDebug() << "CameraEventBridge: Mirror applied (ffmpeg) to" << photo;
        return true;
    }
    if (QFile::rename(backup, photo))
        qWarning() << "CameraEventBridge: không thay được file đã lật, giữ ảnh gốc:" << photo;
    else
        qCritical() << "CameraEventBridge: không trả được ảnh gốc về" << photo << "— ảnh khách đang nằm ở" << backup;
    return false;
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
                           QStringLiteral("-vf"), QStringLiteral("scale=%1:-2").arg(kThumbnailWidth),
                           QStringLiteral("-q:v"), QStringLiteral("5"), QStringLiteral("-f"), QStringLiteral("mjpeg"),
                           QDir::toNativeSeparators(thumbnail)};
    if (!runFfmpeg(args, kThumbnailTimeoutMs))
        QFile::remove(thumbnail);
}
