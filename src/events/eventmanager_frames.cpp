// EventManager's frame-library members: each forwards to FrameLibrary.
#include "events/eventmanager.h"

#include "cloud/cmsclient.h"
#include "events/eventeditor.h"
#include "frames/framefolderqueue.h"
#include "frames/framelibrary.h"

// Most members here forward to the FrameLibrary in m_frames or to its static helpers.
// requestLayouts, retryFailedLayouts, updateEventLayout and the frame-folder queue pair add their
// own steps.
QString EventManager::eventFramesFolder(int eventId) const
{
    return m_frames->eventFramesFolder(eventId);
}

bool EventManager::uploadLayout(int eventId, const QString& filePath)
{
    return m_frames->uploadLayout(eventId, filePath);
}

bool EventManager::deleteLayout(int eventId, const QString& layoutPath)
{
    return m_frames->deleteLayout(eventId, layoutPath);
}

bool EventManager::renameLayout(int eventId, const QString& oldPath, const QString& newName)
{
    return m_frames->renameLayout(eventId, oldPath, newName);
}

QVariantList EventManager::getLayouts(int eventId)
{
    return m_frames->getLayouts(eventId);
}

void EventManager::retryFailedLayouts(int eventId)
{
    // A retry is a reprocess of the event's layouts with deleteIncompatible false, so layouts that
    // still do not fit are kept instead of removed.
    reprocessLayoutForEvent(eventId, false);
}

QVariantList EventManager::getFailedLayouts(int eventId)
{
    return m_frames->getFailedLayouts(eventId);
}

QVariantList EventManager::getLayoutsAwaitingHolePunch(int eventId)
{
    return m_frames->getLayoutsAwaitingHolePunch(eventId);
}

void EventManager::requestLayouts(int eventId)
{
    // When a CMS client exists it is asked for the event's layouts, and the reply reaches
    // CloudSync through onCloudLayoutsFetched.
    if (m_cmsClient)
        m_cmsClient->fetchEventLayouts(eventId);
    // FrameLibrary handles the local request every time, so local layouts are still requested when
    // there is no CMS client.
    m_frames->requestLayouts(eventId);
}

double EventManager::getLayoutAspect(const QString& layoutPath)
{
    // These static helpers work from the layout file path alone and need neither an event id nor
    // m_frames.
    return FrameLibrary::getLayoutAspect(layoutPath);
}

int EventManager::getLayoutSlotCount(const QString& layoutPath)
{
    return FrameLibrary::getLayoutSlotCount(layoutPath);
}

int EventManager::getLayoutWidth(const QString& layoutPath)
{
    return FrameLibrary::getLayoutWidth(layoutPath);
}

int EventManager::getLayoutHeight(const QString& layoutPath)
{
    return FrameLibrary::getLayoutHeight(layoutPath);
}

bool EventManager::getLayoutIsLandscape(const QString& layoutPath)
{
    return FrameLibrary::getLayoutIsLandscape(layoutPath);
}

QString EventManager::getPaperSizeFromLayout(const QString& layoutPath)
{
    return FrameLibrary::getPaperSizeFromLayout(layoutPath);
}

QVariantMap EventManager::loadLayoutMetadata(const QString& layoutPath)
{
    return FrameLibrary::loadLayoutMetadata(layoutPath);
}

bool EventManager::saveLayoutDefaultPositions(const QString& layoutPath, bool hasQrDefault, double qrX, double qrY,
                                              double qrSize, bool hasDtDefault, double dtX, double dtY,
                                              double dtFontSize, const QString& dtColor)
{
    // The QR and date-time defaults are each gated by their own has-flag; the positions and sizes
    // are passed exactly as given.
    return FrameLibrary::saveLayoutDefaultPositions(layoutPath, hasQrDefault, qrX, qrY, qrSize, hasDtDefault, dtX,
                                                    dtY, dtFontSize, dtColor);
}

bool EventManager::updateEventLayout(int eventId, const QString& layoutPath)
{
    // The selection runs inside EventEditor::changeEvent, which hands the event record to the
    // lambda. The lambda returns true, and changeEvent's result becomes the return value.
    return m_events->changeEvent(eventId, [&](EventRecord& e) {
        // layoutPath is captured by reference, and selectLayout writes the chosen layout into the
        // record it is given.
        m_frames->selectLayout(e, layoutPath);
        return true;
    });
}

void EventManager::reprocessAllLayouts()
{
    m_frames->reprocessAllLayouts();
}

void EventManager::setDigitalResolution(const QString& mode, int eventId)
{
    m_frames->setDigitalResolution(mode, eventId);
}

int EventManager::digitalResolutionMode()
{
    return m_frames->digitalResolutionMode();
}

void EventManager::ensureEventLayoutsMatchResolution(int eventId)
{
    m_frames->ensureEventLayoutsMatchResolution(eventId);
}

void EventManager::reprocessLayoutForEvent(int eventId, bool deleteIncompatible)
{
    // Forwards both arguments as given. retryFailedLayouts above is this call with
    // deleteIncompatible fixed to false.
    m_frames->reprocessLayoutForEvent(eventId, deleteIncompatible);
}

void EventManager::applyStoredResolutionMode()
{
    m_frames->applyStoredResolutionMode();
}

void EventManager::normalizeLayoutsOnce()
{
    m_frames->normalizeLayoutsOnce();
}

void EventManager::updateAutoCutForAllEvents()
{
    m_frames->updateAutoCutForAllEvents();
}

QString EventManager::resolutionAppliedKey(int eventId)
{
    // Static: the key depends only on the event id, not on any instance state.
    return FrameLibrary::resolutionAppliedKey(eventId);
}

bool EventManager::isFrameFolderBusy(const QString& folder) const
{
    // Asks the FrameLibrary's folder queue whether the folder still has work; runInFrameFolder
    // below adds work to that same queue.
    return m_frames->queue()->isBusy(folder);
}

void EventManager::runInFrameFolder(const QString& folder, std::function<void()> work, std::function<void()> done)
{
    // work and done are moved into the queue to avoid copying the callables; the queue decides
    // when each runs for that folder.
    m_frames->queue()->run(folder, std::move(work), std::move(done));
}
