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
        QString host;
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
    enum class Failure { Retryable, Hard };

    // Virtual-hosted Amazon S3 without an endpoint; path-style on the endpoint's host otherwise.
    static Target target(const QString &bucket, const QString &region, const QString &endpoint, const QString &key);
    // Every segment percent-encoded except A-Z a-z 0-9 - . _ ~; the "/" stay.
    static QString canonicalPath(const QString &path);
    static SignedPut signPut(const Target &target, const QByteArray &payload, const QString &accessKeyId,
                             const QString &secretAccessKey, const QDateTime &nowUtc);
    static Failure classify(QNetworkReply::NetworkError error, int httpStatus, const QByteArray &body);
};
