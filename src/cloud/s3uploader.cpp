#include "cloud/s3uploader.h"

#include "base/apppaths.h"
#include "base/configmanager.h"
#include "base/durablefile.h"
#include "base/fileurl.h"
#include "base/spacereserve.h"
#include "cloud/s3objectkeys.h"
#include "cloud/s3requestsigner.h"
#include "cloud/s3uploadworker.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QNetworkInformation>
#include <QSet>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <algorithm>

S3Uploader::S3Uploader(QObject *parent)
    : QObject(parent)
    , m_thread(new QThread(this))
    , m_worker(new S3UploadWorker)
    , m_retryTimer(new QTimer(this))
    , m_retryWalkTimer(new QTimer(this))
    , m_journal(std::make_shared<UploadJournal>(AppPaths::instance()->dataRoot() + QStringLiteral("/upload_journal")))
{
    m_journal->setPlaces(boothFolders());
    m_thread->setObjectName(QStringLiteral("S3UploadThread"));
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::started, m_worker, &S3UploadWorker::initialize);
    connect(this, &S3Uploader::_enqueue, m_worker, &S3UploadWorker::onUpload);
    connect(m_worker, &S3UploadWorker::uploadStarted, this, &S3Uploader::uploadStarted);
    connect(m_worker, &S3UploadWorker::uploadProgress, this, &S3Uploader::uploadProgress);
    connect(m_worker, &S3UploadWorker::uploadFinished, this, &S3Uploader::onWorkerUploadFinished);
    connect(m_worker, &S3UploadWorker::uploadHardError, this, &S3Uploader::onWorkerHardError);
    connect(m_worker, &S3UploadWorker::uploadNetworkError, this, &S3Uploader::onWorkerNetworkError);
    connect(m_worker, &S3UploadWorker::uploadRefused, this, &S3Uploader::onWorkerRefused);
    // Each request signs with key.json as it is when the request starts, so a queue that waited
    // through a refusal goes with the corrected keys.
    m_worker->setCredentialSource([this] { return loadCredentials(); });
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();

    m_retryTimer->setInterval(kRetryIntervalMs);
    connect(m_retryTimer, &QTimer::timeout, this, [this] {
        if (m_online && m_pendingCount.load() > 0)
            retryPendingSessions();
        else if (m_pendingCount.load() > 0)
            // Offline: what could not be staged (a full disk) is staged once there is room.
            QMetaObject::invokeMethod(m_worker, [this] { replayJournal(true); }, Qt::QueuedConnection);
        requestRecount();
    });
    m_retryTimer->start();
    m_retryWalkTimer->setSingleShot(true);
    connect(m_retryWalkTimer, &QTimer::timeout, this, [this] {
        if (m_online && !m_simulateOffline)
            retryPendingSessions();
    });
    QTimer::singleShot(kStartupCheckMs, this, [this] {
        requestRecount();
        retryPendingSessions();
    });
}

void S3Uploader::watchNetworkReachability()
{
    if (m_watchingNetwork)
        return;
    m_watchingNetwork = true;
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        QNetworkInformation *info = QNetworkInformation::instance();
        connect(info, &QNetworkInformation::reachabilityChanged, this, [this](QNetworkInformation::Reachability r) {
            setNetworkReachable(r == QNetworkInformation::Reachability::Online);
        });
    } else {
        qWarning() << "[S3Uploader] QNetworkInformation backend unavailable, using timer-only retry";
    }
}

S3Uploader::~S3Uploader()
{
    // Walks and recounts end at their next step and queued jobs are dropped; what is still queued
    // or in flight stays in the journal or the offline store and goes after the next start.
    m_stopping = true;
    m_thread->requestInterruption();
    m_thread->quit();
    if (!m_thread->wait(kShutdownWaitMs)) {
        // One file operation still runs (a large copy on a slow disk): the thread is never
        // destroyed while it runs, so wait for that step to end.
        qWarning() << "[S3Uploader] upload thread still busy after" << kShutdownWaitMs << "ms, waiting for its current step";
        m_thread->wait();
    }
}

QStringList S3Uploader::boothFolders()
{
    const AppPaths *paths = AppPaths::instance();
    // The events folder's parent holds the self-booth sessions too.
    return {paths->dataRoot(), paths->eventsBaseDir(), QFileInfo(paths->eventsBaseDir()).absolutePath(),
            AppPaths::appLocalDataDir(), AppPaths::privateTempDir()};
}

void S3Uploader::setEventFolders(const QStringList &folders)
{
    m_journal->setPlaces(boothFolders() + folders);
}

void S3Uploader::setCurrentEventRawPath(const QString &rawPath)
{
    m_currentEventRawPath = rawPath;
    m_journal->addPlace(FileUrl::toLocalPath(rawPath));
}

void S3Uploader::setConfig(const QString &bucket, const QString &region)
{
    m_bucket = bucket;
    m_region = region;
}

QString S3Uploader::configPath() const
{
    return AppPaths::instance()->configPath();
}

QString S3Uploader::pendingStoreDir() const
{
    return AppPaths::instance()->pendingUploadsDir();
}

S3Credentials S3Uploader::parseCredentials(const QByteArray &json, bool *validJson)
{
    S3Credentials c;
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (validJson)
        *validJson = doc.isObject();
    if (!doc.isObject())
        return c;
    const QJsonObject root = doc.object();
    if (root.contains("aws_s3_settings")) {
        const QJsonObject s3 = root.value("aws_s3_settings").toObject();
        c.accessKeyId = s3.value("access_key_id").toString();
        c.secretAccessKey = s3.value("secret_access_key").toString();
        c.endpoint = s3.value("endpoint").toString();
    } else {
        c.accessKeyId = root.value("accessKey").toString();
        c.secretAccessKey = root.value("secretKey").toString();
    }
    return c;
}

bool S3Uploader::parseSavedCredentials(const QByteArray &json, S3Credentials *creds)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return false;
    const QJsonValue access = doc.object().value(QStringLiteral("accessKey"));
    const QJsonValue secret = doc.object().value(QStringLiteral("secretKey"));
    if (!access.isString() || !secret.isString() || access.toString().isEmpty() || secret.toString().isEmpty())
        return false;
    creds->accessKeyId = access.toString();
    creds->secretAccessKey = secret.toString();
    return true;
}

