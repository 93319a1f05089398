// Photos, sessions, print counters and the upload queue table.
#include "db/databasemanager.h"
#include "db/dbvalues.h"
#include "db/nativestatement.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

using namespace DbValues;

namespace {

// Returns the first column of the first row, or 0 when the query fails or returns no row, so a
// caller cannot tell a failed query from a real count of zero.
int countQuery(QSqlQuery &q)
{
    if (!q.exec() || !q.next())
        return 0;
    return q.value(0).toInt();
}

} // namespace

// Stamps created_at with the current time, so it reflects when the row was written rather than any
// time carried in the record; the label passed to execOrDefer is its description for the log, such
// as "original photo /a.jpg" for type "original".
bool DatabaseManager::addPhoto(const PhotoRecord &photo)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO photos (event_id, file_path, type, session_id, created_at) "
                             "VALUES (:event_id, :file_path, :type, :session_id, :created_at)"));
    q.bindValue(QStringLiteral(":event_id"), photo.eventId);
    q.bindValue(QStringLiteral(":file_path"), photo.filePath);
    q.bindValue(QStringLiteral(":type"), photo.type);
    // An empty sessionId is bound as a typed null QString, so the column stores NULL rather than
    // an empty string.
    q.bindValue(QStringLiteral(":session_id"),
                photo.sessionId.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(photo.sessionId));
    q.bindValue(QStringLiteral(":created_at"), nowIso());
    if (!execOrDefer(q, QStringLiteral("%1 photo %2").arg(photo.type, photo.filePath))) {
        qCritical() << "Failed to add photo:" << q.lastError().text();
        return false;
    }
    return true;
}

// Runs the shared reader on this manager's own connection.
QList<PhotoRecord> DatabaseManager::getPhotosForEvent(int eventId)
{
    return photosForEvent(m_db, eventId);
}

// Takes the connection as a parameter so the same read can run on another connection; rows come
// newest first, and id DESC orders rows that share a created_at.
QList<PhotoRecord> DatabaseManager::photosForEvent(const QSqlDatabase &db, int eventId)
{
    // An event's gallery grows to thousands of rows: read on the native handle (see NativeStatement).
    NativeStatement q(db, "SELECT id, event_id, file_path, session_id, type, created_at FROM photos "
                            "WHERE event_id = ?1 ORDER BY created_at DESC, id DESC");
    q.bind(1, eventId);
    QList<PhotoRecord> out;
    // One parser serves every row of the loop instead of a new one per row.
    IsoParser createdAt;
    NativeStatement::Repeat session, type, created;
    while (q.next()) {
        PhotoRecord p;
        p.id = int(q.number(0));
        p.eventId = int(q.number(1));
        p.filePath = q.string(2);
        p.sessionId = q.string(3, session);
        p.type = q.string(4, type);
        p.createdAt = createdAt(q.string(5, created));
        out.append(p);
    }
    // The error is checked only after the loop, so rows read before a failure are thrown away and
    // the caller gets an empty list.
    if (q.hasError()) {
        qWarning() << "[DB] getPhotosForEvent failed:" << q.errorText();
        return {};
    }
    return out;
}

// Counts only rows of type 'original', so collage and printed rows of the same event are left out;
// a non-positive id returns 0 without running a query.
int DatabaseManager::getPhotoCountForEvent(int eventId)
{
    if (eventId <= 0)
        return 0;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM photos WHERE event_id = :id AND type = 'original'"));
    q.bindValue(QStringLiteral(":id"), eventId);
    return countQuery(q);
}

// Rewrites the path of every collage row of the session; empty arguments are rejected before any
// query runs.
bool DatabaseManager::updateCollageFilePath(const QString &sessionId, const QString &newPath)
{
    if (sessionId.isEmpty() || newPath.isEmpty())
        return false;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE photos SET file_path = :fp WHERE session_id = :sid AND type = 'collage'"));
    q.bindValue(QStringLiteral(":fp"), newPath);
    q.bindValue(QStringLiteral(":sid"), sessionId);
    // When the update runs now but matches no collage row, the function returns false even though
    // the statement succeeded.
    if (!execOrDefer(q, QStringLiteral("collage path of ") + sessionId)) {
        qWarning() << "[DB] updateCollageFilePath failed:" << q.lastError().text();
        return false;
    }
    // Kept for later, it counts as done: the row is there by the time the lock passes.
    return !q.isActive() || q.numRowsAffected() > 0;
}

