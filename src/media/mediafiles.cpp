/*
 * Thin wrappers over the file-URL, path and recent-image helpers, plus the naming and atomic-save
 * rules the media classes share. JPEG saves go through the JPEG codec and leave the written image
 * in the recent-image cache, so a later step that takes it from there skips decoding. Other
 * formats and raw bytes go through QSaveFile, which replaces the target only on commit.
 */
#include "media/mediafiles.h"

#include "base/apppaths.h"
#include "base/fileurl.h"
#include "imaging/jpegcodec.h"
#include "imaging/recentimages.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QRegularExpression>
#include <QSaveFile>

namespace MediaFiles {

QString toUrl(const QString &localPath)
{
    return FileUrl::fromLocalPath(localPath);
}

QString toLocal(const QString &pathOrUrl)
{
    return FileUrl::toLocalPath(pathOrUrl);
}

QString besidePath(const QString &sourcePath, const QString &tag, const QString &noSuffix)
{
    const QFileInfo fi(sourcePath);
    // Example: "/a/b.photo.png" with tag "_qr" gives "/a/b.photo_qr.png"; "/a/raw" with the
    // default noSuffix gives "/a/raw_qr.jpg".
    const QString suffix = fi.suffix().isEmpty() ? noSuffix : fi.suffix();
    return fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + tag + QLatin1Char('.') + suffix;
}

QString stamp()
{
    // The millisecond field keeps names made within one second apart unless they fall in the same
    // millisecond.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"));
}

bool saveImageAtomic(const QImage &image, const QString &path, const char *format, int quality)
{
    if (image.isNull())
        return false;
    QByteArray fmt = format ? QByteArray(format) : QByteArray();
    // With no format given it is taken from the suffix: "shot.JPG" gives "jpeg", and a suffix
    // QImageWriter does not know also falls back to "jpeg".
    if (fmt.isEmpty()) {
        fmt = QFileInfo(path).suffix().toLower().toLatin1();
        if (fmt == "jpg")
            fmt = "jpeg";
        if (!QImageWriter::supportedImageFormats().contains(fmt))
            fmt = "jpeg";
    }
    if (fmt.toLower() == "jpeg" || fmt.toLower() == "jpg") {
        // JPEG is written by the JPEG codec at 75 when no quality is given; the image is then
        // remembered so a following overlay step can take it from memory instead of decoding the
        // file.
        if (!JpegCodec::save(image, path, quality < 0 ? 75 : quality))
            return false;
        RecentImages::remember(path, image);
        return true;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, fmt);
    writer.setQuality(quality);
    const QImage out = (fmt.toLower() == "jpeg" || fmt.toLower() == "jpg") && image.hasAlphaChannel()
                           ? image.convertToFormat(QImage::Format_RGB32)
                           : image;
    if (!writer.write(out)) {
        // cancelWriting drops the temporary file, leaving any existing file at path untouched.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool saveBytesAtomic(const QByteArray &bytes, const QString &path)
{
    QSaveFile file(path);
    // A short write counts as failure, so a partly written file is never committed.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString privateTempDir()
{
    return AppPaths::privateTempDir();
}

QString safeNamePart(const QString &name)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]"));
    QString out = name;
    out.replace(unsafe, QStringLiteral("_"));
    // A name made only of dots, such as "..", becomes "__" so it cannot name the current or parent
    // folder; "a b/c" gives "a_b_c".
    if (!out.isEmpty() && out.count(QLatin1Char('.')) == out.size())
        out.fill(QLatin1Char('_'));
    return out;
}

QImage readUpright(const QString &localPath)
{
    return RecentImages::read(localPath);
}

} // namespace MediaFiles
