#pragma once

#include <QString>

class DatabaseManager;

// Money the bill validator has taken and not yet spent on a completed payment, kept in the
// database at the moment each bill is accepted so that a tab switch, a closed screen or a
// killed program never loses it. Two pots: bills taken during a payment (credit towards the
// next payment) and bills taken while no payment ran (to be handed back to the guest).
class CashCredit
{
public:
    static constexpr auto kReceivedKey = "cash_credit_received";
    static constexpr auto kOverpaidKey = "cash_credit_overpaid";

    explicit CashCredit(DatabaseManager *db = nullptr);

    void setDatabase(DatabaseManager *db);
    int received() const { return m_received; }
    int overpaid() const { return m_overpaid; }

    // Each write goes to the database before the caller reports the money anywhere.
    void setReceived(int amount);
    void setOverpaid(int amount);

private:
    int load(const char *key) const;
    void store(const char *key, int amount);

    DatabaseManager *m_db = nullptr;
    int m_received = 0;
    int m_overpaid = 0;
};
