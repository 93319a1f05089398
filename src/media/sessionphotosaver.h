#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <functional>

class DatabaseManager;

// The list of a session's uploaded photo names, uploaded beside them as photos.json.
struct PhotosManifest
{
    int eventId = 0;
    QString hwid;
    QStringList photos;  // "%03d_<file name>" in photo-index order
    QString sessionId;   // unchanged, not sanitised

    QByteArray toJson() const;
    // "%1_%2": the index padded to three digits (more when needed) and the file name.
    static QString photoName(int index, const QString &localPath);
};

// What the background save hands back to the GUI thread.
struct SessionSaveResult
{
    struct SavedPhoto
    {
        QString filePath;
        int photoIndex = 0;
    };
    QList<SavedPhoto> savedPhotos;
    QStringList manifestNames;
    QString manifestPath;
    bool dbOpenFailed = false;
    QStringList failedPhotos;  // rows that could not be written, for the caller's report
    // Nothing was written (the database was locked, the disk full): the save is done again later.
    bool waiting = false;
    bool diskFull = false;
    // A save done again found its session's rows already written (by a run that ended before it
    // could forget the save): nothing more to do.
    bool alreadySaved = false;
};

// One session's save as the worker does it, and as it is kept (in memory, and in a note under
// the data root) until its rows and upload records are written.
struct SessionSaveJob
{
    int eventId = 0;
    QString sessionId;
    QString hwid;
    QString rawPath;
    QStringList paths; // local paths, in photo order
    bool again = false; // a save done again: its rows may be there already

    QByteArray toJson() const;
    // Empty eventId (0) when the bytes are not a save note.
    static SessionSaveJob fromJson(const QByteArray &json);
};

// The neighbours a session save talks to: the session manager and the uploader live in libraries
// below this one, so start-up hands their operations in. Unset members mean "absent".
struct SessionSaveHooks
{
    std::function<QString(int eventId, const QString &hwid)> createSession;
    std::function<void(const QString &sessionId, const QString &path)> addPhotoToSession;
    std::function<void(const QString &sessionId)> endSession;
    std::function<void(const QString &rawPath)> setCurrentEventRawPath;
    std::function<void(const QString &path, const QString &hwid, int eventId, const QString &sessionId, int index)>
        uploadSessionPhoto;
    std::function<void(const QString &path, const QString &hwid, int eventId, const QString &sessionId)> uploadManifest;
    std::function<void(int eventId)> syncEventStatistics;
    // Makes a session's uploads (photo index and path, then the manifest) durable before its rows
    // are committed, so that a kill between the rows and the upload calls loses none of them.
    // Called on the save's worker thread: the factory runs on the GUI thread and returns a keeper
    // that holds the journal itself, never a pointer the GUI thread may delete meanwhile.
    // False when some record could not be written (the save is then done again).
    using UploadKeeper = std::function<bool(const QString &hwid, int eventId, const QString &sessionId,
                                            const QString &rawPath, const QList<QPair<int, QString>> &photos,
                                            const QString &manifestPath)>;
    std::function<UploadKeeper()> uploadKeeper;

    // Whether the neighbour exists at this moment (start-up may link it later).
    std::function<bool()> sessionManagerPresent;
    std::function<bool()> uploaderPresent;

    bool hasSessionManager() const { return sessionManagerPresent ? sessionManagerPresent() : bool(createSession); }
    bool hasUploader() const { return uploaderPresent ? uploaderPresent() : bool(uploadSessionPhoto); }
};

// Saves the photos of a finished guest session: one "original" row each (written on a worker's
// own SQLite connection), the photos announced to the session, queued for upload with a
// per-session manifest, the session ended and the event statistics refreshed. GUI thread.
//
// A save that cannot be written now (the database locked by another program, the disk full) is
// never dropped: it is noted under the data root (the space reserve is given up for that when the
// disk is full) and done again, with a growing pause, until it goes through; a note left by a run
// that ended first is done at the next start (resumePendingSaves).
class SessionPhotoSaver : public QObject
{
    Q_OBJECT
    // A session's photos wait for room on the disk.
    Q_PROPERTY(bool storageFull READ storageFull NOTIFY storageFullChanged)
public:
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kMaxRetryMs = 30000;
    static constexpr int kRoomCheckMs = 5000;

    explicit SessionPhotoSaver(DatabaseManager *db, QObject *parent = nullptr);

