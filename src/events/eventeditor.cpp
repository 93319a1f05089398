// Events and their settings: create, rename, copy, delete, the per-event settings, the guest-screen
// backgrounds and the details the settings pages show.
#include "events/eventeditor.h"

#include "base/apppaths.h"
#include "base/fileurl.h"
#include "cloud/cmsclient.h"
#include "cloud/s3uploader.h"
#include "db/databasemanager.h"
#include "events/eventmodel.h"
#include "events/eventnamerule.h"
#include "frames/framelibrary.h"
#include "frames/framerules.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// Both pointers are dereferenced without null checks in every method that uses them, so both must
// be given.
EventEditor::EventEditor(DatabaseManager* db, EventModel* model, QObject* parent)
    : QObject(parent)
    , m_db(db)
    , m_eventModel(model)
{
}

void EventEditor::setCmsClient(CmsClient* client)
{
    // Kept in a QPointer, so a destroyed client simply stops the CMS sync.
    m_cmsClient = client;
}

void EventEditor::setS3Uploader(S3Uploader* uploader)
{
    // Kept as a plain pointer and dereferenced whenever it is non-null, so it must stay alive
    // while it is set.
    m_s3Uploader = uploader;
}

// ---------------------------------------------------------------- events

bool EventEditor::changeEvent(int eventId, const std::function<bool(EventRecord&)>& change, bool reportMissing,
                               const QString& failText)
{
    // Only Written refreshes the model and emits eventUpdated. NotFound and Failed return false
    // and emit an error only when reportMissing or failText ask for one; Unchanged returns false
    // with no signal.
    switch (m_db->updateEvent(eventId, change)) {
    case DatabaseManager::EventUpdate::Written:
        m_eventModel->refresh();
        emit eventUpdated(eventId);
        return true;
    case DatabaseManager::EventUpdate::NotFound:
        if (reportMissing)
            emit error(QStringLiteral("Event not found"));
        return false;
    case DatabaseManager::EventUpdate::Failed:
        if (!failText.isEmpty())
            emit error(failText);
        return false;
    case DatabaseManager::EventUpdate::Unchanged:
        break;
    }
    return false;
}

void EventEditor::syncEventToCms(int eventId, const QString& name, const QString& location,
                                  const QString& eventDate, bool deleted)
{
    if (m_cmsClient)
        m_cmsClient->syncEvent(eventId, name, location, eventDate, deleted, -1, -1, -1);
}

bool EventEditor::ensureFolders(const QList<std::pair<QString, QString>>& folders)
{
    // Stops at the first folder that can't be made. Folders made before it stay on disk, which is
    // why callers remove the whole new event folder afterwards.
    for (const auto& [path, failure] : folders) {
        QString err;
        if (!AppPaths::ensureDirectory(path, &err)) {
            emit error(failure + err);
            return false;
        }
    }
    return true;
}

void EventEditor::removeNewEventFolder(const QString& folder)
{
    // Made by this call a moment ago (the name was free), so it holds only its empty subfolders.
    if (!QDir(folder).removeRecursively())
        qWarning() << "Event folder of a failed creation could not be removed:" << folder;
    else
        qInfo() << "Event folder of a failed creation removed:" << folder;
}

