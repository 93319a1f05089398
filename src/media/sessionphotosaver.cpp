/*
 * Records a session's photo files as "original" rows in the SQLite photos table on a pool thread,
 * then passes them to the session-manager and uploader hooks on the GUI thread.
 * saveSessionPhotosAsync builds a SessionSaveJob; start runs attempt on a worker with its own
 * connection, and finish reports the result and calls the hooks. A save that must wait for a lock
 * or for disk room goes into m_waiting and a note file, and is retried after a doubling delay;
 * resumePendingSaves picks the notes up at the next start. m_running counts the live workers so
 * that shutdown can wait for them.
 */
#include "media/sessionphotosaver.h"

#include "base/apppaths.h"
#include "base/durablefile.h"
#include "base/spacereserve.h"
#include "base/threadutils.h"
#include "db/databasemanager.h"
#include "db/eventrecord.h"
#include "db/photorecord.h"
#include "media/mediafiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

// Suffix for the worker connection names. It is atomic because several pool threads take names at
// once, and each value is used only once, so two workers never share a connection.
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
    // The inner scope releases the local QSqlDatabase handle before removeDatabase. Qt warns, and
    // the removal misbehaves, while a handle to the connection is still alive.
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

// With no database, or no hardware id stored, a fixed id is used. Jobs and manifests then always
// carry a non-empty hwid, which fromJson requires of a note.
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

// The index is zero-padded to three digits: index 7 with "/x/IMG_1.jpg" gives "007_IMG_1.jpg".
// Index 1000 simply widens the number.
QString PhotosManifest::photoName(int index, const QString &localPath)
{
    return QStringLiteral("%1_%2").arg(index, 3, 10, QLatin1Char('0')).arg(QFileInfo(localPath).fileName());
}

SessionPhotoSaver::SessionPhotoSaver(DatabaseManager *db, QObject *parent)
    : QObject(parent)
    , m_db(db)
{
}

// An empty id passes; the callers then create an id themselves or save without one.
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
    // Falls back to the private temporary folder when there is no data root or its folder cannot
    // be made. When both fail, the result is empty, and writeManifest treats that as a failure.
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

// Returns the path on success so a caller can test and use it in one step. An empty path fails
// without writing anything.
QString SessionPhotoSaver::writeManifest(const PhotosManifest &manifest, const QString &path)
{
    if (path.isEmpty() || !DurableFile::write(path, manifest.toJson(), true)) {
        qWarning() << "[EventManager] cannot write photos manifest" << path;
        return QString();
    }
    return path;
}

namespace {

// What a failed statement means for the save: the whole save waits and is done again (another
// program holds the write lock, the disk is full or failing), or only that row is lost.
enum class Failure { Row, Wait, WaitDiskFull };

// An extended SQLite code keeps its primary code in the low byte, so 261 (5 plus 1 shifted left by
// 8) masks to 5, which is BUSY. A native code that is not a number counts as a row failure. For
// lock and I/O errors, the disk-space check decides between "wait" and "wait, disk full".
Failure classify(const QSqlError &error, const QString &dbPath)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    if (!ok)
        return Failure::Row;
    switch (code) {
    case 13: // SQLITE_FULL
        return Failure::WaitDiskFull;
    case 5:  // SQLITE_BUSY
    case 6:  // SQLITE_LOCKED
    case 10: // SQLITE_IOERR
    case 14: // SQLITE_CANTOPEN (a journal file that cannot be made)
        return SpaceReserve::isFull(QFileInfo(dbPath).absolutePath()) ? Failure::WaitDiskFull : Failure::Wait;
    default:
        return Failure::Row;
    }
}

// The statement's error is ignored, for instance when no transaction is open.
void rollBack(QSqlDatabase &db)
{
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
}

} // namespace

QByteArray SessionSaveJob::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("eventId"), eventId);
    o.insert(QStringLiteral("sessionId"), sessionId);
    o.insert(QStringLiteral("hwid"), hwid);
    o.insert(QStringLiteral("rawPath"), rawPath);
    o.insert(QStringLiteral("paths"), QJsonArray::fromStringList(paths));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The eventId is taken only when every field a save needs is present and the session id passes
