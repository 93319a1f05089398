#include "events/eventmanager.h"

#include "base/apppaths.h"
#include "base/configmanager.h"
#include "base/fileurl.h"
#include "cloud/cmsclient.h"
#include "cloud/dynamodbclient.h"
#include "cloud/s3uploader.h"
#include "db/databasemanager.h"
#include "events/framerules.h"
#include "imaging/layoutanalyzer.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>


EventManager::EventManager(DatabaseManager* db, QObject* parent)
    : QObject(parent)
    , m_db(db)
{
    m_dynamoClient = new DynamoDBClient(ConfigManager::instance(), this);
    m_eventModel = new EventModel(m_db, this);
    m_layoutAnalyzer = new LayoutAnalyzer(this);
}

EventManager::~EventManager()
{
    // Uploads still waiting for their frame folder will never run.
    for (const QString& staged : std::as_const(m_stagedUploads))
        QFile::remove(staged);
}

void EventManager::setCmsClient(CmsClient* client)
{
    m_cmsClient = client;
}

void EventManager::setSessionManager(SessionManager* manager)
{
    m_sessionManager = manager;
}

void EventManager::setS3Uploader(S3Uploader* uploader)
{
    m_s3Uploader = uploader;
}

void EventManager::setVideoCreator(VideoCreator* creator)
{
    m_videoCreator = creator;
}

void EventManager::setPrinterManager(PrinterManager* manager)
{
    m_printerManager = manager;
}

void EventManager::setHolePunchImageProvider(ImageMailbox* provider)
{
    m_holePunchProvider = provider;
}

void EventManager::setCameraController(CameraController* controller)
{
    m_cameraController = controller;
}

QString EventManager::toLocalPath(const QString& path)
{
    return FileUrl::toLocalPath(path);
}

// ---------------------------------------------------------------- app settings

QString EventManager::getAppSetting(const QString& key, const QString& defaultValue)
{
    // A missing key is cached as the absent marker, so repeated reads cost one lookup in all.
    const QString absent = DatabaseManager::absentKeyMarker();
    auto it = m_settingsCache.constFind(key);
    if (it == m_settingsCache.constEnd()) {
        const QString stored = m_db ? m_db->getSetting(key, absent) : absent;
        it = m_settingsCache.insert(key, stored);
    }
    return it.value() == absent ? defaultValue : it.value();
}

bool EventManager::setAppSetting(const QString& key, const QString& value)
{
    if (!m_db || !m_db->setSetting(key, value))
        return false;
    m_settingsCache.insert(key, value);
    emit appSettingChanged(key, value);
    return true;
}

void EventManager::storeSetting(const QString& key, const QString& value)
{
    // Keys that are read straight from the database: keep a cached copy from going stale.
    if (m_db && m_db->setSetting(key, value) && m_settingsCache.contains(key))
        m_settingsCache.insert(key, value);
}

// ---------------------------------------------------------------- events

bool EventManager::writeEvent(const EventRecord& record, int eventId)
{
    if (!m_db->updateEvent(record))
        return false;
    m_eventModel->refresh();
    emit eventUpdated(eventId);
    return true;
}

void EventManager::syncEventToCms(int eventId, const QString& name, const QString& location,
                                  const QString& eventDate, bool deleted)
{
    if (m_cmsClient)
        m_cmsClient->syncEvent(eventId, name, location, eventDate, deleted, -1, -1, -1);
}

