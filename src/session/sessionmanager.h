#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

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

    // Replaces the identifier source (tests force clashes with it); null restores the default.
    void setIdGenerator(std::function<QString()> generator);

    // Identifiers tried before createSession gives up on repeated clashes.
    static constexpr int kMaxCreateAttempts = 5;

private:
    DatabaseManager *m_database = nullptr;
    std::function<QString()> m_generate;
};
