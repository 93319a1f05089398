/*
 * Builds and signs a single S3 PUT with AWS Signature Version 4, and sorts failed replies for the
 * uploader. target chooses the host and the still-unencoded path: virtual-hosted on amazonaws.com
 * when there is no endpoint, path-style on the endpoint's host otherwise. signPut encodes that
 * path with canonicalPath and hashes the payload. It then signs a canonical request with a key
 * derived from the date, region and service. The url, host, date and payload hash it returns are
 * the values that were signed, so they must be sent unchanged. classify combines the HTTP status,
 * the S3 code read by errorCode and the Qt network error, and refusalReason turns a refusal into
 * the operator's message.
 */
#include "cloud/s3requestsigner.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QXmlStreamReader>

namespace {
// Lowercase hex, the form SigV4 uses for the payload hash and the canonical request hash.
QByteArray sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}
// Returns raw bytes rather than hex, so each result can serve as the key of the next step in the
// signing-key chain.
QByteArray hmac(const QByteArray &key, const QByteArray &message)
{
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}
} // namespace

S3RequestSigner::Target S3RequestSigner::target(const QString &bucket, const QString &region, const QString &endpoint,
                                                const QString &key)
{
    Target t;
    // Example: bucket "b", region "eu-west-1" and key "k/x.jpg" give host
    // b.s3.eu-west-1.amazonaws.com and path /k/x.jpg.
    if (endpoint.isEmpty()) {
        t.host = bucket + QStringLiteral(".s3.") + region + QStringLiteral(".amazonaws.com");
        t.path = QLatin1Char('/') + key;
        t.signingRegion = region;
    } else {
        const QUrl url = QUrl::fromUserInput(endpoint);
        t.scheme = url.scheme().isEmpty() ? QStringLiteral("https") : url.scheme().toLower();
        t.host = url.host(QUrl::FullyEncoded);
        const int defaultPort = t.scheme == QLatin1String("http") ? 80 : 443;
        if (url.port() > 0 && url.port() != defaultPort)
            t.host += QLatin1Char(':') + QString::number(url.port());
        t.path = QLatin1Char('/') + bucket + QLatin1Char('/') + key;
        // A custom endpoint always signs with region "auto", whatever region was passed in.
        t.signingRegion = QStringLiteral("auto");
    }
    return t;
}

QString S3RequestSigner::canonicalPath(const QString &path)
{
    // Splitting keeps empty segments, so leading and doubled slashes survive: "/a b/c" becomes
    // "/a%20b/c".
    const QStringList segments = path.split(QLatin1Char('/'));
    QStringList encoded;
    encoded.reserve(segments.size());
    for (const QString &segment : segments)
        encoded << QString::fromLatin1(QUrl::toPercentEncoding(segment, "-._~"));
    return encoded.join(QLatin1Char('/'));
}

QByteArray S3RequestSigner::amzDate(const QDateTime &nowUtc)
{
    // toUTC makes a local-time QDateTime still give the UTC stamp in the basic ISO 8601 form
    // ending in Z.
    return nowUtc.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

S3RequestSigner::SignedPut S3RequestSigner::signPut(const Target &target, const QByteArray &payload,
                                                   const QString &accessKeyId, const QString &secretAccessKey,
                                                   const QDateTime &nowUtc)
{
    SignedPut s;
    // The same encoded path goes into both the URL and the canonical request, so the path the
    // server signs matches this one.
    const QString path = canonicalPath(target.path);
    s.host = target.host;
    s.url = target.scheme + QStringLiteral("://") + target.host + path;
    s.amzDate = amzDate(nowUtc);
    s.payloadHash = sha256Hex(payload);
    const QString stamp = QString::fromLatin1(s.amzDate);
    const QString hash = QString::fromLatin1(s.payloadHash);
    // Taken from the same nowUtc as amzDate, so the date in the scope and x-amz-date always agree.
    const QString date = nowUtc.toUTC().toString(QStringLiteral("yyyyMMdd"));

    // The header names are lowercase and sorted, each line ends in a newline, and signedHeaders
    // lists the same three names in the same order.
    const QString canonicalHeaders =
        QStringLiteral("host:%1\nx-amz-content-sha256:%2\nx-amz-date:%3\n").arg(target.host, hash, stamp);
    const QString signedHeaders = QStringLiteral("host;x-amz-content-sha256;x-amz-date");
    // The empty line is the canonical query string, because this PUT carries no query.
    const QString canonicalRequest =
        QStringLiteral("PUT\n%1\n\n%2\n%3\n%4").arg(path, canonicalHeaders, signedHeaders, hash);
    const QString scope = date + QLatin1Char('/') + target.signingRegion + QStringLiteral("/s3/aws4_request");
    const QString stringToSign = QStringLiteral("AWS4-HMAC-SHA256\n%1\n%2\n%3")
                                     .arg(stamp, scope, QString::fromLatin1(sha256Hex(canonicalRequest.toUtf8())));

    // The key chain runs secret, then date, then region, then "s3", then "aws4_request", and the
    // signature is the hex HMAC of stringToSign.
    QByteArray key = hmac("AWS4" + secretAccessKey.toUtf8(), date.toUtf8());
    key = hmac(key, target.signingRegion.toUtf8());
    key = hmac(key, "s3");
    key = hmac(key, "aws4_request");
    const QString signature = QString::fromLatin1(hmac(key, stringToSign.toUtf8()).toHex());
    s.authorization = QStringLiteral("AWS4-HMAC-SHA256 Credential=%1/%2, SignedHeaders=%3, Signature=%4")
                          .arg(accessKeyId, scope, signedHeaders, signature)
                          .toUtf8();
    return s;
}

bool S3RequestSigner::isSendablePath(const QString &path)
{
    const QStringList segments = path.split(QLatin1Char('/'));
    // Segment 0 is the empty text before the leading slash, so it is skipped. "/a/b" passes,
    // "/a//b" and "/a/./b" fail, and "a/b" fails for lacking the slash.
    for (qsizetype i = 1; i < segments.size(); ++i) {
        const QString &s = segments.at(i);
        if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String(".."))
            return false;
    }
    return path.startsWith(QLatin1Char('/'));
}

