#include "events/eventmanager.h"

#include "base/configmanager.h"
#include "base/fileurl.h"
#include "cloud/cmsclient.h"
#include "cloud/dynamodbclient.h"
#include "db/databasemanager.h"
#include "events/collagemaker.h"
#include "events/eventeditor.h"
#include "frames/framelibrary.h"
#include "frames/holepunchsession.h"
#include "imaging/layoutanalyzer.h"

#include <QDebug>
#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

EventManager::EventManager(DatabaseManager* db, QObject* parent)
    : QObject(parent)
    , m_db(db)
{
    m_dynamoClient = new DynamoDBClient(ConfigManager::instance(), this);
    m_eventModel = new EventModel(m_db, this);
    m_layoutAnalyzer = new LayoutAnalyzer(this);
    m_events = new EventEditor(m_db, m_eventModel, this);
    m_frames = new FrameLibrary(m_db, this);
    m_frames->setPrinterSource([this] { return printerName(); },
                               [this] { return m_printerConfig ? m_printerConfig->resolution() : QStringLiteral("300dpi"); });
    m_holePunch = new HolePunchSession(m_frames, m_layoutAnalyzer, this);
    m_collages = new CollageMaker(m_db, this);
    m_staff = new StaffSession(m_db, this);

    connect(m_events, &EventEditor::eventCreated, this, &EventManager::eventCreated);
    connect(m_events, &EventEditor::eventUpdated, this, &EventManager::eventUpdated);
    connect(m_events, &EventEditor::eventDeleted, this, &EventManager::eventDeleted);
    connect(m_events, &EventEditor::error, this, &EventManager::error);
    connect(m_events, &EventEditor::backgroundUploaded, this, &EventManager::backgroundUploaded);
    connect(m_frames, &FrameLibrary::error, this, &EventManager::error);
    connect(m_frames, &FrameLibrary::layoutUploaded, this, &EventManager::layoutUploaded);
    connect(m_frames, &FrameLibrary::layoutLowResolutionWarning, this, &EventManager::layoutLowResolutionWarning);
    connect(m_frames, &FrameLibrary::layoutNeedsHolePunch, this, &EventManager::layoutNeedsHolePunch);
    connect(m_frames, &FrameLibrary::layoutsReady, this, &EventManager::layoutsReady);
    connect(m_frames, &FrameLibrary::layoutReprocessStarted, this, &EventManager::layoutReprocessStarted);
    connect(m_frames, &FrameLibrary::layoutReprocessProgress, this, &EventManager::layoutReprocessProgress);
    connect(m_frames, &FrameLibrary::layoutReprocessFinished, this, &EventManager::layoutReprocessFinished);
    connect(m_frames, &FrameLibrary::eventLayoutNormalised, this, &EventManager::eventLayoutNormalised);
    connect(m_frames, &FrameLibrary::eventsChanged, m_eventModel, &EventModel::refresh);
    connect(m_frames, &FrameLibrary::settingStored, this, [this](const QString& key, const QString& value) {
        // Keys the library writes straight to the database: keep a cached copy from going stale.
        if (m_settingsCache.contains(key))
            m_settingsCache.insert(key, value);
    });
    connect(m_holePunch, &HolePunchSession::error, this, &EventManager::error);
    connect(m_holePunch, &HolePunchSession::previewUpdated, this, &EventManager::holePunchPreviewUpdated);
    connect(m_holePunch, &HolePunchSession::commitFinished, this, &EventManager::holePunchCommitFinished);
    connect(m_holePunch, &HolePunchSession::layoutUploaded, this, &EventManager::layoutUploaded);
    connect(m_collages, &CollageMaker::collageReady, this, &EventManager::collageReady);
    connect(m_collages, &CollageMaker::photosFlipped, this, &EventManager::photosFlipped);
    connect(m_staff, &StaffSession::currentEmployeeChanged, this, &EventManager::currentEmployeeChanged);
}

EventManager::~EventManager() = default;

void EventManager::setCmsClient(CmsClient* client)
{
    m_cmsClient = client;
    m_events->setCmsClient(client);
}

void EventManager::setSessionManager(SessionManager* manager)
{
    m_sessionManager = manager;
}

void EventManager::setS3Uploader(S3Uploader* uploader)
{
    m_s3Uploader = uploader;
    m_events->setS3Uploader(uploader);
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
    m_holePunch->setPreviewMailbox(provider);
}

void EventManager::setPrinterConfig(PrinterConfig* config)
{
    if (m_printerConfig)
        disconnect(m_printerConfig, nullptr, this, nullptr);
    m_printerConfig = config;
    m_collages->setPrinterConfig(config);
    if (!config)
        return;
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
