/*
 * Builds the helpers that do the actual work, parents them all to this object, and re-emits their
 * signals as its own, so the QML and HTTP callers deal with one object. Start-up code later hands
 * in outside collaborators through the setters, which pass them on to the helpers that use them.
 * Some setters also resume work a previous run left unfinished. App settings go through a cache,
 * and a write refused because the database is locked becomes the databaseBusy signal. The order of
 * construction matters: later steps and setters use helpers built earlier, such as m_media from
 * initMedia.
 */
#include "events/eventmanager.h"

#include "base/apppaths.h"
#include "base/configmanager.h"
#include "base/textfile.h"
#include "base/fileurl.h"
#include "cloud/cmsclient.h"
#include "cloud/dynamodbclient.h"
#include "cloud/s3uploader.h"
#include "db/eventrecord.h"
#include "db/databasemanager.h"
#include "events/appsettingscache.h"
#include "media/collagemaker.h"
#include "media/sessionmedia.h"
#include "media/sessionphotosaver.h"
#include "events/eventeditor.h"
#include "payment/revenueledger.h"
#include "events/sessionvideorequests.h"
#include "payment/voucherbook.h"
#include "frames/framelibrary.h"
#include "frames/holepunchsession.h"
#include "imaging/layoutanalyzer.h"

#include <QDebug>
#include <QDir>

EventManager::EventManager(DatabaseManager* db, QObject* parent)
    : QObject(parent)
    , m_db(db)
{
    m_settings = new AppSettingsCache(m_db, this);
    m_dynamoClient = new DynamoDBClient(ConfigManager::instance(), this);
    m_eventModel = new EventModel(m_db, this);
    m_layoutAnalyzer = new LayoutAnalyzer(this);
    m_events = new EventEditor(m_db, m_eventModel, this);
    m_frames = new FrameLibrary(m_db, this);
    // The lambdas read m_printerConfig each time the library asks, so this source works before
    // setPrinterConfig is called. With no config, the printer name is an empty string and the
    // resolution falls back to "300dpi".
    m_frames->setPrinterSource([this] { return printerName(); },
                               [this] { return m_printerConfig ? m_printerConfig->resolution() : QStringLiteral("300dpi"); });
    // Built after m_frames and m_layoutAnalyzer because the session is given both.
    m_holePunch = new HolePunchSession(m_frames, m_layoutAnalyzer, this);
    // These create m_collages, m_media and m_videos, which setPrinterConfig, setS3Uploader and
    // setVideoCreator use without a null check, so they must run here in the constructor.
    initMedia();
    initVideos();
    m_staff = new StaffSession(m_db, this);
    // Both take m_staff, so StaffSession has to exist before them.
    m_vouchers = new VoucherBook(m_db, m_staff, this);
    m_revenue = new RevenueLedger(m_db, m_staff, this);

    // An event save refused because another program holds the file locked.
    if (m_db)
        connect(m_db, &DatabaseManager::writeRefusedBusy, this,
                [this] { emit databaseBusy(QString::fromUtf8(kDatabaseBusyText)); });
    connect(m_events, &EventEditor::eventCreated, this, &EventManager::eventCreated);
    connect(m_events, &EventEditor::eventUpdated, this, &EventManager::eventUpdated);
    connect(m_events, &EventEditor::eventDeleted, this, &EventManager::eventDeleted);
    connect(m_events, &EventEditor::error, this, &EventManager::error);
    connect(m_events, &EventEditor::backgroundUploaded, this, &EventManager::backgroundUploaded);
    connect(m_frames, &FrameLibrary::error, this, &EventManager::error);
    connect(m_frames, &FrameLibrary::layoutUploaded, this, &EventManager::layoutUploaded);
    connect(m_frames, &FrameLibrary::layoutLowResolutionWarning, this, &EventManager::layoutLowResolutionWarning);
    connect(m_frames, &FrameLibrary::layoutUploadFailed, this, &EventManager::layoutUploadFailed);
    connect(m_frames, &FrameLibrary::layoutRebuildFailed, this, &EventManager::layoutRebuildFailed);
    connect(m_frames, &FrameLibrary::layoutNeedsHolePunch, this, &EventManager::layoutNeedsHolePunch);
    connect(m_frames, &FrameLibrary::layoutsReady, this, &EventManager::layoutsReady);
    connect(m_frames, &FrameLibrary::layoutReprocessStarted, this, &EventManager::layoutReprocessStarted);
    connect(m_frames, &FrameLibrary::layoutReprocessProgress, this, &EventManager::layoutReprocessProgress);
    connect(m_frames, &FrameLibrary::layoutReprocessFinished, this, &EventManager::layoutReprocessFinished);
    connect(m_frames, &FrameLibrary::eventLayoutNormalised, this, &EventManager::eventLayoutNormalised);
    // Event changes made by the frame library go straight to the model without passing through
    // EventManager.
    connect(m_frames, &FrameLibrary::eventsChanged, m_eventModel, &EventModel::refresh);
    // Keys the library writes straight to the database: keep a cached copy from going stale.
    connect(m_frames, &FrameLibrary::settingStored, m_settings, &AppSettingsCache::noteStored);
    connect(m_settings, &AppSettingsCache::valueChanged, this, &EventManager::appSettingChanged);
    connect(m_holePunch, &HolePunchSession::error, this, &EventManager::error);
    connect(m_holePunch, &HolePunchSession::previewUpdated, this, &EventManager::holePunchPreviewUpdated);
    connect(m_holePunch, &HolePunchSession::commitFinished, this, &EventManager::holePunchCommitFinished);
    connect(m_holePunch, &HolePunchSession::layoutUploaded, this, &EventManager::layoutUploaded);
    connect(m_staff, &StaffSession::currentEmployeeChanged, this, &EventManager::currentEmployeeChanged);
    connect(m_vouchers, &VoucherBook::error, this, &EventManager::error);
}

