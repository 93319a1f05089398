#include "events/sessionrecovery.h"

#include "base/apppaths.h"
#include "base/fileurl.h"
#include "base/threadutils.h"
#include "camera/capturedphotofinisher.h"
#include "db/databasemanager.h"
#include "events/sessionvideorequests.h"
#include "media/sessionphotosaver.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QSet>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <tuple>

struct SessionRecovery::Found
{
    QString sessionId;
    int eventId = 0;
    QStringList photos; // the session's originals on disk, in shot order
    bool save = false;  // no rows yet: saved from the files
    bool videoNoted = false;
};

struct SessionRecovery::RecordedCollage
{
    QString path;
    int eventId = 0;
    QString sessionId;
    QString rawPath;
    bool askUpload = false; // its upload was kept now (not by an earlier run): ask for it
};

struct SessionRecovery::Look
{
    QList<Found> found;
    QList<SessionVideoRequests::Note> videoNotes;
    QList<RecordedCollage> collages;
    int ended = 0;
};

namespace {

const QString kFinished = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

// Closes and removes the look's connection however it ends.
struct ConnectionGuard
{
    QString name;
    ~ConnectionGuard()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isValid() && db.isOpen())
                db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
};

// A photo the finishing step had moved aside to mirror it ("<photo>.origtmp") when the stop
// came, while the photo's own name was empty: it takes its name back.
void restoreSetAside(const QString& folder)
{
    for (const QFileInfo& backup : QDir(folder).entryInfoList({QStringLiteral("*.origtmp")}, QDir::Files)) {
        const QString photo = backup.absoluteFilePath().chopped(8);
        if (!QFileInfo::exists(photo) && QFile::rename(backup.absoluteFilePath(), photo))
            qInfo() << "[SessionRecovery] photo set aside by a stop put back:" << photo;
    }
}

} // namespace

