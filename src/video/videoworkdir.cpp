#include "video/videoworkdir.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

VideoWorkDir::VideoWorkDir(const QString &prefix, const QString &fallbackPrefix)
{
    const QString stamp = QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // QTemporaryDir makes the folder 0700 and unique, and removes it on every way out of a job.
    if (!base.isEmpty() && QDir().mkpath(base)) {
        m_dir = std::make_unique<QTemporaryDir>(base + QLatin1Char('/') + prefix + stamp + QStringLiteral("_XXXXXX"));
        if (m_dir->isValid()) {
            m_path = QDir::fromNativeSeparators(m_dir->path());
            return;
        }
    }
    const QString fallback = QDir::tempPath() + QLatin1Char('/') + fallbackPrefix + stamp;
    m_dir = std::make_unique<QTemporaryDir>(fallback + QStringLiteral("_XXXXXX"));
    m_path = m_dir->isValid() ? QDir::fromNativeSeparators(m_dir->path()) : QDir::fromNativeSeparators(fallback);
}