bool EventEditor::createEvent(const QString& name, const QString& location, const QString& eventDate)
{
    // Every check runs before anything touches disk: empty name, then EventNameRule::problem, then
    // a location of at most kMaxLocationLength (200) characters that is well-formed text.
    if (name.isEmpty()) {
        emit error(QStringLiteral("Event name cannot be empty"));
        return false;
    }
    // Refused before any folder is made; a name that fits is kept whole, its folder cut to fit.
    if (const QString why = EventNameRule::problem(name); !why.isEmpty()) {
        emit error(why);
        return false;
    }
    if (location.size() > kMaxLocationLength || !EventNameRule::isWellFormed(location)) {
        emit error(QStringLiteral("Event location too long or not valid text"));
        return false;
    }
    QString err;
    // A failure is reported as an empty path, with err saying why.
    const QString folder = AppPaths::instance()->createEventDirectory(name, &err);
    if (folder.isEmpty()) {
        emit error(QStringLiteral("Failed to create Originals directory: ") + err);
        return false;
    }
    const QString originals = folder + QStringLiteral("/Originals");
    const QString finals = folder + QStringLiteral("/Final");
    const QString layouts = folder + QStringLiteral("/Layouts");
    // Originals, Final and Layouts are made in that order; any failure removes the new event
    // folder so the name stays free for a retry.
    if (!ensureFolders({{originals, QStringLiteral("Failed to create Originals directory: ")},
                        {finals, QStringLiteral("Failed to create Final directory: ")},
                        {layouts, QStringLiteral("Failed to create Layouts directory: ")}})) {
        removeNewEventFolder(folder);
        return false;
    }
    qInfo() << "Event directories created:";
    qInfo() << "  Originals:" << originals;
    qInfo() << "  Final:" << finals;
    qInfo() << "  Layouts:" << layouts;

    // Defaults of a new event. countdownDuration starts at 3 while firstShotCountdown is 6;
    // updateCaptureTimings later sets both to the same value.
    EventRecord record;
    record.name = name;
    record.location = location;
    // eventDate is parsed as ISO 8601, and any other text leaves an invalid QDateTime in the
    // record. The CMS sync below still receives the raw string.
    record.eventDate = QDateTime::fromString(eventDate, Qt::ISODate);
    record.captureMode = QStringLiteral("photo");
    record.countdownDuration = 3;
    record.firstShotCountdown = 6;
    record.nextShotCountdown = 5;
    record.shotInterval = 500;
    record.shootingMode = 1;
    record.manualPhotoCount = 6;
    record.watermark = true;
    record.mirrorMode = true;
    record.liveViewBackground = true;
    record.poseGuide = true;
    record.beautyIntensity = 0.7f;
    record.beautySharpness = 0.5f;
    record.defaultDisplayMode = 1;
    // Only Originals and Final are stored in the record; the Layouts folder is made but not
    // recorded.
    record.rawPath = originals;
    record.finalPath = finals;

    // An id of 0 or below means no row was created.
    const int id = m_db->createEvent(record);
    if (id <= 0) {
        // No row names the folder: it goes, so the name stays free and nothing is left behind.
        removeNewEventFolder(folder);
        emit error(QStringLiteral("Failed to create event"));
        return false;
    }
    // The model is refreshed before eventCreated, so listeners of that signal already find the new
    // event in the model.
    m_eventModel->refresh();
    syncEventToCms(id, name, location, eventDate, false);
    emit eventCreated(id);
    return true;
}

bool EventEditor::updateEventName(int eventId, const QString& newName)
{
    if (newName.isEmpty()) {
        emit error(QStringLiteral("Event name cannot be empty"));
        return false;
    }
    if (const QString why = EventNameRule::problem(newName); !why.isEmpty()) {
        emit error(why);
        return false;
    }
    // The change copies the edited record into written, so the CMS sync gets the event's location
    // and date without a second read.
    EventRecord written;
    const bool ok = changeEvent(
        eventId,
        [&](EventRecord& e) {
            e.name = newName;
            written = e;
            return true;
        },
        true, QStringLiteral("Failed to update event name"));
    if (ok)
        syncEventToCms(eventId, newName, written.location, written.eventDate.toString(Qt::ISODate), false);
    return ok;
}

bool EventEditor::deleteEvent(int eventId)
{
    // Only the row is deleted; the event's folders on disk are left untouched here.
    if (!m_db->deleteEvent(eventId)) {
        emit error(QStringLiteral("Failed to delete event"));
        return false;
    }
    m_eventModel->refresh();
    // The CMS is told of the deletion with blank fields and deleted set.
    syncEventToCms(eventId, QString(), QString(), QString(), true);
    emit eventDeleted(eventId);
    return true;
}

bool EventEditor::duplicateEvent(int eventId)
{
    // The copy keeps every setting of the source, including its layout and background paths, which
    // still point at the source's files. Only the name, id and the two folders change.
    EventRecord e = m_db->getEvent(eventId);
    if (e.id == 0) {
        emit error(QStringLiteral("Event not found"));
        return false;
    }
    // For example "Wedding" becomes "Wedding (Copy)", and the new folder is made from that name.
    e.name += QStringLiteral(" (Copy)");
    e.id = 0;
    QString err;
    const QString folder = AppPaths::instance()->createEventDirectory(e.name, &err);
    if (folder.isEmpty()) {
        emit error(QStringLiteral("Failed to create Originals directory: ") + err);
        return false;
    }
    const QString originals = folder + QStringLiteral("/Originals");
    const QString finals = folder + QStringLiteral("/Final");
    // A copy gets only Originals and Final, with no Layouts folder.
    if (!ensureFolders({{originals, QStringLiteral("Failed to create Originals directory: ")},
                        {finals, QStringLiteral("Failed to create Final directory: ")}})) {
        removeNewEventFolder(folder);
        return false;
    }
    e.rawPath = originals;
    e.finalPath = finals;
    if (m_db->createEvent(e) <= 0) {
        removeNewEventFolder(folder);
        emit error(QStringLiteral("Failed to duplicate event"));
        return false;
    }
    // Unlike createEvent, this emits no eventCreated and makes no CMS sync; listeners learn of the
    // copy only through the model refresh.
    m_eventModel->refresh();
    return true;
}

