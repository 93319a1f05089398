#pragma once

#include "accounts/attemptthrottle.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class CmsClient;
class DatabaseManager;
class StaffSession;

// Voucher batches, reusable (VIP) codes, validation of a code a guest types, redemption,
// deletion and the per-employee lists. Rows live in the database's vouchers table.
class VoucherBook : public QObject
{
    Q_OBJECT
public:
    VoucherBook(DatabaseManager* db, StaffSession* staff, QObject* parent = nullptr);

    QStringList generateVouchers(int value, int count, const QString& validFrom, const QString& validUntil,
                                 const QString& shift, const QString& type);
    QVariantMap createVipVoucher(const QString& code, const QString& type, int value, int maxUses,
                                 const QString& validFrom, const QString& validUntil, const QString& shift);
    QVariantMap validateVoucher(const QString& code, int requiredAmount);
    bool redeemVoucher(const QString& code, const QString& sessionId, int paidAmount, int eventId, CmsClient* cms);
    bool deleteVoucher(const QString& code);
    // The rows as stored, with "valid_until" read the way the check reads it and "expired" true
    // when the check would refuse the voucher as expired, so the list and the check agree.
    QVariantList getVoucherList(const QString& filter);
    int getVoucherCount(const QString& filter);

    // Upper case without blanks or tabs: how a typed code is looked up, validated and redeemed.
    static QString normaliseCode(const QString& code);
    // A window whose end equals its start (a 00:00-00:00 shift) covers the whole day from its start.
    static QString effectiveUntil(const QString& validFrom, const QString& validUntil);
    // Random digits after "PREFIX-" in new batch codes (older rows with four stay valid).
    static constexpr int kCodeDigits = 8;

    // Failed look-ups: a guest mistyping passes; guessing is held to one try every few seconds.
    AttemptThrottle& throttle() { return m_throttle; }
    static QString throttledMessage();

signals:
    void error(const QString& message);

private:
    enum class Window { Open, NotYet, Expired };
    // Where `now` lies against the voucher's own window and the machine-wide expiry date.
    Window windowAt(const QVariantMap& row, const QDateTime& now);

    DatabaseManager* m_db = nullptr;
    StaffSession* m_staff = nullptr;
    AttemptThrottle m_throttle{100, 2000};
};
