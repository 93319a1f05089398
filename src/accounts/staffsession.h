#pragma once

#include "accounts/attemptthrottle.h"

#include <QObject>
#include <QString>
#include <QVariantList>

class DatabaseManager;

// Who works the booth now: the admin (id -1, the "admin_pin" setting), a staff member from the
// employee table, or nobody (id 0). The login is never stored across runs.
class StaffSession : public QObject
{
    Q_OBJECT
public:
    explicit StaffSession(DatabaseManager* db, QObject* parent = nullptr);

    int currentEmployeeId() const { return m_currentEmployeeId; }
    QString currentEmployeeName() const { return m_currentEmployeeName; }
    bool isAdmin() const { return m_currentEmployeeId == -1; }
    bool isLoggedIn() const { return m_currentEmployeeId != 0; }
    QString currentEmployeePrefix() const;

    // Empty on success, else the operator's text.
    QString employeeLogin(const QString& name, const QString& password);
    void employeeLogout();
    bool restoreEmployeeSession();
    // Built-in default of the app setting "admin_pin".
    static QString defaultAdminPin();

    // Employee accounts. Texts: empty on success, else the operator's message.
    QVariantList getEmployees();
    QString createEmployee(const QString& fullName, const QString& password);
    bool setEmployeePassword(int id, const QString& newPassword);
    bool renameEmployee(int id, const QString& fullName);
    // Deleting the signed-in employee signs them out.
    bool deleteEmployee(int id);
    // The current id after checking that a signed-in employee's row still exists and is active;
    // signs out (and answers 0) when it does not.
    int verifiedEmployeeId();

    // The admin PIN for a guarded action (same back-off as signing in); never logged.
    bool checkAdminPin(const QString& pin);

    // Failed sign-ins: a few pass, then each further try waits (admin PIN and staff passwords alike).
    AttemptThrottle& loginThrottle() { return m_loginThrottle; }

signals:
    void currentEmployeeChanged();

private:
    void setCurrentEmployee(int id, const QString& name);
    // Constant-time compare with the stored PIN; a miss counts against the back-off.
    bool pinMatches(const QString& pin);

    DatabaseManager* m_db = nullptr;
    AttemptThrottle m_loginThrottle{5, 30000};
    int m_currentEmployeeId = 0;
    QString m_currentEmployeeName;
};