bool EventEditor::updateCaptureMode(int eventId, const QString& mode)
{
    // No reportMissing or failText is passed, so a missing event or a failed write returns false
    // silently.
    return changeEvent(eventId, [&](EventRecord& e) {
        e.captureMode = mode;
        return true;
    });
}

bool EventEditor::updateEffect(int eventId, const QString& effectName, bool enabled)
{
    return changeEvent(eventId, [&](EventRecord& e) {
        // An unknown effectName edits nothing but still returns true, so the record is written
        // back as it was read.
        if (effectName == QLatin1String("digitalProps"))
            e.digitalProps = enabled;
        else if (effectName == QLatin1String("beautyFilter"))
            e.beautyFilter = enabled;
        else if (effectName == QLatin1String("watermark"))
            e.watermark = enabled;
        else if (effectName == QLatin1String("postProcessing"))
            e.postProcessing = enabled;
        return true;
    });
}

bool EventEditor::updateEventPath(int eventId, const QString& pathType, const QString& newPath)
{
    return changeEvent(eventId, [&](EventRecord& e) {
        // Only the two background paths are converted to native separators; rawPath, finalPath and
        // the start message are stored exactly as given.
        if (pathType == QLatin1String("rawPath")) {
            e.rawPath = newPath;
        } else if (pathType == QLatin1String("finalPath")) {
            e.finalPath = newPath;
        } else if (pathType == QLatin1String("startScreenMessage")) {
            e.startMessage = newPath;
        } else if (pathType == QLatin1String("landingBackground")) {
            e.landingBackground = QDir::toNativeSeparators(newPath);
            qInfo() << "[EventManager] updateEventPath - Saving landingBackground:" << e.landingBackground;
        } else if (pathType == QLatin1String("modeSelectionBackground")) {
            e.modeSelectionBackground = QDir::toNativeSeparators(newPath);
            qInfo() << "[EventManager] updateEventPath - Saving modeSelectionBackground:"
                    << e.modeSelectionBackground;
        } else {
            qWarning() << "Invalid path type:" << pathType;
            // An unknown pathType returns false from the change, which leaves the row alone;
            // changeEvent then returns false with no error signal.
            return false;
        }
        return true;
    });
}

bool EventEditor::updateEventBool(int eventId, const QString& key, bool value)
{
    return changeEvent(eventId, [&](EventRecord& e) {
        if (key == QLatin1String("liveViewBackground")) {
            e.liveViewBackground = value;
        } else if (key == QLatin1String("poseGuide")) {
            e.poseGuide = value;
            qInfo() << "[EventManager] poseGuide set to" << (value ? "true" : "false") << "for event" << eventId;
        } else {
            qWarning() << "[EventManager] updateEventBool: unknown key" << key;
            return false;
        }
        return true;
    });
}

bool EventEditor::updateCaptureTimings(int eventId, int firstShotCountdown, int nextShotCountdown,
                                        int shotInterval)
{
    const bool ok = changeEvent(
        eventId,
        [&](EventRecord& e) {
            // countdownDuration always mirrors firstShotCountdown here.
            e.countdownDuration = firstShotCountdown;
            e.firstShotCountdown = firstShotCountdown;
            e.nextShotCountdown = nextShotCountdown;
            e.shotInterval = shotInterval;
            return true;
        },
        true, QStringLiteral("Failed to update capture timings"));
    if (ok)
        qInfo() << "EventManager: Capture timings saved - first:" << firstShotCountdown
                << "next:" << nextShotCountdown << "interval:" << shotInterval;
    return ok;
}

bool EventEditor::updateMirrorMode(int eventId, bool enabled)
{
    return changeEvent(
        eventId,
        [&](EventRecord& e) {
            e.mirrorMode = enabled;
            return true;
        },
        true);
}

bool EventEditor::updateLiveViewOverlay(int eventId, bool enabled)
{
    const bool ok = changeEvent(
        eventId,
        [&](EventRecord& e) {
            e.liveViewOverlay = enabled;
            return true;
        },
        true);
    if (ok)
        qInfo() << "EventManager: Live view overlay" << (enabled ? "enabled" : "disabled") << "for event" << eventId;
    return ok;
}

