/*
 * Runs the uploads on the worker's thread. onUpload appends a job to the queue, and startQueued
 * starts jobs oldest first while fewer than kMaxActive are in flight, the worker is not held, no
 * failure pause runs and the thread is not asked to stop. startUpload reads the file, signs a PUT
 * and sends it, and onReplyFinished turns the answer into uploadFinished, uploadNetworkError or
 * uploadRefused before freeing the slot and starting the next job. A failed answer starts the
 * pause timer, and when it times out startQueued runs again. initialize must run on the thread
 * first; until it does, every job that starts ends at once as a hard error.
 */
#include "cloud/s3uploadworker.h"

#include "cloud/replysizelimit.h"
#include "cloud/s3requestsigner.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <algorithm>

S3UploadWorker::S3UploadWorker(QObject *parent)
    : QObject(parent)
{
}

void S3UploadWorker::initialize()
{
    // A second call keeps the first network manager and timer.
    if (m_network)
        return;
    m_network = new QNetworkAccessManager(this);
    // Parented to the worker, so they live on its thread and go with it.
    m_pause = new QTimer(this);
    m_pause->setSingleShot(true);
    // When a pause ends, the queue starts again without waiting for a new job.
    connect(m_pause, &QTimer::timeout, this, &S3UploadWorker::startQueued);
    qDebug() << "[S3Worker] Ready on thread" << QThread::currentThread();
}

void S3UploadWorker::onUpload(const QString &filePath, const QString &s3Key, const QString &bucket,
                              const QString &region, const QString &endpoint, const QString &accessKey,
                              const QString &secretKey)
{
    m_queue.append(S3UploadJob{filePath, s3Key, bucket, region, endpoint, accessKey, secretKey});
    startQueued();
}

void S3UploadWorker::setHeld(bool held)
{
    m_held = held;
    // Holding starts nothing, because startQueued checks m_held, while releasing the hold starts
    // what waited.
    startQueued();
}

void S3UploadWorker::startQueued()
{
    const bool paused = m_pause && m_pause->isActive();
    // A job that ends early in startUpload does not raise m_active, so the same pass goes straight
    // on to the next job.
    while (!m_held && !paused && m_active < kMaxActive && !m_queue.isEmpty() && !QThread::currentThread()->isInterruptionRequested())
        startUpload(m_queue.takeFirst());
}

void S3UploadWorker::pauseAfterFailure()
{
    // Requests that were already out when the pause began do not lengthen it.
    if (!m_pause || m_pause->isActive())
        return;
    // The pauses run 1000, 2000, 4000 and so on up to 32000 ms, and then 60000, because 64000 is
    // capped.
    m_pauseMs = m_pauseMs == 0 ? kFirstPauseMs : std::min(m_pauseMs * 2, kMaxPauseMs);
    // Jitter, so booths that failed together do not come back together.
    const int jitter = QRandomGenerator::global()->bounded(m_pauseMs / 4 + 1);
    m_pause->start(m_pauseMs + jitter);
}

void S3UploadWorker::startUpload(const S3UploadJob &job)
{
    qDebug() << "[S3Worker] Uploading:" << job.key << "| active:" << m_active << "queued:" << m_queue.size();
    if (!m_network) {
        emit uploadHardError(job.filePath, job.key, QStringLiteral("Worker not initialized"));
        return;
    }
    QFile file(job.filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that is there but cannot be read now (no handle left, a disk that comes back)
        // is tried again later; only a file that is gone ends its upload.
        if (QFileInfo::exists(job.filePath))
            emit uploadNetworkError(job.filePath, job.key);
        else
            emit uploadHardError(job.filePath, job.key, QStringLiteral("Cannot open: %1").arg(job.filePath));
        return;
    }
    // The signer hashes these bytes into payloadHash, and the same bytes are sent, so the whole
    // file is held in memory.
    const QByteArray content = file.readAll();
    file.close();
    // An empty file ends as a hard error, never as a retry.
    if (content.isEmpty()) {
        emit uploadHardError(job.filePath, job.key, QStringLiteral("Empty file: %1").arg(job.filePath));
        return;
    }

    S3Credentials creds{job.accessKey, job.secretKey, job.endpoint};
    // Credentials that changed after the job was queued take over here; incomplete ones from the
    // source leave the job's own in use.
    if (m_credentials) {
        const S3Credentials now = m_credentials();
        if (now.isComplete())
            creds = now;
    }
    const S3RequestSigner::Target target = S3RequestSigner::target(job.bucket, job.region, creds.endpoint, job.key);
    // A key that cannot be sent ends as a hard error, since a later attempt would meet the same
    // key.
    if (!S3RequestSigner::isSendablePath(target.path)) {
        emit uploadHardError(job.filePath, job.key, QStringLiteral("Invalid object key: %1").arg(job.key));
        return;
    }
    const S3RequestSigner::SignedPut signedPut =
        S3RequestSigner::signPut(target, content, creds.accessKeyId, creds.secretAccessKey, QDateTime::currentDateTimeUtc());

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
    // A transfer that stalls this long ends its reply with an error, which onReplyFinished handles
    // like any other failed answer.
    request.setTransferTimeout(kTransferTimeoutMs);

    emit uploadStarted();
    // Raised only after every early return, so a job that fails before sending never holds a slot.
    ++m_active;
    QNetworkReply *reply = m_network->put(request, content);
    ReplySizeLimit::apply(reply, kMaxReplyBytes);
    connect(reply, &QNetworkReply::uploadProgress, this, &S3UploadWorker::uploadProgress);
    // Copies for the lambda: job refers to the value takeFirst returned, which is gone when
    // startUpload returns.
    const QString filePath = job.filePath;
    const QString key = job.key;
    const QString sentUrl = signedPut.url;
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, filePath, key, sentUrl] { onReplyFinished(reply, filePath, key, sentUrl); });
}

void S3UploadWorker::onReplyFinished(QNetworkReply *reply, const QString &filePath, const QString &key,
                                     const QString &url)
{
    // 0 when no HTTP answer arrived at all, such as a failed connection or a timeout.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError) {
        qDebug() << "[S3Worker] OK:" << key;
        // The next failure pauses only 1 s again, and stopping a running pause lets startQueued
        // below start the queue at once.
        m_pauseMs = 0;
        if (m_pause)
            m_pause->stop();
        emit uploadFinished(url, filePath, key);
    } else {
        bool tooLarge = false;
        const QByteArray body = ReplySizeLimit::body(reply, kMaxReplyBytes, &tooLarge);
        qCritical() << "[S3Worker] FAIL:" << key << reply->errorString() << "HTTP" << status
                    << (tooLarge ? "(answer too large, cut off)" : "");
        // Every failed answer starts the pause, whether it is retryable or refused.
        pauseAfterFailure();
        // An answer that was cut off cannot be trusted to classify, so it always counts as
        // retryable.
        if (tooLarge
            || S3RequestSigner::classify(reply->error(), status, body) == S3RequestSigner::Failure::Retryable) {
            if (status != 0)
                qWarning() << "[S3Worker] S3-H2 retryable HTTP" << status << "-> stage+retry:" << key;
            emit uploadNetworkError(filePath, key);
        } else {
            emit uploadRefused(filePath, key, status, S3RequestSigner::errorCode(body),
                               QStringLiteral("%1 (HTTP %2)").arg(reply->errorString(), QString::number(status)));
        }
    }
    // Not deleted at once, because this runs inside the reply's own finished signal.
    reply->deleteLater();
    // Keeps the count from going below zero.
    if (m_active > 0)
        --m_active;
    startQueued();
}
