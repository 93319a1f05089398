#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

#include "media/collagenote.h"

class DatabaseManager;
class SessionPhotoSaver;
class SessionVideoRequests;
class QSqlDatabase;

// Takes up at start what guest sessions cut off by a kill or a power cut left behind:
// - originals on disk ("<session>_photo_<n>") of a session still "active" with no rows are saved
//   (rows, upload records, manifest) and the session ended;
// - a session still "active" whose rows were written is ended;
// - a session still "active" that has no photo on disk is ended with status "abandoned";
// - a session whose video was owed and never made (or made halfway) gets it made and uploaded;
// - a session's collage noted and not recorded (composed, or cut off while it was composed) is
//   recorded as a guest's is: its upload kept, its row written, the upload asked for; composed
//   again from the noted photos and frame when its file is missing. A collage already rowed is
//   not rowed again, and an upload an earlier run kept is left to the uploader's retry walk, so a
//   kill at any step, also of this one, leaves the collage rowed and uploaded once.
// Only sessions of earlier runs are looked at. The look runs on a worker with a database
// connection of its own; the saves and videos are asked for on the GUI thread.
class SessionRecovery : public QObject
{
    Q_OBJECT
public:
    // Also takes note of the saves an earlier run left, before the saver does them again.
    SessionRecovery(DatabaseManager* db, SessionPhotoSaver* saver, SessionVideoRequests* videos, QObject* parent = nullptr);

    // The app setting reader ("video_enabled", "video_resolution").
    void setAppSetting(std::function<QString(const QString&, const QString&)> get) { m_setting = std::move(get); }
    // Recording cut-off collages: the uploader's journal side (called on the GUI thread when the
    // look starts; empty without an uploader) and the upload request (GUI thread).
    using CollageUpload = std::function<void(const QString& path, const QString& hwid, int eventId,
                                             const QString& sessionId, const QString& rawPath)>;
    void setCollageUploads(std::function<CollageUploadKeeper()> keeper, CollageUpload upload)
    {
        m_collageKeeper = std::move(keeper);
        m_collageUpload = std::move(upload);
    }
    // Tests: called at each step of recording a cut-off collage ("recovered collage kept",
    // "recovered collage recorded"), on the look's thread.
    void setStepHookForTesting(std::function<void(const char*)> hook) { m_stepHook = std::move(hook); }
    // Runs once; later calls do nothing.
    void run();

    // The session photo files of `sessionId` among `fileNames`, in shot order.
    static QStringList photoFilesOf(const QString& sessionId, const QStringList& fileNames);

    struct Found;
    struct Look;
    struct RecordedCollage;
    // What the look needs to record cut-off collages.
    struct CollageInput
    {
        QStringList notes; // the collage notes an earlier run left
        CollageUploadKeeper keeper;
        QString hwid;
        std::function<void(const char*)> step;
    };

signals:
    // Once the look is done and everything it found is asked for.
    void finished(int sessionsTakenUp, int sessionsEnded, int videosAsked, int collagesRecorded);

private:
    static Look look(const QString& dbPath, qint64 lastEarlier, const QString& before, const QStringList& noted,
                     const CollageInput& collages);
    static QList<RecordedCollage> recordCollages(QSqlDatabase& db, const CollageInput& in);

    DatabaseManager* m_db = nullptr;
    QPointer<SessionPhotoSaver> m_saver;
    QPointer<SessionVideoRequests> m_videos;
    std::function<QString(const QString&, const QString&)> m_setting;
    qint64 m_lastEarlier = -1; // the last session row of earlier runs; -1 when it could not be read
    QString m_before;        // else: sessions begun before this ("yyyy-MM-ddTHH:mm:ss", local time)
    QStringList m_notedSaves; // sessions whose save an earlier run noted
    QStringList m_notedCollages; // collage notes an earlier run left
    std::function<CollageUploadKeeper()> m_collageKeeper;
    CollageUpload m_collageUpload;
    std::function<void(const char*)> m_stepHook;
    bool m_ran = false;
};
