/*
 * Gives each folder one shared mutex from a registry that only grows, keyed so that different
 * spellings of one folder get the same mutex.
 */
#include "events/framelocks.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

std::shared_ptr<QMutex> FrameLocks::forFolder(const QString& folder)
{
    static QMutex registryMutex;
    static QHash<QString, std::shared_ptr<QMutex>> registry;
    const QString key = folderKey(folder);
    QMutexLocker locker(&registryMutex);
    auto& slot = registry[key];
    if (!slot)
        slot = std::make_shared<QMutex>();
    return slot;
}

QString FrameLocks::folderKey(const QString& folder)
{
    // An empty folder gives the empty key, so all empty folders share one mutex.
    if (folder.isEmpty())
        return QString();
    return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(folder)).absoluteFilePath());
}