QString S3Uploader::savedCredentialsPath() const
{
    return AppPaths::instance()->dataRoot() + QLatin1Char('/') + QLatin1String(kSavedCredentialsFile);
}

S3Credentials S3Uploader::loadCredentials()
{
    const QString path = configPath();
    const QFileInfo info(path);
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    const qint64 size = info.exists() ? info.size() : -1;
    const QString savedPath = savedCredentialsPath();
    const QFileInfo savedInfo(savedPath);
    const bool savedExists = savedInfo.exists() || savedInfo.isSymLink();
    const QDateTime savedModified = savedExists ? savedInfo.lastModified() : QDateTime();
    const qint64 savedSize = savedExists ? savedInfo.size() : -1;
    {
        QMutexLocker lock(&m_credMutex);
        if (m_credentialsRead && modified == m_cachedModified && size == m_cachedSize
            && savedModified == m_cachedSavedModified && savedSize == m_cachedSavedSize) {
            if (m_cachedCredentials.isComplete() || m_sinceRead.elapsed() <= kIncompleteRereadMs)
                return m_cachedCredentials;
        }
    }

    S3Credentials creds;
    QString problem;
    const QByteArray bytes = ConfigManager::readFile(path, &problem);
    if (!problem.isEmpty()) {
        qCritical().noquote() << "[S3Uploader] Cannot open config:" << problem;
    } else {
        bool valid = false;
        creds = parseCredentials(bytes, &valid);
        if (!valid)
            qCritical() << "[S3Uploader] Invalid JSON in config";
    }

    // What the operator saved on the console goes before key.json; the bucket, region and
    // endpoint stay key.json's. Nothing of the file's content is logged: it holds the secret.
    bool fromSaved = false;
    if (savedExists) {
        const QByteArray saved = ConfigManager::readFile(savedPath, &problem);
        if (!problem.isEmpty())
            qCritical().noquote() << "[S3Uploader] Saved AWS credentials refused, using key.json's:" << problem;
        else if (!(fromSaved = parseSavedCredentials(saved, &creds)))
            qCritical().noquote() << "[S3Uploader] Saved AWS credentials refused, using key.json's: not a JSON object"
                                     " with \"accessKey\" and \"secretKey\":" << savedPath;
    }

    QMutexLocker lock(&m_credMutex);
    m_cachedCredentials = creds;
    m_cachedModified = modified;
    m_cachedSize = size;
    m_cachedSavedModified = savedModified;
    m_cachedSavedSize = savedSize;
    m_cachedFromSaved = fromSaved;
    m_credentialsRead = true;
    m_sinceRead.start();
    return creds;
}

QString S3Uploader::getAccessKey()
{
    return loadCredentials().accessKeyId;
}

QString S3Uploader::getSecretKey()
{
    return loadCredentials().secretAccessKey;
}

QString S3Uploader::secretKeyHint()
{
    const QString secret = loadCredentials().secretAccessKey;
    return secret.isEmpty() ? QString() : QStringLiteral("••••") + secret.right(4);
}

QString S3Uploader::networkState() const
{
    if (m_simulateOffline)
        return QStringLiteral("offline");
    const QNetworkInformation *info = QNetworkInformation::instance();
    const auto r = info ? info->reachability() : QNetworkInformation::Reachability::Unknown;
    if (r == QNetworkInformation::Reachability::Unknown)
        return m_online ? QStringLiteral("unknown") : QStringLiteral("offline");
    return r == QNetworkInformation::Reachability::Online && m_online ? QStringLiteral("online")
                                                                        : QStringLiteral("offline");
}

bool S3Uploader::isConfigured()
{
    // No file, no credentials: asked without reading them (which would log their absence each time).
    if (!QFileInfo::exists(configPath()) && !QFileInfo::exists(savedCredentialsPath()))
        return false;
    return loadCredentials().isComplete();
}

void S3Uploader::setNetworkReachable(bool reachable)
{
    m_networkReachable = reachable;
    // While the operator simulates being offline, a network that comes back changes nothing.
    if (m_simulateOffline)
        return;
    if (reachable) {
        if (m_online)
            return;
        qDebug() << "[S3Uploader] Network online — retrying pending uploads";
        m_online = true;
        emit networkOnline();
        retryPendingSessions();
    } else if (m_online) {
        qDebug() << "[S3Uploader] Network offline";
        m_online = false;
        emit networkOffline();
    }
}

void S3Uploader::setSimulateOffline(bool offline)
{
    if (offline == m_simulateOffline)
        return;
    m_simulateOffline = offline;
    m_online = !offline && m_networkReachable;
    qDebug() << "[S3Uploader] Simulate offline:" << (offline ? "true" : "false");
    // Uploads already handed to the worker wait too: nothing leaves while the switch is on.
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, offline] { worker->setHeld(offline); }, Qt::QueuedConnection);
    if (offline) {
        emit networkOffline();
    } else if (m_online) {
        emit networkOnline();
        retryPendingSessions();
    }
}

int S3Uploader::pendingCountForEvent(const QString &hwid, int eventId) const
{
    if (hwid.isEmpty() || eventId < 1 || !S3ObjectKeys::isSafeSegment(hwid))
        return 0;
    // Uploads recorded in the journal and not yet accepted count too. An upload being staged has
    // its copy before its record goes, so records are read first: whichever way it moves between
    // the two reads, it is seen at least once, and its record's name counts it only once.
    const QStringList records = m_journal->recordNamesForEvent(hwid, eventId);
    const QString eventDir = eventStoreDir(hwid, eventId);
    // Listing walks every staged file and reads every meta.json: after a day offline that is
    // thousands of files, and the event's details (read between a guest's screens) ask for it.
    // The upload thread keeps the lists with the total; until its first count, list here.
    QSet<QString> staged;
    bool ready;
    {
        QMutexLocker lock(&m_eventCountsMutex);
        ready = m_eventCountsReady;
        if (ready)
            staged = m_eventStaged.value(eventDir);
    }
    if (!ready)
        staged = stagedForEvent(eventDir);
    int count = int(staged.size());
    for (const QString &record : records)
        count += staged.contains(record) ? 0 : 1;
    return count;
}

namespace {
// A pending folder's description lists one line per staged file: a few kilobytes, never more
// than this.
constexpr qint64 kMaxMetaBytes = 8LL * 1024 * 1024;

QJsonObject readMeta(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxMetaBytes)
        return {};
    return QJsonDocument::fromJson(f.read(kMaxMetaBytes)).object();
}