// Every helper built above has this object as its QObject parent and is deleted with it; the
// outside collaborators are not owned.
EventManager::~EventManager() = default;

void EventManager::setCmsClient(CmsClient* client)
{
    // Drops the old client's connections so its fetch results stop reaching onCloud*Fetched.
    // m_cmsClient is a QPointer, so this is skipped if the old client was already destroyed.
    if (m_cmsClient)
        disconnect(m_cmsClient, nullptr, this, nullptr);
    m_cmsClient = client;
    // The editor is updated even with a null client, so it never keeps a stale one.
    m_events->setCmsClient(client);
    if (client) {
        connect(client, &CmsClient::eventLayoutsFetched, this, &EventManager::onCloudLayoutsFetched);
        connect(client, &CmsClient::eventSettingsFetched, this, &EventManager::onCloudSettingsFetched);
    }
}

void EventManager::setSessionManager(SessionManager* manager)
{
    m_sessionManager = manager;
}

void EventManager::setS3Uploader(S3Uploader* uploader)
{
    m_s3Uploader = uploader;
    // Passed on before the null check, so clearing the uploader also clears it in the editor.
    m_events->setS3Uploader(uploader);
    if (!uploader)
        return;
    // Upload records left by an earlier run may name files in the events' own folders.
    QStringList folders;
    if (m_db) {
        // Both the raw and final folder of every stored event are listed, in that order for each
        // event.
        for (const EventRecord& e : m_db->getAllEvents())
            folders << FileUrl::toLocalPath(e.rawPath) << FileUrl::toLocalPath(e.finalPath);
    }
    uploader->setEventFolders(folders);
    // Saves an earlier run could not finish are done again once their uploads can be kept.
    m_media->saver()->resumePendingSaves();
}

void EventManager::setVideoCreator(VideoCreator* creator)
{
    m_videoCreator = creator;
    m_videos->setVideoCreator(creator);
}

void EventManager::setPrinterManager(PrinterManager* manager)
{
    m_printerManager = manager;
    // Made now, not when a result screen first asks: it finishes the prints a kill cut off.
    sessionPrints()->setPrinterManager(manager);
}

void EventManager::setHolePunchImageProvider(ImageMailbox* provider)
{
    m_holePunchProvider = provider;
    m_holePunch->setPreviewMailbox(provider);
}

void EventManager::setPrinterConfig(PrinterConfig* config)
{
    // Same pattern as setCmsClient, so the old config's two reprocess connections below are
    // removed before new ones are made.
    if (m_printerConfig)
        disconnect(m_printerConfig, nullptr, this, nullptr);
    m_printerConfig = config;
    m_collages->setPrinterConfig(config);
    if (!config)
        return;
    // A change of resolution or of selected printer rebuilds the frames for the new output. Using
    // this object as the context ties each connection's lifetime to both ends.
    connect(config, &PrinterConfig::resolutionChanged, this, [this] { m_frames->reprocessForPrinterChange(); });
    connect(config, &PrinterConfig::selectedPrinterChanged, this, [this] { m_frames->reprocessForPrinterChange(); });
}

QString EventManager::printerName() const
{
    return m_printerConfig ? m_printerConfig->selectedPrinter() : QString();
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
    return m_settings->value(key, defaultValue);
}

// Returns false whenever the cache refuses the write. databaseBusy is emitted only when the
// database reports that the refusal came from a lock; other failures return false without a
// signal.
bool EventManager::setAppSetting(const QString& key, const QString& value)
{
    if (m_settings->setValue(key, value))
        return true;
    if (m_db && m_db->settingRefusedLocked())
        emit databaseBusy(QString::fromUtf8(kDatabaseBusyText));
    return false;
}

bool EventManager::setGlobalLandingBackground(const QString& filePath)
{
    return m_settings->setGlobalLandingBackground(filePath);
}

QString EventManager::getGlobalLandingBackground()
{
    return m_settings->globalLandingBackground();
}

QString EventManager::getSelfBoothBaseDir()
{
    return AppPaths::selfBoothBaseDir();
}

// Accepts a file URL or a plain path. A failure is reported only as a false result and a warning
// in the log, with the error text TextFile::write filled in.
bool EventManager::writeTextFile(const QString& filePath, const QString& content)
{
    const QString path = toLocalPath(filePath);
    QString error;
    if (!TextFile::write(path, content, &error)) {
        qWarning() << "[EventManager] writeTextFile: cannot open" << path << error;
        return false;
    }
    qInfo() << "[EventManager] writeTextFile: saved" << path;
    return true;
}
