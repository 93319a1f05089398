#include "media/sessionphotosaver.h"

#include "base/apppaths.h"
#include "base/durablefile.h"
#include "base/threadutils.h"
#include "db/databasemanager.h"
#include "db/eventrecord.h"
#include "db/photorecord.h"
#include "media/mediafiles.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadPool>

std::atomic<quint64> SessionPhotoSaver::s_workerCounter{0};

namespace {

// Closes and removes the worker's connection however the row writing ends.
class WorkerConnectionGuard
{
public:
    explicit WorkerConnectionGuard(QString name)
        : m_name(std::move(name))
    {
    }
    ~WorkerConnectionGuard()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            if (db.isValid() && db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }

private:
    QString m_name;
};

} // namespace

QString SessionPhotoSaver::machineIdOrDefault(DatabaseManager *db)
{
    const QString hwid = db ? db->getMachineHwid() : QString();
    return hwid.isEmpty() ? QStringLiteral("default_machine") : hwid;
}

QByteArray PhotosManifest::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("eventId"), eventId);
    o.insert(QStringLiteral("hwid"), hwid);
    o.insert(QStringLiteral("photoCount"), int(photos.size()));
    o.insert(QStringLiteral("photos"), QJsonArray::fromStringList(photos));
    o.insert(QStringLiteral("sessionId"), sessionId);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QString PhotosManifest::photoName(int index, const QString &localPath)
{
    return QStringLiteral("%1_%2").arg(index, 3, 10, QLatin1Char('0')).arg(QFileInfo(localPath).fileName());
}

SessionPhotoSaver::SessionPhotoSaver(DatabaseManager *db, QObject *parent)
    : QObject(parent)
    , m_db(db)
{
}

bool SessionPhotoSaver::isValidSessionId(const QString &sessionId)
{
    // File names are made from it after sanitising; what is refused here is what no session
    // manager makes: control characters and absurd lengths.
    if (sessionId.size() > 256)
        return false;
    for (const QChar c : sessionId) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString SessionPhotoSaver::manifestPathFor(const QString &sessionId)
{
    // The upload journal names this file until the server has it: it lives under the data root,
    // not in a temporary folder that a power cut or a reboot may empty.
    QString dir;
    if (const AppPaths *paths = AppPaths::instance(); paths && !paths->dataRoot().isEmpty()) {
        dir = paths->dataRoot() + QStringLiteral("/session_manifests");
        if (!AppPaths::ensureDirectory(dir))
            dir.clear();
    }
    if (dir.isEmpty())
        dir = MediaFiles::privateTempDir();
    if (dir.isEmpty())
        return QString();
    return dir + QStringLiteral("/photos_manifest_%1.json").arg(MediaFiles::safeNamePart(sessionId));
}

QStringList SessionPhotoSaver::localPaths(const QStringList &filePaths)
{
    QStringList out;
    for (const QString &entry : filePaths) {
        if (entry.isEmpty() || entry.startsWith(QStringLiteral("http")))
            continue;
        out.append(entry.startsWith(QStringLiteral("file:///")) ? MediaFiles::toLocal(entry) : entry);
    }
    return out;
}

QString SessionPhotoSaver::writeManifest(const PhotosManifest &manifest, const QString &path)
{
    if (path.isEmpty() || !DurableFile::write(path, manifest.toJson(), true)) {
        qWarning() << "[EventManager] cannot write photos manifest" << path;
        return QString();
    }
    return path;
}

SessionSaveResult SessionPhotoSaver::writeRows(int eventId, const QString &sessionId, const QString &hwid,
                                               const QStringList &paths, const QString &dbPath, bool uploader,
                                               const SessionSaveHooks::UploadKeeper &keep, const QString &rawPath)
{
    SessionSaveResult result;
    const QString name = QStringLiteral("mq_worker_db_%1").arg(s_workerCounter.fetch_add(1));
    {
        WorkerConnectionGuard guard(name);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbPath);
        if (dbPath.isEmpty() || !db.open()) {
            qCritical() << "EventManager: khong mo duoc SQLite cho worker thread:" << db.lastError().text();
            result.dbOpenFailed = true;
            return result;
        }
        QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout=5000"));
        DatabaseManager::holdWritesUntilChecked(db);
        // The rows are committed only once their uploads are kept: a kill at any moment leaves
        // either no rows or rows whose photos reach the cloud.
        const bool inTransaction = db.transaction();
        if (!inTransaction)
            qWarning() << "[EventManager] session save without a transaction:" << db.lastError().text();
        int index = 1;
        for (const QString &path : paths) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("INSERT INTO photos (event_id, file_path, type, session_id, created_at) "
                                     "VALUES (:event_id, :file_path, :type, :session_id, :created_at)"));
            q.bindValue(QStringLiteral(":event_id"), eventId);
            q.bindValue(QStringLiteral(":file_path"), path);
            q.bindValue(QStringLiteral(":type"), QStringLiteral("original"));
            q.bindValue(QStringLiteral(":session_id"),
                        sessionId.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(sessionId));
            q.bindValue(QStringLiteral(":created_at"),
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
            if (!q.exec()) {
                qCritical() << "Failed to add photo:" << q.lastError().text();
                result.failedPhotos.append(path);
                continue;
            }
            result.savedPhotos.append({path, index});
            if (uploader)
                result.manifestNames.append(PhotosManifest::photoName(index, path));
            ++index;
        }
        if (uploader && !result.manifestNames.isEmpty()) {
            const PhotosManifest manifest{eventId, hwid, result.manifestNames, sessionId};
            result.manifestPath = writeManifest(manifest, manifestPathFor(sessionId));
        }
        if (uploader && keep && !result.savedPhotos.isEmpty()) {
            QList<QPair<int, QString>> photos;
            for (const auto &saved : std::as_const(result.savedPhotos))
                photos.append({saved.photoIndex, saved.filePath});
            keep(hwid, eventId, sessionId, rawPath, photos, result.manifestPath);
        }
        if (!result.savedPhotos.isEmpty())
            DatabaseManager::refreshSessionPhotoCount(db, sessionId);
        if (inTransaction && !db.commit()) {
            // The uploads are kept all the same: the photos reach the cloud without their rows.
            qCritical() << "Failed to add photo:" << db.lastError().text();
            for (const auto &saved : std::as_const(result.savedPhotos))
                result.failedPhotos.append(saved.filePath);
            result.savedPhotos.clear();
            result.manifestNames.clear();
            result.manifestPath.clear();
        }
        db = QSqlDatabase();
    }
    return result;
}

