#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class DatabaseManager;

// Names guest sessions and keeps one sessions row per identifier. Holds no session state.
class SessionManager : public QObject
{
    Q_OBJECT
public:
    explicit SessionManager(DatabaseManager *database, QObject *parent = nullptr);

    Q_INVOKABLE QString createSession(int eventId, const QString &hwid);
    Q_INVOKABLE void endSession(const QString &sessionId);
    Q_INVOKABLE void addPhotoToSession(const QString &sessionId, const QString &filePath);
    // Paths of the session's photos rows, oldest first; empty when it has none.
    Q_INVOKABLE QStringList getSessionPhotos(const QString &sessionId);
    Q_INVOKABLE QVariantMap getSessionInfo(const QString &sessionId);

    // "session_yyyyMMdd_HHmmss_XXXX" with four upper-case hexadecimal digits.
    static QString generateSessionId();

private:
    DatabaseManager *m_database = nullptr;
};
