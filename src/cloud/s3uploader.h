#pragma once

#include "cloud/s3credentials.h"
#include "cloud/uploadjournal.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class QThread;
class QTimer;
class S3UploadWorker;

// The one way session media reaches object storage. Credentials come from key.json, or from
// aws_key.json in the data root where the operator saved them on the console (either re-read when
// it changes); the bucket and region from start-up.
// Every session upload is recorded in the upload journal before the call returns and stays there
// until the storage accepted it or the offline store holds a copy, so a kill or a power cut at
// any moment loses none: what is left is sent again by the next retry walk (5 s after start).
// No answer of the storage drops a session upload: one that fails is staged and sent again, after
// a pause that grows while the storage keeps failing; while the storage refuses it (credentials,
// bucket, proxy) storageProblem says why, for the operator.
class S3Uploader : public QObject
{
    Q_OBJECT
    // Empty while uploads go through; otherwise why photos wait (a refusal of the storage).
    Q_PROPERTY(QString storageProblem READ storageProblem NOTIFY storageProblemChanged)
public:
    static constexpr const char *kDefaultBucket = "zavaruvizedave";
    static constexpr const char *kDefaultRegion = "ap-southeast-1";
    static constexpr int kShutdownWaitMs = 5000;
    static constexpr int kIncompleteRereadMs = 29999;
    static constexpr int kRetryIntervalMs = 60000;
    static constexpr int kStartupCheckMs = 5000;
    // First pause before staged uploads are sent again after a failure; it doubles up to the
    // retry interval while failures go on, and starts afresh after a success.
    static constexpr int kFirstRetryWalkMs = 2000;
    // The credentials the operator saved on the console, in the data root beside key.json.
    static constexpr const char *kSavedCredentialsFile = "aws_key.json";

    explicit S3Uploader(QObject *parent = nullptr);
    ~S3Uploader() override;

    Q_INVOKABLE void setConfig(const QString &bucket, const QString &region);

    // Uploads: each returns at once; outcomes come back as signals.
    Q_INVOKABLE void uploadSessionPhoto(const QString &filePath, const QString &hwid, int eventId,
                                        const QString &sessionId, int photoIndex);
    Q_INVOKABLE void uploadSessionPhotos(const QStringList &filePaths, const QString &hwid, int eventId,
                                         const QString &sessionId);
    Q_INVOKABLE void uploadCollage(const QString &filePath, const QString &hwid, int eventId, const QString &sessionId);
    Q_INVOKABLE void uploadCollageSheet(const QString &filePath, const QString &hwid, int eventId,
                                        const QString &sessionId);
    Q_INVOKABLE void uploadVideo(const QString &filePath, const QString &hwid, int eventId, const QString &sessionId);
    Q_INVOKABLE void uploadTimelapse(const QString &filePath, const QString &hwid, int eventId,
                                     const QString &sessionId);
    Q_INVOKABLE void uploadManifest(const QString &filePath, const QString &hwid, int eventId,
                                    const QString &sessionId);
    Q_INVOKABLE void uploadSelfBoothPhoto(const QString &filePath, const QString &hwid, const QString &sessionId);
    Q_INVOKABLE void uploadFile(const QString &filePath);
    Q_INVOKABLE void uploadFileWithPath(const QString &filePath, const QString &s3Key);

    // Stores the operator's access key and secret (trimmed; an empty secret keeps the one in use)
    // in aws_key.json in the data root, readable by the booth's user only, written whole or not at
    // all; from then on they sign every upload in place of key.json's, and what waits is sent
    // again with them. False, with nothing written, when the file cannot be written or there would
    // be no access key or no secret.
    Q_INVOKABLE bool saveCredentials(const QString &accessKey, const QString &secretKey);
    Q_INVOKABLE void setUserInfo(const QString &phone, const QString &name);
    Q_INVOKABLE void clearUserInfo();
    QString userPhone() const { return m_phone; }
    QString userName() const { return m_name; }

    Q_INVOKABLE QString buildSessionUrl(const QString &hwid, int eventId, const QString &sessionId) const;
    Q_INVOKABLE QString buildEventUrl(const QString &hwid, int eventId) const;
    Q_INVOKABLE QString buildRootPrefix(const QString &hwid) const { return hwid; }
    QString bucket() const { return m_bucket; }
    QString region() const { return m_region; }