// Staged files and descriptions are on the disk before the journal lets go of the upload.
bool writeMeta(const QString &path, const QJsonObject &meta)
{
    return DurableFile::write(path, QJsonDocument(meta).toJson(QJsonDocument::Compact), true);
}

bool stopped(const std::atomic<bool> *stop)
{
    return stop && stop->load();
}

// What DurableFile leaves of a copy cut short: never a staged file.
bool isPartFile(const QString &name)
{
    return name.endsWith(QLatin1String(".part"));
}
} // namespace

QSet<QString> S3Uploader::stagedForEvent(const QString &eventDir, const std::atomic<bool> *stop)
{
    QSet<QString> staged;
    if (!QFileInfo(eventDir).isDir())
        return staged;
    QHash<QString, QJsonObject> metas; // folder -> its description, read once
    const auto metaOf = [&metas](const QString &folder) -> const QJsonObject & {
        auto it = metas.find(folder);
        if (it == metas.end())
            it = metas.insert(folder, readMeta(folder + QStringLiteral("/meta.json")));
        return *it;
    };
    QStringList rawPaths;
    const auto walk = [&](const QString &root, bool index) {
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext() && !stopped(stop)) {
            const QString file = it.next();
            const QString name = it.fileName();
            const QJsonObject &meta = metaOf(it.fileInfo().absolutePath());
            if (name == QLatin1String("meta.json")) {
                const QString rawPath = meta.value(QStringLiteral("rawPath")).toString();
                if (index && !rawPath.isEmpty() && !rawPaths.contains(rawPath))
                    rawPaths.append(rawPath);
                continue;
            }
            if (isPartFile(name))
                continue;
            const QString key = meta.value(QStringLiteral("files")).toObject().value(name).toString();
            staged.insert(key.isEmpty() ? file : UploadJournal::recordName(key));
        }
    };
    walk(eventDir, true);
    for (const QString &rawPath : std::as_const(rawPaths)) {
        const QString rawPending = rawPath + QStringLiteral("/pending");
        if (QFileInfo(rawPending).isDir())
            walk(rawPending, false);
    }
    return staged;
}

QString S3Uploader::eventStoreDir(const QString &hwid, int eventId) const
{
    return pendingStoreDir() + QLatin1Char('/') + hwid + QLatin1Char('/') + QString::number(eventId);
}

// Upload thread: a copy staged or removed shows in its event's count at once, before the upload's
// record goes (and not only at the next full count).
void S3Uploader::noteStaged(const QString &hwid, int eventId, const QString &id, bool staged)
{
    if (hwid.isEmpty() || eventId < 1 || id.isEmpty())
        return;
    const QString eventDir = eventStoreDir(hwid, eventId);
    QMutexLocker lock(&m_eventCountsMutex);
    if (!m_eventCountsReady)
        return; // counted from the disk until the first full count
    if (staged)
        m_eventStaged[eventDir].insert(id);
    else if (m_eventStaged.contains(eventDir))
        m_eventStaged[eventDir].remove(id);
}

// ---- uploads ----

void S3Uploader::uploadSessionPhoto(const QString &filePath, const QString &hwid, int eventId,
                                    const QString &sessionId, int photoIndex)
{
    enqueueUpload(filePath, S3ObjectKeys::sessionPhoto(hwid, eventId, sessionId, photoIndex, filePath), hwid, eventId,
                  sessionId, m_currentEventRawPath);
}

void S3Uploader::uploadSessionPhotos(const QStringList &filePaths, const QString &hwid, int eventId,
                                     const QString &sessionId)
{
    for (int i = 0; i < filePaths.size(); ++i)
        uploadSessionPhoto(filePaths.at(i), hwid, eventId, sessionId, i + 1);
}

void S3Uploader::uploadCollage(const QString &filePath, const QString &hwid, int eventId, const QString &sessionId)
{
    enqueueUpload(filePath, S3ObjectKeys::collage(hwid, eventId, sessionId, filePath),
                  hwid, eventId, sessionId, m_currentEventRawPath);
}

void S3Uploader::uploadCollageSheet(const QString &filePath, const QString &hwid, int eventId,
                                    const QString &sessionId)
{
    enqueueUpload(filePath,
                  S3ObjectKeys::collageSheet(hwid, eventId, sessionId, filePath), hwid,
                  eventId, sessionId, m_currentEventRawPath);
}

void S3Uploader::uploadVideo(const QString &filePath, const QString &hwid, int eventId, const QString &sessionId)
{
    enqueueUpload(filePath, S3ObjectKeys::video(hwid, eventId, sessionId, filePath),
                  hwid, eventId, sessionId, m_currentEventRawPath);
}

void S3Uploader::uploadTimelapse(const QString &filePath, const QString &hwid, int eventId, const QString &sessionId)
{
    enqueueUpload(filePath, S3ObjectKeys::timelapse(hwid, eventId, sessionId, filePath),
                  hwid, eventId, sessionId, m_currentEventRawPath);
}

void S3Uploader::uploadManifest(const QString &filePath, const QString &hwid, int eventId, const QString &sessionId)
{
    enqueueUpload(filePath, S3ObjectKeys::manifest(hwid, eventId, sessionId), hwid, eventId, sessionId,
                  m_currentEventRawPath);
}

void S3Uploader::uploadSelfBoothPhoto(const QString &filePath, const QString &hwid, const QString &sessionId)
{
    if (hwid.isEmpty() || sessionId.isEmpty())
        return;
    enqueueUpload(filePath, S3ObjectKeys::selfBoothPhoto(hwid, sessionId, filePath), hwid,
                  S3ObjectKeys::kSelfBoothEventId, sessionId, QString());
}

void S3Uploader::uploadFile(const QString &filePath)
{
    enqueueUpload(filePath, S3ObjectKeys::fileName(filePath), QString(), -1, QString(), QString());
}

void S3Uploader::uploadFileWithPath(const QString &filePath, const QString &s3Key)
{
    enqueueUpload(filePath, s3Key, QString(), -1, QString(), QString());
}

