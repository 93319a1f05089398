/*
 * Queues video and timelapse requests per session and hands them one at a time to the video
 * creator, with a separate lane for each kind. Each request is first written as a small JSON note
 * under the data root's "pending_videos" folder. If the app stops before the result arrives,
 * readNotes and requestAgain can make it again. A job starts only after the creator reports the
 * encoder available. Results come back through the creator's signals to onResult, which passes the
 * file to the upload hook, deletes the note, removes the session's frame folder on the
 * single-thread cleanup pool and then emits the handled signal.
 */
#include "events/sessionvideorequests.h"

#include "base/apppaths.h"
#include "base/durablefile.h"
#include "base/fileurl.h"
#include "base/threadutils.h"
#include "video/videocreator.h"
#include "db/databasemanager.h"
#include "db/eventrecord.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>

namespace {

// Any kind other than Video maps to "timelapse". These strings go into the note JSON and into the
// hashed note file name, so changing them would leave existing notes unmatched by notePath and
// readNotes would set them aside.
const char* kindName(SessionVideoRequests::Kind kind)
{
    return kind == SessionVideoRequests::Kind::Video ? "video" : "timelapse";
}

// mkpath's result is ignored: the path comes back even if the folder could not be made.
QString ensured(const QString& dir)
{
    QDir().mkpath(dir);
    return dir;
}

// The empty check matters because QDir("") means the current directory, and removeRecursively
// would then empty it.
void removeFolder(const QString& dir)
{
    if (!dir.isEmpty() && QFileInfo::exists(dir))
        QDir(dir).removeRecursively();
}

} // namespace

// Writes the same five keys that fromJson reads back.
QByteArray SessionVideoRequests::Note::toJson() const
{
    return QJsonDocument(QJsonObject{{QStringLiteral("kind"), QString::fromLatin1(kindName(kind))},
                                     {QStringLiteral("eventId"), eventId},
                                     {QStringLiteral("sessionId"), sessionId},
                                     {QStringLiteral("photos"), QJsonArray::fromStringList(photos)},
                                     {QStringLiteral("maxLongEdge"), maxLongEdge}})
        .toJson(QJsonDocument::Compact);
}

// eventId is set only when every check below passes. Otherwise it stays at Note's default, and
// readNotes keeps a note only when eventId > 0. For example,
// {"kind":"video","eventId":7,"sessionId":"s1","photos":[]} has no photos, so it is not accepted.
// The same object with kind "timelapse" is accepted, because a timelapse needs no photos.
SessionVideoRequests::Note SessionVideoRequests::Note::fromJson(const QByteArray& json)
{
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    Note note;
    const QString kind = o.value(QStringLiteral("kind")).toString();
    // An unknown kind reads as Video here, but `known` below still rejects it.
    note.kind = kind == QLatin1String("timelapse") ? Kind::Timelapse : Kind::Video;
    note.sessionId = o.value(QStringLiteral("sessionId")).toString();
    for (const QJsonValue& v : o.value(QStringLiteral("photos")).toArray())
        if (v.isString() && !v.toString().isEmpty())
            note.photos.append(v.toString());
    // A missing or non-integer value gives 1920.
    note.maxLongEdge = o.value(QStringLiteral("maxLongEdge")).toInt(1920);
    const int eventId = o.value(QStringLiteral("eventId")).toInt();
    const bool known = kind == QLatin1String("video") || kind == QLatin1String("timelapse");
    if (known && eventId > 0 && isUsableSessionId(note.sessionId) && (note.kind == Kind::Timelapse || !note.photos.isEmpty()))
        note.eventId = eventId;
    return note;
}

SessionVideoRequests::SessionVideoRequests(DatabaseManager* db, QObject* parent)
    : QObject(parent)
    , m_db(db)
{
    // One at a time, so the handled signals keep the order of the results.
    m_cleanup.setMaxThreadCount(1);
}

