#include "base/fileurl.h"

#include <QDir>
#include <QUrl>

QString FileUrl::toLocalPath(const QString &pathOrUrl)
{
    // QUrl::toLocalFile keeps the leading "/" of absolute Linux paths and the drive letter of
    // Windows ones, which cutting a fixed prefix cannot do for both.
    if (pathOrUrl.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QDir::toNativeSeparators(QUrl(pathOrUrl).toLocalFile());
    return QDir::toNativeSeparators(pathOrUrl);
}

QString FileUrl::fromLocalPath(const QString &localPath)
{
    if (localPath.isEmpty())
        return QString();
    return QUrl::fromLocalFile(QDir::fromNativeSeparators(localPath)).toString();
}
