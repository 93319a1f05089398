// EventManager's photo-composition members: each forwards to CollageMaker.
#include "events/eventmanager.h"

#include "media/collagemaker.h"
#include "media/photoeffects.h"
#include "media/sessionmedia.h"

// Results come back through CollageMaker's collageReady, previewReady and collageSlotsEmpty
// signals, which initMedia relays onto EventManager.
void EventManager::processCollageWithTransformsAsync(int eventId, const QStringList& photoPaths,
                                                     const QVariantList& transforms, const QString& sessionId,
                                                     bool saveToDb)
{
    m_collages->processCollageWithTransformsAsync(eventId, photoPaths, transforms, sessionId, saveToDb);
}

bool EventManager::recordCollage(int eventId, const QString& filePath, const QString& sessionId)
{
    return m_collages->recordCollage(eventId, filePath, sessionId);
}

void EventManager::updateSessionCollagePath(const QString& sessionId, const QString& newPath)
{
    m_collages->updateSessionCollagePath(sessionId, newPath);
}

// The flip is done by PhotoEffects rather than CollageMaker. Its completion arrives as
// photosFlipped, also relayed in initMedia.
void EventManager::flipPhotosAsync(const QStringList& filePaths)
{
    m_media->effects()->flipPhotosAsync(filePaths);
}