SessionRecovery::SessionRecovery(DatabaseManager* db, SessionPhotoSaver* saver, SessionVideoRequests* videos,
                                 QObject* parent)
    : QObject(parent)
    , m_db(db)
    , m_saver(saver)
    , m_videos(videos)
    , m_before(QDateTime::currentDateTime().toString(kFinished))
    // Read now, before the saver does them again: a save it finishes first still owes a video.
    , m_notedSaves(SessionPhotoSaver::notedSessions())
    // Listed now: a collage this run notes is its own to record.
    , m_notedCollages(CollageNote::files())
{
    // The last session row of earlier runs, read before this run makes any (a restart may come
    // within the second an earlier session began, so its start time cannot tell).
    if (db) {
        QSqlQuery last(db->database());
        if (last.exec(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM sessions")) && last.next())
            m_lastEarlier = last.value(0).toLongLong();
    }
}

QStringList SessionRecovery::photoFilesOf(const QString& sessionId, const QStringList& fileNames)
{
    // "<id>_photo_<n>.<ext>", or "<id>_photo_<n>_<ms>.<ext>" when the first name was taken.
    const QString prefix = CapturedPhotoFinisher::sessionPhotoName(sessionId, 0, QString()).section(QLatin1Char('_'), 0, -2);
    const QRegularExpression shape(QStringLiteral("^%1_(\\d{3,})(?:_(\\d+))?\\.[A-Za-z0-9]{1,5}$").arg(QRegularExpression::escape(prefix)));
    QList<std::tuple<qint64, qint64, QString>> matched;
    for (const QString& name : fileNames) {
        const QRegularExpressionMatch m = shape.match(name);
        if (m.hasMatch())
            matched.append({m.captured(1).toLongLong(), m.captured(2).toLongLong(), name});
    }
    std::sort(matched.begin(), matched.end());
    QStringList out;
    for (const auto& entry : std::as_const(matched))
        out.append(std::get<2>(entry));
    return out;
}

void SessionRecovery::run()
{
    if (m_ran || !m_db)
        return;
    m_ran = true;
    const QString dbPath = m_db->database().databaseName();
    CollageInput collages;
    collages.notes = m_notedCollages;
    collages.keeper = m_collageKeeper ? m_collageKeeper() : CollageUploadKeeper();
    collages.hwid = m_db->getMachineHwid();
    collages.step = m_stepHook;
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this,
        [dbPath, last = m_lastEarlier, before = m_before, noted = m_notedSaves, collages] {
            return look(dbPath, last, before, noted, collages);
        },
        [this, hwid = collages.hwid](const Look& result) {
            if (!m_saver || !m_videos)
                return;
            for (const RecordedCollage& c : result.collages) {
                if (c.askUpload && m_collageUpload)
                    m_collageUpload(c.path, hwid, c.eventId, c.sessionId, c.rawPath);
            }
            int videos = 0;
            for (const SessionVideoRequests::Note& note : result.videoNotes)
                videos += m_videos->requestAgain(note) ? 1 : 0;
            const auto setting = [this](const char* key, const char* fallback) {
                return m_setting ? m_setting(QString::fromLatin1(key), QString::fromLatin1(fallback)) : QString::fromLatin1(fallback);
            };
            const bool videoOn = setting("video_enabled", "true") == QLatin1String("true");
            const int longEdge = setting("video_resolution", "1920").toInt() > 0 ? setting("video_resolution", "1920").toInt() : 1920;
            int takenUp = 0;
            for (const Found& f : result.found) {
                if (f.save) {
                    qInfo() << "[SessionRecovery] saving the photos a stop left of session" << f.sessionId << ":" << f.photos.size();
                    m_saver->saveLeftPhotos(f.eventId, f.photos, f.sessionId);
                    ++takenUp;
                }
                if (!videoOn || f.photos.isEmpty() || f.videoNoted)
                    continue;
                const QString video = m_videos->videoPath(f.eventId, f.sessionId);
                if (video.isEmpty() || QFileInfo::exists(video))
                    continue;
                qInfo() << "[SessionRecovery] making the video a stop cut off of session" << f.sessionId;
                videos += m_videos->requestVideo(f.eventId, f.sessionId, f.photos, longEdge) ? 1 : 0;
            }
            const int collagesRecorded = int(result.collages.size());
            if (takenUp || result.ended || videos || collagesRecorded)
                qInfo() << "[SessionRecovery] taken up:" << takenUp << "sessions saved," << result.ended << "ended,"
                        << videos << "videos asked for," << collagesRecorded << "collages recorded";
            emit finished(takenUp, result.ended, videos, collagesRecorded);
        });
}

// A reading of what the last run left; the sessions that need no more than their status get it
// here. `noted`: sessions whose save an earlier run noted (the saver does those again).
SessionRecovery::Look SessionRecovery::look(const QString& dbPath, qint64 lastEarlier, const QString& before,
                                            const QStringList& noted, const CollageInput& collages)
{
    Look out;
    out.videoNotes = SessionVideoRequests::readNotes();
    QSet<QString> videoNoted;
    for (const SessionVideoRequests::Note& note : std::as_const(out.videoNotes))
        if (note.kind == SessionVideoRequests::Kind::Video)
            videoNoted.insert(note.sessionId);

    static std::atomic<int> counter{0};
    ConnectionGuard guard{QStringLiteral("mq_session_recovery_%1").arg(counter.fetch_add(1))};
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), guard.name);
    db.setDatabaseName(dbPath);
    if (dbPath.isEmpty() || !db.open()) {
        qWarning() << "[SessionRecovery] cannot open the database:" << db.lastError().text();
        return out;
    }
    QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout=5000"));

    struct Session
    {
        QString id;
        int eventId = 0;
        bool eventKnown = false;
        QString rawPath;
        bool active = false;
    };
    QList<Session> sessions;
    const auto read = [&](QSqlQuery& q) {
        while (q.next()) {
            Session s;
            s.id = q.value(0).toString();
            s.eventId = q.value(1).toInt();
            s.eventKnown = !q.value(2).isNull();
            s.rawPath = FileUrl::toLocalPath(q.value(3).toString());
            s.active = q.value(4).toString() == QLatin1String("active");
            if (!s.id.isEmpty() && std::none_of(sessions.cbegin(), sessions.cend(), [&](const Session& o) { return o.id == s.id; }))
                sessions.append(s);
        }
    };
    const QString columns = QStringLiteral("SELECT s.session_id, s.event_id, e.id, e.raw_path, s.status FROM sessions s "
                                           "LEFT JOIN events e ON e.id = s.event_id ");
    QSqlQuery open(db);
    if (lastEarlier >= 0) {
        open.prepare(columns + QStringLiteral("WHERE s.status = 'active' AND s.id <= :last"));
        open.bindValue(QStringLiteral(":last"), lastEarlier);
    } else {
        open.prepare(columns + QStringLiteral("WHERE s.status = 'active' AND s.started_at < :before"));
        open.bindValue(QStringLiteral(":before"), before);
    }
    if (!open.exec()) {
        qWarning() << "[SessionRecovery] cannot read the sessions:" << open.lastError().text();
        return out;
    }
    read(open);
    open.finish();
    for (const QString& id : noted) {
        QSqlQuery one(db);
        one.prepare(columns + QStringLiteral("WHERE s.session_id = :sid"));
        one.bindValue(QStringLiteral(":sid"), id);
        if (one.exec())
            read(one);
    }

    QHash<QString, QStringList> folders; // raw folder -> its file names, listed once
    QStringList abandoned, completed;
    for (const Session& s : std::as_const(sessions)) {
        QStringList photos;
        if (s.eventKnown && !s.rawPath.isEmpty()) {
            auto listed = folders.find(s.rawPath);
            if (listed == folders.end()) {
                restoreSetAside(s.rawPath);
                listed = folders.insert(s.rawPath, QDir(s.rawPath).entryList(QDir::Files));
            }
            for (const QString& name : photoFilesOf(s.id, listed.value())) {
                const QFileInfo file(QDir(s.rawPath).filePath(name));
                // An empty file is what a stop during the download leaves: no photo.
                if (file.size() > 0)
                    photos.append(file.absoluteFilePath());
            }
        }
        QSqlQuery rows(db);
        rows.prepare(QStringLiteral("SELECT COUNT(*) FROM photos WHERE session_id = :sid AND type = 'original'"));
        rows.bindValue(QStringLiteral(":sid"), s.id);
        const int rowCount = rows.exec() && rows.next() ? rows.value(0).toInt() : -1;
        rows.finish();
        if (rowCount < 0)
            continue; // unreadable now (locked): looked at again at the next start
        Found f;
        f.sessionId = s.id;
        f.eventId = s.eventId;
        f.photos = photos;
        f.videoNoted = videoNoted.contains(s.id);
        if (noted.contains(s.id)) {
            // Saved by the saver; a save whose rows went in before the stop is only ended here.
            if (rowCount > 0 && s.active)
                completed.append(s.id);
            out.found.append(f);
        } else if (!s.eventKnown || (photos.isEmpty() && rowCount == 0)) {
            abandoned.append(s.id);
        } else if (rowCount > 0) {
            completed.append(s.id); // its rows were written; the stop came before it was ended
            out.found.append(f);
        } else {
            f.save = true;
            out.found.append(f);
        }
    }

    // Statuses in one go; a locked database leaves them for the next start.
    const QString now = QDateTime::currentDateTime().toString(kFinished);
    QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE"));
    bool written = true;
    const auto mark = [&](const QStringList& ids, const QString& status) {
        for (const QString& id : ids) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("UPDATE sessions SET status = :status, ended_at = :ended "
                                     "WHERE session_id = :sid AND status = 'active'"));
            q.bindValue(QStringLiteral(":status"), status);
            q.bindValue(QStringLiteral(":ended"), now);
            q.bindValue(QStringLiteral(":sid"), id);
            written = q.exec() && written;
        }
    };
    // "abandoned": no photo of the session reached the disk (the guest left, or the booth stopped first).
    mark(abandoned, QStringLiteral("abandoned"));
    mark(completed, QStringLiteral("completed"));
    if (written && QSqlQuery(db).exec(QStringLiteral("COMMIT"))) {
        out.ended = int(abandoned.size() + completed.size());
        for (const QString& id : std::as_const(abandoned))
            qInfo() << "[SessionRecovery] session ended without photos (abandoned):" << id;
    } else {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        qWarning() << "[SessionRecovery] session statuses not written; tried again at the next start";
    }
    // After the originals' folders were put right (a photo set aside is back under its name).
    out.collages = recordCollages(db, collages);
    db = QSqlDatabase();
    return out;
}

