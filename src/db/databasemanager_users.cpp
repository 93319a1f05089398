// User accounts and staff (employees).
#include "db/databasemanager.h"
#include "db/dbvalues.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

using namespace DbValues;

namespace {

// Executes the prepared query and copies the first row into user. Returns false, leaving user
// untouched, when the query fails or matches nothing. Columns are read by name, so the SELECT *
// callers must return id, full_name, phone, password_hash, created_at and last_login.
bool readUser(QSqlQuery &q, UserRecord &user)
{
    if (!q.exec() || !q.next())
        return false;
    user.id = q.value(QStringLiteral("id")).toInt();
    user.fullName = q.value(QStringLiteral("full_name")).toString();
    user.phone = q.value(QStringLiteral("phone")).toString();
    user.passwordHash = q.value(QStringLiteral("password_hash")).toString();
    user.createdAt = parseIso(q.value(QStringLiteral("created_at")));
    user.lastLogin = parseIso(q.value(QStringLiteral("last_login")));
    return true;
}

// Executes the prepared query and returns the first row as a map with "found" true. On failure or
// no match, it returns a map holding only "found" false. active becomes a bool that is true only
// for the stored value 1.
EmployeeRow readEmployee(QSqlQuery &q)
{
    EmployeeRow row;
    if (!q.exec() || !q.next()) {
        row.insert(QStringLiteral("found"), false);
        return row;
    }
    row.insert(QStringLiteral("id"), q.value(QStringLiteral("id")).toInt());
    for (const char *col : {"full_name", "prefix", "pass_hash", "created_at"})
        row.insert(QLatin1String(col), q.value(QLatin1String(col)).toString());
    row.insert(QStringLiteral("active"), q.value(QStringLiteral("active")).toInt() == 1);
    row.insert(QStringLiteral("found"), true);
    return row;
}

// Runs an UPDATE or DELETE and returns true when at least one row changed. A failed statement is
// logged with failText; a statement that matched no row returns false without a log.
bool changedOneRow(QSqlQuery &q, const char *failText)
{
    if (!q.exec()) {
        qWarning() << failText << q.lastError().text();
        return false;
    }
    return q.numRowsAffected() > 0;
}

} // namespace

// Inserts a user with created_at set to now, binding the four values by position in the order of
// the column list. Any failed insert is logged with the driver's text and native code, and returns
// false.
bool DatabaseManager::registerUser(const QString &fullName, const QString &phone, const QString &passwordHash)
{
    QSqlQuery q(m_db);
    if (!q.prepare(QStringLiteral("INSERT INTO users (full_name, phone, password_hash, created_at) VALUES (?, ?, ?, ?)"))) {
        qCritical() << "[DB] registerUser PREPARE failed:" << q.lastError().text();
        return false;
    }
    q.addBindValue(fullName);
    q.addBindValue(phone);
    q.addBindValue(passwordHash);
    q.addBindValue(nowIso());
    if (!q.exec()) {
        const QSqlError err = q.lastError();
        qCritical() << "[DB] registerUser EXEC failed:" << err.text() << "| driverText:" << err.driverText()
                    << "| nativeCode:" << err.nativeErrorCode();
        return false;
    }
    qCritical() << "[DB] registerUser OK — phone:" << phone << "name:" << fullName;
    return true;
}

// Reads the first user whose phone matches exactly; returns false when none does.
bool DatabaseManager::getUserByPhone(const QString &phone, UserRecord &user)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT * FROM users WHERE phone = :phone"));
    q.bindValue(QStringLiteral(":phone"), phone);
    return readUser(q, user);
}

bool DatabaseManager::getUserByName(const QString &fullName, UserRecord &user)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT * FROM users WHERE full_name = :name LIMIT 1"));
    q.bindValue(QStringLiteral(":name"), fullName);
    return readUser(q, user);
}

// Stamps last_login with now. It returns true even when no user has that phone, since only the
// statement's success is returned.
bool DatabaseManager::updateUserLastLogin(const QString &phone)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE users SET last_login = :at WHERE phone = :phone"));
    q.bindValue(QStringLiteral(":at"), nowIso());
    q.bindValue(QStringLiteral(":phone"), phone);
    return q.exec();
}

