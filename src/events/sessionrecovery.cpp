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

struct SessionRecovery::Look
{
    QList<Found> found;
    QList<SessionVideoRequests::Note> videoNotes;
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
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), this,
        [dbPath, last = m_lastEarlier, before = m_before, noted = m_notedSaves] { return look(dbPath, last, before, noted); },
        [this](const Look& result) {
            if (!m_saver || !m_videos)
                return;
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
            if (takenUp || result.ended || videos)
                qInfo() << "[SessionRecovery] taken up:" << takenUp << "sessions saved," << result.ended << "ended,"
                        << videos << "videos asked for";
            emit finished(takenUp, result.ended, videos);
        });
}

// A reading of what the last run left; the sessions that need no more than their status get it
// here. `noted`: sessions whose save an earlier run noted (the saver does those again).
SessionRecovery::Look SessionRecovery::look(const QString& dbPath, qint64 lastEarlier, const QString& before,
                                            const QStringList& noted)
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
    db = QSqlDatabase();
    return out;
}
