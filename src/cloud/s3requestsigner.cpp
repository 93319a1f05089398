#include "cloud/s3requestsigner.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QStringList>
#include <QUrl>

namespace {
QByteArray sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}
QByteArray hmac(const QByteArray &key, const QByteArray &message)
{
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}
} // namespace

S3RequestSigner::Target S3RequestSigner::target(const QString &bucket, const QString &region, const QString &endpoint,
                                                const QString &key)
{
    Target t;
    if (endpoint.isEmpty()) {
        t.host = bucket + QStringLiteral(".s3.") + region + QStringLiteral(".amazonaws.com");
        t.path = QLatin1Char('/') + key;
        t.signingRegion = region;
    } else {
        t.host = QUrl::fromUserInput(endpoint).host(QUrl::FullyEncoded);
        t.path = QLatin1Char('/') + bucket + QLatin1Char('/') + key;
        t.signingRegion = QStringLiteral("auto");
    }
    return t;
}

QString S3RequestSigner::canonicalPath(const QString &path)
{
    const QStringList segments = path.split(QLatin1Char('/'));
    QStringList encoded;
    encoded.reserve(segments.size());
    for (const QString &segment : segments)
        encoded << QString::fromLatin1(QUrl::toPercentEncoding(segment, "-._~"));
    return encoded.join(QLatin1Char('/'));
}

S3RequestSigner::SignedPut S3RequestSigner::signPut(const Target &target, const QByteArray &payload,
                                                   const QString &accessKeyId, const QString &secretAccessKey,
                                                   const QDateTime &nowUtc)
{
    SignedPut s;
    const QString path = canonicalPath(target.path);
    s.host = target.host;
    s.url = QStringLiteral("https://") + target.host + path;
    s.amzDate = nowUtc.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
    const QByteArray date = nowUtc.toUTC().toString(QStringLiteral("yyyyMMdd")).toLatin1();
    s.payloadHash = sha256Hex(payload);

    const QByteArray signedHeaders = "host;x-amz-content-sha256;x-amz-date";
    const QByteArray canonicalHeaders =
        "host:" + target.host.toUtf8() + "\nx-amz-content-sha256:" + s.payloadHash + "\nx-amz-date:" + s.amzDate + "\n";
    const QByteArray canonicalRequest =
        "PUT\n" + path.toUtf8() + "\n\n" + canonicalHeaders + "\n" + signedHeaders + "\n" + s.payloadHash;
    const QByteArray scope = date + "/" + target.signingRegion.toUtf8() + "/s3/aws4_request";
    const QByteArray stringToSign = "AWS4-HMAC-SHA256\n" + s.amzDate + "\n" + scope + "\n" + sha256Hex(canonicalRequest);

    QByteArray key = hmac("AWS4" + secretAccessKey.toUtf8(), date);
    key = hmac(key, target.signingRegion.toUtf8());
    key = hmac(key, "s3");
    key = hmac(key, "aws4_request");
    const QByteArray signature = hmac(key, stringToSign).toHex();
    s.authorization = "AWS4-HMAC-SHA256 Credential=" + accessKeyId.toUtf8() + "/" + scope
        + ", SignedHeaders=" + signedHeaders + ", Signature=" + signature;
    return s;
}

S3RequestSigner::Failure S3RequestSigner::classify(QNetworkReply::NetworkError error, int httpStatus,
                                                   const QByteArray &body)
{
    if (httpStatus == 0)
        return Failure::Retryable;
    if (httpStatus >= 500 && httpStatus <= 599)
        return Failure::Retryable;
    if (httpStatus == 403 && body.contains("RequestTimeTooSkewed"))
        return Failure::Retryable;
    switch (error) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return Failure::Retryable;
    default:
        return Failure::Hard;
    }
}
