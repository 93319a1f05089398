#include "session/sessionmanager.h"

#include "db/databasemanager.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QtDebug>

SessionManager::SessionManager(DatabaseManager *database, QObject *parent)
    : QObject(parent)
    , m_database(database)
{
}

QString SessionManager::generateSessionId()
{
    const quint16 suffix = static_cast<quint16>(QRandomGenerator::system()->bounded(0x10000));
    return QStringLiteral("session_%1_%2")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")),
             QStringLiteral("%1").arg(suffix, 4, 16, QLatin1Char('0')).toUpper());
}

QString SessionManager::createSession(int eventId, const QString &hwid)
{
    if (!m_database) {
        qCritical() << "DatabaseManager not initialized";
        return {};
    }
    if (hwid.isEmpty()) {
        qCritical() << "HWID cannot be empty";
        return {};
    }
    // Two sessions made in the same second may draw the same suffix; the unique column refuses
    // the second, so a clash draws again instead of leaving the guest without an identifier.
    for (int attempt = 1; attempt <= kMaxCreateAttempts; ++attempt) {
        const QString sessionId = m_generate ? m_generate() : generateSessionId();
        if (m_database->insertSession(sessionId, eventId, hwid)) {
            qDebug() << "Session created:" << sessionId << "for event:" << eventId;
            return sessionId;
        }
        if (sessionId.isEmpty() || m_database->getSession(sessionId).isEmpty())
            break; // not a clash: the database itself failed
        qWarning() << "Session id clash, drawing again:" << sessionId;
    }
    qCritical() << "Failed to create session in database";
    return {};
}

void SessionManager::setIdGenerator(std::function<QString()> generator)
{
    m_generate = std::move(generator);
}

void SessionManager::endSession(const QString &sessionId)
{
    if (!m_database) {
        qCritical() << "DatabaseManager not initialized";
        return;
    }
    if (sessionId.isEmpty()) {
        qCritical() << "Session ID cannot be empty";
        return;
    }
    if (m_database->markSessionCompleted(sessionId))
        qDebug() << "Session ended:" << sessionId;
    else
        qCritical() << "Failed to end session:" << sessionId;
}

void SessionManager::addPhotoToSession(const QString &sessionId, const QString &filePath)
{
    if (!m_database) {
        qCritical() << "DatabaseManager not initialized";
        return;
    }
    if (sessionId.isEmpty() || filePath.isEmpty()) {
        qCritical() << "Session ID and file path cannot be empty";
        return;
    }
    qDebug() << "Photo added to session:" << sessionId << "-" << filePath;
}

QStringList SessionManager::getSessionPhotos(const QString &sessionId)
{
    if (!m_database) {
        qCritical() << "DatabaseManager not initialized";
        return {};
    }
    if (sessionId.isEmpty()) {
        qCritical() << "Session ID cannot be empty";
        return {};
    }
    if (m_database->getSession(sessionId).isEmpty()) {
        qDebug() << "Session not found:" << sessionId;
        return {};
    }
    // The photos rows are the record of what the session produced.
    QSqlQuery q(m_database->database());
    q.prepare(QStringLiteral("SELECT file_path FROM photos WHERE session_id = :session_id ORDER BY created_at, id"));
    q.bindValue(QStringLiteral(":session_id"), sessionId);
    QStringList paths;
    if (!q.exec()) {
        qWarning() << "[DB] getSessionPhotos failed:" << q.lastError().text();
        return paths;
    }
    while (q.next())
        paths << q.value(0).toString();
    return paths;
}

QVariantMap SessionManager::getSessionInfo(const QString &sessionId)
{
    if (!m_database) {
        qCritical() << "DatabaseManager not initialized";
        return {};
    }
    if (sessionId.isEmpty()) {
        qCritical() << "Session ID cannot be empty";
        return {};
    }
    return m_database->getSession(sessionId);
}
