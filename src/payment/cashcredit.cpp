#include "payment/cashcredit.h"

#include "db/databasemanager.h"

#include <QDebug>

CashCredit::CashCredit(DatabaseManager *db)
{
    setDatabase(db);
}

void CashCredit::setDatabase(DatabaseManager *db)
{
    m_db = db;
    m_received = load(kReceivedKey);
    m_overpaid = load(kOverpaidKey);
    if (m_received > 0 || m_overpaid > 0)
        qInfo() << "[BillAcceptor] Tien con ghi nhan tu lan chay truoc: received" << m_received << "overpaid"
                << m_overpaid;
}

int CashCredit::load(const char *key) const
{
    if (!m_db)
        return 0;
    bool ok = false;
    const int value = m_db->getSetting(QString::fromLatin1(key), QStringLiteral("0")).toInt(&ok);
    return ok && value > 0 ? value : 0;
}

void CashCredit::store(const char *key, int amount)
{
    if (m_db && !m_db->setSetting(QString::fromLatin1(key), QString::number(amount)))
        qCritical() << "[BillAcceptor] Khong ghi duoc so tien vao CSDL:" << key << amount;
}

void CashCredit::setReceived(int amount)
{
    m_received = amount;
    store(kReceivedKey, amount);
}

void CashCredit::setOverpaid(int amount)
{
    m_overpaid = amount;
    store(kOverpaidKey, amount);
}
