#pragma once

#include "db/databasemanager.h"
#include "events/eventmodel.h"
#include "events/sessionprintrecorder.h"
#include "accounts/staffsession.h"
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

class AppSettingsCache;
class CameraController;
class CloudSync;
class CmsClient;
class CollageMaker;
class DynamoDBClient;
class EventEditor;
class FrameLibrary;
class HolePunchSession;
class ImageMailbox;
class LayoutAnalyzer;
class PrinterManager;
class QTimer;
class RevenueLedger;
class S3Uploader;
class SessionManager;
class SessionMedia;
class SessionRecovery;
class SessionVideoRequests;
class VoucherBook;
class VideoCreator;
struct CollageUploadKeeper;
struct EventRecord;

// The one object through which the QML and the HTTP interface reach events, their settings and
// their frames. It is a front: it holds the members those callers use and forwards each to the
// class that owns the work (EventEditor, FrameLibrary and HolePunchSession in the frame library,
// CollageMaker, StaffSession). A new area of behaviour gets its own class in the library that
// owns its subject; EventManager only gains the members the QML and HTTP interface call, and
// delegates them. Lives on the GUI thread.
class EventManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(EventModel* eventModel READ eventModel CONSTANT)
    Q_PROPERTY(int currentEmployeeId READ currentEmployeeId NOTIFY currentEmployeeChanged)
    Q_PROPERTY(QString currentEmployeeName READ currentEmployeeName NOTIFY currentEmployeeChanged)
    Q_PROPERTY(bool isAdmin READ isAdmin NOTIFY currentEmployeeChanged)
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY currentEmployeeChanged)
    Q_PROPERTY(QString currentEmployeePrefix READ currentEmployeePrefix NOTIFY currentEmployeeChanged)
    Q_PROPERTY(SessionPrintRecorder* sessionPrints READ sessionPrints CONSTANT)
    // A guest session's photos wait for room on the disk (the window says so).
    Q_PROPERTY(bool storageFull READ storageFull NOTIFY storageFullChanged)