bool EventManager::createEvent(const QString& name, const QString& location, const QString& eventDate)
{
    if (name.isEmpty()) {
        emit error(QStringLiteral("Event name cannot be empty"));
        return false;
    }
    AppPaths* paths = AppPaths::instance();
    const QString originals = paths->originalsDir(name);
    const QString finals = paths->finalDir(name);
    const QString layouts = paths->layoutsDir(name);
    QString err;
    if (!AppPaths::ensureDirectory(originals, &err)) {
        emit error(QStringLiteral("Failed to create Originals directory: ") + err);
        return false;
    }
    if (!AppPaths::ensureDirectory(finals, &err)) {
        emit error(QStringLiteral("Failed to create Final directory: ") + err);
        return false;
    }
    if (!AppPaths::ensureDirectory(layouts, &err)) {
        emit error(QStringLiteral("Failed to create Layouts directory: ") + err);
        return false;
    }
    qInfo() << "Event directories created:";
    qInfo() << "  Originals:" << originals;
    qInfo() << "  Final:" << finals;
    qInfo() << "  Layouts:" << layouts;

    EventRecord record;
    record.name = name;
    record.location = location;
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
    record.rawPath = originals;
    record.finalPath = finals;

    const int id = m_db->createEvent(record);
    if (id <= 0) {
        emit error(QStringLiteral("Failed to create event"));
        return false;
    }
    m_eventModel->refresh();
    syncEventToCms(id, name, location, eventDate, false);
    emit eventCreated(id);
    return true;
}

bool EventManager::updateEventName(int eventId, const QString& newName)
{
    if (newName.isEmpty()) {
        emit error(QStringLiteral("Event name cannot be empty"));
        return false;
    }
    EventRecord e = m_db->getEvent(eventId);
    if (e.id == 0) {
        emit error(QStringLiteral("Event not found"));
        return false;
    }
    e.name = newName;
    if (!m_db->updateEvent(e)) {
        emit error(QStringLiteral("Failed to update event name"));
        return false;
    }
    m_eventModel->refresh();
    syncEventToCms(eventId, newName, e.location, e.eventDate.toString(Qt::ISODate), false);
    emit eventUpdated(eventId);
    return true;
}

bool EventManager::deleteEvent(int eventId)
{
    if (!m_db->deleteEvent(eventId)) {
        emit error(QStringLiteral("Failed to delete event"));
        return false;
    }
    m_eventModel->refresh();
    syncEventToCms(eventId, QString(), QString(), QString(), true);
    emit eventDeleted(eventId);
    return true;
}

bool EventManager::duplicateEvent(int eventId)
{
    EventRecord e = m_db->getEvent(eventId);
    if (e.id == 0) {
        emit error(QStringLiteral("Event not found"));
        return false;
    }
    e.name += QStringLiteral(" (Copy)");
    e.id = 0;
    AppPaths* paths = AppPaths::instance();
    const QString originals = paths->originalsDir(e.name);
    const QString finals = paths->finalDir(e.name);
    QString err;
    if (!AppPaths::ensureDirectory(originals, &err)) {
        emit error(QStringLiteral("Failed to create Originals directory: ") + err);
        return false;
    }
    if (!AppPaths::ensureDirectory(finals, &err)) {
        emit error(QStringLiteral("Failed to create Final directory: ") + err);
        return false;
    }
    e.rawPath = originals;
    e.finalPath = finals;
    if (m_db->createEvent(e) <= 0) {
        emit error(QStringLiteral("Failed to duplicate event"));
        return false;
    }
    m_eventModel->refresh();
    return true;
}

bool EventManager::updateCaptureMode(int eventId, const QString& mode)
{
    EventRecord e = m_db->getEvent(eventId);
    if (e.id == 0)
        return false;
    e.captureMode = mode;
    return writeEvent(e, eventId);
}

bool EventManager::updateEffect(int eventId, const QString& effectName, bool enabled)
{
    EventRecord e = m_db->getEvent(eventId);
    if (e.id == 0)
        return false;
    if (effectName == QLatin1String("digitalProps"))
        e.digitalProps = enabled;
    else if (effectName == QLatin1String("beautyFilter"))
        e.beautyFilter = enabled;
    else if (effectName == QLatin1String("watermark"))
        e.watermark = enabled;
    else if (effectName == QLatin1String("postProcessing"))
        e.postProcessing = enabled;
    return writeEvent(e, eventId);
}

bool EventManager::updateEventPath(int eventId, const QString& pathType, const QString& newPath)
{
    EventRecord e = m_db->getEvent(eventId);
    if (e.id == 0)
        return false;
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
        return false;
    }
    return writeEvent(e, eventId);
}

