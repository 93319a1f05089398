// EventManager's voucher members: each forwards to VoucherBook.
#include "events/eventmanager.h"

#include "cloud/cmsclient.h"
#include "payment/voucherbook.h"

QStringList EventManager::generateVouchers(int value, int count, const QString& validFrom, const QString& validUntil,
                                           const QString& shift, const QString& type)
{
    // Every argument is forwarded unchanged and the list of codes VoucherBook returns is handed
    // back.
    return m_vouchers->generateVouchers(value, count, validFrom, validUntil, shift, type);
}

QVariantMap EventManager::createVipVoucher(const QString& code, const QString& type, int value, int maxUses,
                                           const QString& validFrom, const QString& validUntil, const QString& shift)
{
    return m_vouchers->createVipVoucher(code, type, value, maxUses, validFrom, validUntil, shift);
}

QVariantMap EventManager::validateVoucher(const QString& code, int requiredAmount)
{
    // Validation only; the redemption itself happens in redeemVoucher.
    return m_vouchers->validateVoucher(code, requiredAmount);
}

bool EventManager::redeemVoucher(const QString& code, const QString& sessionId, int paidAmount, int eventId)
{
    // Redemption is the only voucher member that also hands VoucherBook the CMS client.
    return m_vouchers->redeemVoucher(code, sessionId, paidAmount, eventId, m_cmsClient.data());
}

bool EventManager::deleteVoucher(const QString& code)
{
    // Listing, counting and deleting forward the code or filter unchanged.
    return m_vouchers->deleteVoucher(code);
}

QVariantList EventManager::getVoucherList(const QString& filter)
{
    return m_vouchers->getVoucherList(filter);
}

int EventManager::getVoucherCount(const QString& filter)
{
    return m_vouchers->getVoucherCount(filter);
}
