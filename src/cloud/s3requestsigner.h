#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QNetworkReply>
#include <QString>

// AWS Signature Version 4 for one S3 PUT, and the sorting of failed replies.
class S3RequestSigner
{
public:
    struct Target
    {
        QString scheme = QStringLiteral("https");
        QString host; // with ":port" when the endpoint names a non-default one
        QString path; // not yet encoded
        QString signingRegion;
    };
    struct SignedPut
    {
        QString url;
        QString host;
        QByteArray amzDate;
        QByteArray payloadHash;
        QByteArray authorization;
    };
    // What a failed answer means for the photo: Retryable (the link, a time-out, throttling, the
    // storage busy) is sent again after a pause; Refused (credentials, bucket, proxy or the object
    // itself turned away) will not change by itself, so the photo is kept and the reason shown to
    // the operator. Neither ever drops a photo.
    enum class Failure { Retryable, Refused };

    // Virtual-hosted Amazon S3 without an endpoint; path-style on the endpoint's host otherwise.
    static Target target(const QString &bucket, const QString &region, const QString &endpoint, const QString &key);
    // Every segment percent-encoded except A-Z a-z 0-9 - . _ ~; the "/" stay.
    static QString canonicalPath(const QString &path);
    static QByteArray amzDate(const QDateTime &nowUtc);
    static SignedPut signPut(const Target &target, const QByteArray &payload, const QString &accessKeyId,
                             const QString &secretAccessKey, const QDateTime &nowUtc);
    // Keys with empty, "." or ".." segments would be rewritten by the network stack after signing.
    static bool isSendablePath(const QString &path);
    static Failure classify(QNetworkReply::NetworkError error, int httpStatus, const QByteArray &body);
    // The <Code> of an S3 error document ("NoSuchBucket", "SignatureDoesNotMatch"...), empty when
    // the body is not one.
    static QString errorCode(const QByteArray &body);
    // What the operator reads while photos wait because the storage refuses them (Vietnamese).
    static QString refusalReason(int httpStatus, const QString &errorCode, const QString &bucket);
};