bool EventManager::updateEventBool(int eventId, const QString& key, bool value)
{
    EventRecord e = m_db->getEvent(eventId);
    if (e.id == 0)
        return false;
    if (key == QLatin1String("liveViewBackground")) {
        e.liveViewBackground = value;
    } else if (key == QLatin1String("poseGuide")) {
        e.poseGuide = value;
        qInfo() << "[EventManager] poseGuide set to" << (value ? "true" : "false") << "for event" << eventId;
    } else {
        qWarning() << "[EventManager] updateEventBool: unknown key" << key;
        return false;
    }
    return writeEvent(e, eventId);
}

bool EventManager::updateCaptureTimings(int eventId, int firstShotCountdown, int nextShotCountdown,
                                        int shotInterval)
{
    EventRecord e = m_db->getEvent(eventId);
    if (e.id == 0) {
        emit error(QStringLiteral("Event not found"));
        return false;
    }
    e.countdownDuration = firstShotCountdown;
    e.firstShotCountdown = firstShotCountdown;
    e.nextShotCountdown = nextShotCountdown;
    e.shotInterval = shotInterval;
    if (!writeEvent(e, eventId)) {
        emit error(QStringLiteral("Failed to update capture timings"));
        return false;
    }
    qInfo() << "EventManager: Capture timings saved - first:" << firstShotCountdown
            << "next:" << nextShotCountdown << "interval:" << shotInterval;
    return true;
}

bool EventManager::updateMirrorMode(int eventId, bool enabled)
{
    EventRecord e = m_db->getEvent(eventId);
    if (e.id == 0) {
        emit error(QStringLiteral("Event not found"));
        return false;
    }
    e.mirrorMode = enabled;
    return writeEvent(e, eventId);
}

bool EventManager::updateLiveViewOverlay(int eventId, bool enabled)
{
    EventRecord e = m_db->getEvent(eventId);
    if (e.id == 0) {
        emit error(QStringLiteral("Event not found"));
        return false;
    }
    e.liveViewOverlay = enabled;
    if (!writeEvent(e, eventId))
        return false;
    qInfo() << "EventManager: Live view overlay" << (enabled ? "enabled" : "disabled") << "for event" << eventId;
    return true;
}

bool EventManager::updateShootingMode(int eventId, int shootingMode, int manualPhotoCount)
{
    EventRecord e = m_db->getEvent(eventId);
    if (e.id == 0) {
        emit error(QStringLiteral("Event not found"));
        return false;
    }
    e.shootingMode = shootingMode;
    e.manualPhotoCount = manualPhotoCount;
    if (!writeEvent(e, eventId))
        return false;
    qInfo() << "EventManager: Shooting mode set to" << shootingMode << "with count" << manualPhotoCount;
    return true;
}

bool EventManager::updateDefaultDisplayMode(int eventId, int mode)
{
    if (mode < 1 || mode > 3)
        return false;
    EventRecord e = m_db->getEvent(eventId);
    if (e.id == 0) {
        emit error(QStringLiteral("Event not found"));
        return false;
    }
    e.defaultDisplayMode = mode;
    return writeEvent(e, eventId);
}

bool EventManager::updateBeautySettings(int eventId, bool enabled, float intensity)
{
    EventRecord e = m_db->getEvent(eventId);
    if (e.id == 0) {
        emit error(QStringLiteral("Event not found"));
        return false;
    }
    e.beautyFilter = enabled;
    e.beautyIntensity = FrameRules::clampUnit(intensity);
    return writeEvent(e, eventId);
}

bool EventManager::updateBeautyDefaults(int eventId, const QString& filterId, const QString& skinToneHex,
                                        bool enabled, float intensity, float sharpness)
{
    EventRecord e = m_db->getEvent(eventId);
    if (e.id == 0) {
        emit error(QStringLiteral("Event not found"));
        return false;
    }
    e.defaultFilterId = filterId;
    e.defaultSkinTone = skinToneHex;
    e.beautyFilter = enabled;
    e.beautyIntensity = FrameRules::clampUnit(intensity);
    e.beautySharpness = FrameRules::clampUnit(sharpness);
    return writeEvent(e, eventId);
}

