#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>

#include "camera/liveviewrecorder.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class CameraEventBridge;
class ImageMailbox;
class LiveViewPipeline;
class QTimer;
class WebcamLiveView;

// The one object through which the user interface and the local HTTP interface reach the
// camera. Tethered cameras go through DualSDKController; layer events come back through the
// owned CameraEventBridge; frames go to the screen through the owned LiveViewPipeline.
class CameraController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(bool isLiveViewActive READ isLiveViewActive NOTIFY isLiveViewActiveChanged)
    Q_PROPERTY(QString cameraModel READ cameraModel NOTIFY cameraModelChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(QStringList availableSources READ availableSources CONSTANT)
    Q_PROPERTY(bool isConnecting READ isConnecting NOTIFY isConnectingChanged)
    Q_PROPERTY(int liveViewFps READ liveViewFps NOTIFY liveViewFpsChanged)
    Q_PROPERTY(bool mirrorMode READ mirrorMode WRITE setMirrorMode NOTIFY mirrorModeChanged)
    Q_PROPERTY(bool afEnabled READ afEnabled WRITE setAfEnabled NOTIFY afEnabledChanged)
    Q_PROPERTY(bool cameraInVideoMode READ cameraInVideoMode NOTIFY cameraInVideoModeChanged)
    Q_PROPERTY(int cameraAEMode READ cameraAEMode NOTIFY cameraAEModeChanged)
    Q_PROPERTY(QString iso READ iso WRITE setIsoProperty NOTIFY currentIsoChanged)
    Q_PROPERTY(QStringList isoList READ isoList NOTIFY isoListChanged)
    Q_PROPERTY(QString aperture READ aperture WRITE setApertureProperty NOTIFY currentApertureChanged)
    Q_PROPERTY(QStringList apertureList READ apertureList NOTIFY apertureListChanged)
    Q_PROPERTY(QString shutterSpeed READ shutterSpeed WRITE setShutterSpeedProperty NOTIFY currentShutterSpeedChanged)
    Q_PROPERTY(QStringList shutterSpeedList READ shutterSpeedList NOTIFY shutterSpeedListChanged)
    Q_PROPERTY(QString whiteBalance READ whiteBalance WRITE setWhiteBalanceProperty NOTIFY currentWhiteBalanceChanged)
    Q_PROPERTY(QStringList whiteBalanceList READ whiteBalanceList NOTIFY whiteBalanceListChanged)
    Q_PROPERTY(QString exposureCompensation READ exposureCompensation WRITE setExposureCompensationProperty NOTIFY currentExposureCompensationChanged)
    Q_PROPERTY(QStringList exposureCompensationList READ exposureCompensationList NOTIFY exposureCompensationListChanged)
    Q_PROPERTY(QString colorTemperature READ colorTemperature WRITE setColorTemperatureProperty NOTIFY currentColorTemperatureChanged)
    Q_PROPERTY(QStringList colorTemperatureList READ colorTemperatureList NOTIFY colorTemperatureListChanged)
    // Webcams (cameracontroller_capture.cpp)
    Q_PROPERTY(bool useWebcamLiveView READ useWebcamLiveView NOTIFY useWebcamLiveViewChanged)
    Q_PROPERTY(QStringList webcamList READ webcamList NOTIFY webcamListChanged)
    Q_PROPERTY(int selectedWebcamIndex READ selectedWebcamIndex NOTIFY selectedWebcamIndexChanged)
    Q_PROPERTY(int webcamCaptureIndex READ webcamCaptureIndex NOTIFY webcamCaptureIndexChanged)
    Q_PROPERTY(int webcamBrightness READ webcamBrightness WRITE setWebcamBrightness NOTIFY webcamBrightnessChanged)
    Q_PROPERTY(int webcamContrast READ webcamContrast WRITE setWebcamContrast NOTIFY webcamContrastChanged)
    Q_PROPERTY(int webcamWarmth READ webcamWarmth WRITE setWebcamWarmth NOTIFY webcamWarmthChanged)
    // ---- brand, picture style, white-balance shift, exposure mode (front members) ----
    Q_PROPERTY(QString cameraType READ cameraType WRITE setCameraType NOTIFY cameraTypeChanged)
    Q_PROPERTY(QUrl liveViewSource READ liveViewSource NOTIFY liveViewSourceChanged)
    Q_PROPERTY(int frameDropCount READ frameDropCount NOTIFY frameDropCountChanged)
    Q_PROPERTY(int bufferHealth READ bufferHealth NOTIFY bufferHealthChanged)
    Q_PROPERTY(int pictureStyle READ pictureStyle NOTIFY pictureStyleChanged)
    Q_PROPERTY(QString pictureStyleLabel READ pictureStyleLabel NOTIFY pictureStyleListChanged)
    Q_PROPERTY(QString exposureModeLabel READ exposureModeLabel NOTIFY exposureModeChanged)
    Q_PROPERTY(QString exposureModeHint READ exposureModeHint NOTIFY exposureModeChanged)
    Q_PROPERTY(QStringList pictureStyleList READ pictureStyleList NOTIFY pictureStyleListChanged)
    Q_PROPERTY(QString pictureStyleName READ pictureStyleName WRITE setPictureStyleNameProperty NOTIFY pictureStyleNameChanged)
    Q_PROPERTY(int wbShiftBa READ wbShiftBa NOTIFY wbShiftChanged)
    Q_PROPERTY(int wbShiftMg READ wbShiftMg NOTIFY wbShiftChanged)
    // ---- end of front members ----

public:
    explicit CameraController(QObject *parent = nullptr);
    ~CameraController() override;

    bool isConnected() const;
    bool isLiveViewActive() const;
    QString cameraModel() const;
    QString lastError() const { return m_lastError; }
    QString cameraType() const { return m_cameraType; }
    QStringList availableSources() const;
    bool isConnecting() const { return m_connecting; }
    int liveViewFps() const;
    bool mirrorMode() const { return m_mirrorMode; }
    bool afEnabled() const { return m_afEnabled; }
    bool cameraInVideoMode() const { return m_videoMode; }
    int cameraAEMode() const { return m_aeMode; }
    QString iso() const { return m_iso; }
    QStringList isoList() const { return m_isoList; }
    QString aperture() const { return m_aperture; }
    QStringList apertureList() const { return m_apertureList; }
    QString shutterSpeed() const { return m_shutterSpeed; }
    QStringList shutterSpeedList() const { return m_shutterSpeedList; }
    QString whiteBalance() const { return m_whiteBalance; }
    QStringList whiteBalanceList() const { return m_whiteBalanceList; }
    QString exposureCompensation() const { return m_exposureCompensation; }
    QStringList exposureCompensationList() const { return m_exposureCompensationList; }
    QString colorTemperature() const { return m_colorTemperature; }
    QStringList colorTemperatureList() const { return m_colorTemperatureList; }

    Q_INVOKABLE void connectAsync();
    Q_INVOKABLE void setMirrorMode(bool enabled);
    Q_INVOKABLE void setAfEnabled(bool enabled);
    Q_INVOKABLE void setMaxLiveViewWidth(int width);
    Q_INVOKABLE void setTargetLiveViewFps(int fps);
    Q_INVOKABLE void addLiveViewViewer();
    Q_INVOKABLE void removeLiveViewViewer();
    Q_INVOKABLE bool connectToServer();
    Q_INVOKABLE bool startLiveView();
    Q_INVOKABLE bool stopLiveView();
    Q_INVOKABLE bool takePicture();
    Q_INVOKABLE void setSessionStoragePath(const QString &path);
    QString sessionStoragePath() const { return m_sessionStoragePath; }
    Q_INVOKABLE void setCurrentSessionId(const QString &sessionId);
    Q_INVOKABLE bool setIso(const QString &iso);
    Q_INVOKABLE bool setAperture(const QString &aperture);
    Q_INVOKABLE bool setShutterSpeed(const QString &speed);
    Q_INVOKABLE bool setWhiteBalance(const QString &wb);
    Q_INVOKABLE bool setExposureCompensation(const QString &ev);
    Q_INVOKABLE bool setColorTemperature(const QString &kelvin);
    Q_INVOKABLE bool getCurrentIso();
    Q_INVOKABLE bool getCurrentAperture();
    Q_INVOKABLE bool getCurrentShutterSpeed();
    Q_INVOKABLE bool getCurrentWhiteBalance();
    Q_INVOKABLE bool getCurrentExposureCompensation();
    Q_INVOKABLE bool getCurrentColorTemperature();
    Q_INVOKABLE bool getAllCameraProperties();
    Q_INVOKABLE bool fetchCameraPropertyLists();

    // The "live" provider is handed over as the mailbox it serves.
    void setLiveViewImageProvider(ImageMailbox *provider);
    // The newest published live-view picture as JPEG (quality 85); empty when there is none.
    QByteArray currentFrameJpeg() const;
    int captureTimeoutForBrand() const;
    // How long a picture the camera began handing over may take to arrive.
    static constexpr int kDownloadTimeoutMs = 30000;

    // ---- Reports from CameraEventBridge ----
    // The bridge calls these on camera-layer threads. Each does its work on this object's thread,
    // where the state lives: at once when called there, otherwise as a queued call, which is
    // dropped when the front is destroyed first.
    void reportConnected(const QString &model, const QString &status);
    void reportDisconnected(const QString &status);
    void reportLiveViewActive(bool active, const QString &status);
    void reportShutterFired(const QString &status);
    void reportCaptureError(const QString &text, const QString &status);
    // The camera began handing a picture over: its shot is no longer silent, and the file may
    // take a while (a large file on a busy machine).
    void reportDownloadStarted();
    void reportStatus(const QString &status);
    // These three are always queued, also from this thread: they run after the event's handler.
    void reportModeDial(int aeModeRaw);
    void reportPropertyLabel(quint32 propertyId, const QString &label);
    // Starts (or restarts) the single-shot property scan timer; any thread.
    void schedulePropertyRefresh(int ms);
    // Until the end of a Canon camera's boot window disconnect events are ignored; any thread.
    bool bootWindow() const;
    // How long a property scan may run before the next request gives it up and scans anew.
    void setPropertyScanBound(int ms) { m_scanBoundMs = ms; }
    // Before destruction: drops queued camera jobs and waits at most `ms` for the running ones.
    // False when one is still inside a camera call, or a call the Canon layer gave up on earlier
    // has not come back; the front must then be left alive (the job still uses it) and the
    // process ended without waiting for the call.
    bool finishCameraJobs(int ms);

    // ---- brand, picture style, white-balance shift, exposure mode (front members) ----
    QUrl liveViewSource() const { return {}; }
    int frameDropCount() const { return 0; }
    int bufferHealth() const { return 100; }
    int pictureStyle() const { return m_pictureStyle; }
    QString pictureStyleLabel() const { return m_pictureStyleLabel; }
    QString exposureModeLabel() const { return m_exposureModeLabel; }
    QString exposureModeHint() const { return m_exposureModeHint; }
    QStringList pictureStyleList() const { return m_pictureStyleList; }
    QString pictureStyleName() const { return m_pictureStyleName; }
    int wbShiftBa() const { return m_wbShiftBa; }
    int wbShiftMg() const { return m_wbShiftMg; }

    Q_INVOKABLE void setCameraType(const QString &type);
    Q_INVOKABLE bool setCompressionSetting(const QString &quality);
    Q_INVOKABLE bool setCameraParameter(const QString &param, const QString &value);
    Q_INVOKABLE bool getCurrentCompressionSetting() { return false; }
    Q_INVOKABLE bool setPictureStyle(int style);
    Q_INVOKABLE void refreshPictureStyles();
    Q_INVOKABLE bool setWBShift(int ba, int mg);
    Q_INVOKABLE bool releaseUILock();
    Q_INVOKABLE bool acquireUILock();
    bool setPictureStyleName(const QString &name);
    // Quits the program and starts it again with the same arguments (a brand switch away from a
    // running Sony SDK needs a clean USB stack).
    void restartApplication();
    // How the restart starts the new process; tests replace it. Returns whether it started.
    using Launcher = std::function<bool(const QString &program, const QStringList &arguments)>;
    void setRestartLauncher(Launcher launcher) { m_restartLauncher = std::move(launcher); }
    // Developer switch, off by default: a capture without a camera writes a placeholder picture
    // instead of failing (MARQUELAN_DEV_PLACEHOLDER_CAPTURE=1).
    static bool placeholderCaptureEnabled();
    // ---- end of front members ----

signals:
    void isConnectedChanged();
    void isLiveViewActiveChanged();
    void cameraModelChanged();
    void lastErrorChanged();
    void cameraTypeChanged();
    void isConnectingChanged();
    void connectFinished(bool success);
    void liveViewFpsChanged();
    void frameReady(QImage frame);
    void cameraInVideoModeChanged();
    void cameraAEModeChanged();
    void mirrorModeChanged(bool enabled);
    void afEnabledChanged(bool enabled);
    void error(QString message);
    void captureCompleted();
    void imageCaptured(QString path);
    void statusMessage(QString message);
    void captureFileArrived();
    void currentIsoChanged(QString iso);
    void currentApertureChanged(QString aperture);
    void currentShutterSpeedChanged(QString speed);
    void isoListChanged(QStringList list);
    void apertureListChanged(QStringList list);
    void shutterSpeedListChanged(QStringList list);
    void currentWhiteBalanceChanged(QString wb);
    void whiteBalanceListChanged(QStringList list);
    void currentExposureCompensationChanged(QString ev);
    void exposureCompensationListChanged(QStringList list);
    void currentColorTemperatureChanged(QString kelvin);
    void colorTemperatureListChanged(QStringList list);
    // ---- front members ----
    void liveViewSourceChanged();
    void newFrameAvailable();
    void frameDropCountChanged();
    void bufferHealthChanged();
    void currentCompressionSettingChanged(QString quality);
    void pictureStyleChanged();
    void pictureStyleListChanged();
    void exposureModeChanged();
    void pictureStyleNameChanged();
    void wbShiftChanged();
    // ---- end of front members ----

private slots:
    void onWatchdogTimeout();
    void handleAEModeChanged(int aeModeRaw);
    void onModeRetryTimeout();
    void onCaptureWatchdogTimeout();

private:
    struct CameraPropSnapshot;

    void setIsoProperty(const QString &v) { setIso(v); }
    void setApertureProperty(const QString &v) { setAperture(v); }
    void setShutterSpeedProperty(const QString &v) { setShutterSpeed(v); }
    void setWhiteBalanceProperty(const QString &v) { setWhiteBalance(v); }
    void setExposureCompensationProperty(const QString &v) { setExposureCompensation(v); }
    void setColorTemperatureProperty(const QString &v) { setColorTemperature(v); }

    void setCameraModel(const QString &model);
    void failWith(const QString &message);
    // The connect steps, on a worker thread; the caller holds the connecting flag.
    bool connectSequence();
    bool connectSteps();
    // On this thread, once a sequence ended: the connecting flag, the signals, the back-off.
    void finishConnect(bool ok, bool startLive);
    void settleFailedConnect();
    void announceSourceChange(bool wasConnected, bool wasLive);
    bool sendSetting(const char *logLine, quint32 propertyId, const QString &status, const QString &text,
                     const std::function<bool()> &send, QString &member, void (CameraController::*changed)(QString));
    void backOff();
    void scheduleDelayedRefresh(const QString &brand);
    void applySnapshot(const CameraPropSnapshot &snapshot);
    void applyPropertyLabel(quint32 propertyId, const QString &label);
    void onCaptureFileArrived();
    void onCaptureFailed(const QString &text);
    void settlePendingCapture();
    void markLabelled(quint32 propertyId);
    bool labelledSince(quint32 propertyId, quint64 stamp) const;
    void createMockCapture();

    std::unique_ptr<CameraEventBridge> m_bridge;
    std::unique_ptr<LiveViewPipeline> m_liveView;
    QString m_cameraType = QStringLiteral("Canon");
    QString m_cameraModel;
    mutable QMutex m_modelLock;
    QString m_lastError;
    std::atomic_bool m_connected{false};
    std::atomic_bool m_liveViewActive{false};
    QElapsedTimer m_liveViewRun; // since the SDK live view last started
    std::atomic_bool m_connecting{false};
    std::atomic<qint64> m_bootWindowEnd{0};
    std::mutex m_connectLock;
    bool m_videoMode = false;
    QTimer *m_modeRetryTimer = nullptr;
    QTimer *m_watchdog = nullptr;
    int reconnectAttempts = 0;
    int m_stuckStage = 0;
    qint64 m_stuckSince = 0;
    int m_aeMode = -1;
    QString m_iso, m_aperture, m_shutterSpeed, m_whiteBalance, m_exposureCompensation, m_colorTemperature;
    QStringList m_isoList, m_apertureList, m_shutterSpeedList, m_whiteBalanceList, m_exposureCompensationList,
        m_colorTemperatureList;
    QString m_lastScannedBrand;
    std::atomic_bool m_scanRunning{false};
    std::atomic<qint64> m_scanStart{0};
    // The running scan; a scan given up after its bound keeps its state object until it returns.
    std::shared_ptr<std::atomic_int> m_scanState;
    quint64 m_scanGeneration = 0;
    int m_scanBoundMs = 15000;
    // Values that arrived as labels (or were set here) are stamped, so that a scan that read the
    // camera before them cannot put an older value back.
    quint64 m_labelClock = 0;
    QHash<quint32, quint64> m_labelStamps;
    QTimer *m_propertyRefreshTimer = nullptr;
    std::atomic_bool m_mirrorMode{false};
    bool m_afEnabled = true;
    QString m_sessionStoragePath;
    QString m_sessionId;
    int m_photoCounter = 0;
    QMutex m_sessionLock;
    int m_pendingCaptures = 0;
    QTimer *m_captureWatchdog = nullptr;

    // ---- front members ----
    void setPictureStyleNameProperty(const QString &name) { setPictureStyleName(name); }
    void applyPictureStyles(const QString &label, const QStringList &names, const QString &name);
    bool captureWithoutCamera();
    void launchRestart();
    int m_pictureStyle = 129;
    QString m_pictureStyleLabel = QStringLiteral("Picture Style");
    QStringList m_pictureStyleList;
    QString m_pictureStyleName;
    QString m_exposureModeLabel, m_exposureModeHint;
    int m_wbShiftBa = 0, m_wbShiftMg = 0;
    Launcher m_restartLauncher;
    bool m_restartOnExit = false;
    // ---- end of front members ----

    // Scans run on a pool that outlives the front, so that neither a scan that hangs in a camera
    // SDK nor the destructor waiting for it can hold the program.
    QThreadPool *m_propertyPool = nullptr;
    QThreadPool m_workPool;
    QThreadPool m_finishPool;

    // ---- Webcams, photo finishing and live-view recordings (cameracontroller_capture.cpp) ----
public:
    bool useWebcamLiveView() const { return m_useWebcamLiveView; }
    QStringList webcamList() const { return m_webcamList; }
    int selectedWebcamIndex() const { return m_selectedWebcamIndex; }
    int webcamCaptureIndex() const { return m_webcamCaptureIndex; }
    int webcamBrightness() const { return m_webcamBrightness; }
    int webcamContrast() const { return m_webcamContrast; }
    int webcamWarmth() const { return m_webcamWarmth; }

    Q_INVOKABLE void scanWebcams();
    Q_INVOKABLE bool startWebcamLiveView(int deviceIndex);
    Q_INVOKABLE void stopWebcamLiveView();
    Q_INVOKABLE void setUseWebcamLiveView(bool use);
    Q_INVOKABLE void setWebcamCaptureIndex(int deviceIndex);
    Q_INVOKABLE void setWebcamBrightness(int value);
    Q_INVOKABLE void setWebcamContrast(int value);
    Q_INVOKABLE void setWebcamWarmth(int value);

    Q_INVOKABLE void startSlotRecording(int slotIndex, const QString &sessionDir);
    Q_INVOKABLE void stopSlotRecording();
    Q_INVOKABLE void startTimelapseRecording(const QString &sessionDir);
    Q_INVOKABLE void stopTimelapseRecording();
    Q_INVOKABLE void setCaptureSessionActive(bool active);
    bool captureSessionActive() const { return m_captureSessionActive; }

    // A camera layer downloaded a shot (any thread): counts it as arrived, then names, mirrors and
    // thumbnails it on the finishing pool and announces the result.
    void finishCapturedPhoto(const QString &path);
    // The ffmpeg the finishing uses; empty means Qt's image functions only. Found once by default.
    void setFinishingFfmpeg(const QString &program);

    // For tests and benchmarks.
    WebcamLiveView *webcamLiveView() const { return m_webcam; }
    LiveViewPipeline *liveViewPipeline() const { return m_liveView.get(); }
    LiveViewRecorder *slotRecorder() const { return m_slotRecorder.get(); }
    LiveViewRecorder *timelapseRecorder() const { return m_timelapseRecorder.get(); }

signals:
    void useWebcamLiveViewChanged();
    void webcamListChanged();
    void selectedWebcamIndexChanged();
    void webcamCaptureIndexChanged();
    void webcamBrightnessChanged();
    void webcamContrastChanged();
    void webcamWarmthChanged();

private:
    static constexpr int kDefaultLiveViewMaxWidth = 960;
    static constexpr int kDefaultLiveViewFps = 30;
    static void storeIfChanged(const QString &key, int value, int defaultValue);
    static int storedWebcamSetting(const char *key, int fallback, bool clamp);
    static bool storedUseWebcamLiveView();
    static QString recordingRoot(const QString &name);
    void createWebcamLiveView();
    void applyWebcamSettings();
    void deliverWebcamCapture(bool ok, const QString &path);
    // The camera type "Webcam": startLiveView, stopLiveView and takePicture.
    bool startWebcamCamera();
    void stopWebcamCamera();
    void takeWebcamPicture();
    bool webcamRunning() const;
    void attachRecorders();

    WebcamLiveView *m_webcam = nullptr;
    bool m_useWebcamLiveView = storedUseWebcamLiveView();
    QStringList m_webcamList;
    int m_selectedWebcamIndex = storedWebcamSetting("liveview_webcam_index", -1, false);
    int m_webcamCaptureIndex = storedWebcamSetting("webcam_device_index", -1, false);
    int m_webcamBrightness = storedWebcamSetting("webcam_brightness", 0, true);
    int m_webcamContrast = storedWebcamSetting("webcam_contrast", 0, true);
    int m_webcamWarmth = storedWebcamSetting("webcam_warmth", 0, true);
    std::atomic_bool m_captureSessionActive{false};
    QMutex m_finishingLock;
    QString m_finishingFfmpeg;
    bool m_finishingFfmpegSet = false;
    // Writer threads start at first use; destroyed (and joined) before the pipeline that feeds
    // them, whose decode thread the destructor has stopped by then.
    std::unique_ptr<LiveViewRecorder> m_slotRecorder = std::make_unique<LiveViewRecorder>(
        LiveViewRecorder::Kind::Slot, LiveViewRecorder::slotIntervalFromSettings(), 90, recordingRoot(QStringLiteral("session_recordings")));
    std::unique_ptr<LiveViewRecorder> m_timelapseRecorder = std::make_unique<LiveViewRecorder>(
        LiveViewRecorder::Kind::Timelapse, 250, 120, recordingRoot(QStringLiteral("session_timelapse")));
};
