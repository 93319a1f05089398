#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QNetworkAccessManager;

// Lives on the uploader's thread: a first-in first-out queue of signed PUTs,
// at most three in flight, each failure sorted into retryable or hard.
class S3UploadWorker : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxActive = 3;
    static constexpr int kTransferTimeoutMs = 60000;

    explicit S3UploadWorker(QObject *parent = nullptr);

    int activeCount() const { return m_active; }
    int queuedCount() const { return int(m_queue.size()); }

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

private:
    struct Job
    {
        QString filePath;
        QString key;
        QString bucket;
        QString region;
        QString endpoint;
        QString accessKey;
        QString secretKey;
    };

    void startQueued();
    void startUpload(const Job &job);

    QList<Job> m_queue;
    int m_active = 0;
    bool m_held = false;
    QNetworkAccessManager *m_network = nullptr;
};
