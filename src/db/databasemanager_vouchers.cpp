// Vouchers: local batches and reusable codes, consumption, lists, and the cloud list.
#include "db/databasemanager.h"
#include "db/dbvalues.h"

#include <QDebug>
#include <QJsonObject>
#include <QJsonValue>
#include <QSqlError>
#include <QSqlQuery>

#include <climits>

using namespace DbValues;

namespace {

// A JSON string becomes its text. Any other JSON value, a missing key included, becomes a null
// QString variant, which binds as SQL NULL.
QVariant textOrNull(const QJsonValue &v)
{
    return v.isString() ? QVariant(v.toString()) : QVariant(QMetaType::fromType<QString>());
}

// Accepts only a JSON number that is a whole value inside the int range; anything else reads as 0.
// For example 5000 gives 5000, 12.5 gives 0, 3e10 gives 0, and the string "5000" gives 0.
int wholeNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    if (d != double(qint64(d)) || d < double(INT_MIN) || d > double(INT_MAX))
        return 0;
    return int(d);
}

// The WHERE part shared by the list and the count.
QString voucherConditions(const QString &filter, int employeeId)
{
    // "unused" keeps used = 0 and "used" keeps used = 1; any other filter adds no condition on
    // use. With employeeId ≥ 0 the clause names :emp, which every caller must then bind.
    QStringList cond;
    if (filter == QLatin1String("unused"))
        cond << QStringLiteral("used = 0");
    else if (filter == QLatin1String("used"))
        cond << QStringLiteral("used = 1");
    if (employeeId >= 0)
        cond << QStringLiteral("employee_id = :emp");
    return cond.isEmpty() ? QString() : QStringLiteral(" WHERE ") + cond.join(QStringLiteral(" AND "));
}

} // namespace

// Adds a voucher with its code upper-cased and both use counters at zero. INSERT OR IGNORE turns a
// clash on an existing code into no change. The result is therefore false both for a failed
// statement, which is logged, and for a code already present, which is not.
bool DatabaseManager::insertVoucher(const QString &code, const QString &type, int value, int employeeId,
                                    const QString &validFrom, const QString &validUntil,
                                    const QString &shift, bool isReusable, int maxUses)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral(
        "INSERT OR IGNORE INTO vouchers (code, type, value, used, created_at, employee_id, valid_from, "
        "valid_until, shift, is_reusable, max_uses, uses_count) VALUES (:code, :type, :value, 0, "
        ":created_at, :employee_id, :valid_from, :valid_until, :shift, :is_reusable, :max_uses, 0)"));
    q.bindValue(QStringLiteral(":code"), code.toUpper());
    q.bindValue(QStringLiteral(":type"), type);
    q.bindValue(QStringLiteral(":value"), value);
    q.bindValue(QStringLiteral(":created_at"), nowIso());
    q.bindValue(QStringLiteral(":employee_id"), employeeId);
    q.bindValue(QStringLiteral(":valid_from"), validFrom);
    q.bindValue(QStringLiteral(":valid_until"), validUntil);
    q.bindValue(QStringLiteral(":shift"), shift);
    q.bindValue(QStringLiteral(":is_reusable"), flag(isReusable));
    q.bindValue(QStringLiteral(":max_uses"), maxUses);
    if (!q.exec()) {
        qWarning() << "insertVoucher failed:" << q.lastError().text();
        return false;
    }
    return q.numRowsAffected() > 0;
}

// Records one use of the code. A single-use voucher matches only while used = 0, and is then set
// to used = 1. A reusable voucher keeps used unchanged and counts up uses_count while max_uses is
// 0 (no limit) or not yet reached. E.g. max_uses 3 with uses_count 2 becomes 3, and the next call
// matches no row. used_at, session_id, used_by_emp_id and paid_amount always hold the latest use.
// Returns true only when a row changed.
bool DatabaseManager::markVoucherUsed(const QString &code, const QString &sessionId, int usedByEmployeeId,
                                      int paidAmount)
{
    // The whole rule sits in one statement, so a code can never go past its limit.
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral(
        "UPDATE vouchers SET used = CASE WHEN is_reusable = 1 THEN used ELSE 1 END, "
        "uses_count = CASE WHEN is_reusable = 1 THEN uses_count + 1 ELSE uses_count END, "
        "used_at = :used_at, session_id = :session_id, used_by_emp_id = :emp, paid_amount = :paid "
        "WHERE code = :code AND ((is_reusable = 0 AND used = 0) OR "
        "(is_reusable = 1 AND (max_uses = 0 OR uses_count < max_uses)))"));
    q.bindValue(QStringLiteral(":used_at"), nowIso());
    q.bindValue(QStringLiteral(":session_id"), sessionId);
    q.bindValue(QStringLiteral(":emp"), usedByEmployeeId);
    q.bindValue(QStringLiteral(":paid"), paidAmount);
    q.bindValue(QStringLiteral(":code"), code.toUpper());
    if (!q.exec()) {
        qWarning() << "markVoucherUsed failed:" << q.lastError().text();
        return false;
    }
    return q.numRowsAffected() > 0;
}

