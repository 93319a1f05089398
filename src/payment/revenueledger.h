#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "db/revenuerecord.h"

#include <functional>

class CmsClient;
class DynamoDBClient;
class DatabaseManager;
class StaffSession;

// Revenue records of paid sessions and reprints, their work shift (the "voucher_shifts" table)
// and the per-login lists and sums.
class RevenueLedger : public QObject
{
    Q_OBJECT
public:
    RevenueLedger(DatabaseManager* db, StaffSession* staff, QObject* parent = nullptr);

    bool logRevenue(int eventId, const QString& eventName, const QString& sessionId, int printCount,
                    int amountRequired, int cashReceived, int transferAmount, int changeAmount,
                    const QString& paymentMethod, const QString& shift, const QString& source, const QString& note,
                    int cutMode, CmsClient* cms, DynamoDBClient* dynamo = nullptr, const QString& hwid = QString());
    // The same from a record's fields (time, staff and received amount are filled in here).
    // `alsoInTransaction` runs inside the record's own transaction once the row is written: the
    // bill acceptor's books without the money the record books. The record stands only when it
    // returns true.
    bool logRevenue(RevenueRecord record, CmsClient* cms, DynamoDBClient* dynamo, const QString& hwid,
                    const std::function<bool()>& alsoInTransaction = {});
    QString resolveShift(const QString& isoTime);
    QVariantList getRevenueRecords(const QString& sortBy, int employeeFilter);
    QVariantMap getRevenueSummary();
    // With security on, both need the admin PIN (the tab asks for it); otherwise it is ignored.
    bool clearRevenueRecords(const QString& adminPin);
    bool exportRevenueToCSV(const QString& filePath, const QString& adminPin);

    // The shift of `isoTime` (now when it does not parse) in a "voucher_shifts" JSON table.
    static QString shiftAt(const QString& table, const QString& isoTime);
    // Minutes of an "HH:mm" text; -1 unless it has exactly two parts.
    static int parseShiftMinutes(const QString& hhmm);

private:
    bool pinAccepted(const QString& adminPin);

    DatabaseManager* m_db = nullptr;
    StaffSession* m_staff = nullptr;
};