    void setHooks(const SessionSaveHooks &hooks) { m_hooks = hooks; }
    // Tests: called when a save has ended its session ("session ended").
    void setStepHookForTesting(std::function<void(const char *)> hook) { m_stepHook = std::move(hook); }
    // The database file the worker opens (the main connection's file).
    void setDatabasePath(const QString &path) { m_databasePath = path; }

    // Answers with sessionPhotosSaved once per call (also when there is nothing to save), then
    // sessionPhotosIncomplete when rows could not be written.
    void saveSessionPhotosAsync(int eventId, const QStringList &filePaths, const QString &sessionId);
    // Blocks until every save this saver started has written its rows and upload records (or
    // `timeoutMs` passed); false on time-out. Shutdown calls it before the uploader goes.
    bool waitForSaves(int timeoutMs);
    bool saveSessionPhotos(int eventId, const QStringList &filePaths, const QString &sessionId);
    // Does the saves noted by an earlier run again (once the uploader is linked).
    void resumePendingSaves();
    // Saves the photos that a session cut off by a stop left on disk without their rows: as a
    // save done again (rows already there are not written twice), and without answering the
    // screens. The session is ended once its rows are written.
    void saveLeftPhotos(int eventId, const QStringList &paths, const QString &sessionId);
    // The sessions whose save an earlier run noted and has not finished (any thread).
    static QStringList notedSessions();
    bool storageFull() const { return m_storageFull; }
    // Saves that wait to be done again.
    int waitingSaves() const { return int(m_waiting.size()); }
    // Where the notes of saves to do again lie (a copy in memory stands in when the disk is too
    // full even for a note).
    static QString pendingSavesDir();

    // A session id the save accepts: no control characters, at most 256 characters.
    static bool isValidSessionId(const QString &sessionId);
    // Where a session's manifest goes: the private temp folder, one file per session.
    static QString manifestPathFor(const QString &sessionId);
    // The machine identifier that session rows, manifests and every upload key of a session
    // (photos and videos alike) carry: "default_machine" when none is known or there is no
    // database to ask, so one session's files never land under two names.
    static QString machineIdOrDefault(DatabaseManager *db);
    // The worker connection name the next save will use (tests).
    static quint64 peekWorkerCounter() { return s_workerCounter.load(); }

signals:
    void sessionPhotosSaved();
    // Emitted after sessionPhotosSaved when some photos of the session were not saved.
    // Also when the whole save waits to be done again (failedPhotos then lists every photo).
    void sessionPhotosIncomplete(const QStringList &failedPhotos);
    void storageFullChanged();

private:
    static QStringList localPaths(const QStringList &filePaths);
    static SessionSaveResult writeRows(const SessionSaveJob &job, const QString &dbPath, bool uploader,
                                       const SessionSaveHooks::UploadKeeper &keep);
    // writeRows, and when it must wait: the note kept, the reserve given up for a full disk and
    // one more try; a save that goes through forgets its note.
    static SessionSaveResult attempt(const SessionSaveJob &job, const QString &dbPath, bool uploader,
                                     const SessionSaveHooks::UploadKeeper &keep);
    static QString writeManifest(const PhotosManifest &manifest, const QString &path);
    static QStringList noteDirs();
    static QString notePath(const QString &dir, const QString &sessionId);
    // `quiet`: a failure is not reported (the note is tried again if the save has to wait).
    static bool writeNote(const SessionSaveJob &job, bool quiet = false);
    static void removeNote(const QString &sessionId);

    // Runs one save on the pool; `first` for the call that asked for it.
    void start(const SessionSaveJob &job, bool first);
    void finish(const SessionSaveJob &job, bool first, SessionSaveResult r);
    void scheduleRetry();
    void retryWaiting();
    void updateStorageFull();
    void watchForRoom();

    // Saves whose worker has not finished; shared with the workers, which may outlive the saver.
    struct Running
    {
        std::mutex mutex;
        std::condition_variable idle;
        int count = 0;
    };

    DatabaseManager *m_db = nullptr;
    std::shared_ptr<Running> m_running = std::make_shared<Running>();
    SessionSaveHooks m_hooks;
    std::function<void(const char *)> m_stepHook;
    QString m_databasePath;
    struct Waiting
    {
        SessionSaveJob job;
        bool running = false;
        bool diskFull = false;
    };
    QList<Waiting> m_waiting;
    QTimer *m_retryTimer = nullptr;
    QTimer *m_roomTimer = nullptr;
    int m_retryMs = kFirstRetryMs;
    bool m_storageFull = false;
    static std::atomic<quint64> s_workerCounter;
};