// Deletes the code only while used = 0. Since markVoucherUsed never sets used on a reusable
// voucher, a reusable code stays deletable after it has been redeemed. Returns true only when a
// row was removed.
bool DatabaseManager::deleteVoucher(const QString &code)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("DELETE FROM vouchers WHERE code = :code AND used = 0"));
    q.bindValue(QStringLiteral(":code"), code.toUpper());
    if (!q.exec()) {
        qWarning() << "deleteVoucher failed:" << q.lastError().text();
        return false;
    }
    return q.numRowsAffected() > 0;
}

// Returns the voucher as a map with "found" true, or a map holding only "found" false when the
// code is unknown or the query fails. used and is_reusable become bools that are true only for 1.
VoucherRow DatabaseManager::getVoucher(const QString &code)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral(
        "SELECT code, type, value, used, used_at, session_id, created_at, employee_id, valid_from, valid_until, used_by_emp_id, paid_amount, is_reusable, max_uses, uses_count FROM vouchers WHERE code = :code"));
    q.bindValue(QStringLiteral(":code"), code.toUpper());
    VoucherRow row;
    if (!q.exec() || !q.next()) {
        row.insert(QStringLiteral("found"), false);
        return row;
    }
    for (const char *col : {"code", "type", "used_at", "session_id", "created_at", "valid_from", "valid_until"})
        row.insert(QLatin1String(col), q.value(QLatin1String(col)).toString());
    for (const char *col : {"value", "employee_id", "used_by_emp_id", "paid_amount", "max_uses", "uses_count"})
        row.insert(QLatin1String(col), q.value(QLatin1String(col)).toInt());
    row.insert(QStringLiteral("used"), q.value(QStringLiteral("used")).toInt() == 1);
    row.insert(QStringLiteral("is_reusable"), q.value(QStringLiteral("is_reusable")).toInt() == 1);
    row.insert(QStringLiteral("found"), true);
    return row;
}

// Lists vouchers newest first under the shared conditions. Unlike getVoucher, rows include shift
// but not session_id or used_by_emp_id. A failed query returns an empty list without a log.
QVariantList DatabaseManager::getVouchers(const QString &filter, int employeeId)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral(
                  "SELECT code, type, value, used, used_at, created_at, employee_id, valid_from, valid_until, paid_amount, shift, is_reusable, max_uses, uses_count FROM vouchers")
              + voucherConditions(filter, employeeId) + QStringLiteral(" ORDER BY created_at DESC"));
    if (employeeId >= 0)
        q.bindValue(QStringLiteral(":emp"), employeeId);
    if (!q.exec())
        return {};
    QVariantList out;
    while (q.next()) {
        VoucherRow row;
        for (const char *col : {"code", "type", "used_at", "created_at", "valid_from", "valid_until", "shift"})
            row.insert(QLatin1String(col), q.value(QLatin1String(col)).toString());
        for (const char *col : {"value", "employee_id", "paid_amount", "max_uses", "uses_count"})
            row.insert(QLatin1String(col), q.value(QLatin1String(col)).toInt());
        row.insert(QStringLiteral("used"), q.value(QStringLiteral("used")).toInt() == 1);
        row.insert(QStringLiteral("is_reusable"), q.value(QStringLiteral("is_reusable")).toInt() == 1);
        out.append(row);
    }
    return out;
}

// Counts with the same conditions as getVouchers, so the two agree for the same arguments; returns
// 0 on failure.
int DatabaseManager::getVoucherCount(const QString &filter, int employeeId)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM vouchers") + voucherConditions(filter, employeeId));
    if (employeeId >= 0)
        q.bindValue(QStringLiteral(":emp"), employeeId);
    if (!q.exec() || !q.next())
        return 0;
    return q.value(0).toInt();
}

