/*
 * Serves settings reads from an in-memory hash that fills from the database on the first read of
 * each stored key. Writes go to the database first and reach the cache only once stored.
 * noteStored refreshes only keys already cached, so writes made elsewhere never grow the cache.
 * The landing background is always read straight from the database.
 */
#include "events/appsettingscache.h"

#include "base/fileurl.h"
#include "db/databasemanager.h"

#include <QDebug>
#include <QDir>

namespace {
const QString kLandingBackground = QStringLiteral("landing_background");
}

AppSettingsCache::AppSettingsCache(DatabaseManager* db, QObject* parent)
    : QObject(parent)
    , m_db(db)
{
}

QString AppSettingsCache::value(const QString& key, const QString& defaultValue) const
{
    // The marker tells a missing key from a stored one, so a key whose stored text equals the
    // default is still cached.
    const QString absent = DatabaseManager::absentKeyMarker();
    const auto it = m_cache.constFind(key);
    if (it != m_cache.constEnd())
        return it.value();
    // Only stored keys are kept: the database keeps its own table cache, and remembering every
    // absent key a client asks for would grow without bound.
    const QString stored = m_db ? m_db->getSetting(key, absent) : absent;
    if (stored == absent)
        return defaultValue;
    m_cache.insert(key, stored);
    return stored;
}

bool AppSettingsCache::setValue(const QString& key, const QString& value)
{
    // The cache changes only after the database write succeeds, so a failed write leaves the old
    // value readable.
    if (!m_db || !m_db->setSetting(key, value))
        return false;
    m_cache.insert(key, value);
    emit valueChanged(key, value);
    return true;
}

void AppSettingsCache::noteStored(const QString& key, const QString& value)
{
    if (m_cache.contains(key))
        m_cache.insert(key, value);
}

bool AppSettingsCache::setGlobalLandingBackground(const QString& filePath)
{
    const QString value = QDir::toNativeSeparators(filePath);
    qInfo() << "[EventManager] Setting global landing background:" << value;
    if (!m_db || !m_db->setSetting(kLandingBackground, value))
        return false;
    m_cache.insert(kLandingBackground, value);
    return true;
}

QString AppSettingsCache::globalLandingBackground() const
{
    // The stored native-separator path is turned into a file address on each call; an unset value
    // yields whatever FileUrl makes of an empty path.
    return m_db ? FileUrl::fromLocalPath(m_db->getSetting(kLandingBackground, QString())) : QString();
}
