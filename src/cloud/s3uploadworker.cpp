#include "cloud/s3uploadworker.h"

#include "cloud/s3requestsigner.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

S3UploadWorker::S3UploadWorker(QObject *parent)
    : QObject(parent)
{
}

void S3UploadWorker::initialize()
{
    if (m_network)
        return;
    m_network = new QNetworkAccessManager(this);
    qDebug() << "[S3Worker] Ready on thread" << QThread::currentThread();
}

void S3UploadWorker::onUpload(const QString &filePath, const QString &s3Key, const QString &bucket,
                              const QString &region, const QString &endpoint, const QString &accessKey,
                              const QString &secretKey)
{
    m_queue.append(Job{filePath, s3Key, bucket, region, endpoint, accessKey, secretKey});
    startQueued();
}

void S3UploadWorker::setHeld(bool held)
{
    m_held = held;
    startQueued();
}

void S3UploadWorker::startQueued()
{
    while (!m_held && m_active < kMaxActive && !m_queue.isEmpty())
        startUpload(m_queue.takeFirst());
}

void S3UploadWorker::startUpload(const Job &job)
{
    qDebug() << "[S3Worker] Uploading:" << job.key << "| active:" << m_active << "queued:" << m_queue.size();
    if (!m_network) {
        emit uploadHardError(job.filePath, job.key, QStringLiteral("Worker not initialized"));
        return;
    }
    QFile file(job.filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        emit uploadHardError(job.filePath, job.key, QStringLiteral("Cannot open: %1").arg(job.filePath));
        return;
    }
    const QByteArray content = file.readAll();
    file.close();
    if (content.isEmpty()) {
        emit uploadHardError(job.filePath, job.key, QStringLiteral("Empty file: %1").arg(job.filePath));
        return;
    }

    const S3RequestSigner::Target target = S3RequestSigner::target(job.bucket, job.region, job.endpoint, job.key);
    if (!S3RequestSigner::isSendablePath(target.path)) {
        emit uploadHardError(job.filePath, job.key, QStringLiteral("Invalid object key: %1").arg(job.key));
        return;
    }
    const S3RequestSigner::SignedPut signedPut =
        S3RequestSigner::signPut(target, content, job.accessKey, job.secretKey, QDateTime::currentDateTimeUtc());

    const QUrl url(signedPut.url, QUrl::StrictMode);
    // The path signed must be the path sent.
    if (!url.isValid() || url.path(QUrl::FullyEncoded) != S3RequestSigner::canonicalPath(target.path)) {
        emit uploadHardError(job.filePath, job.key, QStringLiteral("Invalid object key: %1").arg(job.key));
        return;
    }
    QNetworkRequest request{url};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    request.setRawHeader("Host", signedPut.host.toUtf8());
    request.setRawHeader("x-amz-date", signedPut.amzDate);
    request.setRawHeader("x-amz-content-sha256", signedPut.payloadHash);
    request.setRawHeader("Authorization", signedPut.authorization);
    request.setTransferTimeout(kTransferTimeoutMs);

    emit uploadStarted();
    ++m_active;
    QNetworkReply *reply = m_network->put(request, content);
    connect(reply, &QNetworkReply::uploadProgress, this, &S3UploadWorker::uploadProgress);
    const QString filePath = job.filePath;
    const QString key = job.key;
    const QString sentUrl = signedPut.url;
    connect(reply, &QNetworkReply::finished, this, [this, reply, filePath, key, sentUrl] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError) {
            qDebug() << "[S3Worker] OK:" << key;
            emit uploadFinished(sentUrl, filePath, key);
        } else {
            const QByteArray body = reply->readAll();
            qCritical() << "[S3Worker] FAIL:" << key << reply->errorString() << "HTTP" << status;
            if (S3RequestSigner::classify(reply->error(), status, body) == S3RequestSigner::Failure::Retryable) {
                if (status != 0)
                    qWarning() << "[S3Worker] S3-H2 retryable HTTP" << status << "-> stage+retry:" << key;
                emit uploadNetworkError(filePath, key);
            } else {
                emit uploadHardError(filePath, key, QStringLiteral("%1 (HTTP %2)").arg(reply->errorString(), QString::number(status)));
            }
        }
        reply->deleteLater();
        if (m_active > 0)
            --m_active;
        startQueued();
    });
}