// True only when a user with that phone exists and its hash was replaced.
bool DatabaseManager::updateUserPasswordHash(const QString &phone, const QString &passwordHash)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE users SET password_hash = :hash WHERE phone = :phone"));
    q.bindValue(QStringLiteral(":hash"), passwordHash);
    q.bindValue(QStringLiteral(":phone"), phone);
    return changedOneRow(q, "updateUserPasswordHash failed:");
}

// True when at least one user has this phone; a failed query also reads as false.
bool DatabaseManager::userExists(const QString &phone)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM users WHERE phone = :phone"));
    q.bindValue(QStringLiteral(":phone"), phone);
    return q.exec() && q.next() && q.value(0).toInt() > 0;
}

// Adds an active employee, storing the prefix in upper case. Returns the new row's id, or -1 when
// the insert fails.
int DatabaseManager::createEmployee(const QString &fullName, const QString &prefix, const QString &passHash)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO employees (full_name, prefix, pass_hash, created_at, active) "
                             "VALUES (:name, :prefix, :hash, :at, 1)"));
    q.bindValue(QStringLiteral(":name"), fullName);
    q.bindValue(QStringLiteral(":prefix"), prefix.toUpper());
    q.bindValue(QStringLiteral(":hash"), passHash);
    q.bindValue(QStringLiteral(":at"), nowIso());
    if (!q.exec()) {
        qWarning() << "createEmployee failed:" << q.lastError().text();
        return -1;
    }
    return q.lastInsertId().toInt();
}

bool DatabaseManager::updateEmployeePassword(int id, const QString &passHash)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE employees SET pass_hash = :hash WHERE id = :id"));
    q.bindValue(QStringLiteral(":hash"), passHash);
    q.bindValue(QStringLiteral(":id"), id);
    return changedOneRow(q, "updateEmployeePassword failed:");
}

bool DatabaseManager::updateEmployeeName(int id, const QString &fullName)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE employees SET full_name = :name WHERE id = :id"));
    q.bindValue(QStringLiteral(":name"), fullName);
    q.bindValue(QStringLiteral(":id"), id);
    return changedOneRow(q, "updateEmployeeName failed:");
}

bool DatabaseManager::deleteEmployee(int id)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("DELETE FROM employees WHERE id = :id"));
    q.bindValue(QStringLiteral(":id"), id);
    return changedOneRow(q, "deleteEmployee failed:");
}

bool DatabaseManager::employeePrefixExists(const QString &prefix)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM employees WHERE prefix = :prefix"));
    // The prefix is upper-cased the way createEmployee stores it, so "ab" finds a stored "AB".
    q.bindValue(QStringLiteral(":prefix"), prefix.toUpper());
    return q.exec() && q.next() && q.value(0).toInt() > 0;
}

// Returns the employee with this id in readEmployee's form, pass_hash included.
EmployeeRow DatabaseManager::getEmployee(int id)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT id, full_name, prefix, pass_hash, created_at, active FROM employees WHERE id = :id"));
    q.bindValue(QStringLiteral(":id"), id);
    return readEmployee(q);
}

EmployeeRow DatabaseManager::getEmployeeByName(const QString &fullName)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral(
        "SELECT id, full_name, prefix, pass_hash, created_at, active FROM employees WHERE full_name = :name LIMIT 1"));
    q.bindValue(QStringLiteral(":name"), fullName);
    return readEmployee(q);
}

// Lists all employees in id order, without pass_hash. Each row has id, full_name, prefix,
// created_at, and active as a bool. A failed query gives an empty list.
QVariantList DatabaseManager::getEmployees()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT id, full_name, prefix, created_at, active FROM employees ORDER BY id ASC"))) {
        qWarning() << "getEmployees failed:" << q.lastError().text();
        return {};
    }
    QVariantList out;
    while (q.next()) {
        EmployeeRow row;
        row.insert(QStringLiteral("id"), q.value(QStringLiteral("id")).toInt());
        for (const char *col : {"full_name", "prefix", "created_at"})
            row.insert(QLatin1String(col), q.value(QLatin1String(col)).toString());
        row.insert(QStringLiteral("active"), q.value(QStringLiteral("active")).toInt() == 1);
        out.append(row);
    }
    return out;
}