// Each step can be cut off by a kill; the next start then finds the note again and goes on where
// it was: a collage row means recorded (its upload was kept before it), a record an earlier run
// kept stands for the upload.
QList<SessionRecovery::RecordedCollage> SessionRecovery::recordCollages(QSqlDatabase& db, const CollageInput& in)
{
    QList<RecordedCollage> out;
    const auto step = [&in](const char* name) {
        if (in.step)
            in.step(name);
    };
    for (const QString& file : in.notes) {
        const CollageNote note = CollageNote::read(file);
        if (note.eventId == 0)
            continue;
        QSqlQuery rows(db);
        rows.prepare(QStringLiteral("SELECT COUNT(*) FROM photos WHERE session_id = :sid AND type = 'collage'"));
        rows.bindValue(QStringLiteral(":sid"), note.sessionId);
        const int rowCount = rows.exec() && rows.next() ? rows.value(0).toInt() : -1;
        rows.finish();
        if (rowCount < 0)
            continue; // unreadable now (locked): the next start
        if (rowCount > 0) {
            CollageNote::remove(note.sessionId);
            continue;
        }
        QSqlQuery event(db);
        event.prepare(QStringLiteral("SELECT raw_path FROM events WHERE id = :id"));
        event.bindValue(QStringLiteral(":id"), note.eventId);
        if (!event.exec()) {
            qWarning() << "[SessionRecovery] cannot read the event of a cut-off collage:" << event.lastError().text();
            continue;
        }
        if (!event.next()) {
            qWarning() << "[SessionRecovery] the event of a cut-off collage is gone, not recorded:" << note.sessionId;
            CollageNote::remove(note.sessionId);
            continue;
        }
        const QString rawPath = event.value(0).toString();
        event.finish();

        // The file is written whole or not at all; one that cannot be read is composed again.
        const QString path = note.job.outputPath;
        if (!QImageReader(path).size().isValid()) {
            qInfo() << "[SessionRecovery] composing again the collage a stop cut off of session" << note.sessionId;
            if (!note.job.render()) {
                const bool inputs = QFileInfo::exists(note.job.framePath)
                                    && std::any_of(note.job.photos.cbegin(), note.job.photos.cend(),
                                                   [](const QString& p) { return QFileInfo::exists(p); });
                qWarning() << "[SessionRecovery] the cut-off collage could not be composed again:" << path
                           << (inputs ? "(tried again at the next start)" : "(its frame or photos are gone)");
                if (!inputs)
                    CollageNote::remove(note.sessionId);
                continue;
            }
        }
        int kept = 1;
        if (in.keeper) {
            kept = in.keeper.keep(path, in.hwid, note.eventId, note.sessionId, rawPath, true);
            if (kept < 0 || !in.keeper.flush()) {
                qWarning() << "[SessionRecovery] the cut-off collage's upload could not be kept; tried again at the next start:"
                           << path;
                continue;
            }
        }
        step("recovered collage kept");
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO photos (event_id, file_path, type, session_id, created_at) "
                                      "VALUES (:event_id, :file_path, 'collage', :session_id, :created_at)"));
        insert.bindValue(QStringLiteral(":event_id"), note.eventId);
        insert.bindValue(QStringLiteral(":file_path"), path);
        insert.bindValue(QStringLiteral(":session_id"), note.sessionId);
        insert.bindValue(QStringLiteral(":created_at"), QDateTime::currentDateTime().toString(kFinished));
        if (!insert.exec()) {
            qWarning() << "[SessionRecovery] the cut-off collage's row not written; tried again at the next start:"
                       << insert.lastError().text();
            continue;
        }
        step("recovered collage recorded");
        CollageNote::remove(note.sessionId);
        qInfo() << "[SessionRecovery] collage a stop cut off recorded for session" << note.sessionId << ":" << path;
        out.append(RecordedCollage{path, note.eventId, note.sessionId, rawPath, in.keeper && kept == 1});
    }
    return out;
}
