#pragma once

#include "events/eventnamerule.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <utility>

class CmsClient;
class DatabaseManager;
class EventModel;
class S3Uploader;
struct EventRecord;

// Events and their per-event settings: create, rename, copy, delete, the capture and beauty
// settings, the guest-screen backgrounds and the details the settings pages read. Every change
// goes through changeEvent, so the model and listeners hear of each written change.
// Lives on the GUI thread.
class EventEditor : public QObject
{
    Q_OBJECT
public:
    // The longest event name kept (EventNameRule) and location.
    static constexpr int kMaxNameLength = EventNameRule::kMaxLength;
    static constexpr int kMaxLocationLength = 200;

    EventEditor(DatabaseManager* db, EventModel* model, QObject* parent = nullptr);

    void setCmsClient(CmsClient* client);
    void setS3Uploader(S3Uploader* uploader);

    // Reads the event whole, lets `change` edit it (false leaves the row alone) and writes it
    // back; a written change refreshes the model and emits eventUpdated. `reportMissing` emits
    // "Event not found", `failText` (when given) a failed write.
    bool changeEvent(int eventId, const std::function<bool(EventRecord&)>& change, bool reportMissing = false,
                     const QString& failText = QString());

    bool createEvent(const QString& name, const QString& location, const QString& eventDate);
    bool updateEventName(int eventId, const QString& newName);
    bool deleteEvent(int eventId);
    bool duplicateEvent(int eventId);
    bool updateCaptureMode(int eventId, const QString& mode);
    bool updateEffect(int eventId, const QString& effectName, bool enabled);
    bool updateEventPath(int eventId, const QString& pathType, const QString& newPath);
    bool updateEventBool(int eventId, const QString& key, bool value);
    bool updateCaptureTimings(int eventId, int firstShotCountdown, int nextShotCountdown, int shotInterval);
    bool updateMirrorMode(int eventId, bool enabled);
    bool updateLiveViewOverlay(int eventId, bool enabled);
    bool updateShootingMode(int eventId, int shootingMode, int manualPhotoCount);
    bool updateDefaultDisplayMode(int eventId, int mode);
    bool updateBeautySettings(int eventId, bool enabled, float intensity);
    int updateBeautyIntensityForAllEvents(bool enabled, float intensity);
    bool updateBeautyDefaults(int eventId, const QString& filterId, const QString& skinToneHex, bool enabled,
                              float intensity, float sharpness);
    int updateBeautyDefaultsForAllEvents(const QString& filterId, const QString& skinToneHex, bool enabled,
                                         float intensity, float sharpness);
    QVariantMap getEventDetails(int eventId);
    QVariantList getEventPhotos(int eventId);
    QVariantMap getEventUploadStats(int eventId);

    bool uploadLandingBackground(int eventId, const QString& filePath);
    bool uploadModeSelectionBackground(int eventId, const QString& filePath);
    QString getLandingBackground(int eventId);
    QString getModeSelectionBackground(int eventId);

signals:
    void eventCreated(int eventId);
    void eventUpdated(int eventId);
    void eventDeleted(int eventId);
    void error(const QString& message);
    void backgroundUploaded(int eventId, const QString& backgroundType);

private:
    void syncEventToCms(int eventId, const QString& name, const QString& location, const QString& eventDate,
                        bool deleted);
    bool uploadBackground(int eventId, const QString& filePath, bool landing);
    // Creates each (folder, failure text) in order; the first failure is reported with its text.
    bool ensureFolders(const QList<std::pair<QString, QString>>& folders);
    // Removes the folder a creation made when the creation failed after it.
    static void removeNewEventFolder(const QString& folder);

    DatabaseManager* m_db = nullptr;
    EventModel* m_eventModel = nullptr;
    QPointer<CmsClient> m_cmsClient;
    S3Uploader* m_s3Uploader = nullptr;
};