// Keeps at most one printed row per session by updating it first and inserting only when the
// update found nothing. For a session with no printed row, the update affects 0 rows and addPhoto
// inserts one; with an existing row, only its path changes.
bool DatabaseManager::upsertPrintedPhoto(int eventId, const QString &sessionId, const QString &filePath)
{
    if (sessionId.isEmpty() || filePath.isEmpty())
        return false;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE photos SET file_path = :fp WHERE session_id = :sid AND type = 'printed'"));
    q.bindValue(QStringLiteral(":fp"), filePath);
    q.bindValue(QStringLiteral(":sid"), sessionId);
    if (!execOrDefer(q, QStringLiteral("printed photo of ") + sessionId)) {
        qWarning() << "[DB] upsertPrintedPhoto update failed:" << q.lastError().text();
        return false;
    }
    if (!q.isActive()) {
        // Kept for later: the insert follows the update, and adds the row only if it found none.
        QSqlQuery insert(m_db);
        // The guarded INSERT re-checks inside the statement itself, so if the kept update already
        // changed an existing printed row, no second row is added.
        insert.prepare(QStringLiteral(
            "INSERT INTO photos (event_id, file_path, type, session_id, created_at) "
            "SELECT :event_id, :file_path, 'printed', :session_id, :created_at "
            "WHERE NOT EXISTS (SELECT 1 FROM photos WHERE session_id = :sid AND type = 'printed')"));
        insert.bindValue(QStringLiteral(":event_id"), eventId);
        insert.bindValue(QStringLiteral(":file_path"), filePath);
        insert.bindValue(QStringLiteral(":session_id"), sessionId);
        insert.bindValue(QStringLiteral(":created_at"), nowIso());
        // :sid and :session_id carry the same value; the statement uses two placeholder names for
        // it.
        insert.bindValue(QStringLiteral(":sid"), sessionId);
        return execOrDefer(insert, QStringLiteral("printed photo of ") + sessionId);
    }
    // One or more changed rows means an existing printed row now holds the new path.
    if (q.numRowsAffected() > 0)
        return true;
    // No printed row matched, so a new one is built and written through addPhoto, which stamps
    // created_at.
    PhotoRecord p;
    p.eventId = eventId;
    p.filePath = filePath;
    p.sessionId = sessionId;
    p.type = QStringLiteral("printed");
    return addPhoto(p);
}

// Every new session starts with status 'active' and started_at set to now; ended_at stays unset
// until markSessionCompleted.
bool DatabaseManager::insertSession(const QString &sessionId, int eventId, const QString &hwid)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO sessions (session_id, event_id, hwid, started_at, status) "
                             "VALUES (:session_id, :event_id, :hwid, :started_at, 'active')"));
    q.bindValue(QStringLiteral(":session_id"), sessionId);
    q.bindValue(QStringLiteral(":event_id"), eventId);
    q.bindValue(QStringLiteral(":hwid"), hwid);
    q.bindValue(QStringLiteral(":started_at"), nowIso());
    if (!execOrDefer(q, QStringLiteral("session ") + sessionId)) {
        qCritical() << "Failed to create session:" << q.lastError().text();
        return false;
    }
    qDebug() << "Session created:" << sessionId;
    return true;
}

// An unknown session id matches no row, but the update still succeeds, so the function returns
// true.
bool DatabaseManager::markSessionCompleted(const QString &sessionId)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE sessions SET ended_at = :ended_at, status = 'completed' "
                             "WHERE session_id = :session_id"));
    q.bindValue(QStringLiteral(":ended_at"), nowIso());
    q.bindValue(QStringLiteral(":session_id"), sessionId);
    if (!execOrDefer(q, QStringLiteral("end of session ") + sessionId)) {
        qCritical() << "Failed to end session:" << q.lastError().text();
        return false;
    }
    return true;
}

// Returns an empty row both when the session does not exist and when the query fails.
SessionRow DatabaseManager::getSession(const QString &sessionId)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT session_id, event_id, hwid, started_at, ended_at, photo_count, status "
                             "FROM sessions WHERE session_id = :session_id"));
    q.bindValue(QStringLiteral(":session_id"), sessionId);
    if (!q.exec() || !q.next())
        return {};
    SessionRow row;
    // Text columns are read as strings, so a NULL ended_at on an active session becomes an empty
    // string.
    for (const char *col : {"session_id", "hwid", "started_at", "ended_at", "status"})
        row.insert(QLatin1String(col), q.value(QLatin1String(col)).toString());
    // event_id and photo_count are stored as integers; the other keys hold strings.
    row.insert(QStringLiteral("event_id"), q.value(QStringLiteral("event_id")).toInt());
    row.insert(QStringLiteral("photo_count"), q.value(QStringLiteral("photo_count")).toInt());
    return row;
}

