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
class QNetworkRequest;
class QTimer;

// Client of the maker's cloud dashboard: reports (kept in an outbox while the dashboard cannot
// be reached, and sent again), fetches that answer by signal, and the periodic voucher sync.
// The access token is read from the settings at each call, never logged, and never sent
// anywhere but over HTTPS (or to the loopback).
class CmsClient : public QObject
{
    Q_OBJECT
public:
    // App setting that holds the dashboard's access token for this machine.
    static constexpr const char *kAccessTokenKey = "cloud_access_token";
    static constexpr int kTransferTimeoutMs = 10000;
    static constexpr int kVoucherRefreshMs = 300000;
    // The most a dashboard reply may bring into memory (the voucher list is the largest).
    static constexpr qint64 kMaxReplyBytes = 16LL * 1024 * 1024;

    CmsClient(ConfigManager *config, DatabaseManager *db, QObject *parent = nullptr);

    // Machine identifier; preferred by the event manager when not empty.
    QString hwid() const;
    void setHwid(const QString &hwid);
    bool hasAccessToken() const { return !accessToken().isEmpty(); }
    // For the settings screen, which never receives the stored token: "••••" and its last four
    // characters, or empty when none is stored.
    Q_INVOKABLE QString accessTokenHint() const;
    // Stores a new token (trimmed); an empty entry keeps the stored one. Emits accessTokenSaved
    // when a token was written.
    Q_INVOKABLE bool saveAccessToken(const QString &token);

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
    // HTTPS only; plain HTTP only to the loopback (a local test server).
    static bool isAllowedUrl(const QUrl &url);
    // A request path of ours: "/" and segments of letters, digits, "_" and "-".
    static bool isRequestPath(const QString &path);
    // The configured base with the path appended to its own path; scheme, host and port are the
    // base's. Empty when the base is not an absolute address or the path is not a request path.
    static QUrl requestUrl(const QString &baseUrl, const QString &path, const QUrlQuery &query = QUrlQuery());
    // The paths a queued report may go to.
    static const QStringList &reportPaths();

    // App setting with the reports that could not be delivered (without their token), oldest first.
    static constexpr const char *kOutboxKey = "cloud_report_outbox";
    static constexpr int kOutboxRetryMs = 60000;
    static constexpr int kOutboxLimit = 5000;
    int pendingReports() const;
    // Whether an HTTP status turns a report away for good (it leaves the outbox unsent).
    static bool isRefusedForGood(int httpStatus);
    // Sends the queued reports again, oldest first; one in flight at a time.
    void retryPendingReports();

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
    void accessTokenSaved();

private:
    QString accessToken() const;
    QUrl endpoint(const QString &path, const QUrlQuery &query = QUrlQuery()) const;
    static QNetworkRequest newRequest(const QUrl &url);
    void postReport(const QString &path, const QJsonObject &body, const char *operation);
    void sendQueued();
    QJsonArray outbox() const;
    void setOutbox(const QJsonArray &items);
    QNetworkReply *get(const QString &path, const QUrlQuery &query, const QString &token);
    // GET whose reply is a JSON object; failures are logged after failedLine ("fetchVouchers
    // failed:"), bad JSON is dropped.
    void getObject(const QString &path, const QUrlQuery &query, const QString &token, const char *failedLine,
                   std::function<void(const QJsonObject &)> onObject);

    ConfigManager *m_config = nullptr;
    DatabaseManager *m_db = nullptr;
    QNetworkAccessManager *m_network = nullptr;
    QTimer *m_voucherTimer = nullptr;
    QTimer *m_outboxTimer = nullptr;
    QString m_hwid;
    bool m_outboxBusy = false;
    QJsonArray m_memoryOutbox; // without a database
    // Voucher lists are applied in the order they were asked for: an older answer that arrives
    // after a newer one is dropped.
    quint64 m_voucherRequests = 0;
    quint64 m_voucherApplied = 0;
};