bool S3Uploader::saveCredentials(const QString &accessKey, const QString &secretKey)
{
    const S3Credentials current = loadCredentials();
    bool fromSaved;
    {
        QMutexLocker lock(&m_credMutex);
        fromSaved = m_cachedFromSaved;
    }
    const QString access = accessKey.trimmed();
    // The screen never holds the stored secret: an empty field keeps it.
    const QString secret = secretKey.trimmed().isEmpty() ? current.secretAccessKey : secretKey.trimmed();
    if (access.isEmpty() || secret.isEmpty()) {
        qWarning() << "[S3Uploader] AWS credentials not saved: the access key or the secret is missing";
        return false;
    }
    const QString path = savedCredentialsPath();
    // The same pair as in use: nothing to write (a field left without a change). A file that is
    // there but was refused is written over all the same.
    if (access == current.accessKeyId && secret == current.secretAccessKey && (fromSaved || !QFileInfo::exists(path)))
        return true;

    // In the data root (the booth's user only), never the program's folder: that one may be
    // read-only and is readable by every account.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCritical().noquote() << "[S3Uploader] AWS credentials not saved to" << path << "-" << file.errorString();
        return false;
    }
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        qCritical().noquote() << "[S3Uploader] AWS credentials not saved to" << path << "- it cannot be made private";
        file.cancelWriting();
        return false;
    }
    QJsonObject o;
    o.insert(QStringLiteral("accessKey"), access);
    o.insert(QStringLiteral("secretKey"), secret);
    file.write(QJsonDocument(o).toJson(QJsonDocument::Indented));
    // commit() flushes the data to the disk before the rename; the folder's entry follows.
    if (!file.commit()) {
        qCritical().noquote() << "[S3Uploader] AWS credentials not saved to" << path << "-" << file.errorString();
        return false;
    }
    DurableFile::syncDirectory(QFileInfo(path).absolutePath());
    qDebug().noquote() << "[S3Uploader] AWS credentials saved to" << path;
    {
        QMutexLocker lock(&m_credMutex);
        m_credentialsRead = false; // a save within the file time's resolution is read all the same
    }
    // What waits (refused with the old keys, or without any) goes again, with these.
    m_retryWalkMs = kFirstRetryWalkMs;
    if (m_online && !m_simulateOffline)
        retryPendingSessions();
    return true;
}

void S3Uploader::setUserInfo(const QString &phone, const QString &name)
{
    static const QRegularExpression unsafe(QString::fromLatin1(R"([^A-Za-z0-9\p{L}])"));
    m_phone = phone.trimmed();
    m_name = name.trimmed().replace(unsafe, QStringLiteral("_"));
}

void S3Uploader::clearUserInfo()
{
    m_phone.clear();
    m_name.clear();
}

QString S3Uploader::buildSessionUrl(const QString &hwid, int eventId, const QString &sessionId) const
{
    return S3ObjectKeys::sessionUrl(hwid, eventId, sessionId);
}

QString S3Uploader::buildEventUrl(const QString &hwid, int eventId) const
{
    return S3ObjectKeys::eventUrl(hwid, eventId);
}

void S3Uploader::enqueueUpload(const QString &filePath, const QString &key, const QString &hwid, int eventId,
                               const QString &sessionId, const QString &rawPath)
{
    Job job;
    job.filePath = FileUrl::toLocalPath(filePath);
    job.key = key;
    job.hwid = hwid;
    job.eventId = eventId;
    job.sessionId = sessionId;
    job.rawPath = rawPath;
    job.sessionContext = !hwid.isEmpty() && eventId > 0 && !sessionId.isEmpty();
    job.offline = m_online ? m_simulateOffline : true;
    // Ids become key segments and staging folder names: nothing may climb out of either.
    if ((!hwid.isEmpty() && !S3ObjectKeys::isSafeSegment(hwid))
        || (!sessionId.isEmpty() && !S3ObjectKeys::isSafeSegment(sessionId))) {
        qWarning() << "[S3Uploader] Refused upload with unsafe machine or session id:" << key;
        emit uploadError(QStringLiteral("Invalid machine or session id: %1").arg(S3ObjectKeys::fileName(job.filePath)));
        return;
    }
    if (job.sessionContext) {
        // Recorded before the call returns; the upload thread flushes it to the disk before it
        // sends or stages the file. A record that cannot be written does not stop the upload.
        UploadJournal::Entry entry{job.filePath, job.key, job.hwid, job.eventId, job.sessionId, job.rawPath, {}};
        job.token = m_journal->add(entry, true);
    }
    QMetaObject::invokeMethod(m_worker, [this, job] { processJob(job); }, Qt::QueuedConnection);
}

namespace {
bool keepInJournal(UploadJournal &journal, const QString &hwid, int eventId, const QString &sessionId,
                   const QString &rawPath, const QList<QPair<int, QString>> &photos, const QString &manifestPath)
{
    if (hwid.isEmpty() || eventId < 1 || sessionId.isEmpty() || !S3ObjectKeys::isSafeSegment(hwid)
        || !S3ObjectKeys::isSafeSegment(sessionId))
        return true; // no session context: such uploads are never kept (uploadSessionPhoto refuses or sends them)
    bool all = true;
    const auto keep = [&](const QString &path, const QString &key) {
        UploadJournal::Entry entry{FileUrl::toLocalPath(path), key, hwid, eventId, sessionId, rawPath, {}};
        // Not worked on yet, but asked for in a moment: no retry walk sends it meanwhile.
        const QString token = journal.add(entry, true);
        all = all && !token.isEmpty();
    };
    for (const auto &photo : photos)
        keep(photo.second, S3ObjectKeys::sessionPhoto(hwid, eventId, sessionId, photo.first, photo.second));
    if (!manifestPath.isEmpty())
        keep(manifestPath, S3ObjectKeys::manifest(hwid, eventId, sessionId));
    return journal.syncPending() && all;
}
} // namespace

bool S3Uploader::keepSessionUploads(const QString &hwid, int eventId, const QString &sessionId,
                                    const QString &rawPath, const QList<QPair<int, QString>> &photos,
                                    const QString &manifestPath)
{
    return keepInJournal(*m_journal, hwid, eventId, sessionId, rawPath, photos, manifestPath);
}

S3Uploader::SessionKeeper S3Uploader::sessionKeeper() const
{
    return [journal = m_journal](const QString &hwid, int eventId, const QString &sessionId, const QString &rawPath,
                                 const QList<QPair<int, QString>> &photos, const QString &manifestPath) {
        return keepInJournal(*journal, hwid, eventId, sessionId, rawPath, photos, manifestPath);
    };
}