// isValidSessionId. Otherwise it keeps its default, and every reader rejects the note by checking
// eventId > 0. again is always set because an earlier run may already have committed the rows.
SessionSaveJob SessionSaveJob::fromJson(const QByteArray &json)
{
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    SessionSaveJob job;
    job.sessionId = o.value(QStringLiteral("sessionId")).toString();
    job.hwid = o.value(QStringLiteral("hwid")).toString();
    job.rawPath = o.value(QStringLiteral("rawPath")).toString();
    for (const QJsonValue &v : o.value(QStringLiteral("paths")).toArray())
        if (v.isString() && !v.toString().isEmpty())
            job.paths.append(v.toString());
    const int eventId = o.value(QStringLiteral("eventId")).toInt();
    if (eventId > 0 && !job.sessionId.isEmpty() && !job.hwid.isEmpty() && !job.paths.isEmpty()
        && SessionPhotoSaver::isValidSessionId(job.sessionId))
        job.eventId = eventId;
    job.again = true;
    return job;
}

// Empty when there is no data root; noteDirs then drops it.
QString SessionPhotoSaver::pendingSavesDir()
{
    const AppPaths *paths = AppPaths::instance();
    return paths && !paths->dataRoot().isEmpty() ? paths->dataRoot() + QStringLiteral("/pending_saves") : QString();
}

QStringList SessionPhotoSaver::noteDirs()
{
    // Beside the data root, and in memory (the user's runtime folder) for a disk too full for
    // even that: a note there outlives the program, not the machine.
    QStringList dirs{pendingSavesDir()};
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        dirs << runtime + QStringLiteral("/marquelan/pending_saves");
    // Drops the empty entries, so the loops over these folders never build a path from "".
    dirs.removeAll(QString());
    return dirs;
}

// The SHA-1 hex of the session id gives a fixed 40-character name whatever characters the id
// holds. One id always maps to one file per folder, so a new note replaces the old one and
// removeNote finds it. resumePendingSaves recomputes this name to check that a note's contents
// match its file.
QString SessionPhotoSaver::notePath(const QString &dir, const QString &sessionId)
{
    if (dir.isEmpty() || sessionId.isEmpty())
        return QString();
    return dir + QLatin1Char('/')
           + QString::fromLatin1(QCryptographicHash::hash(sessionId.toUtf8(), QCryptographicHash::Sha1).toHex())
           + QStringLiteral(".json");
}

// The folders are tried in order and the first successful write stops the loop. A note therefore
// lands in the runtime folder only when the data-root folder cannot take it. quiet only suppresses
// the critical log.
bool SessionPhotoSaver::writeNote(const SessionSaveJob &job, bool quiet)
{
    for (const QString &dir : noteDirs()) {
        const QString path = notePath(dir, job.sessionId);
        if (!path.isEmpty() && QDir().mkpath(dir) && DurableFile::write(path, job.toJson(), true))
            return true;
    }
    if (!quiet)
        qCritical() << "[EventManager] cannot note the session save to do again:" << job.sessionId;
    return false;
}

// Removes the note from every folder, since it may sit in either. The folder is synced so that the
// removal survives a power cut.
void SessionPhotoSaver::removeNote(const QString &sessionId)
{
    for (const QString &dir : noteDirs()) {
        const QString path = notePath(dir, sessionId);
        if (!path.isEmpty() && QFile::remove(path))
            DurableFile::syncDirectory(dir);
    }
}

