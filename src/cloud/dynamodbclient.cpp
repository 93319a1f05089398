/*
 * Builds DynamoDB items as typed attribute maps, signs each PutItem with an AWS Signature Version
 * 4 header made from the configured region and keys, and posts it through one network manager.
 * Each of the three sync methods checks isConfigured and builds its item with the current UTC
 * time. It then hands the item to putItem, which wraps it with the table name, signs the exact
 * compact JSON bytes and sets the date, target and authorization headers. onNetworkReply receives
 * every finished reply and reads the operation and hwid stored on that reply, falling back to the
 * last ones sent. It logs the outcome and emits operationError on failure; nothing is retried.
 */
#include "cloud/dynamodbclient.h"

#include "base/configmanager.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUuid>

namespace {
// These wrap a value as a DynamoDB typed attribute: strings under "S", and numbers under "N" as
// decimal text, because the wire format carries numbers as strings. For example, n(42) gives
// {"N":"42"}.
QJsonObject s(const QString &v) { return {{QStringLiteral("S"), v}}; }
QJsonObject n(int v) { return {{QStringLiteral("N"), QString::number(v)}}; }
} // namespace

DynamoDBClient::DynamoDBClient(ConfigManager *config, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_network(new QNetworkAccessManager(this))
{
    // One handler serves every reply of this manager. Each reply carries its own operation name,
    // so several puts can be in flight at once.
    connect(m_network, &QNetworkAccessManager::finished, this, &DynamoDBClient::onNetworkReply);
}

bool DynamoDBClient::isConfigured() const
{
    // The pointer is checked first, so a client built without a ConfigManager reports itself
    // unconfigured instead of dereferencing null. The endpoint is not required, because
    // endpointUrl falls back to the regional address.
    return m_config && m_config->isLoaded() && !m_config->dynamoDbTableName().isEmpty()
        && !m_config->dynamoDbRegion().isEmpty() && !m_config->dynamoDbAccessKeyId().isEmpty()
        && !m_config->dynamoDbSecretAccessKey().isEmpty();
}

QString DynamoDBClient::timestamp(const QDateTime &now)
{
    // This is basic ISO 8601 in UTC, e.g. 14:05:09 UTC ends in "T140509Z". The first eight
    // characters also serve as the SigV4 date stamp in createAuthorizationHeader.
    return now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QString DynamoDBClient::endpointUrl(const QString &region, const QString &endpoint)
{
    if (endpoint.isEmpty())
        return QStringLiteral("https://dynamodb.%1.amazonaws.com/").arg(region);
    // fromUserInput tolerates input typed without a scheme. Only the scheme, host and port are
    // carried over, so any path or query in the configured endpoint is dropped.
    const QUrl url = QUrl::fromUserInput(endpoint);
    QUrl out;
    // A missing scheme becomes https. The scheme is lowercased so that the default-port test below
    // also works for input such as "HTTP".
    out.setScheme(url.scheme().isEmpty() ? QStringLiteral("https") : url.scheme().toLower());
    out.setHost(url.host());
    const int defaultPort = out.scheme() == QLatin1String("http") ? 80 : 443;
    if (url.port() > 0 && url.port() != defaultPort)
        out.setPort(url.port());
    // The path is always "/", which matches the canonical URI that the signature is computed over.
    out.setPath(QStringLiteral("/"));
    return out.toString();
}

QJsonObject DynamoDBClient::eventItem(const QString &hwid, int eventId, const QString &eventName,
                                      int totalPhotosCaptured, int printsCut, int printsNocut, const QDateTime &now)
{
    // The sort key "EVENT#<id>" gives each event one item per hwid, so a later put replaces it
    // with the newest counters.
    return {{QStringLiteral("hwid"), s(hwid)},
            {QStringLiteral("sk"), s(QStringLiteral("EVENT#%1").arg(eventId))},
            {QStringLiteral("event_name"), s(eventName)},
            {QStringLiteral("total_photos_captured"), n(totalPhotosCaptured)},
            {QStringLiteral("prints_cut"), n(printsCut)},
            {QStringLiteral("prints_nocut"), n(printsNocut)},
            {QStringLiteral("updated_at"), s(timestamp(now))}};
}

QJsonObject DynamoDBClient::revenueItem(const QString &hwid, int eventId, const QString &eventName,
                                        const QString &sessionId, const QString &recordedAt, int printCount,
                                        int amountRequired, int cashReceived, int transferAmount, int changeAmount,
                                        const QString &paymentMethod, const QDateTime &now)
{
    // This takes eight hex characters of a random UUID. They are appended to the sort key so that
    // two revenue records of one event with the same recordedAt do not overwrite each other.
    const QString unique = QUuid::createUuid().toString(QUuid::Id128).left(8);
    // The sort key is "REVENUE#<eventId>#<recordedAt>#<unique>", e.g. event 7 gives
    // "REVENUE#7#<recordedAt>#<8 hex>". recordedAt and unique are filled by one multi-argument arg
    // call, so any "%" inside recordedAt is not taken as a marker.
    return {{QStringLiteral("hwid"), s(hwid)},
            {QStringLiteral("sk"), s(QStringLiteral("REVENUE#%1#%2#%3").arg(eventId).arg(recordedAt, unique))},
            {QStringLiteral("event_id"), n(eventId)},
            {QStringLiteral("event_name"), s(eventName)},
            {QStringLiteral("session_id"), s(sessionId)},
            {QStringLiteral("recorded_at"), s(recordedAt)},
            {QStringLiteral("print_count"), n(printCount)},
            {QStringLiteral("amount_required"), n(amountRequired)},
            {QStringLiteral("cash_received"), n(cashReceived)},
            {QStringLiteral("transfer_amount"), n(transferAmount)},
            {QStringLiteral("change_amount"), n(changeAmount)},
            {QStringLiteral("payment_method"), s(paymentMethod)},
            {QStringLiteral("synced_at"), s(timestamp(now))}};
}

QJsonObject DynamoDBClient::sessionItem(const QString &hwid, int eventId, const QString &sessionId,
                                        const QString &printerType, int photosCaptured, int printsCut,
                                        int printsNocut, const QString &status, const QDateTime &now)
{
    // The sort key "SESSION#<eventId>#<sessionId>" keeps one item per session, which each later
    // put replaces. total_prints is derived here as cut plus nocut, e.g. 2 and 3 give 5.
    return {{QStringLiteral("hwid"), s(hwid)},
            {QStringLiteral("sk"), s(QStringLiteral("SESSION#%1#%2").arg(eventId).arg(sessionId))},
            {QStringLiteral("event_id"), n(eventId)},
            {QStringLiteral("session_id"), s(sessionId)},
            {QStringLiteral("printer_type"), s(printerType)},
            {QStringLiteral("photos_captured"), n(photosCaptured)},
            {QStringLiteral("prints_cut"), n(printsCut)},
            {QStringLiteral("prints_nocut"), n(printsNocut)},
            {QStringLiteral("total_prints"), n(printsCut + printsNocut)},
            {QStringLiteral("status"), s(status)},
            {QStringLiteral("updated_at"), s(timestamp(now))}};
}

void DynamoDBClient::syncEventData(const QString &hwid, int eventId, const QString &eventName,
                                   int totalPhotosCaptured, int printsCut, int printsNocut)
{
    // Here a missing configuration is reported through operationError, whereas syncRevenueRecord
    // only logs a warning.
    if (!isConfigured()) {
        emit operationError(QStringLiteral("Configuration not loaded"));
        return;
    }
    // postRequest sets this again; it is the fallback hwid for a reply that carries none of its
    // own.
    m_lastHwid = hwid;
    putItem(eventItem(hwid, eventId, eventName, totalPhotosCaptured, printsCut, printsNocut,
                      QDateTime::currentDateTimeUtc()),
            QStringLiteral("PutEventEventItem"), hwid);
}

void DynamoDBClient::syncRevenueRecord(const QString &hwid, int eventId, const QString &eventName,
                                       const QString &sessionId, const QString &recordedAt, int printCount,
                                       int amountRequired, int cashReceived, int transferAmount, int changeAmount,
                                       const QString &paymentMethod)
{
    if (!isConfigured()) {
        qWarning() << "[DynamoDB] syncRevenueRecord: config not valid, skip";
        return;
    }
    m_lastHwid = hwid;
    qDebug() << "[DynamoDB] syncRevenueRecord hwid=" << hwid << "sk=REVENUE#" << eventId << "#" << recordedAt
             << "method=" << paymentMethod << "amount=" << amountRequired;
    // changeAmount is stored exactly as the caller passes it, and nothing here derives it from the
    // other amounts.
    putItem(revenueItem(hwid, eventId, eventName, sessionId, recordedAt, printCount, amountRequired, cashReceived,
                        transferAmount, changeAmount, paymentMethod, QDateTime::currentDateTimeUtc()),
            QStringLiteral("PutRevenueItem"), hwid);
}

void DynamoDBClient::syncSessionData(const QString &hwid, int eventId, const QString &sessionId,
                                     const QString &printerType, int photosCaptured, int printsCut, int printsNocut,
                                     const QString &status)
{
    if (!isConfigured()) {
        emit operationError(QStringLiteral("Configuration not loaded"));
        return;
    }
    m_lastHwid = hwid;
    putItem(sessionItem(hwid, eventId, sessionId, printerType, photosCaptured, printsCut, printsNocut, status,
                        QDateTime::currentDateTimeUtc()),
            QStringLiteral("PutSessionItem"), hwid);
}

QString DynamoDBClient::endpointHost() const
{
    // The host comes from the same endpointUrl as the request URL, so the signed host header names
    // the server the request actually reaches.
    const QUrl url(endpointUrl(m_config->dynamoDbRegion(), m_config->dynamoDbEndpoint()));
    // FullyEncoded gives the ASCII form of an international host name, as it is sent on the wire.
    // A port appears only when endpointUrl kept a non-default one.
    QString host = url.host(QUrl::FullyEncoded);
    if (url.port() > 0)
        host += QLatin1Char(':') + QString::number(url.port());
    return host;
}

QByteArray DynamoDBClient::hmacSha256(const QByteArray &key, const QByteArray &message)
{
    // Qt's hash takes the message first and the key second, the reverse of this method's parameter
    // order.
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

QString DynamoDBClient::createAuthorizationHeader(const QString &payload, const QString &amzDate) const
{
    const QString algorithm = QStringLiteral("AWS4-HMAC-SHA256");
    const QString region = m_config->dynamoDbRegion();
    // The date stamp is the first eight characters of amzDate, so the day in the credential scope
    // always matches the x-amz-date header.
    const QString dateStamp = amzDate.left(8);
    // The canonical headers are lowercase, sorted by name, and each ends in a newline. They must
    // name exactly the headers putItem sets, with the same values, or the service computes a
    // different signature and refuses the request.
    const QString canonicalHeaders = QStringLiteral("content-type:%1\nhost:%2\nx-amz-date:%3\n")
                                         .arg(QStringLiteral("application/x-amz-json-1.0"), endpointHost(), amzDate);
    const QString signedHeaders = QStringLiteral("content-type;host;x-amz-date");
    // This is the hex SHA-256 of the body. putItem passes text decoded from the same UTF-8 bytes
    // it posts, so hashing toUtf8 again yields the hash of the sent bytes.
    const QString payloadHash =
        QString::fromLatin1(QCryptographicHash::hash(payload.toUtf8(), QCryptographicHash::Sha256).toHex());
    // The canonical request is the method, the URI "/", an empty query string, the header block,
    // the signed header names and the payload hash. The header block already ends in a newline,
    // which produces the blank line the format expects.
    const QString canonicalRequest = QStringLiteral("%1\n%2\n%3\n%4\n%5\n%6")
                                         .arg(QStringLiteral("POST"), QStringLiteral("/"), QString(), canonicalHeaders,
                                              signedHeaders, payloadHash);
    // The scope ties the signature to one day, region and service, e.g. "<date
    // stamp>/us-east-1/dynamodb/aws4_request".
    const QString credentialScope = QStringLiteral("%1/%2/dynamodb/aws4_request").arg(dateStamp, region);
    const QString stringToSign =
        QStringLiteral("%1\n%2\n%3\n%4")
            .arg(algorithm, amzDate, credentialScope,
                 QString::fromLatin1(
                     QCryptographicHash::hash(canonicalRequest.toUtf8(), QCryptographicHash::Sha256).toHex()));

    // The signing key comes from chained HMACs: the secret prefixed with "AWS4" keys the date
    // stamp, that result keys the region, then the service, then "aws4_request". The final key
    // signs the string to sign, so the secret itself is never sent.
    const QByteArray kDate = hmacSha256("AWS4" + m_config->dynamoDbSecretAccessKey().toUtf8(), dateStamp.toUtf8());
    const QByteArray kRegion = hmacSha256(kDate, region.toUtf8());
    const QByteArray kService = hmacSha256(kRegion, "dynamodb");
    const QByteArray kSigning = hmacSha256(kService, "aws4_request");
    const QString signature = QString::fromLatin1(hmacSha256(kSigning, stringToSign.toUtf8()).toHex());
    // Credential names the access key id and the scope; the signature is the only secret-derived
    // value in the header.
    const QString header = QStringLiteral("%1 Credential=%2/%3, SignedHeaders=%4, Signature=%5")
                               .arg(algorithm, m_config->dynamoDbAccessKeyId(), credentialScope, signedHeaders,
                                    signature);

    qDebug() << "DynamoDB Signature V4 Debug:";
    qDebug().noquote() << "  Payload:" << payload;
    qDebug().noquote() << "  Payload Hash:" << payloadHash;
    qDebug().noquote() << "Canonical Request:" << canonicalRequest;
    qDebug().noquote() << "String to Sign:" << stringToSign;
    qDebug() << "Authorization header created successfully";
    // A signature replays its request for minutes: the line keeps everything but it.
    qDebug().noquote() << "Auth Header:"
                       << QStringLiteral("%1 Credential=%2/%3, SignedHeaders=%4, Signature=%5")
                              .arg(algorithm, m_config->dynamoDbAccessKeyId(), credentialScope, signedHeaders,
                                   QStringLiteral("[REDACTED]"));
    return header;
}

void DynamoDBClient::putItem(const QJsonObject &item, const QString &operation, const QString &hwid)
{
    // The body is serialized once, in compact form. Those same bytes are both hashed for the
    // signature and posted, so no re-serialization can change them between signing and sending.
    const QByteArray payload = QJsonDocument(QJsonObject{{QStringLiteral("TableName"), m_config->dynamoDbTableName()},
                                                         {QStringLiteral("Item"), item}})
                                   .toJson(QJsonDocument::Compact);
    // One timestamp feeds both the signature and the X-Amz-Date header. Reading the clock twice
    // could cross a second boundary and make the two disagree.
    const QString amzDate = timestamp(QDateTime::currentDateTimeUtc());
    const QString auth = createAuthorizationHeader(QString::fromUtf8(payload), amzDate);
    const QUrl url(endpointUrl(m_config->dynamoDbRegion(), m_config->dynamoDbEndpoint()));

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-amz-json-1.0"));
    request.setRawHeader("X-Amz-Date", amzDate.toLatin1());
    // This header selects the PutItem action of the DynamoDB JSON API, since the POST to "/" does
    // not name the operation itself.
    request.setRawHeader("X-Amz-Target", "DynamoDB_20120810.PutItem");
    request.setRawHeader("Authorization", auth.toUtf8());
    // The sort key is read out of the typed item only to log session puts.
    const QString sortKey = item.value(QStringLiteral("sk")).toObject().value(QStringLiteral("S")).toString();
    if (operation == QLatin1String("PutEventEventItem")) {
        qDebug() << "[DynamoDB] Syncing Event Data to DynamoDB:";
        qDebug().noquote() << "  URL:" << url.toString();
        qDebug().noquote() << "  Payload:" << QString::fromUtf8(payload);
    } else if (operation == QLatin1String("PutSessionItem")) {
        qDebug().noquote() << "[DynamoDB] Syncing Session Data sk=" << sortKey;
    }
    postRequest(request, payload, operation, hwid);
}

void DynamoDBClient::postRequest(const QNetworkRequest &request, const QByteArray &body, const QString &operation,
                                 const QString &hwid)
{
    // The last operation and hwid are only fallbacks for a reply without properties. With several
    // puts in flight, they name the most recent one.
    m_lastOperation = operation;
    m_lastHwid = hwid;
    QNetworkReply *reply = m_network->post(request, body);
    // Tagging the reply itself lets onNetworkReply name the right operation and machine even when
    // replies finish out of order.
    reply->setProperty("ddbOperation", operation);
    reply->setProperty("ddbHwid", hwid);
}

void DynamoDBClient::onNetworkReply(QNetworkReply *reply)
{
    // deleteLater frees the reply only after this handler returns, so it stays readable on every
    // path below.
    reply->deleteLater();
    // The status is 0 when no HTTP response arrived at all, and that case also falls into the
    // error branch.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    QString operation = reply->property("ddbOperation").toString();
    if (operation.isEmpty())
        operation = m_lastOperation;
    QString machine = reply->property("ddbHwid").toString();
    if (machine.isEmpty())
        machine = m_lastHwid;
    const QJsonDocument json = QJsonDocument::fromJson(body);

    // Any status other than 200 counts as a failure, including other 2xx codes.
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        qCritical().noquote() << "DynamoDB error - Raw response body:" << QString::fromUtf8(body);
        QString error;
        // A JSON error body is reported as "AWS Error: <__type> - <message>". When "message" is
        // absent, "Message" is read instead.
        if (json.isObject()) {
            const QJsonObject o = json.object();
            const QString type = o.value(QStringLiteral("__type")).toString();
            QString message = o.value(QStringLiteral("message")).toString();
            if (message.isEmpty())
                message = o.value(QStringLiteral("Message")).toString();
            qCritical().noquote() << "[DynamoDB] AWS Error Type:" << type;
            qCritical().noquote() << "[DynamoDB] AWS Message:" << message;
            error = QStringLiteral("AWS Error: %1 - %2").arg(type, message);
        } else {
            error = reply->errorString();
            qCritical().noquote() << "[DynamoDB] AWS Response (Non-JSON):" << QString::fromUtf8(body);
        }
        qCritical().noquote() << "[DynamoDB] Error (HTTP" << status << "):" << error;
        qCritical().noquote() << "[DynamoDB] URL involved:" << reply->url().toString();
        emit operationError(error);
        return;
    }
    // A 200 reply whose body is not a JSON object ends here quietly, with no success log and no
    // error signal.
    if (!json.isObject())
        return;
    if (operation == QLatin1String("PutEventEventItem"))
        qDebug().noquote() << "[DynamoDB] Event data synced for HWID:" << machine;
    else if (operation == QLatin1String("PutSessionItem"))
        qDebug().noquote() << "[DynamoDB] Session data synced for HWID:" << machine;
    else if (operation == QLatin1String("PutRevenueItem"))
        qDebug().noquote() << "[DynamoDB] Revenue record synced for HWID:" << machine;
    else
        qDebug().noquote() << "[DynamoDB] Operation" << operation << "completed successfully.";
}