void SessionPhotoSaver::saveSessionPhotosAsync(int eventId, const QStringList &filePaths, const QString &sessionIdIn)
{
    if (eventId < 1 || filePaths.isEmpty() || !m_db) {
        emit sessionPhotosSaved();
        return;
    }
    const EventRecord e = m_db->getEvent(eventId);
    if (e.id == 0 || !isValidSessionId(sessionIdIn)) {
        if (e.id != 0)
            qWarning() << "[EventManager] saveSessionPhotosAsync: invalid session id refused";
        emit sessionPhotosSaved();
        return;
    }
    const QString hwid = machineIdOrDefault(m_db);
    QString sessionId = sessionIdIn;
    if (sessionId.isEmpty() && m_hooks.hasSessionManager())
        sessionId = m_hooks.createSession(eventId, hwid);
    if (m_hooks.hasUploader())
        m_hooks.setCurrentEventRawPath(e.rawPath);
    const QStringList paths = localPaths(filePaths);
    const bool uploader = m_hooks.hasUploader();
    const SessionSaveHooks::UploadKeeper keep = uploader && m_hooks.uploadKeeper ? m_hooks.uploadKeeper()
                                                                                 : SessionSaveHooks::UploadKeeper();
    const QString rawPath = e.rawPath;
    // The worker opens the main connection's file on a connection of its own.
    const QString dbPath = m_databasePath.isEmpty()
                               ? QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).databaseName()
                               : m_databasePath;

    const std::shared_ptr<Running> running = m_running;
    {
        std::lock_guard lock(running->mutex);
        ++running->count;
    }
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this,
        [=] {
            // Counted down however the worker ends, so shutdown never waits for a save that failed.
            struct Finished
            {
                std::shared_ptr<Running> running;
                ~Finished()
                {
                    std::lock_guard lock(running->mutex);
                    --running->count;
                    running->idle.notify_all();
                }
            } finished{running};
            return writeRows(eventId, sessionId, hwid, paths, dbPath, uploader, keep, rawPath);
        },
        [this, eventId, sessionId, hwid, paths](SessionSaveResult r) {
            if (r.dbOpenFailed) {
                qCritical() << "EventManager: worker khong mo duoc DB — ghi bu tren main thread";
                int index = 1;
                for (const QString &path : paths) {
                    PhotoRecord row;
                    row.eventId = eventId;
                    row.filePath = path;
                    row.sessionId = sessionId;
                    row.type = QStringLiteral("original");
                    if (m_db && m_db->addPhoto(row))
                        r.savedPhotos.append({path, index++});
                    else
                        r.failedPhotos.append(path);
                }
                if (m_db && !r.savedPhotos.isEmpty())
                    DatabaseManager::refreshSessionPhotoCount(m_db->database(), sessionId);
            }
            for (const auto &saved : r.savedPhotos) {
                if (m_hooks.hasSessionManager())
                    m_hooks.addPhotoToSession(sessionId, saved.filePath);
                if (m_hooks.hasUploader())
                    m_hooks.uploadSessionPhoto(saved.filePath, hwid, eventId, sessionId, saved.photoIndex);
            }
            if (m_hooks.hasUploader() && !r.manifestPath.isEmpty())
                m_hooks.uploadManifest(r.manifestPath, hwid, eventId, sessionId);
            if (m_hooks.hasSessionManager())
                m_hooks.endSession(sessionId);
            if (m_hooks.syncEventStatistics)
                m_hooks.syncEventStatistics(eventId);
            emit sessionPhotosSaved();
            if (!r.failedPhotos.isEmpty())
                emit sessionPhotosIncomplete(r.failedPhotos);
        });
}

