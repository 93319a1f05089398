#pragma once

#include "events/eventmodel.h"
#include "printing/printerconfig.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class CameraController;
class CmsClient;
class DatabaseManager;
class DynamoDBClient;
class ImageMailbox;
class HolePunchTool;
class LayoutAnalyzer;
class PrinterManager;
class QTimer;
class S3Uploader;
class SessionManager;
class VideoCreator;
struct EventRecord;

// The one object through which the QML reaches events, their settings and their frames.
// Lives on the GUI thread; background work comes back through ThreadUtils::runThenMain.
class EventManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(EventModel* eventModel READ eventModel CONSTANT)
    Q_PROPERTY(int currentEmployeeId READ currentEmployeeId NOTIFY currentEmployeeChanged)
    Q_PROPERTY(QString currentEmployeeName READ currentEmployeeName NOTIFY currentEmployeeChanged)
    Q_PROPERTY(bool isAdmin READ isAdmin NOTIFY currentEmployeeChanged)
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY currentEmployeeChanged)
    Q_PROPERTY(QString currentEmployeePrefix READ currentEmployeePrefix NOTIFY currentEmployeeChanged)

public:
    explicit EventManager(DatabaseManager* db, QObject* parent = nullptr);
    ~EventManager() override;

    // --- collaborators set by start-up (not owned)
    void setCmsClient(CmsClient* client);
    void setPrinterConfig(PrinterConfig* config);
    void setSessionManager(SessionManager* manager);
    void setS3Uploader(S3Uploader* uploader);
    void setVideoCreator(VideoCreator* creator);
    void setPrinterManager(PrinterManager* manager);
    // The "holepunch" provider is handed over as the mailbox it serves.
    void setHolePunchImageProvider(ImageMailbox* provider);
    void setCameraController(CameraController* controller);

    EventModel* eventModel() const { return m_eventModel; }
    LayoutAnalyzer* layoutAnalyzer() const { return m_layoutAnalyzer; }
    DatabaseManager* database() const { return m_db; }
    PrinterConfig* printerConfig() const { return m_printerConfig; }

    int currentEmployeeId() const { return m_currentEmployeeId; }
    QString currentEmployeeName() const { return m_currentEmployeeName; }
    bool isAdmin() const { return m_currentEmployeeId == -1; }
    bool isLoggedIn() const { return m_currentEmployeeId != 0; }
    QString currentEmployeePrefix() const;

    // A QML path or file URL as a local path with native separators.
    static QString toLocalPath(const QString& path);

    // --- app settings (cached; see getAppSetting)
    Q_INVOKABLE QString getAppSetting(const QString& key, const QString& defaultValue = QString());
    Q_INVOKABLE bool setAppSetting(const QString& key, const QString& value);

    // --- staff login (GUI thread; the login is never stored)
    Q_INVOKABLE QString employeeLogin(const QString& name, const QString& password);
    Q_INVOKABLE void employeeLogout();
    Q_INVOKABLE bool restoreEmployeeSession();
    // Built-in default of the app setting "admin_pin".
    static QString defaultAdminPin();

    // --- events and per-event settings
    Q_INVOKABLE bool createEvent(const QString& name, const QString& location, const QString& eventDate);
    Q_INVOKABLE bool updateEventName(int eventId, const QString& newName);
    Q_INVOKABLE bool deleteEvent(int eventId);
    Q_INVOKABLE bool duplicateEvent(int eventId);
    Q_INVOKABLE bool updateCaptureMode(int eventId, const QString& mode);
    Q_INVOKABLE bool updateEffect(int eventId, const QString& effectName, bool enabled);
    Q_INVOKABLE bool updateEventPath(int eventId, const QString& pathType, const QString& newPath);
    Q_INVOKABLE bool updateEventBool(int eventId, const QString& key, bool value);
    Q_INVOKABLE bool updateCaptureTimings(int eventId, int firstShotCountdown, int nextShotCountdown,
                                          int shotInterval);
    Q_INVOKABLE bool updateMirrorMode(int eventId, bool enabled);
    Q_INVOKABLE bool updateLiveViewOverlay(int eventId, bool enabled);
    Q_INVOKABLE bool updateShootingMode(int eventId, int shootingMode, int manualPhotoCount);
    Q_INVOKABLE bool updateDefaultDisplayMode(int eventId, int mode);
    Q_INVOKABLE bool updateBeautySettings(int eventId, bool enabled, float intensity);
    Q_INVOKABLE int updateBeautyIntensityForAllEvents(bool enabled, float intensity);
    Q_INVOKABLE bool updateBeautyDefaults(int eventId, const QString& filterId, const QString& skinToneHex,
                                          bool enabled, float intensity, float sharpness);
    Q_INVOKABLE int updateBeautyDefaultsForAllEvents(const QString& filterId, const QString& skinToneHex,
                                                     bool enabled, float intensity, float sharpness);
    Q_INVOKABLE QVariantMap getEventDetails(int eventId);
    Q_INVOKABLE QVariantList getEventPhotos(int eventId);
    Q_INVOKABLE QVariantMap getEventUploadStats(int eventId);
    Q_INVOKABLE QString getSelfBoothBaseDir();
    Q_INVOKABLE bool writeTextFile(const QString& filePath, const QString& content);

    // --- guest-screen backgrounds
    Q_INVOKABLE bool uploadLandingBackground(int eventId, const QString& filePath);
    Q_INVOKABLE bool uploadModeSelectionBackground(int eventId, const QString& filePath);
    Q_INVOKABLE QString getLandingBackground(int eventId);
    Q_INVOKABLE QString getModeSelectionBackground(int eventId);
    Q_INVOKABLE bool setGlobalLandingBackground(const QString& filePath);
    Q_INVOKABLE QString getGlobalLandingBackground();

    // --- frame library
    Q_INVOKABLE bool uploadLayout(int eventId, const QString& filePath);
    Q_INVOKABLE bool deleteLayout(int eventId, const QString& layoutPath);
    Q_INVOKABLE bool renameLayout(int eventId, const QString& oldPath, const QString& newName);
    Q_INVOKABLE QVariantList getLayouts(int eventId);
    Q_INVOKABLE void requestLayouts(int eventId);
    Q_INVOKABLE double getLayoutAspect(const QString& layoutPath);
    Q_INVOKABLE int getLayoutSlotCount(const QString& layoutPath);
    Q_INVOKABLE int getLayoutWidth(const QString& layoutPath);
    Q_INVOKABLE int getLayoutHeight(const QString& layoutPath);
    Q_INVOKABLE bool getLayoutIsLandscape(const QString& layoutPath);
    Q_INVOKABLE QString getPaperSizeFromLayout(const QString& layoutPath);
    Q_INVOKABLE QVariantMap loadLayoutMetadata(const QString& layoutPath);
    Q_INVOKABLE bool saveLayoutDefaultPositions(const QString& layoutPath, bool hasQrDefault, double qrX,
                                                double qrY, double qrSize, bool hasDtDefault, double dtX,
                                                double dtY, double dtFontSize,
                                                const QString& dtColor = QString());

    // The "Layouts" folder of an event as listing, upload and rebuilding use it; empty when unknown.
    QString eventFramesFolder(int eventId) const;

    // --- frame reprocessing
    Q_INVOKABLE void reprocessAllLayouts();
    Q_INVOKABLE void setDigitalResolution(const QString& mode, int eventId = -1);
    Q_INVOKABLE int digitalResolutionMode();
    Q_INVOKABLE void ensureEventLayoutsMatchResolution(int eventId);
    Q_INVOKABLE bool updateEventLayout(int eventId, const QString& layoutPath);

    void reprocessLayoutForEvent(int eventId, bool deleteIncompatible);
    void applyStoredResolutionMode();
    void normalizeLayoutsOnce();
    void updateAutoCutForAllEvents();
    static QString resolutionAppliedKey(int eventId);

    // True while a rebuild, upload analysis or hole-punch commit runs in the frame folder or waits
    // for it (mainly for tests and the benchmark).
    bool isFrameFolderBusy(const QString& folder) const;

    // --- session media used by the photo composition screen
    Q_INVOKABLE void processCollageWithTransformsAsync(int eventId, const QStringList& photoPaths,
                                                       const QVariantList& transforms,
                                                       const QString& sessionId = QString(), bool saveToDb = true);
    Q_INVOKABLE bool recordCollage(int eventId, const QString& filePath, const QString& sessionId = QString());
    Q_INVOKABLE void flipPhotosAsync(const QStringList& filePaths);

    // --- hole-punch editing session (coordinates are fractions of the frame)
    Q_INVOKABLE bool startHolePunchSession(const QString& pngPath);
    Q_INVOKABLE int addHolePunchSeed(double xNorm, double yNorm, int tolerancePercent);
    Q_INVOKABLE int addHolePunchRect(double xNorm, double yNorm, double wNorm, double hNorm);
    Q_INVOKABLE bool removeHolePunchRegion(int regionId);
    Q_INVOKABLE bool mergeHolePunchRegions(const QVariantList& regionIds);
    Q_INVOKABLE void resetHolePunchSession();
    Q_INVOKABLE void cancelHolePunchSession();
    Q_INVOKABLE QVariantList getHolePunchRegions();
    Q_INVOKABLE void commitHolePunchSession(int eventId);
    // The operator's text for a refusal code of the hole-punch tool.
    static QString holePunchErrorMessage(const QString& code);

    // Runs `work` on the global pool once the frame folder is free, then `done` on the GUI thread
    // (only while the manager lives). Jobs of one folder run one after another, never at the same
    // time: uploads, rebuilds and the hole-punch commit all go through here. A job that rewrites a
    // frame also holds FrameLocks::forFrame of it, which rename and delete take too.
    void runInFrameFolder(const QString& folder, std::function<void()> work, std::function<void()> done);