// Inserts or refreshes each cloud voucher inside one transaction and returns how many rows were
// inserted or refreshed. New rows start unused, with employee 0 and origin 'cloud'. Entries
// without a code are skipped silently. A failed statement sets *ok false, but the loop goes on. A
// commit failure rolls back and returns 0.
int DatabaseManager::upsertCloudVouchers(const QJsonArray &vouchers, bool *ok)
{
    if (ok)
        *ok = true;
    if (vouchers.isEmpty())
        return 0;
    // When no transaction can be opened, the loop still runs, each statement stands alone, and the
    // commit step is skipped.
    const bool inTransaction = m_db.transaction();
    // A clash with a cloud row refreshes what the dashboard owns (kind, worth, window, id);
    // the consumption state is the booth's and is never reset from the list.
    const QString sql = QStringLiteral(
        "INSERT INTO vouchers (code, type, value, used, used_at, session_id, created_at, employee_id, "
        "valid_from, valid_until, used_by_emp_id, paid_amount, shift, is_reusable, max_uses, uses_count, "
        "origin, remote_id) VALUES (:code, :type, :value, 0, '', '', :created_at, 0, :valid_from, "
        ":valid_until, 0, 0, '', 0, 0, 0, 'cloud', :remote_id) "
        "ON CONFLICT(code) DO UPDATE SET type = excluded.type, value = excluded.value, "
        "valid_from = excluded.valid_from, valid_until = excluded.valid_until, "
        "remote_id = excluded.remote_id WHERE vouchers.origin = 'cloud'");
    int count = 0;
    for (const QJsonValue &element : vouchers) {
        const QJsonObject o = element.toObject();
        const QString code = o.value(QStringLiteral("code")).toString().toUpper();
        if (code.isEmpty())
            continue;
        QSqlQuery q(m_db);
        q.prepare(sql);
        q.bindValue(QStringLiteral(":code"), code);
        q.bindValue(QStringLiteral(":type"), textOrNull(o.value(QStringLiteral("type"))));
        q.bindValue(QStringLiteral(":value"), wholeNumber(o.value(QStringLiteral("value"))));
        q.bindValue(QStringLiteral(":created_at"), nowIso());
        q.bindValue(QStringLiteral(":valid_from"), textOrNull(o.value(QStringLiteral("valid_from"))));
        q.bindValue(QStringLiteral(":valid_until"), textOrNull(o.value(QStringLiteral("valid_until"))));
        q.bindValue(QStringLiteral(":remote_id"), textOrNull(o.value(QStringLiteral("remote_id"))));
        if (!q.exec()) {
            qWarning() << "[DB] upsertCloudVouchers: bỏ qua" << code << "->" << q.lastError().text();
            if (ok)
                *ok = false;
            continue;
        }
        // The conflict update is limited to cloud rows. A code that already exists as a locally
        // made voucher therefore changes nothing and reports zero rows; it is logged and not
        // counted, and *ok stays true.
        if (q.numRowsAffected() <= 0) {
            qWarning() << "[DB] upsertCloudVouchers: mã" << code
                       << "trùng voucher tạo tại máy — bỏ qua, hãy đổi tiền tố lô trên web";
            continue;
        }
        ++count;
    }
    if (inTransaction && !m_db.commit()) {
        qWarning() << "[DB] upsertCloudVouchers: commit lỗi:" << m_db.lastError().text();
        m_db.rollback();
        if (ok)
            *ok = false;
        return 0;
    }
    return count;
}

// Deletes cloud vouchers whose remote id is not in keepRemoteIds and that were never used, and
// returns the number deleted. A failed statement sets *ok false and returns 0. An empty list
// deletes every unused cloud voucher.
int DatabaseManager::pruneCloudVouchers(const QStringList &keepRemoteIds, bool *ok)
{
    if (ok)
        *ok = true;
    // Vouchers consumed here stay: they are the booth's record of a redemption, and a
    // missing or empty list from the dashboard must not erase that history.
    const QString keepUsed = QStringLiteral(" AND used = 0 AND uses_count = 0");
    QSqlQuery q(m_db);
    if (keepRemoteIds.isEmpty()) {
        if (!q.exec(QStringLiteral("DELETE FROM vouchers WHERE origin = 'cloud'") + keepUsed)) {
            qWarning() << "[DB] pruneCloudVouchers (xoá sạch) lỗi:" << q.lastError().text();
            if (ok)
                *ok = false;
            return 0;
        }
        return q.numRowsAffected();
    }
    // One placeholder per id, bound by position below; e.g. two ids give NOT IN (?,?).
    QStringList marks;
    for (qsizetype i = 0; i < keepRemoteIds.size(); ++i)
        marks << QStringLiteral("?");
    // A cloud row without a remote id (NULL) can never be listed, so it counts as not kept.
    q.prepare(QStringLiteral("DELETE FROM vouchers WHERE origin = 'cloud' AND COALESCE(remote_id, '') NOT IN (%1)")
                  .arg(marks.join(QLatin1Char(',')))
              + keepUsed);
    for (const QString &id : keepRemoteIds)
        q.addBindValue(id);
    if (!q.exec()) {
        qWarning() << "[DB] pruneCloudVouchers lỗi:" << q.lastError().text();
        if (ok)
            *ok = false;
        return 0;
    }
    return q.numRowsAffected();
}