bool EventEditor::updateShootingMode(int eventId, int shootingMode, int manualPhotoCount)
{
    const bool ok = changeEvent(
        eventId,
        [&](EventRecord& e) {
            e.shootingMode = shootingMode;
            e.manualPhotoCount = manualPhotoCount;
            return true;
        },
        true);
    if (ok)
        qInfo() << "EventManager: Shooting mode set to" << shootingMode << "with count" << manualPhotoCount;
    return ok;
}

bool EventEditor::updateDefaultDisplayMode(int eventId, int mode)
{
    // Modes outside 1..3 are refused before any read, with no error signal.
    if (mode < 1 || mode > 3)
        return false;
    return changeEvent(
        eventId,
        [&](EventRecord& e) {
            e.defaultDisplayMode = mode;
            return true;
        },
        true);
}

namespace {

// The beauty settings of one event; values already clamped.
std::function<bool(EventRecord&)> setBeauty(bool enabled, float intensity)
{
    // Returned as a std::function so one change can be applied to many rows, as the for-all-events
    // methods below do.
    return [=](EventRecord& e) {
        e.beautyFilter = enabled;
        e.beautyIntensity = intensity;
        return true;
    };
}

std::function<bool(EventRecord&)> setBeautyDefaults(const QString& filterId, const QString& skinToneHex, bool enabled,
                                                    float intensity, float sharpness)
{
    return [=](EventRecord& e) {
        e.defaultFilterId = filterId;
        e.defaultSkinTone = skinToneHex;
        e.beautyFilter = enabled;
        e.beautyIntensity = intensity;
        e.beautySharpness = sharpness;
        return true;
    };
}

} // namespace

bool EventEditor::updateBeautySettings(int eventId, bool enabled, float intensity)
{
    // Intensity passes through FrameRules::clampUnit before it is stored.
    return changeEvent(eventId, setBeauty(enabled, FrameRules::clampUnit(intensity)), true);
}

bool EventEditor::updateBeautyDefaults(int eventId, const QString& filterId, const QString& skinToneHex,
                                        bool enabled, float intensity, float sharpness)
{
    // Both intensity and sharpness are clamped; filterId and skinToneHex are stored as given.
    return changeEvent(eventId,
                       setBeautyDefaults(filterId, skinToneHex, enabled, FrameRules::clampUnit(intensity),
                                         FrameRules::clampUnit(sharpness)),
                       true);
}

int EventEditor::updateBeautyIntensityForAllEvents(bool enabled, float intensity)
{
    int written = 0;
    const auto change = setBeauty(enabled, FrameRules::clampUnit(intensity));
    // This writes straight to the database rather than through changeEvent, so there is no
    // eventUpdated per event and no error signal. The count adds one per Written result, so three
    // events with one failed write give 2. The model is refreshed once, and only when at least one
    // row was written.
    for (const EventRecord& listed : m_db->getAllEvents())
        written += m_db->updateEvent(listed.id, change) == DatabaseManager::EventUpdate::Written;
    if (written > 0)
        m_eventModel->refresh();
    return written;
}

int EventEditor::updateBeautyDefaultsForAllEvents(const QString& filterId, const QString& skinToneHex,
                                                   bool enabled, float intensity, float sharpness)
{
    int written = 0;
    const auto change = setBeautyDefaults(filterId, skinToneHex, enabled, FrameRules::clampUnit(intensity),
                                          FrameRules::clampUnit(sharpness));
    // Same pattern as updateBeautyIntensityForAllEvents, with the fuller set of defaults.
    for (const EventRecord& listed : m_db->getAllEvents())
        written += m_db->updateEvent(listed.id, change) == DatabaseManager::EventUpdate::Written;
    if (written > 0)
        m_eventModel->refresh();
    return written;
}

QVariantList EventEditor::getEventPhotos(int eventId)
{
    QVariantList photos;
    const QList<PhotoRecord> rows = m_db->getPhotosForEvent(eventId);
    qDebug() << "EventManager: Retrieved" << rows.size() << "photos for event" << eventId;
    for (const PhotoRecord& photo : rows) {
        // filePath is returned in URL form and createdAt as ISO text.
        photos.append(QVariantMap{{QStringLiteral("id"), photo.id},
                                  {QStringLiteral("eventId"), photo.eventId},
                                  {QStringLiteral("filePath"), FileUrl::fromLocalPath(photo.filePath)},
                                  {QStringLiteral("sessionId"), photo.sessionId},
                                  {QStringLiteral("type"), photo.type},
                                  {QStringLiteral("createdAt"), photo.createdAt.toString(Qt::ISODate)}});
    }
    return photos;
}

