#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

class DatabaseManager;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Confirms a bank transfer by polling the payment-notification service's transaction list.
// A transfer counts only when it carries this screen's reference, pays at least the amount in
// whole dong (a finite decimal number; fractions are cut off), reached the configured receiving
// account, is dated within the screen's time (from its opening to now, each with a small clock
// skew), and has a transaction id that no earlier payment used (used ids are kept in the
// database). Replies are read up to a size cap.
class BankTransferPoller : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString serviceUrl READ serviceUrl WRITE setServiceUrl NOTIFY configChanged)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY configChanged)
    Q_PROPERTY(QString accountNo READ accountNo WRITE setAccountNo NOTIFY configChanged)
    Q_PROPERTY(int amount READ amount WRITE setAmount NOTIFY configChanged)
    Q_PROPERTY(int pollIntervalMs READ pollIntervalMs WRITE setPollIntervalMs NOTIFY configChanged)
    Q_PROPERTY(int requestTimeoutMs READ requestTimeoutMs WRITE setRequestTimeoutMs NOTIFY configChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QString reference READ reference CONSTANT)
    Q_PROPERTY(bool paid READ paid NOTIFY paidChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
    Q_PROPERTY(int pollCount READ pollCount NOTIFY pollCountChanged)
public:
    static constexpr auto kDefaultServiceUrl = "https://my.sepay.vn";
    static constexpr auto kConsumedIdsKey = "payment_consumed_transaction_ids";
    static constexpr int kReferenceRandomChars = 8;
    static constexpr int kKeptConsumedIds = 2000;
    // Bank and kiosk clocks differ a little: a transfer stamped this much before the screen opened,
    // or after the kiosk's now, still counts. The random reference is what really ties a transfer
    // to this screen.
    static constexpr int kClockSkewSecs = 120;
    static constexpr qint64 kMaxReplyBytes = 1024 * 1024;
    // Characters of an error reply's body that go to the log.
    static constexpr int kLoggedErrorChars = 200;

    struct Rule
    {
        QString reference;
        QString accountNo;
        int amount = 0;
        QDateTime notBefore;
        QDateTime now; // invalid: the current time
    };
    enum class Verdict { Match, NoReference, TooSmall, WrongAccount, TooEarly, TooLate, Reused, NoId };
    Q_ENUM(Verdict)

    explicit BankTransferPoller(QObject *parent = nullptr);
    ~BankTransferPoller() override;

    // Where consumed transaction ids are kept; set once by start-up for every poller.
    static void setDefaultDatabase(DatabaseManager *db);
    // The service address new pollers start with (the notification service itself unless a test
    // points every poller at its local stand-in).
    static void setDefaultServiceUrl(const QString &url);

    // "SEVQR" and characters from the system's cryptographic source.
    static QString makeReference();
    static Verdict judge(const QJsonObject &transaction, const Rule &rule, const QSet<QString> &consumed);
    // An amount of the reply in whole dong, fractions cut off; -1 when it is no finite, plain
    // decimal number of at most 12 digits.
    static qint64 wholeDong(const QJsonValue &amount);
    // The list of a reply: "transactions", else "data", else empty.
    static QJsonArray transactionsOf(const QJsonObject &reply);

    QString serviceUrl() const { return m_serviceUrl; }
    void setServiceUrl(const QString &url);
    QString apiKey() const { return m_apiKey; }
    void setApiKey(const QString &key);
    QString accountNo() const { return m_accountNo; }
    void setAccountNo(const QString &account);
    int amount() const { return m_amount; }
    void setAmount(int amount);
    int pollIntervalMs() const;
    void setPollIntervalMs(int ms);
    int requestTimeoutMs() const { return m_requestTimeoutMs; }
    void setRequestTimeoutMs(int ms);
    bool active() const { return m_active; }
    void setActive(bool active);
    QString reference() const { return m_rule.reference; }
    bool paid() const { return m_paid; }
    bool checking() const { return m_reply != nullptr; }
    int pollCount() const { return m_pollCount; }
    QDateTime openedAt() const { return m_rule.notBefore; }

    // True when the key may be sent there: HTTPS, or plain HTTP to this machine only.
    static bool isTrustedServiceUrl(const QUrl &url);

    Q_INVOKABLE void pollNow();

signals:
    void configChanged();
    void activeChanged();
    void paidChanged();
    void checkingChanged();
    void pollCountChanged();
    void paymentConfirmed(const QString &transactionId, int amount);

private:
    void onReply(QNetworkReply *reply);
    QSet<QString> loadConsumed() const;
    void storeConsumed(const QString &id);

    static QPointer<DatabaseManager> s_db;
    static QString s_defaultServiceUrl;
    QNetworkAccessManager *m_network = nullptr;
    QTimer *m_pollTimer = nullptr;
    QNetworkReply *m_reply = nullptr;
    QString m_serviceUrl = s_defaultServiceUrl;
    QString m_apiKey;
    QString m_accountNo;
    int m_amount = 0;
    int m_requestTimeoutMs = 8000;
    bool m_active = false;
    bool m_paid = false;
    int m_pollCount = 0;
    Rule m_rule;
};
