#pragma once

#include "cloud/s3credentials.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// One transfer as queued: moved into and out of the queue, never shared.
struct S3UploadJob
{
    QString filePath;
    QString key;
    QString bucket;
    QString region;
    QString endpoint;
    QString accessKey;
    QString secretKey;
};

// Lives on the uploader's thread: a first-in first-out queue of signed PUTs, at most three in
// flight, each failed answer sorted into retryable or refused. After a failed answer the queue
// pauses (1 s, doubling up to a minute while answers keep failing, with a little jitter) so a
// throttling or misconfigured storage is not flooded; a success ends the pause at once.
class S3UploadWorker : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxActive = 3;
    static constexpr int kTransferTimeoutMs = 60000;
    static constexpr int kFirstPauseMs = 1000;
    static constexpr int kMaxPauseMs = 60000;
    // An answer to a PUT is a short XML document; anything longer is cut off (and retried).
    static constexpr qint64 kMaxReplyBytes = 1024 * 1024;

    explicit S3UploadWorker(QObject *parent = nullptr);

    int activeCount() const { return m_active; }
    int queuedCount() const { return int(m_queue.size()); }
    // Credentials read when each request starts, in place of the ones its job carries (any
    // thread may answer it). Set before the thread starts.
    void setCredentialSource(std::function<S3Credentials()> source) { m_credentials = std::move(source); }

public slots:
    // Runs on the upload thread when it starts: the network objects belong there.
    void initialize();
    void onUpload(const QString &filePath, const QString &s3Key, const QString &bucket, const QString &region,
                  const QString &endpoint, const QString &accessKey, const QString &secretKey);
    // While held, queued uploads wait and none starts (the uploader's simulated-offline switch).
    void setHeld(bool held);

signals:
    void uploadStarted();
    void uploadProgress(qlonglong bytesSent, qlonglong bytesTotal);
    void uploadFinished(const QString &url, const QString &filePath, const QString &key);
    void uploadHardError(const QString &filePath, const QString &key, const QString &message);
    void uploadNetworkError(const QString &filePath, const QString &key);
    // The storage answered and turned the upload away (credentials, bucket, proxy, the object).
    void uploadRefused(const QString &filePath, const QString &key, int httpStatus, const QString &errorCode,
                       const QString &message);

private:
    void startQueued();
    void startUpload(const S3UploadJob &job);
    // The end of one PUT: success, or the failure sorted into retryable or refused.
    void onReplyFinished(QNetworkReply *reply, const QString &filePath, const QString &key, const QString &url);
    void pauseAfterFailure();

    QList<S3UploadJob> m_queue;
    int m_active = 0;
    bool m_held = false;
    int m_pauseMs = 0; // the last pause; 0 after a success
    QTimer *m_pause = nullptr;
    QNetworkAccessManager *m_network = nullptr;
    std::function<S3Credentials()> m_credentials;
};
