#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <functional>

class ConfigManager;
class DatabaseManager;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Client of the maker's cloud dashboard: fire-and-forget reports, fetches that
// answer by signal, and the periodic voucher sync.
class CmsClient : public QObject
{
    Q_OBJECT
public:
    // App setting that holds the dashboard's access token for this machine.
    static constexpr const char *kAccessTokenKey = "cloud_access_token";
    static constexpr int kTransferTimeoutMs = 10000;
    static constexpr int kVoucherRefreshMs = 300000;

    CmsClient(ConfigManager *config, DatabaseManager *db, QObject *parent = nullptr);

    // Machine identifier; preferred by the event manager when not empty.
    QString hwid() const;
    void setHwid(const QString &hwid);

    void syncRevenue(int eventId, const QString &eventName, const QString &sessionId, const QString &recordedAt,
                     int printCount, int amountRequired, int cashReceived, int transferAmount,
                     const QString &paymentMethod, int cutMode);
    void syncVoucherUsage(int eventId, const QString &sessionId, const QString &voucherCode,
                          const QString &voucherType, int voucherValue, const QString &redeemedAt);
    void syncEvent(int localEventId, const QString &name, const QString &location, const QString &eventDate,
                   bool deleted, int printCount, int printCountCut, int printCountNocut);
    void fetchEventLayouts(int eventId);
    void fetchEventSettings(int eventId);
    void fetchVouchers();

    static QString toUtcIsoTimestamp(const QString &text);
    // The settings answer as it may be applied: its "payment_*" entries (receiving account,
    // service key) stay only when they came over HTTPS (or from this machine) in answer to a
    // request that carried the booth's token. Each payment entry is logged with secrets masked.
    static QJsonObject screenPaymentSettings(const QJsonObject &payload, bool trustedChannel);

    // Bodies of the three reports, without sending (also used by tests).
    static QJsonObject revenueBody(const QString &token, int eventId, const QString &eventName,
                                   const QString &sessionId, const QString &recordedAt, int printCount,
                                   int amountRequired, int cashReceived, int transferAmount,
                                   const QString &paymentMethod, int cutMode);
    static QJsonObject voucherUsageBody(const QString &token, int eventId, const QString &sessionId,
                                        const QString &voucherCode, const QString &voucherType, int voucherValue,
                                        const QString &redeemedAt);
    static QJsonObject eventBody(const QString &token, int localEventId, const QString &name,
                                 const QString &location, const QString &eventDate, bool deleted, int printCount,
                                 int printCountCut, int printCountNocut);

public slots:
    void onVouchersVersionReceived(const QString &version);
    void onVouchersFetched(const QJsonObject &payload);

signals:
    void eventLayoutsFetched(int eventId, const QJsonArray &layouts, bool eventKnown);
    void eventSettingsFetched(int eventId, const QJsonObject &payload);
    void vouchersFetched(const QJsonObject &payload);
    void vouchersVersionReceived(const QString &version);

private:
    QString accessToken() const;
    QUrl endpoint(const QString &path, const QUrlQuery &query = QUrlQuery()) const;
    void postReport(const QString &path, const QJsonObject &body, const char *operation);
    QNetworkReply *get(const QString &path, const QUrlQuery &query, const QString &token);
    // GET whose reply is a JSON object; failures are logged under operation, bad JSON is dropped.
    void getObject(const QString &path, const QUrlQuery &query, const QString &token, const char *operation,
                   std::function<void(const QJsonObject &)> onObject);

    ConfigManager *m_config = nullptr;
    DatabaseManager *m_db = nullptr;
    QNetworkAccessManager *m_network = nullptr;
    QTimer *m_voucherTimer = nullptr;
    QString m_hwid;
};