// Writes all rows of one job in one transaction on a fresh connection. The result is marked
// waiting when the whole save must be retried, dbOpenFailed when no connection opened (finish then
// writes on the main connection), and alreadySaved when a retried job finds that its rows exist.
SessionSaveResult SessionPhotoSaver::writeRows(const SessionSaveJob &job, const QString &dbPath, bool uploader,
                                               const SessionSaveHooks::UploadKeeper &keep)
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
        // SQLite retries a held lock for up to 5 s before returning BUSY, which classify turns
        // into a wait for the whole save.
        QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout=5000"));
        DatabaseManager::holdWritesUntilChecked(db);
        // Rolls back and throws away the partial saved and failed lists and the manifest, so the
        // caller sees only waiting and diskFull.
        const auto wait = [&](Failure f, const QString &why) {
            qWarning() << "[EventManager] session save waits to be done again:" << why;
            rollBack(db);
            result = SessionSaveResult{};
            result.waiting = true;
            result.diskFull = f == Failure::WaitDiskFull;
            return result;
        };
        // The write lock is taken first, for the whole save: the rows are committed only once
        // their uploads are kept, so a kill at any moment leaves either no rows or rows whose
        // photos reach the cloud; and a lock held elsewhere delays the whole save, never a row.
        QSqlQuery begin(db);
        const bool inTransaction = begin.exec(QStringLiteral("BEGIN IMMEDIATE"));
        // A row-level failure of BEGIN lets the save go on without a transaction, each insert
        // committing on its own. Nothing can be rolled back then, so the later failures never turn
        // into a wait.
        if (!inTransaction) {
            const Failure f = classify(begin.lastError(), dbPath);
            if (f != Failure::Row)
                return wait(f, begin.lastError().text());
            qWarning() << "[EventManager] session save without a transaction:" << begin.lastError().text();
        }
        // A retried save counts the session's original rows inside the transaction. Any row means
        // an earlier attempt committed, so it rolls back and reports alreadySaved instead of
        // inserting duplicates. A failed count always waits, keeping the disk-full case and
        // treating every other failure as a lock.
        if (job.again && inTransaction) {
            QSqlQuery done(db);
            done.prepare(QStringLiteral("SELECT COUNT(*) FROM photos WHERE session_id = :sid AND type = 'original'"));
            done.bindValue(QStringLiteral(":sid"), job.sessionId);
            if (!done.exec() || !done.next())
                return wait(classify(done.lastError(), dbPath) == Failure::WaitDiskFull ? Failure::WaitDiskFull : Failure::Wait,
                            done.lastError().text());
            if (done.value(0).toInt() > 0) {
                // Ends the SELECT before the rollback so the statement does not stay open.
                done.finish();
                rollBack(db);
                result.alreadySaved = true;
                return result;
            }
        }
        // index counts only inserted rows. If three paths are given and the second fails as a row
        // error, the first and third get indexes 1 and 2 and manifest names "001_…" and "002_…".
        int index = 1;
        for (const QString &path : job.paths) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("INSERT INTO photos (event_id, file_path, type, session_id, created_at) "
                                     "VALUES (:event_id, :file_path, :type, :session_id, :created_at)"));
            q.bindValue(QStringLiteral(":event_id"), job.eventId);
            q.bindValue(QStringLiteral(":file_path"), path);
            q.bindValue(QStringLiteral(":type"), QStringLiteral("original"));
            q.bindValue(QStringLiteral(":session_id"),
                        job.sessionId.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(job.sessionId));
            q.bindValue(QStringLiteral(":created_at"),
                        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
            // A row-level error, or any error outside a transaction, loses only this path: it is
            // listed as failed and the loop goes on.
            if (!q.exec()) {
                qCritical() << "Failed to add photo:" << q.lastError().text();
                const Failure f = classify(q.lastError(), dbPath);
                if (f != Failure::Row && inTransaction)
                    return wait(f, q.lastError().text());
                result.failedPhotos.append(path);
                continue;
            }
            result.savedPhotos.append({path, index});
            if (uploader)
                result.manifestNames.append(PhotosManifest::photoName(index, path));
            ++index;
        }
        // Only an uploader gets a manifest, and only when at least one row went in. When the write
        // fails but the disk is not full, the save goes on with an empty manifestPath.
        if (uploader && !result.manifestNames.isEmpty()) {
            const PhotosManifest manifest{job.eventId, job.hwid, result.manifestNames, job.sessionId};
            const QString manifestPath = manifestPathFor(job.sessionId);
            result.manifestPath = writeManifest(manifest, manifestPath);
            if (result.manifestPath.isEmpty() && inTransaction && SpaceReserve::isFull(QFileInfo(manifestPath).absolutePath()))
                return wait(Failure::WaitDiskFull, QStringLiteral("no room for the manifest"));
        }
        // The uploads are recorded before COMMIT. If they could not be kept and the data root is
        // full, the whole save waits rather than committing rows whose photos would never upload.
        if (uploader && keep && !result.savedPhotos.isEmpty()) {
            QList<QPair<int, QString>> photos;
            for (const auto &saved : std::as_const(result.savedPhotos))
                photos.append({saved.photoIndex, saved.filePath});
            const bool kept = keep(job.hwid, job.eventId, job.sessionId, job.rawPath, photos, result.manifestPath);
            if (!kept && inTransaction && SpaceReserve::isFull(AppPaths::instance()->dataRoot()))
                return wait(Failure::WaitDiskFull, QStringLiteral("no room for the upload records"));
        }
        // The session's photo count is refreshed on the same connection, so it commits together
        // with the rows.
        if (!result.savedPhotos.isEmpty())
            DatabaseManager::refreshSessionPhotoCount(db, job.sessionId);
        if (inTransaction) {
            QSqlQuery commit(db);
            // A lock or disk failure at COMMIT waits like the others. Any other failure rolls back
            // and moves every saved path to the failed list, clearing the manifest.
            if (!commit.exec(QStringLiteral("COMMIT"))) {
                qCritical() << "Failed to add photo:" << commit.lastError().text();
                const Failure f = classify(commit.lastError(), dbPath);
                if (f != Failure::Row)
                    return wait(f, commit.lastError().text());
                // The uploads are kept all the same: the photos reach the cloud without their rows.
                rollBack(db);
                for (const auto &saved : std::as_const(result.savedPhotos))
                    result.failedPhotos.append(saved.filePath);
                result.savedPhotos.clear();
                result.manifestNames.clear();
                result.manifestPath.clear();
            }
        }
        // Releases this function's handle before the guard removes the connection.
        db = QSqlDatabase();
    }
    return result;
}

