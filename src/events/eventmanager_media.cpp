// EventManager's session media members: each forwards to its class in src/media.
#include "events/eventmanager.h"

#include "cloud/s3uploader.h"
#include "db/databasemanager.h"
#include "media/collagemaker.h"
#include "media/cutsheetmaker.h"
#include "media/datetimeoverlay.h"
#include "media/photoeffects.h"
#include "media/qrmaker.h"
#include "media/sessionmedia.h"
#include "media/sessionphotosaver.h"
#include "media/stripdecorator.h"
#include "media/stripfinisher.h"
#include "printing/printermanager.h"
#include "session/sessionmanager.h"


// Builds SessionMedia and relays the signals of its component makers onto EventManager's own
// signals, so callers connect to a single object. The media members below dereference m_media and
// m_collages with no null check, so this has to run before any of them.
void EventManager::initMedia()
{
    m_media = new SessionMedia(m_db, this);
    // Caches SessionMedia's CollageMaker so the collage members do not fetch it on each call.
    m_collages = m_media->collages();
    connect(m_collages, &CollageMaker::collageReady, this, &EventManager::collageReady);
    connect(m_collages, &CollageMaker::previewReady, this, &EventManager::previewReady);
    connect(m_collages, &CollageMaker::collageSlotsEmpty, this, &EventManager::collageSlotsEmpty);
    connect(m_media->effects(), &PhotoEffects::photosFlipped, this, &EventManager::photosFlipped);
    connect(m_media->effects(), &PhotoEffects::beautyStripReady, this, &EventManager::beautyStripReady);
    connect(m_media->effects(), &PhotoEffects::beautyPreviewReady, this, &EventManager::beautyPreviewReady);
    connect(m_media->cutSheets(), &CutSheetMaker::cutComposeReady, this, &EventManager::cutComposeReady);
    connect(m_media->strips(), &StripFinisher::stripFinalized, this, &EventManager::stripFinalized);
    connect(m_media->qr(), &QrMaker::qrOverlayReady, this, &EventManager::qrOverlayReady);
    connect(m_media->qr(), &QrMaker::qrLocalReady, this, &EventManager::qrLocalReady);
    connect(m_media->qr(), &QrMaker::qrCodeSaved, this, &EventManager::qrCodeSaved);
    connect(m_media->dateTime(), &DateTimeOverlay::dateTimeOverlayReady, this, &EventManager::dateTimeOverlayReady);
    connect(m_media->saver(), &SessionPhotoSaver::sessionPhotosSaved, this, &EventManager::sessionPhotosSaved);
    connect(m_media->saver(), &SessionPhotoSaver::sessionPhotosIncomplete, this,
            &EventManager::sessionPhotosIncomplete);
    connect(m_media->saver(), &SessionPhotoSaver::storageFullChanged, this, &EventManager::storageFullChanged);
    // Both the photo saver and the database report storage-full changes through the same
    // EventManager signal, and storageFull() combines the two states.
    if (m_db)
        connect(m_db, &DatabaseManager::deferredJournalFullChanged, this, &EventManager::storageFullChanged);

    // The session manager and uploader are linked by start-up after construction; look them up
    // at each use.
    SessionSaveHooks hooks;
    // Every hook captures this and reads m_sessionManager or m_s3Uploader at call time. The two
    // presence hooks let the saver check first, because the other hooks dereference those pointers
    // without a test.
    hooks.sessionManagerPresent = [this] { return m_sessionManager != nullptr; };
    hooks.uploaderPresent = [this] { return m_s3Uploader != nullptr; };
    hooks.createSession = [this](int eventId, const QString& hwid) {
        return m_sessionManager->createSession(eventId, hwid);
    };
    hooks.addPhotoToSession = [this](const QString& sid, const QString& path) {
        m_sessionManager->addPhotoToSession(sid, path);
    };
    hooks.endSession = [this](const QString& sid) { m_sessionManager->endSession(sid); };
    hooks.setCurrentEventRawPath = [this](const QString& raw) { m_s3Uploader->setCurrentEventRawPath(raw); };
    hooks.uploadSessionPhoto = [this](const QString& path, const QString& hwid, int eventId, const QString& sid,
                                      int index) { m_s3Uploader->uploadSessionPhoto(path, hwid, eventId, sid, index); };
    hooks.uploadManifest = [this](const QString& path, const QString& hwid, int eventId, const QString& sid) {
        m_s3Uploader->uploadManifest(path, hwid, eventId, sid);
    };
    // Statistics go through syncEventToDynamoDB, which in turn defers to m_eventStatisticsSync
    // when that is set.
    hooks.syncEventStatistics = [this](int eventId) { syncEventToDynamoDB(eventId); };
    hooks.uploadKeeper = [this]() -> SessionSaveHooks::UploadKeeper {
        // Bound here, on the GUI thread: the worker calls a keeper that holds the upload journal
        // itself, so it never reads a pointer to an uploader that shutdown may delete meanwhile.
        return m_s3Uploader ? SessionSaveHooks::UploadKeeper(m_s3Uploader->sessionKeeper())
                            : SessionSaveHooks::UploadKeeper();
    };
    // The hooks are installed only after every field has been filled in, so the saver receives the
    // complete set at once.
    m_media->saver()->setHooks(hooks);
    // The collage keeper is fetched through collageUploadKeeper each time CollageMaker asks, so an
    // uploader linked after this point is still picked up.
    m_collages->setUploadKeeper([this] { return collageUploadKeeper(); });
}