S3Uploader::CollageKeeper S3Uploader::collageKeeper() const
{
    CollageKeeper keeper;
    keeper.keep = [journal = m_journal](const QString &filePath, const QString &hwid, int eventId,
                                        const QString &sessionId, const QString &rawPath, bool keepEarlier) {
        if (hwid.isEmpty() || eventId < 1 || sessionId.isEmpty() || !S3ObjectKeys::isSafeSegment(hwid)
            || !S3ObjectKeys::isSafeSegment(sessionId))
            return 1; // no session context: never kept (uploadCollage refuses or sends it)
        const QString path = FileUrl::toLocalPath(filePath);
        const QString key = S3ObjectKeys::collage(hwid, eventId, sessionId, path);
        UploadJournal::Entry earlier;
        if (keepEarlier && journal->entryFor(key, &earlier))
            return 0;
        UploadJournal::Entry entry{path, key, hwid, eventId, sessionId, rawPath, {}};
        // Not worked on yet, but asked for in a moment: no retry walk sends it meanwhile.
        const QString token = journal->add(entry, true);
        if (token.isEmpty())
            return -1;
        return 1;
    };
    keeper.flush = [journal = m_journal] { return journal->syncPending(); };
    return keeper;
}

// Upload thread.
void S3Uploader::hold(const Job &job)
{
    // Held in memory, the upload would not outlive a stop before there is room: its record (a
    // few hundred bytes) is written on the room the disk's last reserve gives up, and the next
    // walk (or the next start) sends or stages it from there.
    if (SpaceReserve::instance().release()) {
        UploadJournal::Entry entry{job.filePath, job.key, job.hwid, job.eventId, job.sessionId, job.rawPath, {}};
        if (!m_journal->add(entry).isEmpty() && m_journal->syncPending()) {
            qWarning() << "[S3Uploader] Disk full: recorded on the space reserve's room, waits for space:" << job.key;
            return;
        }
    }
    qCritical() << "[S3Uploader] Neither recorded nor staged (disk full?), held to try again:" << job.key;
    m_held.append(job);
    m_heldCount = int(m_held.size());
}

// Upload thread.
void S3Uploader::replayJournal(bool offline)
{
    const QList<Job> held = std::exchange(m_held, {});
    m_heldCount = 0;
    for (Job job : held) {
        if (m_stopping) {
            m_held.append(job);
            continue;
        }
        // Recorded now if there is room again; otherwise it is sent or staged, or held again.
        UploadJournal::Entry entry{job.filePath, job.key, job.hwid, job.eventId, job.sessionId, job.rawPath, {}};
        job.token = m_journal->add(entry, true);
        job.offline = offline;
        processJob(job);
    }
    int replayed = 0;
    for (const UploadJournal::Entry &entry : m_journal->entries(&m_stopping)) {
        if (m_stopping)
            return;
        if (!m_journal->claim(entry.token))
            continue;
        Job job;
        job.filePath = entry.filePath;
        job.key = entry.key;
        job.hwid = entry.hwid;
        job.eventId = entry.eventId;
        job.sessionId = entry.sessionId;
        job.rawPath = entry.rawPath;
        job.token = entry.token;
        job.offline = offline;
        job.sessionContext = !job.hwid.isEmpty() && job.eventId > 0 && !job.sessionId.isEmpty();
        ++replayed;
        processJob(job);
    }
    if (replayed > 0)
        qDebug() << "[S3Uploader] Sending again" << replayed << "uploads left unsettled in the journal";
}

// Upload thread.
void S3Uploader::processJob(const Job &job)
{
    // Records written on the GUI thread reach the disk before anything is sent.
    m_journal->syncPending();
    // Shutting down: the job stays in the journal for the next start.
    if (m_stopping)
        return;
    const S3Credentials creds = loadCredentials();
    const auto stage = [this, &job] {
        // The offline store takes over only once its copy is on the disk.
        const Staging staged = stageToPending(job.filePath, job.key, job.hwid, job.eventId, job.sessionId, job.rawPath);
        if (staged == Staging::Staged)
            noteStaged(job.hwid, job.eventId, UploadJournal::recordName(job.key), true);
        if (staged != Staging::Failed)
            m_journal->settle(job.key, job.token, QString());
        else if (job.token.isEmpty())
            hold(job);
        m_journal->releaseLive(job.token);
        recountPending();
    };
    if (creds.isComplete()) {
        if (job.offline && job.sessionContext) {
            qDebug() << "[S3Uploader] Offline, staging directly:" << job.key;
            stage();
            return;
        }
        QMetaObject::invokeMethod(this, [this, job, creds] {
            m_rawPaths.insert(job.key, job.rawPath);
            qDebug() << "[S3Uploader] Dispatching:" << job.key;
            dispatchUpload(job.filePath, job.key, creds, job.token);
        }, Qt::QueuedConnection);
        return;
    }
    if (job.sessionContext) {
        qWarning() << "[S3Uploader] Missing AWS credentials — staging for later retry:" << job.key;
        stage();
        return;
    }
    QMetaObject::invokeMethod(this, [this] { emit uploadError(QStringLiteral("Missing AWS credentials")); },
                              Qt::QueuedConnection);
}

void S3Uploader::dispatchUpload(const QString &filePath, const QString &key, const S3Credentials &creds,
                                const QString &token)
{
    if (m_inFlight.contains(key)) {
        qDebug() << "[S3Uploader] Skip duplicate in-flight:" << key;
        // Its record stays when it is a newer one than the transfer's: the next retry walk sends it.
        m_journal->releaseLive(token);
        return;
    }
    m_inFlight.insert(key);
    if (token.isEmpty())
        m_tokens.remove(key);
    else
        m_tokens.insert(key, token);
    emit _enqueue(filePath, key, m_bucket, m_region, creds.endpoint, creds.accessKeyId, creds.secretAccessKey);
}