public:
    // What the operator is told when a save is refused under another program's lock.
    static constexpr const char* kDatabaseBusyText = "Cơ sở dữ liệu đang bận — chưa lưu được, vui lòng thử lại sau";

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

    FrameLibrary* frameLibrary() const { return m_frames; }

    int currentEmployeeId() const { return m_staff->currentEmployeeId(); }
    QString currentEmployeeName() const { return m_staff->currentEmployeeName(); }
    bool isAdmin() const { return m_staff->isAdmin(); }
    bool isLoggedIn() const { return m_staff->isLoggedIn(); }
    QString currentEmployeePrefix() const { return m_staff->currentEmployeePrefix(); }

    // A QML path or file URL as a local path with native separators.
    static QString toLocalPath(const QString& path);

    // --- app settings (cached; see getAppSetting)
    Q_INVOKABLE QString getAppSetting(const QString& key, const QString& defaultValue = QString());
    Q_INVOKABLE bool setAppSetting(const QString& key, const QString& value);

    // --- staff login (GUI thread; the login is never stored)
    Q_INVOKABLE QString employeeLogin(const QString& name, const QString& password);
    Q_INVOKABLE void employeeLogout();
    Q_INVOKABLE bool restoreEmployeeSession();
    Q_INVOKABLE QVariantList getEmployees();
    Q_INVOKABLE QString createEmployee(const QString& fullName, const QString& password);
    Q_INVOKABLE bool setEmployeePassword(int id, const QString& newPassword);
    Q_INVOKABLE bool renameEmployee(int id, const QString& fullName);
    Q_INVOKABLE bool deleteEmployee(int id);
    StaffSession* staff() const { return m_staff; }
    // Built-in default of the app setting "admin_pin".
    static QString defaultAdminPin() { return StaffSession::defaultAdminPin(); }

    // --- vouchers (VoucherBook)
    Q_INVOKABLE QStringList generateVouchers(int value, int count, const QString& validFrom = QString(),
                                             const QString& validUntil = QString(), const QString& shift = QString(),
                                             const QString& type = QStringLiteral("cash"));
    Q_INVOKABLE QVariantMap createVipVoucher(const QString& code, const QString& type, int value, int maxUses = 0,
                                             const QString& validFrom = QString(),
                                             const QString& validUntil = QString(), const QString& shift = QString());
    Q_INVOKABLE QVariantMap validateVoucher(const QString& code, int requiredAmount = -1);
    Q_INVOKABLE bool redeemVoucher(const QString& code, const QString& sessionId, int paidAmount = 0,
                                   int eventId = -1);
    Q_INVOKABLE bool deleteVoucher(const QString& code);
    Q_INVOKABLE QVariantList getVoucherList(const QString& filter);
    Q_INVOKABLE int getVoucherCount(const QString& filter);
    VoucherBook* vouchers() const { return m_vouchers; }

    // --- revenue records and shifts (RevenueLedger); with security on, clear and export need the admin PIN
    Q_INVOKABLE bool logRevenue(int eventId, const QString& eventName, const QString& sessionId, int printCount,
                                int amountRequired, int cashReceived, int transferAmount, int changeAmount,
                                const QString& paymentMethod, const QString& shift = QString(),
                                const QString& source = QStringLiteral("session"), const QString& note = QString(),
                                int cutMode = -1);
    // A cash record written in one transaction with `books`: the bill acceptor's books without
    // the money it books.
    bool logCashRevenue(const RevenueRecord& record, const std::function<bool()>& books);
    Q_INVOKABLE QString resolveShift(const QString& isoTime);
    Q_INVOKABLE QVariantList getRevenueRecords(const QString& sortBy = QStringLiteral("time"), int employeeFilter = -2);
    Q_INVOKABLE QVariantMap getRevenueSummary();
    Q_INVOKABLE bool clearRevenueRecords(const QString& adminPin = QString());
    Q_INVOKABLE bool exportRevenueToCSV(const QString& filePath, const QString& adminPin = QString());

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
    // Whether the event has a row (one read, nothing else looked up).
    bool eventExists(int eventId);
    Q_INVOKABLE QVariantList getEventPhotos(int eventId);
    // --- printed photos and print counters (eventmanager_prints.cpp)
    Q_INVOKABLE void savePrintedPhoto(int eventId, const QString& sessionId, const QString& filePath);
    Q_INVOKABLE void incrementPrintCount(int eventId, int photoCount, bool cutMode);
    // The same for the print recorded as `printId`, at most once whatever the restarts.
    void incrementPrintCountOnce(const QString& printId, int eventId, int photoCount, bool cutMode);
    Q_INVOKABLE int getEventPrintCount(int eventId);
    Q_INVOKABLE int getEventCutPrintCount(int eventId);
    Q_INVOKABLE int getEventNoCutPrintCount(int eventId);
    // Both return the print's job id (its printFinished carries it), 0 when nothing was sent.
    Q_INVOKABLE int printPhotoFromGallery(int eventId, const QString& photoPath);
    Q_INVOKABLE int printPhotoFromGalleryWithOptions(int eventId, const QString& photoPath, int copies, bool cutMode);
    Q_INVOKABLE int getLastGalleryPrintPhotoCount() const { return lastGalleryPrintPhotoCount; }
    Q_INVOKABLE bool getLastGalleryPrintCutMode() const { return lastGalleryPrintCutMode; }
    // The guest session's print in flight; outlives the result screen (SessionPrintRecorder).
    SessionPrintRecorder* sessionPrints();
    bool storageFull() const;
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
    // Frames kept away from guests because their last rebuild failed: fileName, path, reason.
    Q_INVOKABLE QVariantList getFailedLayouts(int eventId);
    // Frames still waiting for their photo holes, also after a restart: fileName, pngPath.
    Q_INVOKABLE QVariantList getLayoutsAwaitingHolePunch(int eventId);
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
    // Rebuilds one event's frames again (the frames tab's "Dựng lại" for frames whose rebuild failed).
    Q_INVOKABLE void retryFailedLayouts(int eventId);

    void reprocessLayoutForEvent(int eventId, bool deleteIncompatible);
    void applyStoredResolutionMode();
    void normalizeLayoutsOnce();
    void updateAutoCutForAllEvents();
    static QString resolutionAppliedKey(int eventId);

    // True while a rebuild, upload analysis or hole-punch commit runs in the frame folder or waits
    // for it (mainly for tests and the benchmark). See FrameFolderQueue.
    bool isFrameFolderBusy(const QString& folder) const;

    // --- session media used by the photo composition screen
    Q_INVOKABLE void processCollageWithTransformsAsync(int eventId, const QStringList& photoPaths,
                                                       const QVariantList& transforms,
                                                       const QString& sessionId = QString(), bool saveToDb = true);
    Q_INVOKABLE bool recordCollage(int eventId, const QString& filePath, const QString& sessionId = QString());
    // After the filter screen the session's collage row names the filtered picture.
    Q_INVOKABLE void updateSessionCollagePath(const QString& sessionId, const QString& newPath);
    Q_INVOKABLE void flipPhotosAsync(const QStringList& filePaths);

    // --- session media (src/media): collages, saving, strips, cut sheets, QR, stamps, effects
    Q_INVOKABLE QString processCollage(int eventId, const QStringList& photoPaths, const QString& sessionId = QString());
    Q_INVOKABLE QString processCollageWithTransforms(int eventId, const QStringList& photoPaths,
                                                     const QVariantList& transforms, const QString& sessionId = QString());
    Q_INVOKABLE QString processCollageNoCut(int eventId, const QStringList& photoPaths, const QVariantList& transforms,
                                            const QString& sessionId = QString());
    Q_INVOKABLE void processCollageNoCutAsync(int eventId, const QStringList& photoPaths,
                                              const QVariantList& transforms, const QString& sessionId = QString());
    Q_INVOKABLE void saveSessionPhotosAsync(int eventId, const QStringList& filePaths,
                                            const QString& sessionId = QString());
    Q_INVOKABLE bool saveSessionPhotos(int eventId, const QStringList& filePaths, const QString& sessionId = QString());
    Q_INVOKABLE void finalizeStripAsync(const QString& requestId, const QString& stripPath, const QVariantList& stickers,
                                        const QVariantList& texts, float beautyIntensity, bool autoCut, int eventId);
    Q_INVOKABLE QString composeCutFromStrip(const QString& stripPath, int eventId);
    Q_INVOKABLE void composeCutFromStripAsync(const QString& stripPath, int eventId);
    Q_INVOKABLE QString applyQrOverlay(const QString& imagePath, const QString& qrUrl, double xNorm, double yNorm,
                                       double sizeNorm);
    Q_INVOKABLE QString applyQrOverlayForCut(const QString& imagePath, const QString& qrUrl, double x1Norm,
                                             double y1Norm, double size1Norm, double x2Norm, double y2Norm,
                                             double size2Norm);
    Q_INVOKABLE QString applyQrOverlayFor2(const QString& imagePath, const QString& qrUrl, double xNorm, double yNorm,
                                           double sizeNorm);
    Q_INVOKABLE QString applyQrOverlayFor2Vertical(const QString& imagePath, const QString& qrUrl, double xNorm,
                                                   double yNorm, double sizeNorm);
    Q_INVOKABLE QString applyQrOverlayFor3(const QString& imagePath, const QString& qrUrl, double xNorm, double yNorm,
                                           double sizeNorm);
    Q_INVOKABLE void applyQrOverlayAsync(const QString& imagePath, const QString& qrUrl, const QString& mode,
                                         double xNorm, double yNorm, double sizeNorm, int eventId = -1);
    Q_INVOKABLE void downloadQrAsync(const QString& qrUrl, const QString& sessionId);
    Q_INVOKABLE void saveQrCode(const QString& qrUrl, const QString& eventName);
    Q_INVOKABLE void printQrCode(const QString& qrUrl, const QString& eventName);
    Q_INVOKABLE void applyDateTimeOverlayAsync(const QString& imagePath, double xNorm, double yNorm,
                                               double fontSizeNorm, const QString& colorTime, const QString& colorDay,
                                               const QString& colorMonth, const QString& colorYear,
                                               const QString& separator, const QString& timeStr, const QString& dayStr,
                                               const QString& monthStr, const QString& yearStr, int numStrips = 1,
                                               bool stripsVertical = false);
    Q_INVOKABLE QString applyStickersToStrip(const QString& stripPath, const QVariantList& stickers);
    Q_INVOKABLE QString applyTextOverlaysToStrip(const QString& stripPath, const QVariantList& texts);
    Q_INVOKABLE QString sampleImageColor(const QString& imagePath, float relX, float relY);
    Q_INVOKABLE double sampleRegionBrightness(const QString& imagePath, double xNorm, double yNorm, double wNorm,
                                              double hNorm);
    Q_INVOKABLE QString getBeautyTestStorageDir();
    // A new scratch image path ("mq_<suffix>_<ms>.png" in an owner-only folder); not created.
    Q_INVOKABLE QString getTempFilePath(const QString& suffix);
    Q_INVOKABLE QString applyBrightnessToStrip(const QString& stripPath, float brightness);
    Q_INVOKABLE QString applyBeautyToStrip(const QString& stripPath, float intensity);
    Q_INVOKABLE void applyBeautyToStripAsync(const QString& stripPath, float intensity);
    Q_INVOKABLE void applyBeautyPreviewAsync(const QString& imagePath, float intensity,
                                             const QStringList& skinColors = {}, float brighten = 0.f,
                                             float whiten = 0.f, float sharpness = 0.35f);
    SessionMedia* media() const { return m_media; }
    static QString composeCutCanvas(const QString& stripPath, const QString& outputFolder, bool qw410, int cutShift,
                                    int kerf);

    // --- session video and time-lapse (SessionVideoRequests; eventmanager_videos.cpp)
    Q_INVOKABLE QString getSessionRecordingDir(const QString& sessionId);
    Q_INVOKABLE QString getSessionTimelapseRecordingDir(const QString& sessionId);
    Q_INVOKABLE void discardTimelapseRecording(const QString& sessionId);
    Q_INVOKABLE void createVideoFromSession(int eventId, const QString& sessionId, const QStringList& photoPaths,
                                            int maxLongEdge = 1920);
    Q_INVOKABLE void createTimelapseFromSession(int eventId, const QString& sessionId);
    SessionVideoRequests* sessionVideos() const { return m_videos; }
    // Takes up what sessions cut off by the last stop left (photos without rows, sessions still
    // open, videos never made); once, at start, after the uploader and video creator are linked.
    void recoverCutOffSessions();
    SessionRecovery* sessionRecovery() const { return m_recovery; }

    // --- one captured photo's upload and the cloud pushes after a count changes (eventmanager_prints.cpp)
    Q_INVOKABLE void uploadPhotoImmediate(const QString& sessionId, int eventId, const QString& filePath,
                                          int photoIndex);
    // Takes the place of the DynamoDB push of an event's statistics (another sink, or a test's).
    void setEventStatisticsSync(std::function<void(int eventId)> sync) { m_eventStatisticsSync = std::move(sync); }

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

    // --- cloud-dashboard synchronisation (CloudSync; eventmanager_cloud.cpp)
    static constexpr int kCloudSettingsTimeoutMs = 12000;
    Q_INVOKABLE void syncEventSettings(int eventId);
    Q_INVOKABLE void syncEventToDynamoDB(int eventId);
    Q_INVOKABLE void syncAllPrintCountsToCms();
    void pushEventToCms(int eventId);
    void onCloudSettingsFetched(int eventId, const QJsonObject& payload);
    void onCloudLayoutsFetched(int eventId, const QJsonArray& layouts, bool eventKnown);

    // Runs `work` in the frame folder's queue (FrameFolderQueue::run).
    void runInFrameFolder(const QString& folder, std::function<void()> work, std::function<void()> done);

