#include "events/staffsession.h"

#include "db/databasemanager.h"
#include "db/passwordhash.h"

#include <QDebug>

namespace {

const QString kAdminName = QStringLiteral("root");

} // namespace

StaffSession::StaffSession(DatabaseManager* db, QObject* parent)
    : QObject(parent)
    , m_db(db)
{
}

QString StaffSession::defaultAdminPin()
{
    return QStringLiteral("7351");
}

QString StaffSession::currentEmployeePrefix() const
{
    if (m_currentEmployeeId == 0)
        return {};
    if (m_currentEmployeeId == -1)
        return QStringLiteral("ADMIN");
    // Read each time: the row may have been renamed, re-prefixed or deleted since the login.
    const EmployeeRow row = m_db ? m_db->getEmployee(m_currentEmployeeId) : EmployeeRow();
    const QString prefix = row.value(QStringLiteral("prefix")).toString();
    return prefix.isEmpty() ? QStringLiteral("NV") : prefix;
}

void StaffSession::setCurrentEmployee(int id, const QString& name)
{
    m_currentEmployeeId = id;
    m_currentEmployeeName = name;
    emit currentEmployeeChanged();
}

QString StaffSession::employeeLogin(const QString& name, const QString& password)
{
    const QString n = name.trimmed();
    if (n.compare(kAdminName, Qt::CaseInsensitive) == 0) {
        // The PIN is the operator's plain setting (the PIN dialogs read it too); compare untrimmed,
        // in constant time.
        const QString pin = m_db ? m_db->getSetting(QStringLiteral("admin_pin"), defaultAdminPin())
                                 : defaultAdminPin();
        if (!PasswordHash::constantTimeEquals(password.toUtf8(), pin.toUtf8()))
            return QStringLiteral("Mật khẩu admin không đúng");
        setCurrentEmployee(-1, QStringLiteral("Admin"));
        qInfo() << "[Employee] Admin logged in";
        return {};
    }

    const EmployeeRow row = m_db ? m_db->getEmployeeByName(n) : EmployeeRow();
    if (!row.value(QStringLiteral("found")).toBool())
        return QStringLiteral("Không tìm thấy nhân viên này");
    // Staff digests are the dashboard's unsalted SHA-256; verify() also takes the salted local form.
    if (!PasswordHash::verify(password, row.value(QStringLiteral("pass_hash")).toString()))
        return QStringLiteral("Mật khẩu không đúng");
    setCurrentEmployee(row.value(QStringLiteral("id")).toInt(), row.value(QStringLiteral("full_name")).toString());
    qInfo() << "[Employee] Logged in, id" << m_currentEmployeeId;
    return {};
}

void StaffSession::employeeLogout()
{
    setCurrentEmployee(0, QString());
}

bool StaffSession::restoreEmployeeSession()
{
    // Logins are never kept across runs.
    employeeLogout();
    return false;
}