SessionSaveResult SessionPhotoSaver::attempt(const SessionSaveJob &job, const QString &dbPath, bool uploader,
                                             const SessionSaveHooks::UploadKeeper &keep)
{
    // Noted before the rows are tried: the write may wait seconds for another program's lock,
    // and a power cut during that wait must leave the save for the next start to do.
    const bool noted = !job.sessionId.isEmpty() && (job.again || writeNote(job, true));
    SessionSaveResult r = writeRows(job, dbPath, uploader, keep);
    // The note is removed only if this call wrote one, or the job came from one. The reserve is
    // rebuilt except when the database could not be opened at all.
    if (!r.waiting) {
        if (noted)
            removeNote(job.sessionId);
        // Room again: the reserve is made for the next time the disk fills.
        if (!r.dbOpenFailed)
            SpaceReserve::instance().ensure();
        return r;
    }
    // Kept for the next start before anything else: with the disk full, on the reserve's room.
    const bool freed = r.diskFull && SpaceReserve::instance().release();
    if (!job.sessionId.isEmpty() && (job.again || !noted || freed))
        writeNote(job);
    if (!freed)
        return r;
    // The immediate second try is marked again (when there is a session id), so the count at the
    // start of writeRows catches rows the first try may have committed.
    SessionSaveJob again = job;
    again.again = !job.sessionId.isEmpty();
    r = writeRows(again, dbPath, uploader, keep);
    if (!r.waiting)
        removeNote(job.sessionId);
    // Told all the same: the booth runs on its last reserve.
    r.diskFull = true;
    return r;
}

// Every early return still emits sessionPhotosSaved so the guest flow never stalls. An empty
// session id is replaced by one from the session manager when it is present; otherwise it stays
// empty, and no note is written for it.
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
    SessionSaveJob job;
    job.eventId = eventId;
    job.hwid = machineIdOrDefault(m_db);
    job.sessionId = sessionIdIn;
    if (job.sessionId.isEmpty() && m_hooks.hasSessionManager())
        job.sessionId = m_hooks.createSession(eventId, job.hwid);
    if (m_hooks.hasUploader())
        m_hooks.setCurrentEventRawPath(e.rawPath);
    job.paths = localPaths(filePaths);
    job.rawPath = e.rawPath;
    start(job, true);
}

