/*
 * Builds the storage object keys and gallery URLs for a booth's uploads. Most keys follow the
 * layout "<hwid>/<eventId>/<sessionId>/..."; the self-booth photo key omits the event. readBack
 * recovers the hwid, event and session from such a key. File names and suffixes are taken from
 * local paths written with either kind of slash. isSafeSegment checks a single key segment on its
 * own.
 */
#include "cloud/s3objectkeys.h"

#include <QRegularExpression>
#include <QStringList>

bool S3ObjectKeys::isSafeSegment(const QString &segment)
{
    // A segment must be 1 to 128 letters, digits, "_", "." or "-". The allowed set excludes
    // slashes, so a segment cannot split a key. "." and ".." pass the pattern, so they are refused
    // separately and a segment can never name a path level.
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_.-]{1,128}$"));
    return segment != QLatin1String(".") && segment != QLatin1String("..") && allowed.match(segment).hasMatch();
}

QString S3ObjectKeys::fileName(const QString &path)
{
    // The cut falls after whichever of "/" or "\" comes last. With neither present, lastIndexOf
    // gives -1 and the whole path is kept. For example, "C:\shots\a.jpg" gives "a.jpg".
    const int cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

QString S3ObjectKeys::suffix(const QString &path)
{
    const QString name = fileName(path);
    // Only the dot in the file name counts, so dots in folder names are ignored. For example,
    // "x.tar.gz" gives "gz", and a name without a dot gives an empty suffix.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString S3ObjectKeys::sessionPhoto(const QString &hwid, int eventId, const QString &sessionId, int photoIndex,
                                   const QString &path)
{
    // The photo index is zero-padded to three digits, e.g. index 7 of "C:/x/img.jpg" gives
    // "<hwid>/<event>/<session>/photos/007_img.jpg".
    return QStringLiteral("%1/%2/%3/photos/%4_%5")
        .arg(hwid)
        .arg(eventId)
        .arg(sessionId)
        .arg(photoIndex, 3, 10, QLatin1Char('0'))
        .arg(fileName(path));
}

QString S3ObjectKeys::collage(const QString &hwid, int eventId, const QString &sessionId, const QString &path)
{
    return QStringLiteral("%1/%2/%3/collage.%4").arg(hwid, QString::number(eventId), sessionId, suffix(path));
}

QString S3ObjectKeys::collageSheet(const QString &hwid, int eventId, const QString &sessionId, const QString &path)
{
    return QStringLiteral("%1/%2/%3/collage_sheet.%4").arg(hwid, QString::number(eventId), sessionId, suffix(path));
}

QString S3ObjectKeys::video(const QString &hwid, int eventId, const QString &sessionId, const QString &path)
{
    return QStringLiteral("%1/%2/%3/video.%4").arg(hwid, QString::number(eventId), sessionId, suffix(path));
}

QString S3ObjectKeys::timelapse(const QString &hwid, int eventId, const QString &sessionId, const QString &path)
{
    return QStringLiteral("%1/%2/%3/timelapse.%4").arg(hwid, QString::number(eventId), sessionId, suffix(path));
}

QString S3ObjectKeys::manifest(const QString &hwid, int eventId, const QString &sessionId)
{
    return QStringLiteral("%1/%2/%3/photos.json").arg(hwid).arg(eventId).arg(sessionId);
}

QString S3ObjectKeys::selfBoothPhoto(const QString &hwid, const QString &sessionId, const QString &path)
{
    return hwid + QLatin1Char('/') + sessionId + QLatin1Char('/') + fileName(path);
}

S3ObjectKeys::Context S3ObjectKeys::readBack(const QString &key)
{
    const QStringList parts = key.split(QLatin1Char('/'));
    Context c;
    c.hwid = parts.value(0);
    bool ok = false;
    // The second segment is parsed as a decimal event id, and one that is non-numeric or missing
    // gives 0. Missing segments become empty strings through QStringList::value, so "abc" gives
    // hwid "abc", event 0 and an empty session.
    const int id = parts.value(1).toInt(&ok, 10);
    c.eventId = ok ? id : 0;
    c.sessionId = parts.value(2);
    return c;
}

QString S3ObjectKeys::sessionUrl(const QString &hwid, int eventId, const QString &sessionId)
{
    // The session's gallery URL is kGalleryBaseUrl followed by hwid, event and session. eventUrl
    // below builds the same URL without the session.
    return QStringLiteral("%1/%2/%3/%4").arg(QString::fromLatin1(kGalleryBaseUrl), hwid).arg(eventId).arg(sessionId);
}

QString S3ObjectKeys::eventUrl(const QString &hwid, int eventId)
{
    return QStringLiteral("%1/%2/%3").arg(QString::fromLatin1(kGalleryBaseUrl), hwid).arg(eventId);
}
