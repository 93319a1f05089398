#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

class DatabaseManager;
class VideoCreator;

// The session side of the process video and the time-lapse: the per-session frame folders, the
// requests to the video creator, and what happens to each result (upload, then the frames go).
// The video creator reports only its latest job of a kind, so requests of one kind are handed to
// it one at a time; a request made while another encodes waits its turn instead of taking over
// the earlier guest's result. GUI thread.
class SessionVideoRequests : public QObject
{
    Q_OBJECT
public:
    enum class Kind { Video, Timelapse };

    // Who a finished video belongs to, captured when it is requested.
    struct Identity
    {
        QString hwid;
        int eventId = 0;
        QString sessionId;
        QString rawPath;
        QString framesDir;
        QString outputPath;
    };

    struct Hooks
    {
        // Hands a finished video to the uploader; unset means no uploader.
        std::function<void(Kind, const QString& videoPath, const Identity&)> upload;
        std::function<QString(const QString& key, const QString& defaultValue)> appSetting;
        std::function<QVariantMap(const QString& layoutPath)> layoutMetadata;
    };

    // A request kept under the data root from the moment it is queued until its video is handed
    // to the uploader (or failed), so that a stop while it waits or ffmpeg runs does not lose it.
    struct Note
    {
        Kind kind = Kind::Video;
        int eventId = 0;
        QString sessionId;
        QStringList photos;  // the video's photos; empty for a time-lapse
        int maxLongEdge = 1920;

        QByteArray toJson() const;
        // eventId 0 when the bytes are not a note.
        static Note fromJson(const QByteArray& json);
    };

    explicit SessionVideoRequests(DatabaseManager* db, QObject* parent = nullptr);

    void setVideoCreator(VideoCreator* creator);
    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    // The slot recording and time-lapse frame folders of a session, created with their parents.
    static QString recordingDir(const QString& sessionId);
    static QString timelapseDir(const QString& sessionId);
    void discardTimelapse(const QString& sessionId);

    // False when nothing was queued (no creator, no photos, no event, no frames, a session id
    // that cannot name an output file). A queued request starts once the encoder has answered
    // (asked in the background, never on this thread); while it cannot start, or gives no answer
    // in time, the request waits with its note, to be made when it answers or at the next start.
    bool requestVideo(int eventId, const QString& sessionId, const QStringList& photoPaths, int maxLongEdge);
    bool requestTimelapse(int eventId, const QString& sessionId);

    // Requests of a kind waiting (for their turn or for the encoder) or encoding.
    int pending(Kind kind) const;

    // Where the notes of requests not yet handled lie (<data root>/pending_videos).
    static QString notesDir();
    // The notes a run that ended left (any thread); unreadable ones are set aside.
    static QList<Note> readNotes();
    static bool hasNote(Kind kind, const QString& sessionId);
    static QString notePath(Kind kind, const QString& sessionId);
    // Queues a noted request again; false as requestVideo / requestTimelapse.
    bool requestAgain(const Note& note);
    // Where the session's video is written; empty when the event is not known.
    QString videoPath(int eventId, const QString& sessionId);

    // Pure rules, tested on their own.
    static double timelapseDuration(const QString& setting);
    static QString localFile(const QString& pathOrUrl);
    static QString framePngFor(const QString& selectedLayout);
    static QVariantList slotRects(const QVariantList& slotList);
    // A session id usable in "video_<id>.mp4": no separators, no control characters.
    static bool isUsableSessionId(const QString& sessionId);

signals:
    // One per request, after its upload was handed over and its frames deleted.
    void videoHandled(const QString& sessionId, const QString& videoPath, bool success);
    void timelapseHandled(const QString& sessionId, const QString& videoPath, bool success);

private:
    struct Job
    {
        Identity who;
        std::function<void()> start;
    };
    struct Lane
    {
        QList<Job> waiting;
        std::optional<Job> running;
    };
    Lane& lane(Kind kind) { return kind == Kind::Video ? m_video : m_timelapse; }
    bool prepare(int eventId, const QString& sessionId, Kind kind, Identity* who);
    void enqueue(Kind kind, Job job);
    // A request's note from the first check on; removed again unless the request is queued.
    class Pending
    {
    public:
        Pending(SessionVideoRequests* owner, const Note& note);
        ~Pending();
        void keep() const { m_kept = true; }

    private:
        SessionVideoRequests* m_owner;
        Kind m_kind;
        QString m_sessionId;
        mutable bool m_kept = false;
    };
    void writeNote(const Note& note);
    void removeNote(Kind kind, const QString& sessionId);
    void startNext(Kind kind);
    void onProbed(int availability);
    void sayEncoderMissing(Kind kind);
    void onResult(Kind kind, const QString& videoPath, const QString& error);

    DatabaseManager* m_db = nullptr;
    QPointer<VideoCreator> m_creator;
    Hooks m_hooks;
    Lane m_video;
    Lane m_timelapse;
    // Deletes frame folders off the GUI thread; destroyed (and waited for) with this object.
    QThreadPool m_cleanup;
};