CollageUploadKeeper EventManager::collageUploadKeeper() const
{
    // An empty keeper means no uploader is linked yet.
    if (!m_s3Uploader)
        return {};
    S3Uploader::CollageKeeper keeper = m_s3Uploader->collageKeeper();
    // The keep and flush callables are moved out of S3Uploader's CollageKeeper into the
    // CollageUploadKeeper that CollageMaker expects.
    return CollageUploadKeeper{std::move(keeper.keep), std::move(keeper.flush)};
}

bool EventManager::storageFull() const
{
    // A write kept for a locked database that found no room for its journal counts too.
    return m_media->saver()->storageFull() || (m_db && m_db->deferredJournalFull());
}

// The cut shift and kerf in pixels are read from CollageMaker.
int EventManager::cutShiftPx() const { return m_collages->cutShiftPx(); }
int EventManager::cutKerfPx() const { return m_collages->cutKerfPx(); }

// Synchronous variants return a path string straight from CollageMaker, while the async variants
// report back through the signals relayed in initMedia.
QString EventManager::processCollage(int eventId, const QStringList& photoPaths, const QString& sessionId)
{
    return m_collages->processCollage(eventId, photoPaths, sessionId);
}

QString EventManager::processCollageWithTransforms(int eventId, const QStringList& photoPaths,
                                                   const QVariantList& transforms, const QString& sessionId)
{
    return m_collages->processCollageWithTransforms(eventId, photoPaths, transforms, sessionId);
}

// The trailing unnamed QString parameter is ignored, so no session id reaches CollageMaker here or
// in the async variant below.
QString EventManager::processCollageNoCut(int eventId, const QStringList& photoPaths, const QVariantList& transforms,
                                          const QString&)
{
    return m_collages->processCollageNoCut(eventId, photoPaths, transforms);
}

void EventManager::processCollageNoCutAsync(int eventId, const QStringList& photoPaths,
                                            const QVariantList& transforms, const QString&)
{
    m_collages->processCollageNoCutAsync(eventId, photoPaths, transforms);
}

void EventManager::saveSessionPhotosAsync(int eventId, const QStringList& filePaths, const QString& sessionId)
{
    // Asynchronous save: the outcome arrives as sessionPhotosSaved or sessionPhotosIncomplete.
    // saveSessionPhotos below is the blocking form that returns a bool.
    m_media->saver()->saveSessionPhotosAsync(eventId, filePaths, sessionId);
}