int EventManager::updateBeautyIntensityForAllEvents(bool enabled, float intensity)
{
    const float value = FrameRules::clampUnit(intensity);
    int written = 0;
    // The list readers leave some columns at their defaults (the live-view overlay flag among
    // them), so each event is read whole before it is written back.
    for (const EventRecord& listed : m_db->getAllEvents()) {
        EventRecord e = m_db->getEvent(listed.id);
        if (e.id == 0)
            continue;
        e.beautyFilter = enabled;
        e.beautyIntensity = value;
        if (m_db->updateEvent(e))
            ++written;
    }
    if (written > 0)
        m_eventModel->refresh();
    return written;
}

int EventManager::updateBeautyDefaultsForAllEvents(const QString& filterId, const QString& skinToneHex,
                                                   bool enabled, float intensity, float sharpness)
{
    const float i = FrameRules::clampUnit(intensity);
    const float s = FrameRules::clampUnit(sharpness);
    int written = 0;
    for (const EventRecord& listed : m_db->getAllEvents()) {
        EventRecord e = m_db->getEvent(listed.id);
        if (e.id == 0)
            continue;
        e.defaultFilterId = filterId;
        e.defaultSkinTone = skinToneHex;
        e.beautyFilter = enabled;
        e.beautyIntensity = i;
        e.beautySharpness = s;
        if (m_db->updateEvent(e))
            ++written;
    }
    if (written > 0)
        m_eventModel->refresh();
    return written;
}

QVariantList EventManager::getEventPhotos(int eventId)
{
    QVariantList photos;
    for (const PhotoRecord& photo : m_db->getPhotosForEvent(eventId)) {
        photos.append(QVariantMap{{QStringLiteral("id"), photo.id},
                                  {QStringLiteral("eventId"), photo.eventId},
                                  {QStringLiteral("filePath"), FileUrl::fromLocalPath(photo.filePath)},
                                  {QStringLiteral("sessionId"), photo.sessionId},
                                  {QStringLiteral("type"), photo.type},
                                  {QStringLiteral("createdAt"), photo.createdAt.toString(Qt::ISODate)}});
    }
    return photos;
}

QVariantMap EventManager::getEventDetails(int eventId)
{
    const EventRecord e = m_db->getEvent(eventId);
    if (e.id <= 0)
        return {};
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
    m.insert(QStringLiteral("paperSize"), getPaperSizeFromLayout(e.selectedLayout));
    m.insert(QStringLiteral("isLandscape"), getLayoutIsLandscape(e.selectedLayout));
    m.insert(QStringLiteral("layoutSlotCount"), getLayoutSlotCount(e.selectedLayout));
    m.insert(QStringLiteral("liveViewBackground"), e.liveViewBackground);
    m.insert(QStringLiteral("poseGuide"), e.poseGuide);
    m.insert(QStringLiteral("totalPhotos"), m_db->getPhotoCountForEvent(eventId));
    m.insert(QStringLiteral("printCount"), m_db->getPrintCount(eventId));
    m.insert(QStringLiteral("pendingFiles"), getEventUploadStats(eventId).value(QStringLiteral("pendingFiles")));
    return m;
}

QVariantMap EventManager::getEventUploadStats(int eventId)
{
    QVariantMap m{{QStringLiteral("totalPhotos"), 0}, {QStringLiteral("pendingFiles"), 0},
                  {QStringLiteral("isOnline"), true}};
    if (eventId <= 0)
        return m;
    m.insert(QStringLiteral("totalPhotos"), m_db->getPhotoCountForEvent(eventId));
    if (m_s3Uploader) {
        m.insert(QStringLiteral("pendingFiles"), m_s3Uploader->pendingCountForEvent(m_db->getMachineHwid(), eventId));
        m.insert(QStringLiteral("isOnline"), m_s3Uploader->isOnline());
    }
    return m;
}