// Resolves the uploader, the keeper and the database file on the GUI thread, where the hooks live.
// The worker is counted before it is queued, and the worker holds its own reference to the
// counter.
void SessionPhotoSaver::start(const SessionSaveJob &job, bool first)
{
    const bool uploader = m_hooks.hasUploader();
    const SessionSaveHooks::UploadKeeper keep = uploader && m_hooks.uploadKeeper ? m_hooks.uploadKeeper()
                                                                                 : SessionSaveHooks::UploadKeeper();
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
            return attempt(job, dbPath, uploader, keep);
        },
        [this, job, first](SessionSaveResult r) { finish(job, first, std::move(r)); });
}

// Waiting saves are matched on both session id and event id. A waiting result adds the job once,
// marks it not running so retryWaiting starts it again, refreshes the storage-full flag and
// schedules a retry. On the first call it answers the guest at once and reports every path as
// incomplete.
void SessionPhotoSaver::finish(const SessionSaveJob &job, bool first, SessionSaveResult r)
{
    const QString &sessionId = job.sessionId;
    const QString &hwid = job.hwid;
    const int eventId = job.eventId;
    auto waiting = std::find_if(m_waiting.begin(), m_waiting.end(),
                                [&](const Waiting &w) { return w.job.sessionId == sessionId && w.job.eventId == eventId; });
    if (r.waiting) {
        if (waiting == m_waiting.end()) {
            Waiting w;
            w.job = job;
            w.job.again = !sessionId.isEmpty();
            m_waiting.append(w);
            waiting = m_waiting.end() - 1;
        }
        waiting->running = false;
        waiting->diskFull = r.diskFull;
        updateStorageFull();
        scheduleRetry();
        if (first) {
            // The guest goes on; the photos are on the disk and their save is done again.
            emit sessionPhotosSaved();
            emit sessionPhotosIncomplete(job.paths);
        }
        return;
    }
    // A save that finished leaves the waiting list, whatever its outcome.
    if (waiting != m_waiting.end())
        m_waiting.erase(waiting);
    // A save that went through on the last reserve still says the disk is full, until there is
    // room again.
    if (r.diskFull && !m_storageFull) {
        m_storageFull = true;
        emit storageFullChanged();
        watchForRoom();
    } else if (!r.diskFull) {
        updateStorageFull();
    }
    // A retry that went through resets the back-off to the first delay.
    if (!first) {
        m_retryMs = kFirstRetryMs;
        qInfo() << "[EventManager] session save done again:" << sessionId
                << (r.alreadySaved ? "(its rows were written already)" : "");
    }
    if (r.alreadySaved)
        return;
    // Each row is then written on the main connection. index advances only on success, and this
    // path writes no manifest.
    if (r.dbOpenFailed) {
        qCritical() << "EventManager: worker khong mo duoc DB — ghi bu tren main thread";
        int index = 1;
        for (const QString &path : job.paths) {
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
    // A retry runs after its session has ended, so the uploader's current event raw path is set
    // back to the job's first.
    if (!first && m_hooks.hasUploader())
        m_hooks.setCurrentEventRawPath(job.rawPath);
    for (const auto &saved : r.savedPhotos) {
        if (m_hooks.hasSessionManager())
            m_hooks.addPhotoToSession(sessionId, saved.filePath);
        if (m_hooks.hasUploader())
            m_hooks.uploadSessionPhoto(saved.filePath, hwid, eventId, sessionId, saved.photoIndex);
    }
    if (m_hooks.hasUploader() && !r.manifestPath.isEmpty())
        m_hooks.uploadManifest(r.manifestPath, hwid, eventId, sessionId);
    // Answered before the session is ended: the session flow asks for the video on this answer,
    // and the request is noted at once. A stop between the two then leaves either the note or a
    // session still open (whose video start-up makes); ended first, a stop in between would
    // leave an ended session with no trace of the video it owes.
    if (first)
        emit sessionPhotosSaved();
    if (m_hooks.hasSessionManager())
        m_hooks.endSession(sessionId);
    if (m_stepHook)
        m_stepHook("session ended");
    if (m_hooks.syncEventStatistics)
        m_hooks.syncEventStatistics(eventId);
    if (!r.failedPhotos.isEmpty())
        emit sessionPhotosIncomplete(r.failedPhotos);
}

// Storage counts as full while any waiting save is waiting for disk room. The signal is sent only
// on a change.
void SessionPhotoSaver::updateStorageFull()
{
    const bool full = std::any_of(m_waiting.cbegin(), m_waiting.cend(), [](const Waiting &w) { return w.diskFull; });
    if (full == m_storageFull)
        return;
    m_storageFull = full;
    emit storageFullChanged();
}

// Polls while the flag stays set and stops itself once it is cleared. While saves are waiting,
// they clear it. Otherwise it tries to rebuild the reserve on a pool thread, and clears the flag
// only if that worked and still nothing waits.
void SessionPhotoSaver::watchForRoom()
{
    if (!m_roomTimer) {
        m_roomTimer = new QTimer(this);
        m_roomTimer->setInterval(kRoomCheckMs);
        connect(m_roomTimer, &QTimer::timeout, this, [this] {
            if (!m_storageFull) {
                m_roomTimer->stop();
                return;
            }
            if (!m_waiting.isEmpty())
                return; // the saves that wait say when there is room
            // Room once the reserve can be made again.
            ThreadUtils::runThenMain(QThreadPool::globalInstance(), this, [] { return SpaceReserve::instance().ensure(); },
                                     [this](bool room) {
                                         if (room && m_waiting.isEmpty() && m_storageFull) {
                                             m_storageFull = false;
                                             emit storageFullChanged();
                                         }
                                     });
        });
    }
    m_roomTimer->start();
}

// Single-shot, and left alone while pending, so any number of waiting saves share one retry. Each
// scheduling doubles the next delay: first kFirstRetryMs, then twice that, four times, and so on
// up to kMaxRetryMs.
void SessionPhotoSaver::scheduleRetry()
{
    if (!m_retryTimer) {
        m_retryTimer = new QTimer(this);
        m_retryTimer->setSingleShot(true);
        connect(m_retryTimer, &QTimer::timeout, this, &SessionPhotoSaver::retryWaiting);
    }
    if (m_retryTimer->isActive())
        return;
    m_retryTimer->start(m_retryMs);
    m_retryMs = std::min(m_retryMs * 2, kMaxRetryMs);
}

// Starts every waiting save that has no worker yet; the running flag keeps a job from getting a
// second concurrent worker.
void SessionPhotoSaver::retryWaiting()
{
    for (Waiting &w : m_waiting) {
        if (w.running)
            continue;
        w.running = true;
        start(w.job, false);
    }
}

// On a pool thread, rebuilds the reserve and reads the notes of all note folders. A note is taken
// only if it opens, is at most 4 MiB, yields an eventId, and its file name matches its session
// id's hash. Others are moved to "<folder>_unreadable". A session noted in both folders is taken
// once. Back on the GUI thread, sessions already waiting are skipped and the others start as
// retries.
void SessionPhotoSaver::resumePendingSaves()
{
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this,
        [] {
            // The reserve for the next full disk, made at start when there is room.
            SpaceReserve::instance().ensure();
            QList<SessionSaveJob> jobs;
            for (const QString &dir : noteDirs()) {
                for (const QFileInfo &note : QDir(dir).entryInfoList({QStringLiteral("*.json")}, QDir::Files)) {
                    QFile f(note.filePath());
                    // A note is a few kilobytes; anything else is not one.
                    SessionSaveJob job;
                    if (f.open(QIODevice::ReadOnly) && f.size() <= 4 * 1024 * 1024)
                        job = SessionSaveJob::fromJson(f.readAll());
                    if (job.eventId > 0 && notePath(dir, job.sessionId) == note.filePath()) {
                        const bool twice = std::any_of(jobs.cbegin(), jobs.cend(),
                                                       [&](const SessionSaveJob &j) { return j.sessionId == job.sessionId; });
                        if (!twice)
                            jobs.append(job);
                    } else {
                        qWarning() << "[EventManager] unreadable session save note set aside:" << note.filePath();
                        QDir().mkpath(dir + QStringLiteral("_unreadable"));
                        QFile::rename(note.filePath(), dir + QStringLiteral("_unreadable/") + note.fileName());
                    }
                }
            }
            return jobs;
        },
        [this](const QList<SessionSaveJob> &jobs) {
            for (const SessionSaveJob &job : jobs) {
                const bool known = std::any_of(m_waiting.cbegin(), m_waiting.cend(),
                                               [&](const Waiting &w) { return w.job.sessionId == job.sessionId; });
                if (known)
                    continue;
                qInfo() << "[EventManager] doing the session save an earlier run left again:" << job.sessionId;
                Waiting w;
                w.job = job;
                w.running = true;
                m_waiting.append(w);
                start(job, false);
            }
        });
}

// Needs a non-empty, valid session id and a known event, and does nothing when that session is
// already waiting. The job is marked again so that existing rows are detected. It starts as a
// retry, so sessionPhotosSaved is not emitted for it.
void SessionPhotoSaver::saveLeftPhotos(int eventId, const QStringList &paths, const QString &sessionId)
{
    if (eventId < 1 || paths.isEmpty() || !m_db || sessionId.isEmpty() || !isValidSessionId(sessionId))
        return;
    const bool known = std::any_of(m_waiting.cbegin(), m_waiting.cend(),
                                   [&](const Waiting &w) { return w.job.sessionId == sessionId; });
    const EventRecord e = m_db->getEvent(eventId);
    if (known || e.id == 0)
        return;
    SessionSaveJob job;
    job.eventId = eventId;
    job.sessionId = sessionId;
    job.hwid = machineIdOrDefault(m_db);
    job.rawPath = e.rawPath;
    job.paths = localPaths(paths);
    job.again = true;
    Waiting w;
    w.job = job;
    w.running = true;
    m_waiting.append(w);
    start(job, false);
}

// Lists each session id that has a usable note in any folder, once. Unlike resumePendingSaves, it
// skips the file-name check and leaves unreadable notes in place.
QStringList SessionPhotoSaver::notedSessions()
{
    QStringList sessions;
    for (const QString &dir : noteDirs()) {
        for (const QFileInfo &note : QDir(dir).entryInfoList({QStringLiteral("*.json")}, QDir::Files)) {
            QFile f(note.filePath());
            if (!f.open(QIODevice::ReadOnly) || f.size() > 4 * 1024 * 1024)
                continue;
            const SessionSaveJob job = SessionSaveJob::fromJson(f.readAll());
            if (job.eventId > 0 && !sessions.contains(job.sessionId))
                sessions.append(job.sessionId);
        }
    }
    return sessions;
}

// Blocks the calling thread for up to timeoutMs until no worker is counted, and returns whether
// that happened. A worker's count drops as soon as its attempt returns.
bool SessionPhotoSaver::waitForSaves(int timeoutMs)
{
    std::unique_lock lock(m_running->mutex);
    return m_running->idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_running->count == 0; });
}

// Writes the rows one by one on the main connection, with no transaction, note or retry. It
// returns false on bad input, when no session can be created, or when any row failed. Event
// statistics are synced only when every row went in.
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
        // The fallback id ends in four upper-case hex digits from 0 to 65535; for example, 687
        // becomes "02AF".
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
    // index above 1 means at least one row was added, so there is a count to refresh.
    if (index > 1)
        DatabaseManager::refreshSessionPhotoCount(m_db->database(), sessionId);
    if (m_hooks.hasSessionManager() && !sessionId.isEmpty())
        m_hooks.endSession(sessionId);
    if (allOk && m_hooks.syncEventStatistics)
        m_hooks.syncEventStatistics(eventId);
    return allOk;
}
