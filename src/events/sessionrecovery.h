#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class DatabaseManager;
class SessionPhotoSaver;
class SessionVideoRequests;

// Takes up at start what guest sessions cut off by a kill or a power cut left behind:
// - originals on disk ("<session>_photo_<n>") of a session still "active" with no rows are saved
//   (rows, upload records, manifest) and the session ended;
// - a session still "active" whose rows were written is ended;
// - a session still "active" that has no photo on disk is ended with status "abandoned";
// - a session whose video was owed and never made (or made halfway) gets it made and uploaded.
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
    // Runs once; later calls do nothing.
    void run();

    // The session photo files of `sessionId` among `fileNames`, in shot order.
    static QStringList photoFilesOf(const QString& sessionId, const QStringList& fileNames);

    struct Found;
    struct Look;

signals:
    // Once the look is done and everything it found is asked for.
    void finished(int sessionsTakenUp, int sessionsEnded, int videosAsked);

private:
    static Look look(const QString& dbPath, qint64 lastEarlier, const QString& before, const QStringList& noted);

    DatabaseManager* m_db = nullptr;
    QPointer<SessionPhotoSaver> m_saver;
    QPointer<SessionVideoRequests> m_videos;
    std::function<QString(const QString&, const QString&)> m_setting;
    qint64 m_lastEarlier = -1; // the last session row of earlier runs; -1 when it could not be read
    QString m_before;        // else: sessions begun before this ("yyyy-MM-ddTHH:mm:ss", local time)
    QStringList m_notedSaves; // sessions whose save an earlier run noted
    bool m_ran = false;
};