S3RequestSigner::Failure S3RequestSigner::classify(QNetworkReply::NetworkError error, int httpStatus,
                                                   const QByteArray &body)
{
    // A status of 0 means no HTTP answer arrived at all.
    if (httpStatus == 0)
        return Failure::Retryable;
    // The storage busy or throttling, a request that took too long: the SDKs' standard retry set.
    if (httpStatus == 408 || httpStatus == 429 || (httpStatus >= 500 && httpStatus <= 599))
        return Failure::Retryable;
    // Checked only after the status, so these codes make a 400 or 403 answer retryable.
    const QString code = errorCode(body);
    if (code == QLatin1String("RequestTimeTooSkewed") || code == QLatin1String("RequestTimeout")
        || code == QLatin1String("SlowDown") || code == QLatin1String("Throttling"))
        return Failure::Retryable;
    // With a status that matched nothing above, the Qt error decides, and every error not listed
    // is Refused.
    switch (error) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return Failure::Retryable;
    default:
        return Failure::Refused;
    }
}

QString S3RequestSigner::errorCode(const QByteArray &body)
{
    // <Error><Code>...</Code>...</Error>: the first Code element, at the top or inside Error.
    QXmlStreamReader xml(body);
    // Error is not skipped, so the reader descends into it, while other elements are skipped with
    // their children. A body that is not XML ends the loop and yields an empty code.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("Code")) {
            const QString code = xml.readElementText().trimmed();
            // A code is one short word; anything else is not shown or logged as one.
            static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9.]{1,64}$"));
            return word.match(code).hasMatch() ? code : QString();
        }
        if (xml.name() != QLatin1String("Error"))
            xml.skipCurrentElement();
    }
    return QString();
}

QString S3RequestSigner::refusalReason(int httpStatus, const QString &errorCode, const QString &bucket)
{
    // Gives text such as "HTTP 403 AccessDenied", or "HTTP 404" when the code is empty.
    const QString answer = QStringLiteral("HTTP %1%2").arg(httpStatus).arg(errorCode.isEmpty() ? QString() : QLatin1Char(' ') + errorCode);
    if (httpStatus == 401 || httpStatus == 403)
        return QStringLiteral("Ảnh đang chờ tải lên: máy chủ lưu trữ từ chối khoá truy cập (%1). "
                              "Kiểm tra access key và secret trong key.json.").arg(answer);
    if (httpStatus == 404)
        return QStringLiteral("Ảnh đang chờ tải lên: máy chủ lưu trữ không có bucket \"%1\" (%2). "
                              "Kiểm tra tên bucket và địa chỉ máy chủ trong key.json.").arg(bucket, answer);
    if (httpStatus == 407)
        return QStringLiteral("Ảnh đang chờ tải lên: proxy mạng yêu cầu đăng nhập (%1). Kiểm tra cấu hình proxy.")
            .arg(answer);
    // Reached only after 401, 403, 404 and 407, and any other status gets the generic message that
    // the photo is kept and sent again.
    if (httpStatus >= 300 && httpStatus < 400)
        return QStringLiteral("Ảnh đang chờ tải lên: máy chủ lưu trữ chuyển hướng yêu cầu (%1). "
                              "Kiểm tra vùng (region) và địa chỉ máy chủ trong key.json.").arg(answer);
    return QStringLiteral("Ảnh đang chờ tải lên: máy chủ lưu trữ từ chối ảnh (%1). Ảnh được giữ lại và sẽ gửi lại.")
        .arg(answer);
}