    Q_INVOKABLE QString getAccessKey();
    // Not invokable: the secret never reaches the user interface, which shows secretKeyHint.
    QString getSecretKey();
    // The secret's last four characters behind a mask; empty without a secret.
    Q_INVOKABLE QString secretKeyHint();
    Q_INVOKABLE bool isOnline() const { return m_online; }
    // Follows the system's reachability reports from now on (once). Loading the reporting
    // backend takes a tenth of a second or more, so the booth calls this after its first screen.
    void watchNetworkReachability();
    // What the console may say about the network: "online" only when the system reports a
    // reachable internet, "offline" when it reports none (or offline is simulated), "unknown"
    // when it cannot tell (no network-information backend, or no answer yet).
    Q_INVOKABLE QString networkState() const;
    // Whether there are storage credentials, saved or in key.json (uploads can go anywhere at all).
    Q_INVOKABLE bool isConfigured();
    Q_INVOKABLE bool isSimulatingOffline() const { return m_simulateOffline; }
    Q_INVOKABLE void setSimulateOffline(bool offline);
    // The folder the current event's photos are kept in; its files may be uploaded.
    Q_INVOKABLE void setCurrentEventRawPath(const QString &rawPath);
    // The events' own folders (besides the data root and the events folder): an upload record
    // left by an earlier run may name a file only there.
    void setEventFolders(const QStringList &folders);
    Q_INVOKABLE QString getCurrentEventRawPath() const { return m_currentEventRawPath; }

    Q_INVOKABLE int pendingCount() const { return m_pendingCount.load(); }
    QString storageProblem() const { return m_storageProblem; }
    // Files waiting in the offline stores or not yet accepted by the storage, for one event;
    // counts now, on the calling thread.
    Q_INVOKABLE int pendingCountForEvent(const QString &hwid, int eventId) const;
    // Files staged for one event's folder (and the raw folders its sessions name), each named by
    // its upload's journal record when its folder lists its key (by its path otherwise), so an
    // upload both staged and recorded counts once; walks the disk.
    static QSet<QString> stagedForEvent(const QString &eventDir, const std::atomic<bool> *stop = nullptr);

    // Any thread (a session save's worker): records a session's photo uploads (index, path) and
    // its manifest in the journal and flushes them to the disk, before the save commits its rows.
    // The uploads themselves are asked for later, with uploadSessionPhoto and uploadManifest.
    // False when some record could not be written or flushed.
    bool keepSessionUploads(const QString &hwid, int eventId, const QString &sessionId, const QString &rawPath,
                            const QList<QPair<int, QString>> &photos, const QString &manifestPath);
    // keepSessionUploads as a function for a save's worker: it holds the journal, not the
    // uploader, so it stays safe to call when the uploader is gone meanwhile.
    using SessionKeeper = std::function<bool(const QString &hwid, int eventId, const QString &sessionId,
                                             const QString &rawPath, const QList<QPair<int, QString>> &photos,
                                             const QString &manifestPath)>;
    SessionKeeper sessionKeeper() const;
    // Any thread: a session collage's upload recorded ahead of its request, under the key
    // uploadCollage uses, before the collage's row is written, so that a kill between the row and
    // uploadCollage loses no upload. `keep` gives 1 when recorded (uploadCollage follows in a
    // moment), 0 when `keepEarlier` finds a record an earlier run left for the key (the retry walk
    // sends it), -1 when nothing could be written; `flush` writes what was recorded through to the
    // disk. Both hold the journal, not the uploader.
    struct CollageKeeper
    {
        std::function<int(const QString &filePath, const QString &hwid, int eventId, const QString &sessionId,
                          const QString &rawPath, bool keepEarlier)>
            keep;
        std::function<bool()> flush;
    };
    CollageKeeper collageKeeper() const;
    QString journalDir() const { return m_journal->dir(); }

    // Any thread: the credentials in use, through the cache: key.json's, with the access key and
    // secret of a well-formed aws_key.json in their place (one that is not is refused with a line
    // saying why, and key.json's are used).
    S3Credentials loadCredentials();
    // Parses one key.json document; empty credentials when it is not a JSON object.
    static S3Credentials parseCredentials(const QByteArray &json, bool *validJson = nullptr);
    // Parses one aws_key.json document into `creds`' access key and secret: false, with `creds`
    // untouched, unless it is a JSON object whose "accessKey" and "secretKey" are non-empty texts.
    static bool parseSavedCredentials(const QByteArray &json, S3Credentials *creds);
    QString savedCredentialsPath() const;

    // Reachability: online for a reachable internet, offline for anything else.
    void setNetworkReachable(bool reachable);
    // Walks both offline stores and sends what waits (GUI thread).
    void retryPendingSessions();

signals:
    void uploadStarted();
    void uploadProgress(qlonglong bytesSent, qlonglong bytesTotal);
    void uploadFinished(const QString &url);
    void uploadError(const QString &message);
    void pendingCountChanged(int count);
    void storageProblemChanged();
    void networkOnline();
    void networkOffline();
    // Internal: carries one transfer to the worker on the upload thread.
    void _enqueue(const QString &filePath, const QString &s3Key, const QString &bucket, const QString &region,
                  const QString &endpoint, const QString &accessKey, const QString &secretKey);

private:
    struct Job
    {
        QString filePath;
        QString key;
        QString hwid;
        int eventId = -1;
        QString sessionId;
        QString rawPath;
        bool offline = false;
        bool sessionContext = false;
        QString token; // its journal record; empty for uploads outside a session
    };