QVariantMap EventEditor::getEventDetails(int eventId)
{
    const EventRecord e = m_db->getEvent(eventId);
    // An id of 0 or below means no event was found, and the caller gets an empty map.
    if (e.id <= 0)
        return {};
    // Each helper reads the event again, so the event is read three times in this call.
    const QString landing = getLandingBackground(eventId);
    const QString modeSel = getModeSelectionBackground(eventId);
    qInfo() << "[EventManager] getEventDetails - landingBackground DB value:" << e.landingBackground;
    qInfo() << "[EventManager] getEventDetails - landingBackground returned:" << landing;
    qInfo() << "[EventManager] getEventDetails - modeSelectionBackground DB value:" << e.modeSelectionBackground;
    qInfo() << "[EventManager] getEventDetails - modeSelectionBackground returned:" << modeSel;

    QVariantMap m;
    m.insert(QStringLiteral("id"), e.id);
    m.insert(QStringLiteral("name"), e.name);
    m.insert(QStringLiteral("location"), e.location);
    m.insert(QStringLiteral("eventDate"), e.eventDate);
    m.insert(QStringLiteral("captureMode"), e.captureMode);
    m.insert(QStringLiteral("digitalProps"), e.digitalProps);
    m.insert(QStringLiteral("beautyFilter"), e.beautyFilter);
    m.insert(QStringLiteral("beautyIntensity"), double(e.beautyIntensity));
    m.insert(QStringLiteral("beautySharpness"), double(e.beautySharpness));
    m.insert(QStringLiteral("defaultFilterId"), e.defaultFilterId);
    m.insert(QStringLiteral("defaultSkinTone"), e.defaultSkinTone);
    m.insert(QStringLiteral("watermark"), e.watermark);
    m.insert(QStringLiteral("postProcessing"), e.postProcessing);
    m.insert(QStringLiteral("rawPath"), e.rawPath);
    m.insert(QStringLiteral("finalPath"), e.finalPath);
    m.insert(QStringLiteral("startScreenMessage"), e.startMessage);
    m.insert(QStringLiteral("selectedLayout"), e.selectedLayout);
    m.insert(QStringLiteral("countdownDuration"), e.countdownDuration);
    m.insert(QStringLiteral("firstShotCountdown"), e.firstShotCountdown);
    m.insert(QStringLiteral("nextShotCountdown"), e.nextShotCountdown);
    m.insert(QStringLiteral("shotInterval"), e.shotInterval);
    m.insert(QStringLiteral("autoCut"), e.autoCut);
    m.insert(QStringLiteral("mirrorMode"), e.mirrorMode);
    m.insert(QStringLiteral("liveViewOverlay"), e.liveViewOverlay);
    m.insert(QStringLiteral("shootingMode"), e.shootingMode);
    m.insert(QStringLiteral("manualPhotoCount"), e.manualPhotoCount);
    m.insert(QStringLiteral("defaultDisplayMode"), e.defaultDisplayMode);
    m.insert(QStringLiteral("landingBackground"), landing);
    m.insert(QStringLiteral("modeSelectionBackground"), modeSel);
    // Paper size, orientation and slot count are derived from the selected layout by FrameLibrary.
    m.insert(QStringLiteral("paperSize"), FrameLibrary::getPaperSizeFromLayout(e.selectedLayout));
    m.insert(QStringLiteral("isLandscape"), FrameLibrary::getLayoutIsLandscape(e.selectedLayout));
    m.insert(QStringLiteral("layoutSlotCount"), FrameLibrary::getLayoutSlotCount(e.selectedLayout));
    m.insert(QStringLiteral("liveViewBackground"), e.liveViewBackground);
    m.insert(QStringLiteral("poseGuide"), e.poseGuide);
    m.insert(QStringLiteral("totalPhotos"), m_db->getPhotoCountForEvent(eventId));
    m.insert(QStringLiteral("printCount"), m_db->getPrintCount(eventId));
    // pendingFiles comes from getEventUploadStats and is 0 when no uploader is set.
    m.insert(QStringLiteral("pendingFiles"), getEventUploadStats(eventId).value(QStringLiteral("pendingFiles")));
    return m;
}

