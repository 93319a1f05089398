/*
 * Hands out one shared mutex per frame path. Each mutex is created on first request, and the shown
 * code never removes an entry. Paths are normalized first, so different spellings of one file
 * share a mutex.
 */
#include "frames/framelocks.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

std::shared_ptr<QMutex> FrameLocks::forFrame(const QString& pngPath)
{
    static QMutex registryMutex;
    static QHash<QString, std::shared_ptr<QMutex>> registry;
    const QString k = key(pngPath);
    QMutexLocker locker(&registryMutex);
    auto& slot = registry[k];
    if (!slot)
        slot = std::make_shared<QMutex>();
    return slot;
}

QString FrameLocks::key(const QString& path)
{
    if (path.isEmpty())
        return QString();
    return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
}
