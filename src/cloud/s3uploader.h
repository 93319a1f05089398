#pragma once

#include "cloud/s3credentials.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>

class QThread;
class S3UploadWorker;

// The one way session media reaches object storage. Credentials come from
// key.json (re-read when the file changes); the bucket and region from start-up.
class S3Uploader : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kDefaultBucket = "zavaruvizedave";
    static constexpr const char *kDefaultRegion = "ap-southeast-1";
    static constexpr int kShutdownWaitMs = 5000;
    static constexpr int kIncompleteRereadMs = 29999;

    explicit S3Uploader(QObject *parent = nullptr);
    ~S3Uploader() override;

    Q_INVOKABLE void setConfig(const QString &bucket, const QString &region);
    QString bucket() const { return m_bucket; }
    QString region() const { return m_region; }

    Q_INVOKABLE QString getAccessKey();
    Q_INVOKABLE QString getSecretKey();
    Q_INVOKABLE bool isOnline() const { return m_online; }
    Q_INVOKABLE bool isSimulatingOffline() const { return m_simulateOffline; }
    Q_INVOKABLE void setSimulateOffline(bool offline);
    Q_INVOKABLE void setCurrentEventRawPath(const QString &rawPath) { m_currentEventRawPath = rawPath; }
    Q_INVOKABLE QString getCurrentEventRawPath() const { return m_currentEventRawPath; }

    Q_INVOKABLE int pendingCount() const { return m_pendingCount.load(); }
    // Files waiting in the offline stores for one event; counts now, on the calling thread.
    Q_INVOKABLE int pendingCountForEvent(const QString &hwid, int eventId) const;

    // Any thread: key.json's credentials, through the cache.
    S3Credentials loadCredentials();
    // Parses one key.json document; empty credentials when it is not a JSON object.
    static S3Credentials parseCredentials(const QByteArray &json, bool *validJson = nullptr);

    // Reachability: online for a reachable internet, offline for anything else.
    void setNetworkReachable(bool reachable);

signals:
    void uploadStarted();
    void uploadProgress(qlonglong bytesSent, qlonglong bytesTotal);
    void uploadFinished(const QString &url);
    void uploadError(const QString &message);
    void pendingCountChanged(int count);
    void networkOnline();
    void networkOffline();

private:
    QString configPath() const;
    QString pendingStoreDir() const;

    QThread *m_thread = nullptr;
    S3UploadWorker *m_worker = nullptr;
    QString m_bucket = QString::fromLatin1(kDefaultBucket);
    QString m_region = QString::fromLatin1(kDefaultRegion);
    bool m_online = true;
    bool m_simulateOffline = false;
    QString m_currentEventRawPath;
    std::atomic<int> m_pendingCount{0};

    QMutex m_credMutex;
    S3Credentials m_cachedCredentials;
    QDateTime m_cachedModified;
    qint64 m_cachedSize = -1;
    bool m_credentialsRead = false;
    QElapsedTimer m_sinceRead;
};
