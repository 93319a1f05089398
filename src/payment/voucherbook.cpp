/*
 * Creates, checks, redeems and lists vouchers stored through DatabaseManager, using the employee
 * from StaffSession as creator or filter. Codes are normalised to upper case without blanks before
 * lookup. The validity window comes from windowAt, which combines a row's start and end with the
 * global "voucher_expiry_date" setting. validateVoucher and redeemVoucher share m_throttle: each
 * refuses at once while it disallows, and unknown codes count toward it. Redeeming relies on
 * markVoucherUsed to refuse a voucher it cannot mark, and it does not recheck the window itself.
 */
#include "payment/voucherbook.h"

#include "cloud/cmsclient.h"
#include "db/databasemanager.h"
#include "accounts/staffsession.h"

#include <QDateTime>
#include <QDebug>
#include <QRandomGenerator>

#include <algorithm>

namespace {

const QString kLoginFirst = QStringLiteral("Vui lòng đăng nhập trước khi tạo voucher");
const QString kWrongCode = QStringLiteral("Sai mã voucher");
const QString kExpired = QStringLiteral("Voucher đã hết hạn sử dụng");

// The success key is passed in ("ok" or "valid"), so a failure has the same shape as the caller's
// success map.
QVariantMap failure(const char* key, const QString& text)
{
    return {{QLatin1String(key), false}, {QStringLiteral("error"), text}};
}

} // namespace

VoucherBook::VoucherBook(DatabaseManager* db, StaffSession* staff, QObject* parent)
    : QObject(parent)
    , m_db(db)
    , m_staff(staff)
{
}

QString VoucherBook::throttledMessage()
{
    return QStringLiteral("Nhập sai quá nhiều lần, vui lòng thử lại sau ít phút");
}

QString VoucherBook::normaliseCode(const QString& code)
{
    // A code typed as "ab 12" becomes "AB12"; only spaces and tabs are removed, not other
    // whitespace.
    QString c = code.toUpper();
    c.remove(QLatin1Char(' '));
    c.remove(QLatin1Char('\t'));
    return c;
}

QString VoucherBook::effectiveUntil(const QString& validFrom, const QString& validUntil)
{
    const QDateTime from = QDateTime::fromString(validFrom, Qt::ISODate);
    const QDateTime until = QDateTime::fromString(validUntil, Qt::ISODate);
    // A start equal to the end is read as a window ending one day after that instant. Otherwise,
    // and whenever either text fails to parse, the end is returned unchanged.
    if (from.isValid() && until.isValid() && from == until)
        return until.addDays(1).toString(Qt::ISODate);
    return validUntil;
}

QStringList VoucherBook::generateVouchers(int value, int count, const QString& validFrom, const QString& validUntil,
                                          const QString& shift, const QString& type)
{
    const int creator = m_staff->verifiedEmployeeId();
    // A verified employee is required and 0 means none; the reason goes out on the error signal,
    // since only an empty list is returned.
    if (creator == 0) {
        qWarning() << "[Voucher] generateVouchers: chưa đăng nhập nhân viên";
        emit error(kLoginFirst);
        return {};
    }
    QString t = type.trimmed().toLower();
    // Any type other than discount or print is generated as cash.
    if (t != QLatin1String("discount") && t != QLatin1String("print"))
        t = QStringLiteral("cash");
    const QString prefix = m_staff->currentEmployeePrefix().toUpper();
    const QString until = effectiveUntil(validFrom, validUntil);

    QStringList codes;
    // There are ten attempts per wanted code. A failed insert, such as a code already taken, is
    // retried with new digits, so fewer than count codes can come back. A count of zero or less
    // makes no attempt.
    const qint64 budget = count > 0 ? qint64(count) * 10 : 0;
    quint32 space = 1;
    // space becomes 10 to the power kCodeDigits. bounded(space) draws from 0 to space − 1, and the
    // result is zero-padded to kCodeDigits digits after the uppercase employee prefix and a dash.
    for (int i = 0; i < kCodeDigits; ++i)
        space *= 10;
    // The system source: codes are bearer tokens and must not be predictable from earlier ones.
    QRandomGenerator* random = QRandomGenerator::system();
    for (qint64 attempt = 0; attempt < budget && codes.size() < count; ++attempt) {
        const QString digits = QStringLiteral("%1").arg(random->bounded(space), kCodeDigits, 10, QLatin1Char('0'));
        const QString code = prefix + QLatin1Char('-') + digits;
        if (m_db->insertVoucher(code, t, value, creator, validFrom, until, shift, false, 0))
            codes << code;
    }
    qInfo() << "[Voucher] Generated" << codes.size() << t << "vouchers value" << value << "for emp" << creator
            << "prefix" << prefix;
    return codes;
}