signals:
    void eventCreated(int eventId);
    void eventUpdated(int eventId);
    void eventDeleted(int eventId);
    void error(const QString& message);
    void layoutUploaded(int eventId);
    void layoutLowResolutionWarning(int eventId, const QString& message);
    void layoutsReady(int eventId, const QVariantList& layouts);
    void backgroundUploaded(int eventId, const QString& backgroundType);
    void layoutReprocessStarted(int totalLayouts);
    void layoutReprocessProgress(int current, int total, const QString& fileName);
    void layoutReprocessFinished(int layoutsProcessed);
    void printCountChanged(int eventId);
    void collageReady(const QString& collagePath);
    void sessionPhotosSaved();
    void photosFlipped(bool ok);
    void previewReady(const QString& previewPath);
    void beautyPreviewReady(const QString& resultPath);
    void beautyStripReady(const QString& outPath);
    void cutComposeReady(const QString& finalPath);
    void stripFinalized(const QString& requestId, const QString& finalPath, const QString& filteredStrip);
    void qrOverlayReady(const QString& resultPath, bool success);
    void dateTimeOverlayReady(const QString& resultPath, bool success);
    void eventLayoutNormalised(int eventId, int layoutsProcessed);
    void qrCodeSaved(bool success, const QString& path);
    void qrLocalReady(const QString& localPath);
    void appSettingChanged(const QString& key, const QString& value);
    void currentEmployeeChanged();
    void eventSettingsSynced(int eventId, bool success, const QString& message);
    void layoutNeedsHolePunch(int eventId, const QString& pngPath, const QString& jsonPath);
    void holePunchPreviewUpdated();
    void holePunchCommitFinished(bool success, const QString& pngPath, const QString& errorMessage);

