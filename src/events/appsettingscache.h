#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class DatabaseManager;

// The app settings as the user interface reads them: one database read per key, after which
// reads and writes go through the cache. A missing key is not remembered (the database's own
// table cache answers it), so lookups of unknown keys cost no memory.
class AppSettingsCache : public QObject
{
    Q_OBJECT
public:
    explicit AppSettingsCache(DatabaseManager* db, QObject* parent = nullptr);

    QString value(const QString& key, const QString& defaultValue) const;
    bool setValue(const QString& key, const QString& value);
    // A key written to the database by someone else: refresh a cached copy, if there is one.
    void noteStored(const QString& key, const QString& value);

    // The landing background for every event, stored with native separators and handed out as a
    // file address for the QML.
    bool setGlobalLandingBackground(const QString& filePath);
    QString globalLandingBackground() const;

    int cachedCount() const { return int(m_cache.size()); }

signals:
    void valueChanged(const QString& key, const QString& value);

private:
    DatabaseManager* m_db;
    mutable QHash<QString, QString> m_cache;
};