QVariantMap VoucherBook::createVipVoucher(const QString& code, const QString& type, int value, int maxUses,
                                          const QString& validFrom, const QString& validUntil, const QString& shift)
{
    const int creator = m_staff->verifiedEmployeeId();
    // Unlike generated vouchers, a VIP voucher must be discount or print, and it is stored as
    // reusable with its own use limit.
    if (creator == 0)
        return failure("ok", kLoginFirst);
    // Stored the way a typed code is looked up, so a code with inner blanks can be redeemed.
    const QString c = normaliseCode(code.trimmed());
    if (c.isEmpty())
        return failure("ok", QStringLiteral("Vui lòng nhập mã voucher"));
    const QString t = type.trimmed().toLower();
    if (t != QLatin1String("discount") && t != QLatin1String("print"))
        return failure("ok", QStringLiteral("Loại voucher không hợp lệ"));
    if (value < 1)
        return failure("ok", QStringLiteral("Giá trị không hợp lệ"));
    // A negative limit is stored as 0, which validateVoucher treats as unlimited uses.
    const int m = maxUses < 0 ? 0 : maxUses;
    // Any failed insert is reported as a duplicate code.
    if (!m_db->insertVoucher(c, t, value, creator, validFrom, effectiveUntil(validFrom, validUntil), shift, true, m))
        return failure("ok", QStringLiteral("Mã voucher đã tồn tại"));
    qInfo() << "[Voucher] Created VIP voucher" << c << t << "value" << value << "maxUses" << m << "for emp" << creator;
    return {{QStringLiteral("ok"), true}, {QStringLiteral("code"), c}};
}

QVariantMap VoucherBook::validateVoucher(const QString& code, int requiredAmount)
{
    // While throttled, every check fails before the database is read.
    if (!m_throttle.allowed())
        return failure("valid", throttledMessage());
    const QString c = normaliseCode(code);
    const VoucherRow row = m_db->getVoucher(c);
    if (!row.value(QStringLiteral("found")).toBool()) {
        // Only an unknown code or a mismatching cash amount counts toward the throttle; used or
        // expired vouchers do not.
        m_throttle.noteFailure();
        return failure("valid", kWrongCode);
    }
    if (row.value(QStringLiteral("is_reusable")).toBool()) {
        const int maxUses = row.value(QStringLiteral("max_uses")).toInt();
        // A maxUses of 0 puts no limit on a reusable voucher.
        if (maxUses >= 1 && row.value(QStringLiteral("uses_count")).toInt() >= maxUses)
            return failure("valid", QStringLiteral("Voucher đã hết lượt sử dụng"));
    } else if (row.value(QStringLiteral("used")).toBool()) {
        return failure("valid", QStringLiteral("Voucher này đã được sử dụng"));
    }
    switch (windowAt(row, QDateTime::currentDateTime())) {
    case Window::NotYet:
        return failure("valid", QStringLiteral("Voucher chưa tới giờ hiệu lực"));
    case Window::Expired:
        return failure("valid", kExpired);
    case Window::Open:
        break;
    }
    const QString type = row.value(QStringLiteral("type")).toString();
    // A cash voucher must match the amount due exactly, and a mismatch answers like an unknown
    // code; a negative requiredAmount skips the comparison.
    if (type == QLatin1String("cash") && requiredAmount >= 0 && requiredAmount != row.value(QStringLiteral("value")).toInt()) {
        m_throttle.noteFailure();
        return failure("valid", kWrongCode);
    }
    QVariantMap ok{{QStringLiteral("valid"), true}};
    // Only these columns are passed back to the caller.
    for (const char* key : {"code", "type", "value", "employee_id", "is_reusable", "max_uses", "uses_count"})
        ok.insert(QLatin1String(key), row.value(QLatin1String(key)));
    return ok;
}

