// EventManager's event and event-setting members: each forwards to EventEditor.
#include "events/eventmanager.h"

#include "events/eventeditor.h"
#include "db/databasemanager.h"
#include "db/eventrecord.h"

// Every member in this group except eventExists passes its arguments unchanged to EventEditor
// (m_events). Validation, storage and the returned values are therefore decided there.
bool EventManager::createEvent(const QString& name, const QString& location, const QString& eventDate)
{
    return m_events->createEvent(name, location, eventDate);
}

bool EventManager::updateEventName(int eventId, const QString& newName)
{
    return m_events->updateEventName(eventId, newName);
}

bool EventManager::deleteEvent(int eventId)
{
    return m_events->deleteEvent(eventId);
}

bool EventManager::duplicateEvent(int eventId)
{
    return m_events->duplicateEvent(eventId);
}

bool EventManager::updateCaptureMode(int eventId, const QString& mode)
{
    return m_events->updateCaptureMode(eventId, mode);
}

bool EventManager::updateEffect(int eventId, const QString& effectName, bool enabled)
{
    return m_events->updateEffect(eventId, effectName, enabled);
}

bool EventManager::updateEventPath(int eventId, const QString& pathType, const QString& newPath)
{
    return m_events->updateEventPath(eventId, pathType, newPath);
}

bool EventManager::updateEventBool(int eventId, const QString& key, bool value)
{
    return m_events->updateEventBool(eventId, key, value);
}

// The three countdown and interval values get no range check here; EventEditor receives them
// exactly as given.
bool EventManager::updateCaptureTimings(int eventId, int firstShotCountdown, int nextShotCountdown,
                                        int shotInterval)
{
    return m_events->updateCaptureTimings(eventId, firstShotCountdown, nextShotCountdown, shotInterval);
}

bool EventManager::updateMirrorMode(int eventId, bool enabled)
{
    return m_events->updateMirrorMode(eventId, enabled);
}

bool EventManager::updateLiveViewOverlay(int eventId, bool enabled)
{
    return m_events->updateLiveViewOverlay(eventId, enabled);
}

// shootingMode and manualPhotoCount travel together in one call so both are updated by the same
// EventEditor operation.
bool EventManager::updateShootingMode(int eventId, int shootingMode, int manualPhotoCount)
{
    return m_events->updateShootingMode(eventId, shootingMode, manualPhotoCount);
}

bool EventManager::updateDefaultDisplayMode(int eventId, int mode)
{
    return m_events->updateDefaultDisplayMode(eventId, mode);
}

// This changes a single event; updateBeautyIntensityForAllEvents below applies the same pair
// across events.
bool EventManager::updateBeautySettings(int eventId, bool enabled, float intensity)
{
    return m_events->updateBeautySettings(eventId, enabled, intensity);
}

// Unlike the per-event setters this returns an int, as does updateBeautyDefaultsForAllEvents;
// EventEditor defines its value.
int EventManager::updateBeautyIntensityForAllEvents(bool enabled, float intensity)
{
    return m_events->updateBeautyIntensityForAllEvents(enabled, intensity);
}

// The filter id, skin tone hex string, enable flag, intensity and sharpness are stored together as
// the event's beauty defaults.
bool EventManager::updateBeautyDefaults(int eventId, const QString& filterId, const QString& skinToneHex,
                                        bool enabled, float intensity, float sharpness)
{
    return m_events->updateBeautyDefaults(eventId, filterId, skinToneHex, enabled, intensity, sharpness);
}

int EventManager::updateBeautyDefaultsForAllEvents(const QString& filterId, const QString& skinToneHex,
                                                   bool enabled, float intensity, float sharpness)
{
    return m_events->updateBeautyDefaultsForAllEvents(filterId, skinToneHex, enabled, intensity, sharpness);
}

QVariantMap EventManager::getEventDetails(int eventId)
{
    return m_events->getEventDetails(eventId);
}

// Checks the database directly instead of asking EventEditor. It is false without a database, for
// ids of zero or below, and when the record returned carries another id. For example, asking for
// id 7 with no such event gives false.
bool EventManager::eventExists(int eventId)
{
    return m_db && eventId > 0 && m_db->getEvent(eventId).id == eventId;
}

QVariantList EventManager::getEventPhotos(int eventId)
{
    return m_events->getEventPhotos(eventId);
}

QVariantMap EventManager::getEventUploadStats(int eventId)
{
    return m_events->getEventUploadStats(eventId);
}

// Stores the landing background for the event; getLandingBackground reads the stored value back.
bool EventManager::uploadLandingBackground(int eventId, const QString& filePath)
{
    return m_events->uploadLandingBackground(eventId, filePath);
}

// This is the mode-selection counterpart, read back by getModeSelectionBackground.
bool EventManager::uploadModeSelectionBackground(int eventId, const QString& filePath)
{
    return m_events->uploadModeSelectionBackground(eventId, filePath);
}

QString EventManager::getLandingBackground(int eventId)
{
    return m_events->getLandingBackground(eventId);
}

QString EventManager::getModeSelectionBackground(int eventId)
{
    return m_events->getModeSelectionBackground(eventId);
}
