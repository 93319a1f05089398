#include "video/videoworkdir.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

VideoWorkDir::VideoWorkDir(const QString &prefix, const QString &fallbackPrefix)
{
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // QTemporaryDir makes the folder 0700 and unique; the destructor removes it on every way out of a job.
    if (!base.isEmpty() && QDir().mkpath(base)) {
        m_dir = std::make_unique<QTemporaryDir>(base + prefix + stamp + QStringLiteral("_XXXXXX"));
        if (m_dir->isValid()) {
            m_dir->setAutoRemove(false);
            m_path = QDir::fromNativeSeparators(m_dir->path());
            return;
        }
    }
    const QString fallback = QDir::tempPath() + QLatin1Char('/') + fallbackPrefix + stamp;
    m_dir = std::make_unique<QTemporaryDir>(fallback + QStringLiteral("_XXXXXX"));
    m_dir->setAutoRemove(false);
    m_path = m_dir->isValid() ? QDir::fromNativeSeparators(m_dir->path()) : QDir::fromNativeSeparators(fallback);
}

VideoWorkDir::~VideoWorkDir()
{
    // Only a folder this object made: the name of one that could not be made may be anybody's.
    if (isValid())
        removeTempDir(m_path);
}

void VideoWorkDir::removeTempDir(const QString &path)
{
    QDir dir(path);
    if (!path.isEmpty() && dir.exists())
        dir.removeRecursively();
}