    QString configPath() const;
    static QStringList boothFolders();
    QString pendingStoreDir() const;
    void enqueueUpload(const QString &filePath, const QString &key, const QString &hwid, int eventId,
                       const QString &sessionId, const QString &rawPath);
    void processJob(const Job &job);
    void dispatchUpload(const QString &filePath, const QString &key, const S3Credentials &creds,
                        const QString &token = QString());
    void onWorkerUploadFinished(const QString &url, const QString &filePath, const QString &key);
    void onWorkerHardError(const QString &filePath, const QString &key, const QString &message);
    void onWorkerNetworkError(const QString &filePath, const QString &key);
    void onWorkerRefused(const QString &filePath, const QString &key, int httpStatus, const QString &errorCode,
                         const QString &message);
    // GUI thread: stages a failed session upload (keeping its journal record until the copy is
    // made) and sends the offline stores again after the current pause.
    void keepForRetry(const QString &filePath, const QString &key, const char *line);
    void scheduleRetryWalk();
    void setStorageProblem(const QString &problem);
    QString pendingDirFor(const QString &hwid, int eventId, const QString &sessionId, const QString &rawPath) const;
    // Upload thread (or after it stopped). Failed, with uploadError, when the copy could not be
    // made; NothingToKeep for an empty file (no photo was ever written into it).
    enum class Staging { Staged, Failed, NothingToKeep };
    Staging stageToPending(const QString &filePath, const QString &key, const QString &hwid, int eventId,
                        const QString &sessionId, const QString &rawPath);
    // Upload thread: sends again what the journal holds and nobody works on (left by a kill, a
    // failed staging, or a newer request for a key that was in flight).
    void replayJournal(bool offline);
    // Upload thread: a session upload that has neither a journal record nor a staged copy (the
    // disk was full for both) is recorded on the room the space reserve gives up, or, when there
    // is none, held here and tried again with the journal.
    void hold(const Job &job);
    void removeStagedCopy(const QString &filePath);
    // <store>/<hwid>/<event id>: where one event's staged files (and its index of raw folders) lie.
    QString eventStoreDir(const QString &hwid, int eventId) const;
    // Upload thread: a copy named `id` (its record's name, or its path) was staged or removed.
    void noteStaged(const QString &hwid, int eventId, const QString &id, bool staged);
    // After a success (upload thread): a waiting request for the key whose file has the bytes
    // just stored is settled; a staged copy with the bytes of a fresh file just stored is removed.
    void settleSameContent(const QString &key, const QString &sentPath);
    bool removeStagedTwin(const QString &key, const QString &sentPath, const QString &rawPath);
    void requestRecount();
    void recountPending();
    void retrySession(const QString &folder, const S3Credentials &creds);

    QThread *m_thread = nullptr;
    S3UploadWorker *m_worker = nullptr;
    QString m_bucket = QString::fromLatin1(kDefaultBucket);
    QString m_region = QString::fromLatin1(kDefaultRegion);
    bool m_online = true;
    bool m_watchingNetwork = false;
    bool m_networkReachable = true; // what the system last reported, whatever the simulation
    bool m_simulateOffline = false;
    QString m_currentEventRawPath;
    QString m_phone;
    QString m_name;
    QTimer *m_retryTimer = nullptr;
    QTimer *m_retryWalkTimer = nullptr;
    int m_retryWalkMs = kFirstRetryWalkMs;
    QString m_storageProblem;
    // Set when the uploader goes: the upload thread's long walks end at their next step.
    std::atomic<bool> m_stopping{false};
    QHash<QString, QString> m_rawPaths; // key -> raw path of the last dispatched job
    QSet<QString> m_inFlight;
    QHash<QString, QString> m_tokens; // key -> journal token of the job in flight
    // Staged copies sent from the offline stores, with their modification time when sent.
    QHash<QString, qint64> m_stagedSent;
    QList<Job> m_held; // upload thread
    std::atomic<int> m_heldCount{0};
    std::shared_ptr<UploadJournal> m_journal;
    std::atomic<int> m_pendingCount{0};
    // Staged files per event folder, listed on the upload thread with the total and kept up to
    // date as it stages and removes copies.
    mutable QMutex m_eventCountsMutex;
    QHash<QString, QSet<QString>> m_eventStaged;
    bool m_eventCountsReady = false;

    QMutex m_credMutex;
    S3Credentials m_cachedCredentials;
    QDateTime m_cachedModified;
    qint64 m_cachedSize = -1;
    QDateTime m_cachedSavedModified;
    qint64 m_cachedSavedSize = -1;
    bool m_cachedFromSaved = false;
    bool m_credentialsRead = false;
    QElapsedTimer m_sinceRead;
};