QVariantMap EventEditor::getEventUploadStats(int eventId)
{
    // These values are returned as they stand for an id of 0 or below; without an uploader,
    // pendingFiles stays 0 and isOnline stays true.
    QVariantMap m{{QStringLiteral("totalPhotos"), 0}, {QStringLiteral("pendingFiles"), 0},
                  {QStringLiteral("isOnline"), true}};
    if (eventId <= 0)
        return m;
    m.insert(QStringLiteral("totalPhotos"), m_db->getPhotoCountForEvent(eventId));
    if (m_s3Uploader) {
        // Pending uploads are counted under this machine's hardware id read from the database.
        m.insert(QStringLiteral("pendingFiles"), m_s3Uploader->pendingCountForEvent(m_db->getMachineHwid(), eventId));
        m.insert(QStringLiteral("isOnline"), m_s3Uploader->isOnline());
    }
    return m;
}

// ---------------------------------------------------------------- backgrounds

bool EventEditor::uploadBackground(int eventId, const QString& filePath, bool landing)
{
    // The file work runs inside the change lambda. Each failure there emits its own error and
    // returns false, which leaves the row alone; only a written row leads to backgroundUploaded.
    const auto result = m_db->updateEvent(eventId, [&](EventRecord& e) {
        // The backgrounds folder is derived from the event's raw path and name.
        const QString folder = AppPaths::instance()->backgroundsDirOf(e.rawPath, e.name);
        QString err;
        if (!AppPaths::ensureDirectory(folder, &err)) {
            emit error(QStringLiteral("Failed to create Backgrounds directory: ") + err);
            return false;
        }
        const QString source = FileUrl::toLocalPath(filePath);
        if (!QFileInfo(source).isFile()) {
            emit error(QStringLiteral("Source file not found: ") + source);
            return false;
        }
        // The target keeps the source's suffix: "a.png" becomes "landing_bg.png" or
        // "mode_selection_bg.png". An upload with a different suffix therefore writes a second
        // file beside the earlier one.
        const QString target = QDir(folder).filePath(
            (landing ? QStringLiteral("landing_bg.%1") : QStringLiteral("mode_selection_bg.%1"))
                .arg(QFileInfo(source).suffix()));
        // Copy beside the target first, so a failed copy keeps the older background.
        const QString temp = target + QStringLiteral(".part");
        // Clears any .part file left by an earlier attempt, since QFile::copy does not overwrite
        // an existing file.
        QFile::remove(temp);
        if (!QFile::copy(source, temp)) {
            emit error(QStringLiteral("Failed to copy background file"));
            return false;
        }
        // QFile::rename also refuses to overwrite, so the old target is removed first.
        QFile::remove(target);
        if (!QFile::rename(temp, target)) {
            QFile::remove(temp);
            emit error(QStringLiteral("Failed to copy background file"));
            return false;
        }
        (landing ? e.landingBackground : e.modeSelectionBackground) = target;
        return true;
    });
    // NotFound and Failed get their own error here; Unchanged adds none, because each false return
    // in the lambda has already emitted one.
    if (result == DatabaseManager::EventUpdate::NotFound)
        emit error(QStringLiteral("Event not found"));
    else if (result == DatabaseManager::EventUpdate::Failed)
        emit error(QStringLiteral("Failed to update event in database"));
    if (result != DatabaseManager::EventUpdate::Written)
        return false;
    m_eventModel->refresh();
    // The background type is sent as "landing" or "modeSelection".
    emit backgroundUploaded(eventId, landing ? QStringLiteral("landing") : QStringLiteral("modeSelection"));
    // A success is said by backgroundUploaded; the error signal carries failures only.
    qInfo() << "[EventEditor]" << (landing ? "Landing background uploaded successfully!"
                                           : "Mode Selection background uploaded successfully!");
    return true;
}

bool EventEditor::uploadLandingBackground(int eventId, const QString& filePath)
{
    return uploadBackground(eventId, filePath, true);
}

bool EventEditor::uploadModeSelectionBackground(int eventId, const QString& filePath)
{
    return uploadBackground(eventId, filePath, false);
}

QString EventEditor::getLandingBackground(int eventId)
{
    // The stored native path is returned in URL form.
    return FileUrl::fromLocalPath(m_db->getEvent(eventId).landingBackground);
}

QString EventEditor::getModeSelectionBackground(int eventId)
{
    return FileUrl::fromLocalPath(m_db->getEvent(eventId).modeSelectionBackground);
}