// Connections to the previous creator are dropped, so its late signals cannot end a job in
// onResult. A null creator leaves the queued jobs waiting.
void SessionVideoRequests::setVideoCreator(VideoCreator* creator)
{
    if (m_creator)
        disconnect(m_creator, nullptr, this, nullptr);
    m_creator = creator;
    if (!creator)
        return;
    connect(creator, &VideoCreator::videoCreationFinished, this,
            [this](const QString& path) { onResult(Kind::Video, path, {}); });
    connect(creator, &VideoCreator::videoCreationError, this,
            [this](const QString& error) { onResult(Kind::Video, {}, error.isEmpty() ? QStringLiteral("?") : error); });
    connect(creator, &VideoCreator::timelapseCreationFinished, this,
            [this](const QString& path) { onResult(Kind::Timelapse, path, {}); });
    connect(creator, &VideoCreator::timelapseCreationError, this, [this](const QString& error) {
        onResult(Kind::Timelapse, {}, error.isEmpty() ? QStringLiteral("?") : error);
    });
    connect(creator, &VideoCreator::ffmpegProbed, this, &SessionVideoRequests::onProbed);
    // Requests that waited for an encoder go to this one.
    startNext(Kind::Video);
    startNext(Kind::Timelapse);
}

// The folder is created on every call, so callers get a path that exists if mkpath succeeded.
QString SessionVideoRequests::recordingDir(const QString& sessionId)
{
    return ensured(AppPaths::instance()->sessionRecordingsDir(sessionId));
}

QString SessionVideoRequests::timelapseDir(const QString& sessionId)
{
    return ensured(AppPaths::instance()->sessionTimelapseDir(sessionId));
}

void SessionVideoRequests::discardTimelapse(const QString& sessionId)
{
    if (sessionId.isEmpty())
        return;
    const QString dir = AppPaths::instance()->sessionTimelapseDir(sessionId);
    // The guest is leaving the capture screen: the frames go on a worker, not between two screens.
    m_cleanup.start([dir] {
        // Existence is checked when the worker runs, not when the removal is asked for. Because
        // the pool has one thread, this runs after earlier removals and note syncs.
        if (!QFileInfo::exists(dir))
            return;
        if (QDir(dir).removeRecursively())
            qInfo() << "[EventManager] Đã xoá frame timelapse của phiên bỏ dở:" << dir;
        else
            qWarning() << "[EventManager] Không xoá được frame timelapse:" << dir;
    });
}

// Example: " 12.5 " gives 12.5; "abc", "0" or "-3" give the 10-second default.
double SessionVideoRequests::timelapseDuration(const QString& setting)
{
    bool ok = false;
    const double seconds = setting.trimmed().toDouble(&ok);
    return ok && seconds > 0 ? seconds : 10.0;
}

QString SessionVideoRequests::localFile(const QString& pathOrUrl)
{
    return FileUrl::toLocalPath(pathOrUrl);
}

