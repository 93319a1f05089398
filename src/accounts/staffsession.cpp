/*
 * Tracks who works the booth and manages employee rows through DatabaseManager. Admin sign-in
 * compares against the admin_pin setting in constant time. Staff sign-in looks the row up by
 * trimmed name and checks its digest with PasswordHash::verify. Each wrong PIN, unknown name or
 * wrong password spends one token of the shared AttemptThrottle, which employeeLogin and
 * checkAdminPin both consult first. setCurrentEmployee is where the id and name change, and each
 * change emits currentEmployeeChanged.
 */
#include "accounts/staffsession.h"

#include "db/databasemanager.h"
#include "db/passwordhash.h"

#include <QDebug>

namespace {

const QString kAdminName = QStringLiteral("root");

} // namespace

bool StaffSession::pinMatches(const QString& pin)
{
    // Without a database, the built-in default is the PIN that is compared.
    const QString stored = m_db ? m_db->getSetting(QStringLiteral("admin_pin"), defaultAdminPin())
                                : defaultAdminPin();
    // A match refunds nothing to the throttle; only misses touch it.
    if (PasswordHash::constantTimeEquals(pin.toUtf8(), stored.toUtf8()))
        return true;
    m_loginThrottle.noteFailure();
    return false;
}

bool StaffSession::checkAdminPin(const QString& pin)
{
    // Short-circuits: while the throttle refuses, the PIN is not compared and no further failure
    // is noted.
    return m_loginThrottle.allowed() && pinMatches(pin);
}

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
    // Nobody yields an empty prefix and the admin yields ADMIN. A staff row that is blank, or
    // missing because it was deleted, falls back to NV.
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
    // (waitMs + 999) / 1000 rounds up to whole seconds: 18001 ms is shown as 19.
    if (!m_loginThrottle.allowed())
        return QStringLiteral("Sai quá nhiều lần, vui lòng thử lại sau %1 giây")
            .arg((m_loginThrottle.waitMs() + 999) / 1000);
    const QString n = name.trimmed();
    // Only the name is trimmed and compared without case; any spelling of root takes the PIN path.
    if (n.compare(kAdminName, Qt::CaseInsensitive) == 0) {
        // The PIN is the operator's plain setting (the PIN dialogs read it too); compare untrimmed,
        // in constant time.
        if (!pinMatches(password))
            return QStringLiteral("Mật khẩu admin không đúng");
        setCurrentEmployee(-1, QStringLiteral("Admin"));
        qInfo() << "[Employee] Admin logged in";
        return {};
    }

    const EmployeeRow row = m_db ? m_db->getEmployeeByName(n) : EmployeeRow();
    if (!row.value(QStringLiteral("found")).toBool()) {
        // An unknown name costs a token just like a wrong password.
        m_loginThrottle.noteFailure();
        return QStringLiteral("Không tìm thấy nhân viên này");
    }
    // Staff digests are the dashboard's unsalted SHA-256; verify() also takes the salted local form.
    if (!PasswordHash::verify(password, row.value(QStringLiteral("pass_hash")).toString())) {
        m_loginThrottle.noteFailure();
        return QStringLiteral("Mật khẩu không đúng");
    }
    // Checked only after the password matches, and it does not count against the throttle.
    if (!row.value(QStringLiteral("active")).toBool())
        return QStringLiteral("Tài khoản nhân viên đã ngừng hoạt động");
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

namespace {

// The dashboard's form: SHA-256 of the UTF-8 bytes as typed, lower-case hex.
QString staffDigest(const QString& password)
{
    // An empty password is replaced by defaultAdminPin() before hashing.
    return PasswordHash::sha256Hex(password.isEmpty() ? StaffSession::defaultAdminPin() : password);
}

} // namespace

QVariantList StaffSession::getEmployees()
{
    return m_db ? m_db->getEmployees() : QVariantList();
}

QString StaffSession::createEmployee(const QString& fullName, const QString& password)
{
    const QString n = fullName.trimmed();
    if (n.isEmpty())
        return QStringLiteral("Vui lòng nhập họ và tên");
    if (n.compare(kAdminName, Qt::CaseInsensitive) == 0)
        return QStringLiteral("Tên 'root' dành cho admin");
    if (m_db->getEmployeeByName(n).value(QStringLiteral("found")).toBool())
        return QStringLiteral("Đã tồn tại nhân viên cùng tên");
    QString prefix;
    // Takes the first unused prefix from NV01 up to NV999; the loop stops as soon as one is found.
    // Example: with NV01 and NV02 taken, i = 3 gives NV03, and i = 100 gives NV100.
    for (int i = 1; i <= 999 && prefix.isEmpty(); ++i) {
        const QString candidate = QStringLiteral("NV%1").arg(i, 2, 10, QLatin1Char('0'));
        if (!m_db->employeePrefixExists(candidate))
            prefix = candidate;
    }
    if (prefix.isEmpty())
        return QStringLiteral("Không cấp được tiền tố mã");
    const int id = m_db->createEmployee(n, prefix, staffDigest(password));
    if (id < 0)
        return QStringLiteral("Tạo nhân viên thất bại");
    qInfo() << "[Employee] Created" << n << "prefix" << prefix << "id" << id;
    return {};
}

bool StaffSession::setEmployeePassword(int id, const QString& newPassword)
{
    return m_db->updateEmployeePassword(id, staffDigest(newPassword));
}

bool StaffSession::renameEmployee(int id, const QString& fullName)
{
    const QString n = fullName.trimmed();
    // A name that is empty after trimming is refused without touching the database.
    return !n.isEmpty() && m_db->updateEmployeeName(id, n);
}

bool StaffSession::deleteEmployee(int id)
{
    const bool ok = m_db->deleteEmployee(id);
    // id > 0 keeps the admin (-1) and nobody (0) signed in whatever id was deleted.
    if (ok && id > 0 && id == m_currentEmployeeId)
        employeeLogout();
    return ok;
}

int StaffSession::verifiedEmployeeId()
{
    // Only staff ids are rechecked against their row; the admin and nobody pass through as they
    // are.
    if (m_currentEmployeeId > 0) {
        const EmployeeRow row = m_db->getEmployee(m_currentEmployeeId);
        if (!row.value(QStringLiteral("found")).toBool() || !row.value(QStringLiteral("active")).toBool()) {
            qInfo() << "[Employee] Signed out: account removed or inactive, id" << m_currentEmployeeId;
            employeeLogout();
        }
    }
    return m_currentEmployeeId;
}