int DatabaseManager::getSessionCountForEvent(int eventId)
{
    if (eventId <= 0)
        return 0;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM sessions WHERE event_id = :id"));
    q.bindValue(QStringLiteral(":id"), eventId);
    return countQuery(q);
}

// Adds count to the overall total and to either the cut or the no-cut counter, for example count 2
// with cut adds 2 to print_count and 2 to print_count_cut. Nothing stops a repeated call from
// counting the same print twice.
bool DatabaseManager::incrementPrintCount(int eventId, int count, bool cut)
{
    if (eventId <= 0 || count <= 0)
        return false;
    QSqlQuery q(m_db);
    q.prepare(cut ? QStringLiteral(
                  "UPDATE events SET print_count = print_count + :c, print_count_cut = print_count_cut + :c2 WHERE id = :id")
                  : QStringLiteral(
                  "UPDATE events SET print_count = print_count + :c, print_count_nocut = print_count_nocut + :c2 WHERE id = :id"));
    // :c and :c2 carry the same value; the statement uses two placeholder names for it.
    q.bindValue(QStringLiteral(":c"), count);
    q.bindValue(QStringLiteral(":c2"), count);
    q.bindValue(QStringLiteral(":id"), eventId);
    if (!execOrDefer(q, QStringLiteral("print count of event %1").arg(eventId))) {
        qWarning() << "Failed to increment print count:" << q.lastError().text();
        return false;
    }
    qDebug() << "Print count incremented for event" << eventId << "by" << count
             << (cut ? "(cut)" : "(no-cut)");
    return true;
}

// A duplicate printId is not an error: the ignored insert still succeeds, so a repeated call
// returns true without changing any counter.
bool DatabaseManager::incrementPrintCountOnce(const QString &printId, int eventId, int count, bool cut)
{
    if (printId.isEmpty() || eventId <= 0 || count <= 0)
        return false;
    // One statement: the ledger row and the counters (its trigger) land together or not at all,
    // and a print already in the ledger is ignored, trigger included.
    QSqlQuery q(m_db);
    // counted_at is set by SQLite's datetime('now'), not by nowIso like the other timestamps in
    // this file.
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO counted_prints (print_id, event_id, photos, cut, counted_at) "
                             "VALUES (:p, :e, :c, :cut, datetime('now'))"));
    q.bindValue(QStringLiteral(":p"), printId);
    q.bindValue(QStringLiteral(":e"), eventId);
    q.bindValue(QStringLiteral(":c"), count);
    // cut is stored as 1 or 0.
    q.bindValue(QStringLiteral(":cut"), cut ? 1 : 0);
    if (!execOrDefer(q, QStringLiteral("print count of event %1 (print %2)").arg(eventId).arg(printId))) {
        qWarning() << "Failed to increment print count:" << q.lastError().text();
        return false;
    }
    return true;
}

// sql must bind :id and select a single column. A non-positive id, a failed query or a missing
// event all yield 0; only the warning depends on warnWhenMissing.
int DatabaseManager::readPrintCounter(int eventId, const char *sql, bool warnWhenMissing)
{
    if (eventId <= 0)
        return 0;
    QSqlQuery q(m_db);
    q.prepare(QString::fromLatin1(sql));
    q.bindValue(QStringLiteral(":id"), eventId);
    if (!q.exec() || !q.next()) {
        if (warnWhenMissing)
            qWarning() << "Failed to get print count for event" << eventId;
        return 0;
    }
    return q.value(0).toInt();
}

int DatabaseManager::getPrintCount(int eventId)
{
    // Only the total counter logs a warning when the event row is missing.
    return readPrintCounter(eventId, "SELECT print_count FROM events WHERE id = :id", true);
}

int DatabaseManager::getPrintCountCut(int eventId)
{
    return readPrintCounter(eventId, "SELECT print_count_cut FROM events WHERE id = :id", false);
}

int DatabaseManager::getPrintCountNoCut(int eventId)
{
    return readPrintCounter(eventId, "SELECT print_count_nocut FROM events WHERE id = :id", false);
}