void S3Uploader::onWorkerUploadFinished(const QString &url, const QString &filePath, const QString &key)
{
    emit uploadFinished(url);
    // The storage takes uploads again: whatever refused them is fixed, and the next failure
    // starts with a short pause.
    setStorageProblem(QString());
    m_retryWalkMs = kFirstRetryWalkMs;
    const QString rawPath = m_rawPaths.take(key);
    m_inFlight.remove(key);
    const QString token = m_tokens.take(key);
    // Only a copy that came out of an offline store is removed, never the original.
    const bool staged = m_stagedSent.contains(filePath);
    const qint64 sentModified = m_stagedSent.take(filePath);
    // On the upload thread, where staging runs, so a folder is never removed under a copy being made.
    QMetaObject::invokeMethod(m_worker, [this, filePath, key, token, staged, sentModified, rawPath] {
        // The record of this request, or of a second request for the same file that waited.
        m_journal->settle(key, token, filePath);
        m_journal->releaseLive(token);
        // What the storage now holds under this key is not sent again: a request for the key that
        // waited while the staged copy went, or a staged copy of the file that just went.
        if (staged)
            settleSameContent(key, filePath);
        if (removeStagedTwin(key, filePath, rawPath) && !staged)
            recountPending();
        if (staged) {
            if (QFileInfo(filePath).lastModified().toMSecsSinceEpoch() == sentModified)
                removeStagedCopy(filePath);
            recountPending();
        }
    }, Qt::QueuedConnection);
}

namespace {
// Two files with the same bytes (read in chunks: photos and videos can be large).
bool sameContent(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    constexpr qint64 kChunk = 1024 * 1024;
    while (!fa.atEnd()) {
        if (fa.read(kChunk) != fb.read(kChunk))
            return false;
    }
    return true;
}
} // namespace

// Upload thread.
void S3Uploader::settleSameContent(const QString &key, const QString &sentPath)
{
    UploadJournal::Entry waiting;
    if (m_journal->entryFor(key, &waiting) && sameContent(waiting.filePath, sentPath)) {
        m_journal->settle(key, waiting.token, QString());
        m_journal->releaseLive(waiting.token);
    }
}

// Upload thread.
bool S3Uploader::removeStagedTwin(const QString &key, const QString &sentPath, const QString &rawPath)
{
    const S3ObjectKeys::Context context = S3ObjectKeys::readBack(key);
    const QString name = S3ObjectKeys::fileName(sentPath);
    if (!S3ObjectKeys::isSafeSegment(context.hwid) || !S3ObjectKeys::isSafeSegment(context.sessionId) || name.isEmpty()
        || name == QLatin1String("meta.json"))
        return false;
    bool removed = false;
    for (const QString &dir : {pendingDirFor(context.hwid, context.eventId, context.sessionId, rawPath),
                               pendingDirFor(context.hwid, context.eventId, context.sessionId, QString())}) {
        const QString twin = dir + QLatin1Char('/') + name;
        if (twin == sentPath || !QFileInfo::exists(twin))
            continue;
        if (readMeta(dir + QStringLiteral("/meta.json")).value(QStringLiteral("files")).toObject().value(name).toString() != key)
            continue;
        if (sameContent(twin, sentPath)) {
            removeStagedCopy(twin);
            removed = true;
        }
    }
    return removed;
}

// Upload thread.
void S3Uploader::removeStagedCopy(const QString &filePath)
{
    QDir folder = QFileInfo(filePath).absoluteDir();
    if (QFile::remove(filePath)) {
        qDebug() << "[S3Uploader] Removed pending file after upload:" << filePath;
        const QJsonObject described = readMeta(folder.filePath(QStringLiteral("meta.json")));
        const QString key = described.value(QStringLiteral("files")).toObject().value(QFileInfo(filePath).fileName()).toString();
        noteStaged(described.value(QStringLiteral("hwid")).toString(), described.value(QStringLiteral("eventId")).toInt(),
                   key.isEmpty() ? filePath : UploadJournal::recordName(key), false);
    }
    const QStringList left = folder.entryList(QDir::Files | QDir::Hidden);
    if (left.isEmpty() || left == QStringList{QStringLiteral("meta.json")}) {
        // The description of a data-root folder is also the index that leads the walks to the
        // session's raw-path store: while that store still holds copies, it stays (without files).
        QJsonObject meta = readMeta(folder.filePath(QStringLiteral("meta.json")));
        const QString raw = meta.value(QStringLiteral("rawPath")).toString();
        const QDir rawSession(raw + QStringLiteral("/pending/") + meta.value(QStringLiteral("sessionId")).toString());
        QStringList rawLeft = rawSession.entryList(QDir::Files | QDir::Hidden);
        rawLeft.removeAll(QStringLiteral("meta.json"));
        if (!raw.isEmpty() && rawSession != folder && !rawLeft.isEmpty()) {
            meta.remove(QStringLiteral("files"));
            writeMeta(folder.filePath(QStringLiteral("meta.json")), meta);
            return;
        }
        folder.remove(QStringLiteral("meta.json"));
        const QString name = folder.dirName();
        QDir parent = folder;
        if (parent.cdUp())
            parent.rmdir(name);
    }
}

// A local fault before any request (the file is gone or empty, the key cannot be sent): nothing
// that a retry would cure.
void S3Uploader::onWorkerHardError(const QString &filePath, const QString &key, const QString &message)
{
    m_rawPaths.remove(key);
    m_inFlight.remove(key);
    m_stagedSent.remove(filePath);
    // A retry would not cure it: the request is settled (a staged copy stays staged).
    const QString token = m_tokens.take(key);
    if (!token.isEmpty()) {
        QMetaObject::invokeMethod(m_worker, [this, key, token] {
            m_journal->settle(key, token, QString());
            m_journal->releaseLive(token);
            recountPending();
        }, Qt::QueuedConnection);
    }
    qCritical() << "[S3Uploader] Hard error:" << key << message;
    emit uploadError(message);
}

void S3Uploader::onWorkerNetworkError(const QString &filePath, const QString &key)
{
    keepForRetry(filePath, key, "[S3Uploader] Network error, staging to pending:");
    emit uploadError(QStringLiteral("No network — queued: %1").arg(S3ObjectKeys::fileName(filePath)));
}

// The storage answered and turned the upload away: the photo is kept all the same, and the
// operator is told why it waits.
void S3Uploader::onWorkerRefused(const QString &filePath, const QString &key, int httpStatus,
                                 const QString &errorCode, const QString &message)
{
    qCritical() << "[S3Uploader] Storage refused" << key << "HTTP" << httpStatus << errorCode << "- kept for retry";
    setStorageProblem(S3RequestSigner::refusalReason(httpStatus, errorCode, m_bucket));
    keepForRetry(filePath, key, "[S3Uploader] Refused, staging to pending:");
    emit uploadError(message);
}

