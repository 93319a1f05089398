#include "cloud/s3uploader.h"

#include "app/base/apppaths.h"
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
#include <QThread>

S3Uploader::S3Uploader(QObject *parent)
    : QObject(parent)
    , m_thread(new QThread(this))
    , m_worker(new S3UploadWorker)
{
    m_thread->setObjectName(QStringLiteral("S3UploadThread"));
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::started, m_worker, &S3UploadWorker::initialize);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &S3UploadWorker::uploadStarted, this, &S3Uploader::uploadStarted);
    connect(m_worker, &S3UploadWorker::uploadProgress, this, &S3Uploader::uploadProgress);
    m_thread->start();

    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        QNetworkInformation *info = QNetworkInformation::instance();
        connect(info, &QNetworkInformation::reachabilityChanged, this, [this](QNetworkInformation::Reachability r) {
            setNetworkReachable(r == QNetworkInformation::Reachability::Online);
        });
    }
}

S3Uploader::~S3Uploader()
{
    m_thread->quit();
    if (!m_thread->wait(kShutdownWaitMs))
        qWarning() << "[S3Uploader] upload thread did not stop within" << kShutdownWaitMs << "ms";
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

S3Credentials S3Uploader::loadCredentials()
{
    const QString path = configPath();
    const QFileInfo info(path);
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    const qint64 size = info.exists() ? info.size() : -1;
    {
        QMutexLocker lock(&m_credMutex);
        if (m_credentialsRead && modified == m_cachedModified && size == m_cachedSize) {
            if (m_cachedCredentials.isComplete() || m_sinceRead.elapsed() <= kIncompleteRereadMs)
                return m_cachedCredentials;
        }
    }

    S3Credentials creds;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical() << "[S3Uploader] Cannot open config:" << file.errorString();
    } else {
        bool valid = false;
        creds = parseCredentials(file.readAll(), &valid);
        if (!valid)
            qCritical() << "[S3Uploader] Invalid JSON in config";
    }

    QMutexLocker lock(&m_credMutex);
    m_cachedCredentials = creds;
    m_cachedModified = modified;
    m_cachedSize = size;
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

void S3Uploader::setNetworkReachable(bool reachable)
{
    if (reachable) {
        if (m_online)
            return;
        qDebug() << "[S3Uploader] Network online — retrying pending uploads";
        m_online = true;
        emit networkOnline();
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
    m_online = !offline;
    m_simulateOffline = offline;
    qDebug() << "[S3Uploader] Simulate offline:" << (offline ? "true" : "false");
    if (offline)
        emit networkOffline();
    else
        emit networkOnline();
}

int S3Uploader::pendingCountForEvent(const QString &hwid, int eventId) const
{
    if (hwid.isEmpty() || eventId < 1)
        return 0;
    const QString eventDir = pendingStoreDir() + QLatin1Char('/') + hwid + QLatin1Char('/') + QString::number(eventId);
    if (!QFileInfo(eventDir).isDir())
        return 0;
    int count = 0;
    QSet<QString> rawPaths;
    QDirIterator it(eventDir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (it.fileName() != QLatin1String("meta.json")) {
            ++count;
            continue;
        }
        QFile meta(file);
        if (!meta.open(QIODevice::ReadOnly))
            continue;
        const QString rawPath = QJsonDocument::fromJson(meta.readAll()).object().value("rawPath").toString();
        if (rawPath.isEmpty() || rawPaths.contains(rawPath))
            continue;
        rawPaths.insert(rawPath);
        const QString rawPending = rawPath + QStringLiteral("/pending");
        if (!QFileInfo(rawPending).isDir())
            continue;
        QDirIterator raw(rawPending, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (raw.hasNext()) {
            raw.next();
            if (raw.fileName() != QLatin1String("meta.json"))
                ++count;
        }
    }
    return count;
}