signals:
    void eventCreated(int eventId);
    void eventUpdated(int eventId);
    void eventDeleted(int eventId);
    void error(const QString& message);
    void layoutUploaded(int eventId);
    void layoutLowResolutionWarning(int eventId, const QString& message);
    void layoutUploadFailed(int eventId, const QString& fileName, const QString& reason);
    void layoutRebuildFailed(int eventId, const QString& fileName, const QString& reason);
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
    // Session media reports: slots left blank in a written collage or preview, photos not saved.
    void collageSlotsEmpty(const QString& imagePath, const QVariantList& emptySlots);
    void sessionPhotosIncomplete(const QStringList& failedPhotos);
    void storageFullChanged();
    // A setting or event the operator saved was refused: another program holds the database.
    void databaseBusy(const QString& message);

private:
    QString printerName() const;
    void initMedia();
    // The uploader's journal side of recording a session's collage (empty without an uploader).
    CollageUploadKeeper collageUploadKeeper() const;
    int cutShiftPx() const;
    int cutKerfPx() const;

    DatabaseManager* m_db = nullptr;
    EventModel* m_eventModel = nullptr;
    LayoutAnalyzer* m_layoutAnalyzer = nullptr;
    EventEditor* m_events = nullptr;
    FrameLibrary* m_frames = nullptr;
    HolePunchSession* m_holePunch = nullptr;
    CollageMaker* m_collages = nullptr;
    SessionMedia* m_media = nullptr;
    SessionPrintRecorder* m_sessionPrints = nullptr;
    // What the last gallery print asked for; the gallery counts it after a successful print.
    int lastGalleryPrintPhotoCount = 0;
    bool lastGalleryPrintCutMode = false;
    QString galleryPaperSize(int eventId);
    int galleryQuality() const;
    int sendGalleryPrint(const QString& localPath, const QString& paper, int quality, int copies, bool cutMode);
    StaffSession* m_staff = nullptr;
    VoucherBook* m_vouchers = nullptr;
    RevenueLedger* m_revenue = nullptr;
    DynamoDBClient* m_dynamoClient = nullptr;
    QPointer<CmsClient> m_cmsClient;
    QPointer<PrinterConfig> m_printerConfig;
    SessionManager* m_sessionManager = nullptr;
    S3Uploader* m_s3Uploader = nullptr;
    VideoCreator* m_videoCreator = nullptr;
    PrinterManager* m_printerManager = nullptr;
    ImageMailbox* m_holePunchProvider = nullptr;
    CameraController* m_cameraController = nullptr;

    AppSettingsCache* m_settings = nullptr;
    SessionVideoRequests* m_videos = nullptr;
    SessionRecovery* m_recovery = nullptr;
    std::function<void(int)> m_eventStatisticsSync;
    QString m_uploadHwid;  // filled on the first immediate upload
    void initVideos();

    // Cloud-dashboard pulls: created on first use.
    CloudSync* cloudSync();
    CloudSync* m_cloudSync = nullptr;
    int m_pendingCloudEventId = -1;
    QTimer* m_cloudTimer = nullptr;
};
