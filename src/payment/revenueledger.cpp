/*
 * Writes revenue records through DatabaseManager, reports them to the cloud clients, and reads
 * them back scoped to the logged-in staff member. The field-by-field logRevenue copies its
 * arguments into a RevenueRecord and hands it to the record overload. That overload stamps time,
 * employee, shift, source and received amount, commits the row, and only then syncs. Shifts come
 * from the "voucher_shifts" JSON setting through shiftAt, and clearing or exporting goes through
 * pinAccepted first.
 */
#include "payment/revenueledger.h"

#include "base/fileurl.h"
#include "cloud/cmsclient.h"
#include "cloud/dynamodbclient.h"
#include "db/databasemanager.h"
#include "db/revenuerecord.h"
#include "accounts/staffsession.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

RevenueLedger::RevenueLedger(DatabaseManager* db, StaffSession* staff, QObject* parent)
    : QObject(parent)
    , m_db(db)
    , m_staff(staff)
{
}

int RevenueLedger::parseShiftMinutes(const QString& hhmm)
{
    const QStringList parts = hhmm.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (parts.size() != 2)
        return -1;
    // "08:30" gives 510; parts that are not numbers count as 0, so only the part count produces
    // -1.
    return parts.at(0).toInt() * 60 + parts.at(1).toInt();
}

QString RevenueLedger::shiftAt(const QString& table, const QString& isoTime)
{
    if (table.isEmpty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(table.toUtf8());
    if (!doc.isArray())
        return {};
    QDateTime t = QDateTime::fromString(isoTime, Qt::ISODate);
    if (!t.isValid())
        t = QDateTime::currentDateTime();
    // Only the time of day matters, and the date in isoTime is ignored.
    const int m = t.time().hour() * 60 + t.time().minute();
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        const int s = parseShiftMinutes(o.value(QStringLiteral("start")).toString());
        const int e = parseShiftMinutes(o.value(QStringLiteral("end")).toString());
        // An entry whose start or end is not two parts is skipped, and the search goes on with the
        // next one.
        if (s < 0 || e < 0)
            continue;
        // Equal start and end cover the whole day, and a start after the end wraps past midnight.
        // For 22:00–06:00, s is 1320 and e is 360, so 01:00 (m 60) is inside because m < e. The
        // first matching entry wins.
        const bool inside = s == e || (s < e ? (s <= m && m < e) : (m >= s || m < e));
        if (inside)
            return o.value(QStringLiteral("name")).toString();
    }
    return {};
}

QString RevenueLedger::resolveShift(const QString& isoTime)
{
    return shiftAt(m_db->getSetting(QStringLiteral("voucher_shifts"), QString()), isoTime);
}

bool RevenueLedger::logRevenue(int eventId, const QString& eventName, const QString& sessionId, int printCount,
                               int amountRequired, int cashReceived, int transferAmount, int changeAmount,
                               const QString& paymentMethod, const QString& shift, const QString& source,
                               const QString& note, int cutMode, CmsClient* cms, DynamoDBClient* dynamo,
                               const QString& hwid)
{
    RevenueRecord r;
    r.eventId = eventId;
    r.eventName = eventName;
    r.sessionId = sessionId;
    r.printCount = printCount;
    r.amountRequired = amountRequired;
    r.cashReceived = cashReceived;
    r.transferAmount = transferAmount;
    r.changeAmount = changeAmount;
    r.paymentMethod = paymentMethod;
    r.shift = shift;
    r.source = source;
    r.note = note;
    r.cutMode = cutMode;
    return logRevenue(r, cms, dynamo, hwid);
}