void S3Uploader::keepForRetry(const QString &filePath, const QString &key, const char *line)
{
    const S3ObjectKeys::Context context = S3ObjectKeys::readBack(key);
    const QString rawPath = m_rawPaths.value(key);
    m_rawPaths.remove(key);
    m_inFlight.remove(key);
    // A copy sent from an offline store stays where it is: a second copy elsewhere would send
    // the photo twice.
    const bool staged = m_stagedSent.remove(filePath) > 0;
    const QString token = m_tokens.take(key);
    qWarning().noquote() << line << key << "| rawPath:"
               << (staged ? QStringLiteral("(staged already)") : rawPath.isEmpty() ? QStringLiteral("(appDir fallback)") : rawPath);
    QMetaObject::invokeMethod(m_worker, [this, filePath, key, context, rawPath, token, staged] {
        const Staging result = staged ? Staging::Staged
                                      : stageToPending(filePath, key, context.hwid, context.eventId, context.sessionId, rawPath);
        if (result == Staging::Staged && !staged)
            noteStaged(context.hwid, context.eventId, UploadJournal::recordName(key), true);
        if (result != Staging::Failed) {
            m_journal->settle(key, token, QString());
        } else if (token.isEmpty() && !context.sessionId.isEmpty()) {
            Job job;
            job.filePath = filePath;
            job.key = key;
            job.hwid = context.hwid;
            job.eventId = context.eventId;
            job.sessionId = context.sessionId;
            job.rawPath = rawPath;
            job.sessionContext = true;
            hold(job);
        }
        m_journal->releaseLive(token);
        recountPending();
    }, Qt::QueuedConnection);
    scheduleRetryWalk();
}

void S3Uploader::scheduleRetryWalk()
{
    if (m_retryWalkTimer->isActive())
        return;
    m_retryWalkTimer->start(m_retryWalkMs);
    m_retryWalkMs = std::min(m_retryWalkMs * 2, kRetryIntervalMs);
}

void S3Uploader::setStorageProblem(const QString &problem)
{
    if (problem == m_storageProblem)
        return;
    m_storageProblem = problem;
    if (!problem.isEmpty())
        qWarning().noquote() << "[S3Uploader] Uploads wait:" << problem;
    emit storageProblemChanged();
}

// ---- offline store ----

QString S3Uploader::pendingDirFor(const QString &hwid, int eventId, const QString &sessionId,
                                  const QString &rawPath) const
{
    if (!rawPath.isEmpty())
        return QStringLiteral("%1/pending/%2").arg(rawPath, sessionId);
    return QStringLiteral("%1/%2/%3/%4").arg(pendingStoreDir(), hwid, QString::number(eventId), sessionId);
}

namespace {
bool isInside(const QString &path, const QString &root)
{
    return path.startsWith(QDir::cleanPath(root) + QLatin1Char('/'));
}
// Copies through a temporary name so a half-written copy never looks staged; replaces an older copy.
bool copyReplacing(const QString &from, const QString &to)
{
    const QFileInfo source(from);
    const QFileInfo existing(to);
    if (existing.exists() && existing.size() == source.size() && existing.lastModified() >= source.lastModified())
        return true;
    return DurableFile::copy(from, to, true);
}
// What a raw-path session leaves in its data-root folder, so that store lists every raw path in
// use. Written into what the file already holds: the folder may keep data-root copies too.
struct PendingIndexMeta
{
    QString hwid;
    int eventId = 0;
    QString sessionId;
    QString rawPath;

    void mergeInto(QJsonObject &meta) const
    {
        meta.insert(QStringLiteral("hwid"), hwid);
        meta.insert(QStringLiteral("eventId"), eventId);
        meta.insert(QStringLiteral("sessionId"), sessionId);
        if (!rawPath.isEmpty())
            meta.insert(QStringLiteral("rawPath"), rawPath);
    }
};
// The meta.json of a pending folder: the session, and each staged file's name with its key.
struct PendingUploadMeta : PendingIndexMeta
{
    void mergeInto(QJsonObject &meta, const QString &fileName, const QString &key) const
    {
        PendingIndexMeta::mergeInto(meta);
        QJsonObject files = meta.value(QStringLiteral("files")).toObject();
        files.insert(fileName, key);
        meta.insert(QStringLiteral("files"), files);
    }
};
int countFiles(const QString &root, const std::atomic<bool> *stop)
{
    int n = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext() && !stopped(stop)) {
        it.next();
        if (it.fileName() != QLatin1String("meta.json") && !isPartFile(it.fileName()))
            ++n;
    }
    return n;
}
// Raw paths named by the meta.json files below root, each once.
QStringList rawPathsBelow(const QString &root, const std::atomic<bool> *stop = nullptr)
{
    QStringList out;
    QDirIterator it(root, {QStringLiteral("meta.json")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext() && !stopped(stop)) {
        const QString raw = readMeta(it.next()).value(QStringLiteral("rawPath")).toString();
        if (!raw.isEmpty() && !out.contains(raw))
            out << raw;
    }
    return out;
}
} // namespace