bool VoucherBook::redeemVoucher(const QString& code, const QString& sessionId, int paidAmount, int eventId,
                                CmsClient* cms)
{
    if (!m_throttle.allowed())
        return false;
    const QString c = normaliseCode(code);
    // The row is read before marking, so the type and value are at hand for the cloud sync.
    const VoucherRow row = m_db->getVoucher(c);
    const int employee = std::max(0, m_staff->currentEmployeeId());
    const bool ok = m_db->markVoucherUsed(c, sessionId, employee, paidAmount);
    if (!ok) {
        // A failed mark counts toward the throttle only when the code does not exist.
        if (!row.value(QStringLiteral("found")).toBool())
            m_throttle.noteFailure();
        return false;
    }
    // The usage is reported to the CMS with a UTC timestamp, and only for a code that was found.
    if (cms && row.value(QStringLiteral("found")).toBool())
        cms->syncVoucherUsage(eventId, sessionId, c, row.value(QStringLiteral("type")).toString(),
                              row.value(QStringLiteral("value")).toInt(),
                              QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    return true;
}

bool VoucherBook::deleteVoucher(const QString& code)
{
    // Upper case only: a row stored with inner blanks can still be removed.
    return m_db->deleteVoucher(code.toUpper());
}

VoucherBook::Window VoucherBook::windowAt(const QVariantMap& row, const QDateTime& now)
{
    const QString fromText = row.value(QStringLiteral("valid_from")).toString();
    const QString untilText = row.value(QStringLiteral("valid_until")).toString();
    const QDateTime from = QDateTime::fromString(fromText, Qt::ISODate);
    // A start in the future blocks use, while an empty or unparsable start or end imposes no
    // limit.
    if (!fromText.isEmpty() && from.isValid() && from > now)
        return Window::NotYet;
    // Rows stored before whole-day shifts were mended hold an end equal to their start.
    const QDateTime until = QDateTime::fromString(effectiveUntil(fromText, untilText), Qt::ISODate);
    if (!untilText.isEmpty() && until.isValid() && until < now)
        return Window::Expired;
    const QString expiry = m_db->getSetting(QStringLiteral("voucher_expiry_date"), QString());
    const QDate lastDay = QDate::fromString(expiry, QStringLiteral("yyyy-MM-dd"));
    // The global expiry day itself is still usable; only days after it are expired.
    if (!expiry.isEmpty() && lastDay.isValid() && lastDay < now.date())
        return Window::Expired;
    return Window::Open;
}

QVariantList VoucherBook::getVoucherList(const QString& filter)
{
    QVariantList rows = m_db->getVouchers(filter, m_staff->currentEmployeeId());
    const QDateTime now = QDateTime::currentDateTime();
    for (QVariant& v : rows) {
        QVariantMap row = v.toMap();
        // Listed rows gain an expired flag and show the effective end, so a row whose start equals
        // its end shows an end one day later.
        row.insert(QStringLiteral("expired"), windowAt(row, now) == Window::Expired);
        row.insert(QStringLiteral("valid_until"), effectiveUntil(row.value(QStringLiteral("valid_from")).toString(),
                                                                 row.value(QStringLiteral("valid_until")).toString()));
        v = row;
    }
    return rows;
}

int VoucherBook::getVoucherCount(const QString& filter)
{
    // Counts only the current employee's vouchers, the same scope as getVoucherList.
    return m_db->getVoucherCount(filter, m_staff->currentEmployeeId());
}