QString EventManager::getSelfBoothBaseDir()
{
    const QString dir = QDir(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
                            .filePath(QStringLiteral("Dizodivivi/SelfBooth"));
    QDir().mkpath(dir);
    return dir;
}

bool EventManager::writeTextFile(const QString& filePath, const QString& content)
{
    const QString path = toLocalPath(filePath);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "[EventManager] writeTextFile: cannot open" << path << file.errorString();
        return false;
    }
    file.write(content.toUtf8());
    if (!file.commit()) {
        qWarning() << "[EventManager] writeTextFile: cannot open" << path << file.errorString();
        return false;
    }
    qInfo() << "[EventManager] writeTextFile: saved" << path;
    return true;
}

// ---------------------------------------------------------------- backgrounds

bool EventManager::uploadBackground(int eventId, const QString& filePath, bool landing)
{
    EventRecord e = m_db->getEvent(eventId);
    if (e.id == 0) {
        emit error(QStringLiteral("Event not found"));
        return false;
    }
    const QString folder = AppPaths::instance()->backgroundsDir(e.name);
    QString err;
    if (!AppPaths::ensureDirectory(folder, &err)) {
        emit error(QStringLiteral("Failed to create Backgrounds directory: ") + err);
        return false;
    }
    const QString source = toLocalPath(filePath);
    if (!QFileInfo(source).isFile()) {
        emit error(QStringLiteral("Source file not found: ") + source);
        return false;
    }
    const QString target = QDir(folder).filePath(
        (landing ? QStringLiteral("landing_bg.%1") : QStringLiteral("mode_selection_bg.%1"))
            .arg(QFileInfo(source).suffix()));
    // Copy beside the target first, so a failed copy keeps the older background.
    const QString temp = target + QStringLiteral(".part");
    QFile::remove(temp);
    if (!QFile::copy(source, temp)) {
        emit error(QStringLiteral("Failed to copy background file"));
        return false;
    }
    QFile::remove(target);
    if (!QFile::rename(temp, target)) {
        QFile::remove(temp);
        emit error(QStringLiteral("Failed to copy background file"));
        return false;
    }
    if (landing)
        e.landingBackground = target;
    else
        e.modeSelectionBackground = target;
    if (!m_db->updateEvent(e)) {
        emit error(QStringLiteral("Failed to update event in database"));
        return false;
    }
    m_eventModel->refresh();
    emit backgroundUploaded(eventId, landing ? QStringLiteral("landing") : QStringLiteral("modeSelection"));
    emit error(landing ? QStringLiteral("Landing background uploaded successfully!")
                       : QStringLiteral("Mode Selection background uploaded successfully!"));
    return true;
}

bool EventManager::uploadLandingBackground(int eventId, const QString& filePath)
{
    return uploadBackground(eventId, filePath, true);
}

bool EventManager::uploadModeSelectionBackground(int eventId, const QString& filePath)
{
    return uploadBackground(eventId, filePath, false);
}

QString EventManager::getLandingBackground(int eventId)
{
    return FileUrl::fromLocalPath(m_db->getEvent(eventId).landingBackground);
}

QString EventManager::getModeSelectionBackground(int eventId)
{
    return FileUrl::fromLocalPath(m_db->getEvent(eventId).modeSelectionBackground);
}

bool EventManager::setGlobalLandingBackground(const QString& filePath)
{
    const QString value = QDir::toNativeSeparators(filePath);
    qInfo() << "[EventManager] Setting global landing background:" << value;
    if (!m_db->setSetting(QStringLiteral("landing_background"), value))
        return false;
    m_settingsCache.insert(QStringLiteral("landing_background"), value);
    return true;
}

QString EventManager::getGlobalLandingBackground()
{
    return FileUrl::fromLocalPath(m_db->getSetting(QStringLiteral("landing_background"), QString()));
}