// Uses plain exec rather than execOrDefer, and each call adds one to photo_count, so linking the
// same photo twice counts it twice.
bool DatabaseManager::addPhotoToSession(int photoId, const QString &sessionId)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE photos SET session_id = :session_id WHERE id = :photo_id"));
    q.bindValue(QStringLiteral(":session_id"), sessionId);
    q.bindValue(QStringLiteral(":photo_id"), photoId);
    if (!q.exec()) {
        qCritical() << "Failed to add photo to session:" << q.lastError().text();
        return false;
    }
    // The same query object is prepared again for the counter update. Its result is not checked,
    // so the function returns true even if the count was not updated.
    q.prepare(QStringLiteral("UPDATE sessions SET photo_count = photo_count + 1 WHERE session_id = :session_id"));
    q.bindValue(QStringLiteral(":session_id"), sessionId);
    q.exec();
    return true;
}

// Recomputes photo_count from the photos table instead of incrementing it, so repeated calls give
// the same result. For example, 3 originals and 1 collage in the session give a photo_count of 3.
bool DatabaseManager::refreshSessionPhotoCount(const QSqlDatabase &db, const QString &sessionId)
{
    if (sessionId.isEmpty())
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE sessions SET photo_count = (SELECT COUNT(*) FROM photos "
                             "WHERE session_id = :sid AND type = 'original') WHERE session_id = :sid2"));
    q.bindValue(QStringLiteral(":sid"), sessionId);
    // :sid and :sid2 carry the same session id; the statement uses two placeholder names for it.
    q.bindValue(QStringLiteral(":sid2"), sessionId);
    if (!q.exec()) {
        qWarning() << "[DB] refreshSessionPhotoCount failed:" << q.lastError().text();
        return false;
    }
    return true;
}

// New entries always start as 'pending'; the insert runs with plain exec, not execOrDefer.
bool DatabaseManager::addToUploadQueue(int photoId, const QString &sessionId, const QString &s3Path,
                                       const QString &localPath)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO upload_queue (photo_id, session_id, s3_path, local_path, upload_status) "
                             "VALUES (:photo_id, :session_id, :s3_path, :local_path, 'pending')"));
    q.bindValue(QStringLiteral(":photo_id"), photoId);
    q.bindValue(QStringLiteral(":session_id"), sessionId);
    q.bindValue(QStringLiteral(":s3_path"), s3Path);
    q.bindValue(QStringLiteral(":local_path"), localPath);
    if (!q.exec()) {
        qCritical() << "Failed to add to upload queue:" << q.lastError().text();
        return false;
    }
    return true;
}

// A 'completed' status records uploaded_at; any other status records the time in last_attempt
// instead. retry_count is not changed here.
bool DatabaseManager::updateUploadStatus(int queueId, const QString &status)
{
    QSqlQuery q(m_db);
    if (status == QLatin1String("completed")) {
        q.prepare(QStringLiteral("UPDATE upload_queue SET upload_status = :status, uploaded_at = :uploaded_at "
                                 "WHERE id = :id"));
        q.bindValue(QStringLiteral(":uploaded_at"), nowIso());
    } else {
        q.prepare(QStringLiteral("UPDATE upload_queue SET upload_status = :status, last_attempt = :last_attempt "
                                 "WHERE id = :id"));
        q.bindValue(QStringLiteral(":last_attempt"), nowIso());
    }
    q.bindValue(QStringLiteral(":status"), status);
    q.bindValue(QStringLiteral(":id"), queueId);
    if (!execOrDefer(q, QStringLiteral("upload %1 %2").arg(queueId).arg(status))) {
        qCritical() << "Failed to update upload status:" << q.lastError().text();
        return false;
    }
    return true;
}

// Returns both pending and failed entries. In SQLite, NULLs sort first in ascending order, so
// entries with no last_attempt come before ones tried earlier, and id breaks ties. A failed query
// returns an empty list without logging.
QList<PendingUploadRow> DatabaseManager::getPendingUploads()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT id, photo_id, session_id, s3_path, local_path, retry_count "
                               "FROM upload_queue WHERE upload_status IN ('pending', 'failed') "
                               "ORDER BY last_attempt ASC, id ASC")))
        return {};
    QList<PendingUploadRow> out;
    while (q.next()) {
        PendingUploadRow row;
        row.insert(QStringLiteral("id"), q.value(QStringLiteral("id")).toInt());
        row.insert(QStringLiteral("photo_id"), q.value(QStringLiteral("photo_id")).toInt());
        row.insert(QStringLiteral("session_id"), q.value(QStringLiteral("session_id")).toString());
        row.insert(QStringLiteral("s3_path"), q.value(QStringLiteral("s3_path")).toString());
        row.insert(QStringLiteral("local_path"), q.value(QStringLiteral("local_path")).toString());
        row.insert(QStringLiteral("retry_count"), q.value(QStringLiteral("retry_count")).toInt());
        out.append(row);
    }
    return out;
}
