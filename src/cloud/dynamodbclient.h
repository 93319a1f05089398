#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>

class ConfigManager;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// Statistics items in one DynamoDB table (PutItem, signed with SigV4 for "dynamodb"): per event its
// photo and print counters, per revenue record its amounts. Fire and forget: nothing is retried or
// queued; failures are logged and reported by operationError. Does nothing while the configuration
// lacks a table, region or keys.
class DynamoDBClient : public QObject
{
    Q_OBJECT
public:
    explicit DynamoDBClient(ConfigManager *config, QObject *parent = nullptr);

    // Loaded configuration with table, region and both keys; read at every call.
    bool isConfigured() const;

    void syncEventData(const QString &hwid, int eventId, const QString &eventName, int totalPhotosCaptured,
                       int printsCut, int printsNocut);
    void syncRevenueRecord(const QString &hwid, int eventId, const QString &eventName, const QString &sessionId,
                           const QString &recordedAt, int printCount, int amountRequired, int cashReceived,
                           int transferAmount, int changeAmount, const QString &paymentMethod);
    void syncSessionData(const QString &hwid, int eventId, const QString &sessionId, const QString &printerType,
                         int photosCaptured, int printsCut, int printsNocut, const QString &status);

    // The items as stored (typed attribute values); `now` fills updated_at / synced_at.
    static QJsonObject eventItem(const QString &hwid, int eventId, const QString &eventName, int totalPhotosCaptured,
                                 int printsCut, int printsNocut, const QDateTime &now);
    // The sort key ends in a unique suffix: two records of one event in the same second stay apart.
    static QJsonObject revenueItem(const QString &hwid, int eventId, const QString &eventName, const QString &sessionId,
                                   const QString &recordedAt, int printCount, int amountRequired, int cashReceived,
                                   int transferAmount, int changeAmount, const QString &paymentMethod,
                                   const QDateTime &now);
    static QJsonObject sessionItem(const QString &hwid, int eventId, const QString &sessionId,
                                   const QString &printerType, int photosCaptured, int printsCut, int printsNocut,
                                   const QString &status, const QDateTime &now);
    static QString timestamp(const QDateTime &now);
    // https://dynamodb.<region>.amazonaws.com/ without an endpoint; the endpoint's scheme, host and
    // port otherwise.
    static QString endpointUrl(const QString &region, const QString &endpoint);

    // The Authorization value of one PutItem: SigV4 for "dynamodb" over content-type, host and
    // x-amz-date, with the configured region and keys. amzDate is "yyyyMMddTHHmmssZ".
    QString createAuthorizationHeader(const QString &payload, const QString &amzDate) const;
    // HMAC-SHA256 (RFC 2104), 32 bytes.
    static QByteArray hmacSha256(const QByteArray &key, const QByteArray &message);

signals:
    void operationError(const QString &error);

private slots:
    void onNetworkReply(QNetworkReply *reply);

private:
    // The endpoint's host as the network layer sends it (with ":port" when one is named).
    QString endpointHost() const;
    void putItem(const QJsonObject &item, const QString &operation, const QString &hwid);
    void postRequest(const QNetworkRequest &request, const QByteArray &body, const QString &operation,
                     const QString &hwid);

    ConfigManager *m_config = nullptr;
    QNetworkAccessManager *m_network = nullptr;
    QString m_lastHwid;
    QString m_lastOperation;
};
