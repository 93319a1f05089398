#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// The payment settings' "🧪 Test Thanh Toán": checks the bank fields locally, then asks the QR
// service for a code of the account and the notification service for its latest transactions,
// the way a real payment does, without creating a transaction. Each outcome is a line marked
// passed or failed; the whole passes when every line did.
class PaymentSetupCheck : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QVariantList lines READ lines NOTIFY finished)
    Q_PROPERTY(bool passed READ passed NOTIFY finished)
    Q_PROPERTY(QString qrServiceUrl READ qrServiceUrl WRITE setQrServiceUrl)
    Q_PROPERTY(QString notifyServiceUrl READ notifyServiceUrl WRITE setNotifyServiceUrl)
    Q_PROPERTY(int timeoutMs READ timeoutMs WRITE setTimeoutMs)
public:
    static constexpr auto kQrServiceUrl = "https://img.vietqr.io";
    static constexpr auto kPortalUrl = "https://my.sepay.vn";
    static constexpr int kTimeoutMs = 12000;

    explicit PaymentSetupCheck(QObject *parent = nullptr);
    ~PaymentSetupCheck() override;

    // Problems found without the network, in the order the operator reads them.
    static QStringList localProblems(const QString &bankId, const QString &accountNo, const QString &key,
                                     bool vaEnabled, const QString &vaAccountNo);

    bool running() const { return m_running; }
    QVariantList lines() const { return m_lines; }
    bool passed() const { return m_passed; }
    QString qrServiceUrl() const { return m_qrServiceUrl; }
    void setQrServiceUrl(const QString &url) { m_qrServiceUrl = url; }
    QString notifyServiceUrl() const { return m_notifyServiceUrl; }
    void setNotifyServiceUrl(const QString &url) { m_notifyServiceUrl = url; }
    int timeoutMs() const { return m_timeoutMs; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms > 0 ? ms : kTimeoutMs; }

    // Values as the booth will use them (the caller stores them first). Ignored while running.
    Q_INVOKABLE void run(const QString &bankId, const QString &accountNo, const QString &key, bool vaEnabled,
                         const QString &vaAccountNo);

signals:
    void runningChanged();
    void finished();

private:
    void onQrReply();
    void onKeyReply();
    void finishIfDone();
    void onTimeout();
    void finish(const QVariantList &lines, bool passed);
    static QVariantMap line(const QString &text, bool ok);

    QNetworkAccessManager *m_network = nullptr;
    QTimer *m_timer = nullptr;
    QPointer<QNetworkReply> m_qr;
    QPointer<QNetworkReply> m_key;
    QVariantMap m_qrLine;
    QVariantMap m_keyLine;
    QString m_qrServiceUrl = QString::fromLatin1(kQrServiceUrl);
    QString m_notifyServiceUrl;
    int m_timeoutMs = kTimeoutMs;
    bool m_running = false;
    bool m_passed = false;
    QVariantList m_lines;
    QString m_bankId;
    QString m_account;
    bool m_usesVa = false;
};
