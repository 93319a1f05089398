#pragma once

#include <QObject>
#include <QString>

class DatabaseManager;
struct UserRecord;

// Booth user accounts (name, phone, six-digit PIN); the signed-in user is
// remembered in the per-user settings store across runs.
class UserAuthManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY authStateChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY authStateChanged)
    Q_PROPERTY(QString userPhone READ userPhone NOTIFY authStateChanged)
public:
    explicit UserAuthManager(DatabaseManager *database, QObject *parent = nullptr);

    bool isLoggedIn() const { return m_isLoggedIn; }
    QString userName() const { return m_userName; }
    QString userPhone() const { return m_userPhone; }

    // New PIN digests are salted; rows with the older unsalted digest still sign in
    // and are upgraded on success.
    static QString hashPassword(const QString &pin);

    Q_INVOKABLE QString registerUser(const QString &fullName, const QString &phone, const QString &password);
    Q_INVOKABLE QString loginUser(const QString &nameOrPhone, const QString &password);
    Q_INVOKABLE void logout();
    Q_INVOKABLE bool restoreSession();

signals:
    void authStateChanged();

private:
    void signIn(const QString &name, const QString &phone);
    void saveSessionSettings();
    void clearSessionSettings();

    DatabaseManager *m_db = nullptr;
    bool m_isLoggedIn = false;
    QString m_userName;
    QString m_userPhone;
};