bool SessionPhotoSaver::waitForSaves(int timeoutMs)
{
    std::unique_lock lock(m_running->mutex);
    return m_running->idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_running->count == 0; });
}

bool SessionPhotoSaver::saveSessionPhotos(int eventId, const QStringList &filePaths, const QString &sessionIdIn)
{
    if (eventId <= 0 || filePaths.isEmpty() || !m_db)
        return false;
    const EventRecord e = m_db->getEvent(eventId);
    if (e.id == 0)
        return false;
    if (!isValidSessionId(sessionIdIn)) {
        qWarning() << "[EventManager] saveSessionPhotos: invalid session id refused";
        return false;
    }
    if (m_db->getMachineHwid().isEmpty())
        qWarning() << "No HWID available, using default";
    const QString hwid = machineIdOrDefault(m_db);
    QString sessionId = sessionIdIn;
    if (!sessionId.isEmpty()) {
        qDebug() << "Using provided session ID:" << sessionId;
    } else if (m_hooks.hasSessionManager()) {
        sessionId = m_hooks.createSession(eventId, hwid);
        if (sessionId.isEmpty()) {
            qWarning() << "Failed to create session";
            return false;
        }
        qDebug() << "Created new session ID:" << sessionId;
    } else {
        sessionId = QStringLiteral("session_%1_%2")
                        .arg(MediaFiles::stamp())
                        .arg(QString::number(QRandomGenerator::global()->bounded(0x10000), 16)
                                 .toUpper()
                                 .rightJustified(4, QLatin1Char('0')));
        qWarning() << "SessionManager not set, using fallback session ID:" << sessionId;
    }
    if (m_hooks.hasUploader())
        m_hooks.setCurrentEventRawPath(e.rawPath);

    bool allOk = true;
    int index = 1;
    QStringList names;
    for (const QString &path : localPaths(filePaths)) {
        PhotoRecord row;
        row.eventId = eventId;
        row.filePath = path;
        row.sessionId = sessionId;
        row.type = QStringLiteral("original");
        if (!m_db->addPhoto(row)) {
            qWarning() << "Failed to add photo to database:" << path;
            allOk = false;
            continue;
        }
        qDebug() << "Saved photo to DB for event" << eventId << ":" << path;
        if (m_hooks.hasSessionManager())
            m_hooks.addPhotoToSession(sessionId, path);
        if (m_hooks.hasUploader()) {
            names.append(PhotosManifest::photoName(index, path));
            m_hooks.uploadSessionPhoto(path, hwid, eventId, sessionId, index);
        } else {
            qWarning() << "S3Uploader not set, skipping upload";
        }
        ++index;
    }
    if (m_hooks.hasUploader() && !names.isEmpty()) {
        // One file per session, so a queued upload never reads another save's manifest.
        const QString path = writeManifest(PhotosManifest{eventId, hwid, names, sessionId}, manifestPathFor(sessionId));
        if (!path.isEmpty()) {
            m_hooks.uploadManifest(path, hwid, eventId, sessionId);
            qDebug() << "Created and uploaded manifest with" << names.size() << "photos";
        }
    }
    if (index > 1)
        DatabaseManager::refreshSessionPhotoCount(m_db->database(), sessionId);
    if (m_hooks.hasSessionManager() && !sessionId.isEmpty())
        m_hooks.endSession(sessionId);
    if (allOk && m_hooks.syncEventStatistics)
        m_hooks.syncEventStatistics(eventId);
    return allOk;
}