// Upload thread.
S3Uploader::Staging S3Uploader::stageToPending(const QString &filePath, const QString &key, const QString &hwid,
                                               int eventId, const QString &sessionId, const QString &rawPath)
{
    const QString store = pendingStoreDir();
    const QString jobRoot = rawPath.isEmpty() ? store : rawPath + QStringLiteral("/pending");
    if (isInside(filePath, jobRoot) || isInside(filePath, store))
        return Staging::Staged; // already a staged copy
    const QString name = S3ObjectKeys::fileName(filePath);
    const auto fail = [this, name, key](const QString &why) {
        qCritical() << "[S3Uploader] Could not stage" << key << "for retry:" << why;
        QMetaObject::invokeMethod(this, [this, name] {
            emit uploadError(QStringLiteral("Could not keep for retry: %1").arg(name));
        }, Qt::QueuedConnection);
        return Staging::Failed;
    };
    const QFileInfo source(filePath);
    if (source.isFile() && source.size() == 0) {
        // Nothing was ever written into it (the disk was full): no photo to keep, and a copy of
        // it would wait for ever.
        qCritical() << "[S3Uploader] Empty file, nothing to keep:" << key;
        QMetaObject::invokeMethod(this, [this, filePath] {
            emit uploadError(QStringLiteral("Empty file: %1").arg(filePath));
        }, Qt::QueuedConnection);
        return Staging::NothingToKeep;
    }
    if (!S3ObjectKeys::isSafeSegment(hwid) || !S3ObjectKeys::isSafeSegment(sessionId) || name.isEmpty()
        || name == QLatin1String("meta.json"))
        return fail(QStringLiteral("unsafe machine id, session id or file name"));
    const QString dir = pendingDirFor(hwid, eventId, sessionId, rawPath);
    const bool created = !QFileInfo(dir).isDir();
    if (!QDir().mkpath(dir))
        return fail(QStringLiteral("cannot create ") + dir);
    if (created) {
        // Machine, event and session folders made here: their names must reach the disk too.
        for (QString d = QFileInfo(dir).absolutePath(); d.startsWith(QFileInfo(jobRoot).absolutePath()) && d.size() > 1;
             d = QFileInfo(d).absolutePath())
            DurableFile::syncDirectory(d);
    }
    const QString copy = dir + QLatin1Char('/') + name;
    if (!copyReplacing(filePath, copy))
        return fail(QStringLiteral("cannot copy ") + filePath);
    const QString metaPath = dir + QStringLiteral("/meta.json");
    QJsonObject meta = readMeta(metaPath);
    PendingUploadMeta{{hwid, eventId, sessionId, rawPath}}.mergeInto(meta, name, key);
    // The copy stays on disk either way: an older staged file of that name may be the only one left.
    if (!writeMeta(metaPath, meta))
        return fail(QStringLiteral("cannot write ") + metaPath);
    qDebug() << "[S3Uploader] Staged to pending:" << copy << "→" << key;
    if (!rawPath.isEmpty()) {
        const QString indexDir = QStringLiteral("%1/%2/%3/%4").arg(store, hwid, QString::number(eventId), sessionId);
        QDir().mkpath(indexDir);
        QJsonObject index = readMeta(indexDir + QStringLiteral("/meta.json"));
        PendingIndexMeta{hwid, eventId, sessionId, rawPath}.mergeInto(index);
        if (!writeMeta(indexDir + QStringLiteral("/meta.json"), index))
            qWarning() << "[S3Uploader] Cannot write the store index for" << rawPath;
    }
    return Staging::Staged;
}

void S3Uploader::requestRecount()
{
    QMetaObject::invokeMethod(m_worker, [this] { recountPending(); }, Qt::QueuedConnection);
}

// Upload thread.
void S3Uploader::recountPending()
{
    const QString store = pendingStoreDir();
    int count = countFiles(store, &m_stopping) + m_journal->count() + m_heldCount.load();
    for (const QString &raw : rawPathsBelow(store, &m_stopping)) {
        if (QFileInfo(raw + QStringLiteral("/pending")).isDir())
            count += countFiles(raw + QStringLiteral("/pending"), &m_stopping);
    }
    // Each event's count too, as pendingCountForEvent answers it: <store>/<hwid>/<event id>.
    QHash<QString, QSet<QString>> perEvent;
    for (const QFileInfo &machine : QDir(store).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QFileInfo &event : QDir(machine.filePath()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            perEvent.insert(event.filePath(), stagedForEvent(event.filePath(), &m_stopping));
    }
    if (m_stopping)
        return; // a count cut short is no count
    m_pendingCount = count;
    {
        QMutexLocker lock(&m_eventCountsMutex);
        m_eventStaged = perEvent;
        m_eventCountsReady = true;
    }
    QMetaObject::invokeMethod(this, [this, count] { emit pendingCountChanged(count); }, Qt::QueuedConnection);
}

void S3Uploader::retrySession(const QString &folder, const S3Credentials &creds)
{
    if (!QFileInfo::exists(folder + QStringLiteral("/meta.json")))
        return;
    const QJsonObject files = readMeta(folder + QStringLiteral("/meta.json")).value(QStringLiteral("files")).toObject();
    qDebug() << "[S3Uploader] Retrying session" << QFileInfo(folder).fileName() << "—" << files.size() << "files";
    QStringList names = files.keys();
    std::sort(names.begin(), names.end());
    for (const QString &name : names) {
        // Names come from a file on disk: one plain name inside this folder, nothing else.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
            || name == QLatin1String(".") || name == QLatin1String("..") || name == QLatin1String("meta.json"))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        const QFileInfo info(path);
        if (!info.isFile() || m_inFlight.contains(files.value(name).toString()))
            continue;
        if (info.size() == 0) {
            // Staged from a photo that was never written: it holds nothing to send.
            qWarning() << "[S3Uploader] Removing an empty staged copy:" << path;
            QMetaObject::invokeMethod(m_worker, [this, path] {
                if (QFileInfo(path).size() == 0)
                    removeStagedCopy(path);
                recountPending();
            }, Qt::QueuedConnection);
            continue;
        }
        m_stagedSent.insert(path, info.lastModified().toMSecsSinceEpoch());
        dispatchUpload(path, files.value(name).toString(), creds);
    }
}

void S3Uploader::retryPendingSessions()
{
    // Uploads left unsettled in the journal go first: without credentials, or while offline is
    // simulated, they are staged, never sent.
    const bool offline = m_online ? m_simulateOffline : true;
    QMetaObject::invokeMethod(m_worker, [this, offline] { replayJournal(offline); }, Qt::QueuedConnection);
    if (m_simulateOffline) {
        qDebug() << "[S3Uploader] retryPendingSessions: simulating offline, nothing sent";
        return;
    }
    const S3Credentials creds = loadCredentials();
    if (!creds.isComplete()) {
        qWarning() << "[S3Uploader] retryPendingSessions: no credentials";
        return;
    }
    const QString store = pendingStoreDir();
    const QDir::Filters dirs = QDir::Dirs | QDir::NoDotAndDotDot;
    if (QFileInfo(store).isDir()) {
        for (const QFileInfo &machine : QDir(store).entryInfoList(dirs, QDir::Unsorted))
            for (const QFileInfo &event : QDir(machine.filePath()).entryInfoList(dirs, QDir::Unsorted))
                for (const QFileInfo &session : QDir(event.filePath()).entryInfoList(dirs, QDir::Unsorted))
                    retrySession(session.filePath(), creds);
    }
    for (const QString &raw : rawPathsBelow(store)) {
        const QString pending = raw + QStringLiteral("/pending");
        if (!QFileInfo(pending).isDir())
            continue;
        for (const QFileInfo &session : QDir(pending).entryInfoList(dirs, QDir::Unsorted))
            retrySession(session.filePath(), creds);
    }
}
