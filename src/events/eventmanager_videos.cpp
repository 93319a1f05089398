// EventManager's session video and time-lapse members: each forwards to SessionVideoRequests.
#include "events/eventmanager.h"

#include "cloud/s3uploader.h"
#include "events/appsettingscache.h"
#include "events/sessionrecovery.h"
#include "events/sessionvideorequests.h"
#include "media/sessionmedia.h"
#include "frames/framelibrary.h"

void EventManager::initVideos()
{
    // m_videos must exist before m_recovery is built, since the recovery object receives it in its
    // constructor.
    m_videos = new SessionVideoRequests(m_db, this);
    SessionVideoRequests::Hooks hooks;
    // The uploader is linked by start-up after construction: look it up at each result.
    hooks.upload = [this](SessionVideoRequests::Kind kind, const QString& path,
                          const SessionVideoRequests::Identity& who) {
        // The uploader is read at call time. If none is linked yet, the finished video is simply
        // not uploaded.
        if (!m_s3Uploader)
            return;
        // A staged upload lands in the folder of the event the video belongs to.
        m_s3Uploader->setCurrentEventRawPath(who.rawPath);
        // Kind::Video goes to uploadVideo; every other kind is uploaded as a time-lapse.
        if (kind == SessionVideoRequests::Kind::Video)
            m_s3Uploader->uploadVideo(path, who.hwid, who.eventId, who.sessionId);
        else
            m_s3Uploader->uploadTimelapse(path, who.hwid, who.eventId, who.sessionId);
    };
    // Settings are read at each lookup, so a changed setting is seen by later requests.
    hooks.appSetting = [this](const QString& key, const QString& fallback) { return m_settings->value(key, fallback); };
    hooks.layoutMetadata = [](const QString& layout) { return FrameLibrary::loadLayoutMetadata(layout); };
    m_videos->setHooks(std::move(hooks));
    // m_media->saver() is read once here, so m_media must already be set when initVideos runs.
    m_recovery = new SessionRecovery(m_db, m_media->saver(), m_videos, this);
    m_recovery->setAppSetting([this](const QString& key, const QString& fallback) { return m_settings->value(key, fallback); });
    // The first callback supplies the collage upload keeper on demand. The second uploads a
    // recovered collage after setting the raw path, and skips silently when no uploader is linked.
    m_recovery->setCollageUploads([this] { return collageUploadKeeper(); },
                                  [this](const QString& path, const QString& hwid, int eventId, const QString& sessionId,
                                         const QString& rawPath) {
                                      if (!m_s3Uploader)
                                          return;
                                      m_s3Uploader->setCurrentEventRawPath(rawPath);
                                      m_s3Uploader->uploadCollage(path, hwid, eventId, sessionId);
                                  });
}

void EventManager::recoverCutOffSessions()
{
    // m_recovery is created in initVideos, so initVideos must run before this.
    m_recovery->run();
}

QString EventManager::getSessionRecordingDir(const QString& sessionId)
{
    // A static helper of SessionVideoRequests; it uses no state of this object.
    return SessionVideoRequests::recordingDir(sessionId);
}

QString EventManager::getSessionTimelapseRecordingDir(const QString& sessionId)
{
    return SessionVideoRequests::timelapseDir(sessionId);
}

void EventManager::discardTimelapseRecording(const QString& sessionId)
{
    // The remaining video members forward to m_videos with their arguments unchanged.
    m_videos->discardTimelapse(sessionId);
}

void EventManager::createVideoFromSession(int eventId, const QString& sessionId, const QStringList& photoPaths,
                                          int maxLongEdge)
{
    m_videos->requestVideo(eventId, sessionId, photoPaths, maxLongEdge);
}

void EventManager::createTimelapseFromSession(int eventId, const QString& sessionId)
{
    m_videos->requestTimelapse(eventId, sessionId);
}