bool RevenueLedger::logRevenue(RevenueRecord r, CmsClient* cms, DynamoDBClient* dynamo, const QString& hwid,
                               const std::function<bool()>& alsoInTransaction)
{
    r.recordedAt = QDateTime::currentDateTime().toString(Qt::ISODate);
    // With no logged-in employee, a negative id is stored as 0.
    r.employeeId = std::max(0, m_staff->currentEmployeeId());
    r.shift = r.shift.isEmpty() ? resolveShift(r.recordedAt) : r.shift;
    r.source = r.source.isEmpty() ? QStringLiteral("session") : r.source;
    // A record with no prints carries cut mode -1, whatever was passed in.
    r.cutMode = r.printCount >= 1 ? r.cutMode : -1;
    int received = 0;
    // Cash counts what was kept: 50000 received with 10000 change books 40000. An unknown method
    // books 0, and negative results are clamped to 0.
    if (r.paymentMethod == QLatin1String("cash"))
        received = r.cashReceived - r.changeAmount;
    else if (r.paymentMethod == QLatin1String("transfer"))
        received = r.transferAmount;
    else if (r.paymentMethod == QLatin1String("voucher"))
        received = r.amountRequired;
    r.receivedAmount = std::max(0, received);
    // A transfer or voucher record is the only trace of its money: one that finds the file locked
    // by another program waits, journaled, for the lock to pass. Cash stays in the bill
    // acceptor's books until its record is written, and leaves them in the record's own
    // transaction: a refused cash record loses nothing, where a deferred one could be booked
    // twice after a kill.
    const bool deferWhenLocked = r.paymentMethod != QLatin1String("cash") && !alsoInTransaction;
    // A false return means nothing was committed, and no sync is attempted.
    if (!m_db->logRevenueRecord(r, deferWhenLocked, alsoInTransaction))
        return false;
    // The cloud hears of a record only once it is committed.
    if (cms)
        cms->syncRevenue(r.eventId, r.eventName, r.sessionId, r.recordedAt, r.printCount, r.amountRequired,
                         r.cashReceived, r.transferAmount, r.paymentMethod, r.cutMode);
    // The statistics table is keyed by the machine identifier.
    if (dynamo && hwid.isEmpty())
        qWarning() << "[EventManager] logRevenue: no HWID, skip DynamoDB sync";
    else if (dynamo)
        dynamo->syncRevenueRecord(hwid, r.eventId, r.eventName, r.sessionId, r.recordedAt, r.printCount,
                                  r.amountRequired, r.cashReceived, r.transferAmount, r.changeAmount, r.paymentMethod);
    return true;
}

QVariantList RevenueLedger::getRevenueRecords(const QString& sortBy, int employeeFilter)
{
    // Only an admin may pick another employee's records; a filter of -2, or any non-admin caller,
    // falls back to the current employee.
    const int id = m_staff->isAdmin() && employeeFilter != -2 ? employeeFilter : m_staff->currentEmployeeId();
    return m_db->getRevenueRecords(sortBy, id);
}

QVariantMap RevenueLedger::getRevenueSummary()
{
    return m_db->getRevenueSummary(m_staff->currentEmployeeId());
}

bool RevenueLedger::pinAccepted(const QString& adminPin)
{
    // Only the exact text "true" turns security on; any other value lets the action through
    // without a PIN.
    if (m_db->getSetting(QStringLiteral("security_enabled"), QStringLiteral("false")) != QLatin1String("true"))
        return true;
    return m_staff->checkAdminPin(adminPin);
}

bool RevenueLedger::clearRevenueRecords(const QString& adminPin)
{
    if (!pinAccepted(adminPin)) {
        qWarning() << "[Revenue] clear refused: admin PIN not accepted";
        return false;
    }
    return m_db->clearRevenueRecords();
}

bool RevenueLedger::exportRevenueToCSV(const QString& filePath, const QString& adminPin)
{
    if (!pinAccepted(adminPin)) {
        qWarning() << "[Revenue] export refused: admin PIN not accepted";
        return false;
    }
    const QString local = FileUrl::toLocalPath(filePath);
    // A path that does not convert to a local file is refused before the database is asked.
    return !local.isEmpty() && m_db->exportRevenueToCSV(local);
}
