#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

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
    using UploadKeeper = std::function<void(const QString &hwid, int eventId, const QString &sessionId,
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
class SessionPhotoSaver : public QObject
{
    Q_OBJECT
public:
    explicit SessionPhotoSaver(DatabaseManager *db, QObject *parent = nullptr);

    void setHooks(const SessionSaveHooks &hooks) { m_hooks = hooks; }
    // The database file the worker opens (the main connection's file).
    void setDatabasePath(const QString &path) { m_databasePath = path; }

    // Answers with sessionPhotosSaved once per call (also when there is nothing to save), then
    // sessionPhotosIncomplete when rows could not be written.
    void saveSessionPhotosAsync(int eventId, const QStringList &filePaths, const QString &sessionId);
    // Blocks until every save this saver started has written its rows and upload records (or
    // `timeoutMs` passed); false on time-out. Shutdown calls it before the uploader goes.
    bool waitForSaves(int timeoutMs);
    bool saveSessionPhotos(int eventId, const QStringList &filePaths, const QString &sessionId);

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
    void sessionPhotosIncomplete(const QStringList &failedPhotos);

private:
    static QStringList localPaths(const QStringList &filePaths);
    static SessionSaveResult writeRows(int eventId, const QString &sessionId, const QString &hwid,
                                       const QStringList &paths, const QString &dbPath, bool uploader,
                                       const SessionSaveHooks::UploadKeeper &keep, const QString &rawPath);
    static QString writeManifest(const PhotosManifest &manifest, const QString &path);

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
    QString m_databasePath;
    static std::atomic<quint64> s_workerCounter;
};
