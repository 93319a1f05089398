// Scratch files named for the user interface (the signature pad's image).
#include "events/eventmanager.h"

#include "base/apppaths.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>

QString EventManager::getTempFilePath(const QString& suffix)
{
    // An owner-only folder rather than the shared temporary one: a name anyone can predict in
    // /tmp could be planted as a link to a file of someone else's.
    const QString dir = QDir(AppPaths::appLocalDataDir()).filePath(QStringLiteral("scratch"));
    if (AppPaths::ensureDirectory(dir))
        AppPaths::restrictToOwner(dir);
    QString tag = suffix;
    tag.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")));
    return QDir(dir).filePath(QStringLiteral("mq_%1_%2.png").arg(tag).arg(QDateTime::currentMSecsSinceEpoch()));
}