bool EventManager::saveSessionPhotos(int eventId, const QStringList& filePaths, const QString& sessionId)
{
    return m_media->saver()->saveSessionPhotos(eventId, filePaths, sessionId);
}

void EventManager::finalizeStripAsync(const QString& requestId, const QString& stripPath, const QVariantList& stickers,
                                      const QVariantList& texts, float beautyIntensity, bool autoCut, int eventId)
{
    // requestId is passed on unchanged with the other arguments; the result comes back through
    // stripFinalized.
    m_media->strips()->finalizeStripAsync(requestId, stripPath, stickers, texts, beautyIntensity, autoCut, eventId);
}

QString EventManager::composeCutCanvas(const QString& stripPath, const QString& outputFolder, bool qw410, int cutShift,
                                       int kerf)
{
    // Static: cutShift and kerf are taken from the caller, not from CollageMaker's cutShiftPx and
    // cutKerfPx.
    return CutSheetMaker::composeCutCanvas(stripPath, outputFolder, qw410, cutShift, kerf);
}

QString EventManager::composeCutFromStrip(const QString& stripPath, int eventId)
{
    return m_media->cutSheets()->composeCutFromStrip(stripPath, eventId);
}

void EventManager::composeCutFromStripAsync(const QString& stripPath, int eventId)
{
    // Result comes back through cutComposeReady, which initMedia relays.
    m_media->cutSheets()->composeCutFromStripAsync(stripPath, eventId);
}

QString EventManager::applyQrOverlay(const QString& imagePath, const QString& qrUrl, double xNorm, double yNorm,
                                     double sizeNorm)
{
    return QrMaker::applyQrOverlay(imagePath, qrUrl, xNorm, yNorm, sizeNorm);
}

QString EventManager::applyQrOverlayForCut(const QString& imagePath, const QString& qrUrl, double x1Norm,
                                           double y1Norm, double size1Norm, double x2Norm, double y2Norm,
                                           double size2Norm)
{
    return QrMaker::applyQrOverlayForCut(imagePath, qrUrl, x1Norm, y1Norm, size1Norm, x2Norm, y2Norm, size2Norm);
}

QString EventManager::applyQrOverlayFor2(const QString& imagePath, const QString& qrUrl, double xNorm, double yNorm,
                                         double sizeNorm)
{
    // The three fixed variants differ only in strip count and orientation: 2 with false here, 2
    // with true for the vertical form, and 3 with true.
    return QrMaker::applyQrOverlayForNStrips(imagePath, qrUrl, xNorm, yNorm, sizeNorm, 2, false);
}

QString EventManager::applyQrOverlayFor2Vertical(const QString& imagePath, const QString& qrUrl, double xNorm,
                                                 double yNorm, double sizeNorm)
{
    return QrMaker::applyQrOverlayForNStrips(imagePath, qrUrl, xNorm, yNorm, sizeNorm, 2, true);
}

QString EventManager::applyQrOverlayFor3(const QString& imagePath, const QString& qrUrl, double xNorm, double yNorm,
                                         double sizeNorm)
{
    return QrMaker::applyQrOverlayForNStrips(imagePath, qrUrl, xNorm, yNorm, sizeNorm, 3, true);
}

void EventManager::applyQrOverlayAsync(const QString& imagePath, const QString& qrUrl, const QString& mode,
                                       double xNorm, double yNorm, double sizeNorm, int eventId)
{
    // Asynchronous: the result arrives through one of the QrMaker signals that initMedia relays.
    m_media->qr()->applyQrOverlayAsync(imagePath, qrUrl, mode, xNorm, yNorm, sizeNorm, eventId);
}

void EventManager::downloadQrAsync(const QString& qrUrl, const QString& sessionId)
{
    m_media->qr()->downloadQrAsync(qrUrl, sessionId);
}