private:
    struct ReprocessRequest
    {
        int eventId = 0;
        bool deleteIncompatible = false;
    };
    struct FolderQueue
    {
        bool running = false;
        QList<std::function<void()>> starters; // each starts one job; run in order
        bool rebuildQueued = false;            // a per-event rebuild waits among the starters
        ReprocessRequest rebuild;              // merged parameters of that waiting rebuild
    };

    bool writeEvent(const EventRecord& record, int eventId);
    void syncEventToCms(int eventId, const QString& name, const QString& location, const QString& eventDate,
                        bool deleted);
    bool uploadBackground(int eventId, const QString& filePath, bool landing);
    QString printerName() const;
    int cutShiftPx() const;
    int cutKerfPx() const;
    HolePunchTool* holePunchTool();
    bool holePunchBusy(const char* operation) const;
    void pushHolePunchPreview();
    QString uploadResolution() const;
    void enqueueInFrameFolder(const QString& folder, std::function<void()> starter);
    void frameFolderJobFinished(const QString& folder);
    void startReprocessForEvent(const QString& folder, const ReprocessRequest& request);
    void startReprocessAll();
    void finishReprocessForEvent(int eventId, int processed, const QStringList& deleted, bool qw410);
    void onPrinterChanged();
    void storeSetting(const QString& key, const QString& value);
    void setCurrentEmployee(int id, const QString& name);
    static QVariantList buildLayoutList(const QString& folder);

    DatabaseManager* m_db = nullptr;
    EventModel* m_eventModel = nullptr;
    LayoutAnalyzer* m_layoutAnalyzer = nullptr;
    HolePunchTool* m_holePunchTool = nullptr;
    DynamoDBClient* m_dynamoClient = nullptr;
    QPointer<CmsClient> m_cmsClient;
    QPointer<PrinterConfig> m_printerConfig;
    SessionManager* m_sessionManager = nullptr;
    S3Uploader* m_s3Uploader = nullptr;
    VideoCreator* m_videoCreator = nullptr;
    PrinterManager* m_printerManager = nullptr;
    ImageMailbox* m_holePunchProvider = nullptr;
    CameraController* m_cameraController = nullptr;

    QHash<QString, QString> m_settingsCache;
    int m_currentEmployeeId = 0;
    QString m_currentEmployeeName;
    int m_pendingCloudSettingsEventId = -1;
    QTimer* m_cloudSettingsTimer = nullptr;
    QString m_holePunchPngPath;
    QString m_holePunchJsonPath;
    // Shared with a running commit, which may outlive the manager at shutdown.
    std::shared_ptr<HolePunchTool> m_holePunchToolOwner;
    bool m_holePunchCommitting = false;
    bool m_holePunchCancelPending = false;
    int m_lastGalleryPrintPhotoCount = 0;
    bool m_lastGalleryPrintCutMode = false;

    QHash<QString, FolderQueue> m_frameFolders;
    QSet<QString> m_stagedUploads; // copies waiting for their folder; removed if never used
    bool m_reprocessAllRunning = false;
    bool m_reprocessAllPending = false;
};
