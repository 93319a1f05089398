// EventManager's revenue members: each forwards to RevenueLedger.
#include "events/eventmanager.h"

#include "cloud/cmsclient.h"
#include "db/databasemanager.h"
#include "payment/revenueledger.h"

bool EventManager::logRevenue(int eventId, const QString& eventName, const QString& sessionId, int printCount,
                              int amountRequired, int cashReceived, int transferAmount, int changeAmount,
                              const QString& paymentMethod, const QString& shift, const QString& source,
                              const QString& note, int cutMode)
{
    // The CMS client's hardware id wins when a client is linked and its id is non-empty. Otherwise
    // the id stored in the database is used.
    const QString hwid = m_cmsClient && !m_cmsClient->hwid().isEmpty() ? m_cmsClient->hwid() : m_db->getMachineHwid();
    // The CMS and DynamoDB clients are handed to the ledger along with the record's fields, so any
    // remote reporting happens inside RevenueLedger, not here.
    return m_revenue->logRevenue(eventId, eventName, sessionId, printCount, amountRequired, cashReceived,
                                 transferAmount, changeAmount, paymentMethod, shift, source, note, cutMode,
                                 m_cmsClient.data(), m_dynamoClient, hwid);
}

bool EventManager::logCashRevenue(const RevenueRecord& record, const std::function<bool()>& books)
{
    // Same hardware-id choice as logRevenue. The record and the books callback are passed on
    // unchanged.
    const QString hwid = m_cmsClient && !m_cmsClient->hwid().isEmpty() ? m_cmsClient->hwid() : m_db->getMachineHwid();
    return m_revenue->logRevenue(record, m_cmsClient.data(), m_dynamoClient, hwid, books);
}

QString EventManager::resolveShift(const QString& isoTime)
{
    return m_revenue->resolveShift(isoTime);
}

QVariantList EventManager::getRevenueRecords(const QString& sortBy, int employeeFilter)
{
    return m_revenue->getRevenueRecords(sortBy, employeeFilter);
}

QVariantMap EventManager::getRevenueSummary()
{
    return m_revenue->getRevenueSummary();
}

bool EventManager::clearRevenueRecords(const QString& adminPin)
{
    // The admin pin is passed through unchecked here; any check happens in RevenueLedger.
    return m_revenue->clearRevenueRecords(adminPin);
}

bool EventManager::exportRevenueToCSV(const QString& filePath, const QString& adminPin)
{
    // As with clearing, the pin and file path reach the ledger untouched.
    return m_revenue->exportRevenueToCSV(filePath, adminPin);
}