void EventManager::saveQrCode(const QString& qrUrl, const QString& eventName)
{
    m_media->qr()->saveQrCode(qrUrl, eventName);
}

void EventManager::printQrCode(const QString& qrUrl, const QString& eventName)
{
    // The printer manager is set again on every print, so QrMaker uses the current one even if it
    // was linked after initMedia.
    m_media->qr()->setPrinterManager(m_printerManager);
    m_media->qr()->printQrCode(qrUrl, eventName);
}

void EventManager::applyDateTimeOverlayAsync(const QString& imagePath, double xNorm, double yNorm, double fontSizeNorm,
                                             const QString& colorTime, const QString& colorDay,
                                             const QString& colorMonth, const QString& colorYear,
                                             const QString& separator, const QString& timeStr, const QString& dayStr,
                                             const QString& monthStr, const QString& yearStr, int numStrips,
                                             bool stripsVertical)
{
    // The fourteen overlay arguments are copied into one Spec, and imagePath is passed alongside
    // it.
    DateTimeOverlay::Spec spec;
    spec.xNorm = xNorm;
    spec.yNorm = yNorm;
    spec.fontSizeNorm = fontSizeNorm;
    spec.colorTime = colorTime;
    spec.colorDay = colorDay;
    spec.colorMonth = colorMonth;
    spec.colorYear = colorYear;
    spec.separator = separator;
    spec.timeStr = timeStr;
    spec.dayStr = dayStr;
    spec.monthStr = monthStr;
    spec.yearStr = yearStr;
    spec.numStrips = numStrips;
    spec.stripsVertical = stripsVertical;
    // The result comes back through dateTimeOverlayReady, which initMedia relays.
    m_media->dateTime()->applyAsync(imagePath, spec);
}

QString EventManager::applyStickersToStrip(const QString& stripPath, const QVariantList& stickers)
{
    // Static: the sticker and text decorators work on the file path alone and use no instance
    // state.
    return StripDecorator::applyStickersToStrip(stripPath, stickers);
}

QString EventManager::applyTextOverlaysToStrip(const QString& stripPath, const QVariantList& texts)
{
    return StripDecorator::applyTextOverlaysToStrip(stripPath, texts);
}

QString EventManager::sampleImageColor(const QString& imagePath, float relX, float relY)
{
    // PhotoEffects static helpers: sampling colour and brightness, the test storage folder and
    // brightness adjustment do not go through SessionMedia.
    return PhotoEffects::sampleImageColor(imagePath, relX, relY);
}

double EventManager::sampleRegionBrightness(const QString& imagePath, double xNorm, double yNorm, double wNorm,
                                            double hNorm)
{
    return PhotoEffects::sampleRegionBrightness(imagePath, xNorm, yNorm, wNorm, hNorm);
}

QString EventManager::getBeautyTestStorageDir()
{
    return PhotoEffects::getBeautyTestStorageDir();
}

QString EventManager::applyBrightnessToStrip(const QString& stripPath, float brightness)
{
    return PhotoEffects::applyBrightnessToStrip(stripPath, brightness);
}

QString EventManager::applyBeautyToStrip(const QString& stripPath, float intensity)
{
    // Unlike brightness, beauty uses the PhotoEffects instance owned by SessionMedia.
    return m_media->effects()->applyBeautyToStrip(stripPath, intensity);
}

void EventManager::applyBeautyToStripAsync(const QString& stripPath, float intensity)
{
    // The async form reports through beautyStripReady, which initMedia relays.
    m_media->effects()->applyBeautyToStripAsync(stripPath, intensity);
}

void EventManager::applyBeautyPreviewAsync(const QString& imagePath, float intensity, const QStringList& skinColors,
                                           float brighten, float whiten, float sharpness)
{
    // The preview takes the skin colour list and the brighten, whiten and sharpness values
    // together, and reports through beautyPreviewReady.
    m_media->effects()->applyBeautyPreviewAsync(imagePath, intensity, skinColors, brighten, whiten, sharpness);
}