// Example: a layout ".../frame.JSON" becomes ".../frame.png" (the suffix check ignores case). The
// result is empty when that file does not exist, and the process video is then made without a
// frame.
QString SessionVideoRequests::framePngFor(const QString& selectedLayout)
{
    QString path = localFile(selectedLayout);
    if (path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
        path = path.chopped(5) + QStringLiteral(".png");
    return !path.isEmpty() && QFileInfo::exists(path) ? path : QString();
}

// Renames width and height to w and h for the creator. A missing key becomes 0.
QVariantList SessionVideoRequests::slotRects(const QVariantList& slotList)
{
    QVariantList rects;
    for (const QVariant& v : slotList) {
        const QVariantMap s = v.toMap();
        rects.append(QVariantMap{{QStringLiteral("x"), s.value(QStringLiteral("x")).toInt()},
                                 {QStringLiteral("y"), s.value(QStringLiteral("y")).toInt()},
                                 {QStringLiteral("w"), s.value(QStringLiteral("width")).toInt()},
                                 {QStringLiteral("h"), s.value(QStringLiteral("height")).toInt()}});
    }
    return rects;
}

bool SessionVideoRequests::isUsableSessionId(const QString& sessionId)
{
    // The id names the output file as given; one that carries a separator would write elsewhere.
    if (sessionId.isEmpty() || sessionId.size() > 256)
        return false;
    // Other_Control rejects characters such as a newline or a tab inside the id.
    for (const QChar c : sessionId) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// Counts the queued jobs plus the one running. Only the log in onProbed uses it.
int SessionVideoRequests::pending(Kind kind) const
{
    const Lane& l = kind == Kind::Video ? m_video : m_timelapse;
    return l.waiting.size() + (l.running ? 1 : 0);
}

// Checks shared by both requests, then the output folder and the identity of the request.
bool SessionVideoRequests::prepare(int eventId, const QString& sessionId, Kind kind, Identity* who)
{
    const bool video = kind == Kind::Video;
    const EventRecord event = m_db->getEvent(eventId);
    if (event.id == 0) {
        qWarning() << "[EventManager] Event not found:" << eventId;
        return false;
    }
    if (!isUsableSessionId(sessionId)) {
        qWarning() << "[EventManager] Session id cannot name a video file, skipping:" << sessionId;
        return false;
    }
    // Same output-folder rule as videoPath. If one changes, the other must change with it, or
    // videoPath points at a file that is never written.
    const QString outDir =
        event.finalPath.isEmpty() ? AppPaths::instance()->finalDir(event.name) : localFile(event.finalPath);
    QDir().mkpath(outDir);
    const QString name = (video ? QStringLiteral("video_%1.mp4") : QStringLiteral("timelapse_%1.mp4")).arg(sessionId);
    const QString hwid = m_db->getMachineHwid();
    who->hwid = hwid.isEmpty() ? QStringLiteral("UNKNOWN") : hwid;
    who->eventId = eventId;
    who->sessionId = sessionId;
    who->rawPath = event.rawPath;
    // Absolute, because onResult compares this path with the absolute form of the path the creator
    // reports.
    who->outputPath = QFileInfo(QDir(outDir).filePath(name)).absoluteFilePath();
    return true;
}

bool SessionVideoRequests::requestVideo(int eventId, const QString& sessionId, const QStringList& photoPaths,
                                        int maxLongEdge)
{
    qInfo() << "[EventManager] ===== CREATE VIDEO FROM SESSION =====" << eventId << sessionId << photoPaths.size();
    // These early returns happen before any note is written. When requestAgain ends up here, the
    // note it came from stays on disk for the next start.
    if (!m_creator) {
        qWarning() << "[EventManager] VideoCreator not set, skipping video creation";
        return false;
    }
    if (photoPaths.isEmpty()) {
        qWarning() << "[EventManager] No photos provided for video creation";
        return false;
    }
    QStringList photos;
    for (const QString& p : photoPaths)
        photos << localFile(p);
    // Noted first: the session was ended a moment ago, so a stop from here on would leave nothing
    // else that says a video is owed. The encoder's answer is awaited in the queue, not here.
    const Pending noted(this, Note{Kind::Video, eventId, sessionId, photos, maxLongEdge});
    Identity who;
    if (!prepare(eventId, sessionId, Kind::Video, &who))
        return false;
    qInfo() << "[EventManager] Video output:" << who.outputPath;
    who.framesDir = AppPaths::instance()->sessionRecordingsDir(sessionId);

    // Without the metadata hook, or with no selected layout, the map is empty and the slideshow
    // branch below is taken.
    const QString layout = m_db->getEvent(eventId).selectedLayout;
    const QVariantMap meta = m_hooks.layoutMetadata && !layout.isEmpty() ? m_hooks.layoutMetadata(layout) : QVariantMap();
    const QVariantList slotList = meta.value(QStringLiteral("slots")).toList();
    const int width = meta.value(QStringLiteral("width")).toInt();
    const int height = meta.value(QStringLiteral("height")).toInt();
    Job job;
    job.who = who;
    // A process video needs at least one slot and a positive canvas size. Anything else falls back
    // to a slideshow of the photos.
    if (!slotList.isEmpty() && width > 0 && height > 0) {
        const QString frame = framePngFor(layout);
        qInfo() << "[EventManager] → PROCESS video |" << slotList.size() << "slots | canvas" << width << "x" << height
                << "| frame:" << frame;
        // Everything is captured by value because the job may start much later. m_creator is read
        // at start time, so a creator set in between is the one that gets used.
        job.start = [this, rects = slotRects(slotList), width, height, photos, frame, who, maxLongEdge] {
            m_creator->createProcessVideo(rects, width, height, photos, frame, who.framesDir, who.outputPath, 30,
                                          maxLongEdge);
        };
    } else {
        qInfo() << "[EventManager] → SLIDESHOW fallback (no slot metadata)";
        job.start = [this, photos, who, maxLongEdge] {
            m_creator->createVideoFromImages(photos, who.outputPath, 30, maxLongEdge);
        };
    }
    // After keep(), only onResult removes the note. Every earlier return lets Pending's destructor
    // remove it.
    noted.keep();
    enqueue(Kind::Video, std::move(job));
    return true;
}

bool SessionVideoRequests::requestTimelapse(int eventId, const QString& sessionId)
{
    qInfo() << "[EventManager] ===== CREATE TIMELAPSE FROM SESSION =====" << eventId << sessionId;
    if (!m_creator) {
        qWarning() << "[EventManager] VideoCreator not set, skipping timelapse creation";
        return false;
    }
    // Noted before prepare, like a video request. The note holds no photos, and a failed prepare
    // or a missing frames folder removes it again on return.
    const Pending noted(this, Note{Kind::Timelapse, eventId, sessionId, {}, 1920});
    Identity who;
    if (!prepare(eventId, sessionId, Kind::Timelapse, &who))
        return false;
    who.framesDir = AppPaths::instance()->sessionTimelapseDir(sessionId);
    const QString manifest = QDir(who.framesDir).filePath(QStringLiteral("manifest.txt"));
    qInfo() << "[EventManager] Timelapse output:" << who.outputPath << "| frames dir:" << who.framesDir;
    if (!QFileInfo::exists(who.framesDir)) {
        qWarning() << "[EventManager] Phiên này không có frame timelapse (bật giữa phiên?) — bỏ qua";
        return false;
    }

    // Without an appSetting hook every setting takes its fallback.
    const auto setting = [this](const char* key, const char* fallback) {
        return m_hooks.appSetting ? m_hooks.appSetting(QString::fromLatin1(key), QString::fromLatin1(fallback))
                                  : QString::fromLatin1(fallback);
    };
    // A configured frame that is missing makes a timelapse without a frame rather than failing the
    // request.
    QString overlay = setting("timelapse_frame", "");
    if (!overlay.isEmpty()) {
        overlay = localFile(overlay);
        if (!QFileInfo::exists(overlay)) {
            qWarning() << "[EventManager] Khung timelapse không tồn tại, ghép không khung:" << overlay;
            overlay.clear();
        }
    }
    const double seconds = timelapseDuration(setting("timelapse_duration", "10"));
    qInfo() << "[EventManager] Timelapse target:" << seconds << "s | khung:"
            << (overlay.isEmpty() ? QStringLiteral("(không)") : overlay);
    Job job;
    job.who = who;
    job.start = [this, who, manifest, seconds, overlay] {
        m_creator->createTimelapseVideo(who.framesDir, manifest, who.outputPath, seconds, overlay, 30, 1920);
    };
    noted.keep();
    enqueue(Kind::Timelapse, std::move(job));
    return true;
}

// Writes the note only for an id that can name a file. For requestAgain the note rewritten here is
// the one being retried, since the path depends only on kind and session.
SessionVideoRequests::Pending::Pending(SessionVideoRequests* owner, const Note& note)
    : m_owner(owner)
    , m_kind(note.kind)
    , m_sessionId(note.sessionId)
{
    if (isUsableSessionId(note.sessionId))
        owner->writeNote(note);
}

// Removes the note unless keep() was called, so a request that returns early leaves nothing to
// make again.
SessionVideoRequests::Pending::~Pending()
{
    if (!m_kept)
        m_owner->removeNote(m_kind, m_sessionId);
}

// The job starts at once only if the lane is idle and the encoder has answered. Otherwise
// startNext leaves it queued.
void SessionVideoRequests::enqueue(Kind kind, Job job)
{
    lane(kind).waiting.append(std::move(job));
    startNext(kind);
}

// Empty when there is no AppPaths or no data root. Then notes are neither written nor read.
QString SessionVideoRequests::notesDir()
{
    const AppPaths* paths = AppPaths::instance();
    return paths && !paths->dataRoot().isEmpty() ? paths->dataRoot() + QStringLiteral("/pending_videos") : QString();
}

// The file name is the SHA-1 hex of "<kind>:<sessionId>" plus ".json". There is one note per kind
// and session, so a second request for the same session overwrites the first. Characters of the id
// never reach the file name.
QString SessionVideoRequests::notePath(Kind kind, const QString& sessionId)
{
    const QString dir = notesDir();
    if (dir.isEmpty() || sessionId.isEmpty())
        return QString();
    const QByteArray name = QByteArray(kindName(kind)) + ':' + sessionId.toUtf8();
    return dir + QLatin1Char('/') + QString::fromLatin1(QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex())
           + QStringLiteral(".json");
}

bool SessionVideoRequests::hasNote(Kind kind, const QString& sessionId)
{
    const QString path = notePath(kind, sessionId);
    return !path.isEmpty() && QFileInfo::exists(path);
}

void SessionVideoRequests::writeNote(const Note& note)
{
    const QString path = notePath(note.kind, note.sessionId);
    // Whole or absent at once (a kill cannot leave half of it); flushed for a power cut on a worker.
    if (path.isEmpty() || !QDir().mkpath(notesDir()) || !DurableFile::write(path, note.toJson(), false)) {
        qWarning() << "[EventManager] cannot note the video request; a stop before it is made loses it:" << note.sessionId;
        return;
    }
    // The sync runs on the cleanup worker, so the GUI thread does not wait for the disk. The
    // directory is synced only after the file sync succeeds.
    m_cleanup.start([path, dir = notesDir()] {
        if (DurableFile::syncFile(path))
            DurableFile::syncDirectory(dir);
    });
}

void SessionVideoRequests::removeNote(Kind kind, const QString& sessionId)
{
    const QString path = notePath(kind, sessionId);
    if (!path.isEmpty())
        QFile::remove(path);
}

// QDir::Time lists newest first and Reversed turns that around, so notes come back oldest first
// and are asked for again in that order.
QList<SessionVideoRequests::Note> SessionVideoRequests::readNotes()
{
    QList<Note> notes;
    const QString dir = notesDir();
    if (dir.isEmpty())
        return notes;
    for (const QFileInfo& info : QDir(dir).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Time | QDir::Reversed)) {
        QFile f(info.filePath());
        Note note;
        // A note is a few hundred bytes; anything else is not one.
        if (f.open(QIODevice::ReadOnly) && f.size() <= 1024 * 1024)
            note = Note::fromJson(f.readAll());
        // The name check also rejects a valid note whose file name does not match its contents,
        // for example one that was copied or renamed.
        if (note.eventId > 0 && notePath(note.kind, note.sessionId) == info.filePath()) {
            notes.append(note);
            continue;
        }
        qWarning() << "[EventManager] unreadable video request note set aside:" << info.filePath();
        QDir().mkpath(dir + QStringLiteral("_unreadable"));
        // QFile::rename does not overwrite, so an earlier set-aside file with the same name is
        // removed first.
        QFile::remove(dir + QStringLiteral("_unreadable/") + info.fileName());
        QFile::rename(info.filePath(), dir + QStringLiteral("_unreadable/") + info.fileName());
    }
    return notes;
}

// A request for a session already running or queued in that lane counts as done and is not queued
// twice.
bool SessionVideoRequests::requestAgain(const Note& note)
{
    const Lane& l = lane(note.kind);
    const auto same = [&](const Job& j) { return j.who.sessionId == note.sessionId; };
    if ((l.running && same(*l.running)) || std::any_of(l.waiting.cbegin(), l.waiting.cend(), same))
        return true;
    qInfo() << "[EventManager] making again the" << kindName(note.kind) << "a stop cut off:" << note.sessionId;
    // One that cannot be made (its event or frames gone) leaves no note behind; one that waits
    // for the encoder keeps it.
    return note.kind == Kind::Video ? requestVideo(note.eventId, note.sessionId, note.photos, note.maxLongEdge)
                                    : requestTimelapse(note.eventId, note.sessionId);
}

// Unlike prepare, this creates no folder and returns an empty path when there is no database or
// the event is unknown.
QString SessionVideoRequests::videoPath(int eventId, const QString& sessionId)
{
    const EventRecord event = m_db ? m_db->getEvent(eventId) : EventRecord();
    if (event.id == 0 || !isUsableSessionId(sessionId))
        return QString();
    const QString outDir =
        event.finalPath.isEmpty() ? AppPaths::instance()->finalDir(event.name) : localFile(event.finalPath);
    return QFileInfo(QDir(outDir).filePath(QStringLiteral("video_%1.mp4").arg(sessionId))).absoluteFilePath();
}

// ffmpegAvailability: below 0 means no answer yet (a probe is asked for and onProbed resumes), 0
// means missing (jobs stay queued with their notes), and above 0 means the job starts.
void SessionVideoRequests::startNext(Kind kind)
{
    Lane& l = lane(kind);
    // Without a creator the requests wait, noted, for the next one (or the next start).
    if (l.running || l.waiting.isEmpty() || !m_creator)
        return;
    // Only an encoder that answered gets the job. Its answer is asked for in the background
    // (ffmpegProbed brings it); one that cannot start keeps the requests waiting with their notes.
    const int availability = m_creator->ffmpegAvailability();
    if (availability < 0) {
        m_creator->probeFfmpeg();
        return;
    }
    if (availability == 0) {
        sayEncoderMissing(kind);
        return;
    }
    l.running = l.waiting.takeFirst();
    // The creator may report an error before this returns; onResult then starts the next job.
    const std::function<void()> start = l.running->start;
    start();
}

void SessionVideoRequests::sayEncoderMissing(Kind kind)
{
    // Only the count of queued jobs is reported. With availability 0 no job is running.
    const int waiting = int(lane(kind).waiting.size());
    if (kind == Kind::Video)
        qWarning() << "[EventManager] ffmpeg.exe not found — video creation skipped."
                   << "Place ffmpeg.exe next to the application executable to enable this feature."
                   << "Kept in pending_videos and made once the encoder answers (at the next start at the latest):"
                   << waiting << "waiting";
    else
        qWarning() << "[EventManager] ffmpeg.exe not found — timelapse creation skipped."
                   << "Kept in pending_videos and made once the encoder answers (at the next start at the latest):"
                   << waiting << "waiting";
}

// A probe that gives no answer is repeated only while something is queued. After a 0 answer,
// startNext logs the missing encoder for each lane that has queued jobs.
void SessionVideoRequests::onProbed(int availability)
{
    const bool waiting = !m_video.waiting.isEmpty() || !m_timelapse.waiting.isEmpty();
    if (availability < 0 && waiting && m_creator) {
        // No answer in time is no answer: asked again, with a longer wait.
        qInfo() << "[EventManager] the encoder gave no answer in time; asking it again for"
                << pending(Kind::Video) + pending(Kind::Timelapse) << "waiting requests";
        m_creator->probeFfmpeg();
        return;
    }
    startNext(Kind::Video);
    startNext(Kind::Timelapse);
}

// Results are matched to the running job by output path only on success. An error that arrives
// while a job runs is taken as that job's error.
void SessionVideoRequests::onResult(Kind kind, const QString& videoPath, const QString& error)
{
    Lane& l = lane(kind);
    if (!l.running)
        return; // a job someone else asked the creator for
    const bool ok = error.isEmpty();
    if (ok && QFileInfo(videoPath).absoluteFilePath() != l.running->who.outputPath)
        return; // likewise: not the file this job writes
    const Identity who = l.running->who;
    l.running.reset();

    const bool video = kind == Kind::Video;
    if (ok) {
        qInfo() << (video ? "[EventManager] Video ready, uploading:" : "[EventManager] Timelapse ready, uploading:")
                << videoPath;
        if (m_hooks.upload)
            m_hooks.upload(kind, videoPath, who);
    } else {
        qCritical() << (video ? "[EventManager] Video creation failed for session"
                              : "[EventManager] Timelapse creation failed for session")
                    << who.sessionId << ":" << error;
    }
    // Handed to the uploader (which keeps it) or failed for good: nothing left to make again.
    removeNote(kind, who.sessionId);
    // A session's frames are hundreds of files: they go on a worker, and the request counts as
    // handled once they are gone. The next request need not wait for that.
    const QString handledPath = ok ? videoPath : QString();
    // The frames are removed on the cleanup worker, and the handled signal is emitted on this
    // object's thread afterwards. A failure reports an empty path.
    ThreadUtils::runThenMain(
        &m_cleanup, this, [dir = who.framesDir] { removeFolder(dir); },
        [this, video, sessionId = who.sessionId, handledPath, ok] {
            if (video)
                emit videoHandled(sessionId, handledPath, ok);
            else
                emit timelapseHandled(sessionId, handledPath, ok);
        });
    // The next job starts right away, without waiting for the frame removal.
    startNext(kind);
}
