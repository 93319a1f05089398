#pragma once

#include <QObject>
#include <QString>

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

signals:
    void currentEmployeeChanged();

private:
    void setCurrentEmployee(int id, const QString& name);

    DatabaseManager* m_db = nullptr;
    int m_currentEmployeeId = 0;
    QString m_currentEmployeeName;
};
