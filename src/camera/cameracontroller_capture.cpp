// The camera front's webcam members, the finishing of captured photos and the live-view
// recordings. The work itself lives in WebcamLiveView, CapturedPhotoFinisher and LiveViewRecorder.
#include "camera/cameracontroller.h"

#include "base/apppaths.h"
#include "base/threadutils.h"
#include "camera/cameraeventbridge.h"
#include "camera/capturedphotofinisher.h"
#include "camera/liveviewpipeline.h"
#include "camera/webcamliveview.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <utility>

namespace {

const QString kWebcamType = QStringLiteral("Webcam");

} // namespace

// Reads an int setting, or the fallback when the key is missing. With clamp the value is held to
// -100..100, e.g. a stored 250 gives 100; device indexes are read unclamped, so -1 keeps meaning
// that no device was chosen. The member initialisers call this once per field at construction.
int CameraController::storedWebcamSetting(const char *key, int fallback, bool clamp)
{
    const int value = QSettings().value(QLatin1String(key), fallback).toInt();
    return clamp ? std::clamp(value, -100, 100) : value;
}

// Only the exact text "webcam" selects the webcam source; a missing key gives "sdk", and any other
// text also means the camera's own live view.
bool CameraController::storedUseWebcamLiveView()
{
    return QSettings().value(QStringLiteral("liveview_source"), QStringLiteral("sdk")).toString() == QLatin1String("webcam");
}

// The name is joined under the application's local data folder, e.g. "session_recordings" gives
// that folder's session_recordings subfolder.
QString CameraController::recordingRoot(const QString &name)
{
    return QDir(AppPaths::appLocalDataDir()).filePath(name);
}

// ---- webcams ---------------------------------------------------------------------------------

bool CameraController::webcamRunning() const
{
    // False both when no webcam object exists yet and when it exists but is stopped.
    return m_webcam && m_webcam->isRunning();
}

// Replaces any earlier webcam object and wires the new one: frames go straight into the pipeline's
// mailbox, and the frameReady re-emitted here carries an empty QImage, only a notice that a new
// picture is waiting. Both connections are queued, so the handlers run on this object's thread
// whichever thread the webcam emits from.
void CameraController::createWebcamLiveView()
{
    delete m_webcam;
    m_webcam = new WebcamLiveView(this);
    m_webcam->setLiveProvider(m_liveView->mailbox());
    applyWebcamSettings();
    connect(m_webcam, &WebcamLiveView::frameReady, this, [this] { emit frameReady(QImage()); }, Qt::QueuedConnection);
    connect(m_webcam, &WebcamLiveView::fpsChanged, this, &CameraController::liveViewFpsChanged, Qt::QueuedConnection);
}

// Pushes the mirror flag, the pipeline's size and rate limits and the three picture adjustments.
// It runs before every device start, so values changed while no device was open still reach the
// new device. Does nothing before the webcam object exists.
void CameraController::applyWebcamSettings()
{
    if (!m_webcam)
        return;
    m_webcam->setMirror(m_mirrorMode);
    m_webcam->setMaxWidth(m_liveView->maxWidth());
    m_webcam->setMaxFps(m_liveView->targetFps());
    m_webcam->setBrightness(std::clamp(m_webcamBrightness, -100, 100));
    m_webcam->setContrast(std::clamp(m_webcamContrast, -100, 100));
    m_webcam->setWarmth(std::clamp(m_webcamWarmth, -100, 100));
}

void CameraController::scanWebcams()
{
    if (!m_webcam)
        createWebcamLiveView();
    // The worker gets the raw webcam pointer, not this; the device list is fetched on the work
    // pool, then stored and announced on this object's thread.
    WebcamLiveView *webcam = m_webcam;
    // The pools are drained before the webcam object (a child) goes.
    ThreadUtils::runThenMain(&m_workPool, this, [webcam] { return webcam->availableDevices(); },
                             [this](const QStringList &list) {
                                 m_webcamList = list;
                                 emit webcamListChanged();
                             });
}

bool CameraController::startWebcamLiveView(int deviceIndex)
{
    if (!m_webcam)
        createWebcamLiveView();
    // The camera's own live view is stopped before the webcam opens.
    if (m_liveViewActive)
        stopLiveView();
    applyWebcamSettings();
    const bool ok = m_webcam->startDevice(deviceIndex);
    // Only a successful start remembers and stores the index; on failure the previous index stays
    // and no signal is sent.
    if (ok) {
        m_selectedWebcamIndex = deviceIndex;
        QSettings().setValue(QStringLiteral("liveview_webcam_index"), deviceIndex);
        emit selectedWebcamIndexChanged();
        emit isLiveViewActiveChanged();
    }
    return ok;
}

void CameraController::stopWebcamLiveView()
{
    if (!webcamRunning())
        return;
    m_webcam->stop();
    emit isLiveViewActiveChanged();
}

void CameraController::setUseWebcamLiveView(bool use)
{
    if (use == m_useWebcamLiveView)
        return;
    // The choice is stored before acting. Turning on stops the camera's live view and reopens the
    // last chosen webcam, or with none chosen (-1) only announces the change; turning off stops a
    // running webcam and starts the camera's live view.
    m_useWebcamLiveView = use;
    QSettings().setValue(QStringLiteral("liveview_source"), use ? QStringLiteral("webcam") : QStringLiteral("sdk"));
    emit useWebcamLiveViewChanged();
    if (use) {
        if (m_liveViewActive)
            stopLiveView();
        if (m_selectedWebcamIndex >= 0)
            startWebcamLiveView(m_selectedWebcamIndex);
        else
            emit isLiveViewActiveChanged();
        return;
    }
    if (webcamRunning()) {
        m_webcam->stop();
        emit isLiveViewActiveChanged();
    }
    // The result of startLiveView is not checked; the signal that follows lets bindings reread
    // isLiveViewActive in either case.
    startLiveView();
    emit isLiveViewActiveChanged();
}

void CameraController::setWebcamCaptureIndex(int deviceIndex)
{
    if (deviceIndex == m_webcamCaptureIndex)
        return;
    // The index is stored and announced even if the device then fails to open. It is opened at
    // once only when the camera type is Webcam and the index is not negative; -1 just clears the
    // choice.
    m_webcamCaptureIndex = deviceIndex;
    QSettings().setValue(QStringLiteral("webcam_device_index"), deviceIndex);
    emit webcamCaptureIndexChanged();
    if (deviceIndex < 0 || m_cameraType != kWebcamType)
        return;
    if (!m_webcam)
        createWebcamLiveView();
    applyWebcamSettings();
    if (m_webcam->startDevice(deviceIndex)) {
        emit isConnectedChanged();
        emit isLiveViewActiveChanged();
    } else {
        failWith(QStringLiteral("Không thể mở webcam vừa chọn. Vui lòng thử thiết bị khác."));
    }
}

// Each generated setter clamps first, so 150 and 100 compare equal and repeating a value does
// nothing. The value is stored under the given key and forwarded only when the webcam object
// exists; otherwise applyWebcamSettings delivers it at the next start.
#define MQ_WEBCAM_SETTER(Name, member, key, setter, changed)                                                           \
    void CameraController::Name(int value)                                                                           \
    {                                                                                                                  \
        value = std::clamp(value, -100, 100);                                                                         \
        if (value == member)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        QSettings().setValue(QStringLiteral(key), value);                                                             \
        if (m_webcam)                                                                                                  \
            m_webcam->setter(value);                                                                                   \
        emit changed();                                                                                                \
    }
MQ_WEBCAM_SETTER(setWebcamBrightness, m_webcamBrightness, "webcam_brightness", setBrightness, webcamBrightnessChanged)
MQ_WEBCAM_SETTER(setWebcamContrast, m_webcamContrast, "webcam_contrast", setContrast, webcamContrastChanged)
MQ_WEBCAM_SETTER(setWebcamWarmth, m_webcamWarmth, "webcam_warmth", setWarmth, webcamWarmthChanged)
#undef MQ_WEBCAM_SETTER

bool CameraController::startWebcamCamera()
{
    if (!m_webcam)
        createWebcamLiveView();
    // An open device counts as success with no signals.
    if (m_webcam->isRunning()) {
        qDebug() << "CameraController: webcam already active";
        return true;
    }
    // The watchdog tries again and again: the operator is told once, not at every try.
    const auto failOnce = [this](const QString &text) {
        // Only a failure text that differs from the last error is shown.
        if (text != m_lastError)
            failWith(text);
        else
            qDebug().noquote() << "CameraController: still no webcam -" << text;
        return false;
    };
    int index = m_webcamCaptureIndex;
    // With no stored device, the first one (index 0) is tried, and only if at least one is listed.
    if (index < 0) {
        if (m_webcam->availableDevices().isEmpty())
            return failOnce(QStringLiteral("Không tìm thấy webcam nào. Vui lòng kiểm tra kết nối."));
        index = 0;
    }
    applyWebcamSettings();
    if (!m_webcam->startDevice(index))
        return failOnce(QStringLiteral("Không thể mở webcam. Vui lòng kiểm tra kết nối."));
    // The index that actually opened becomes the stored capture device, so a fallback to 0 is
    // remembered.
    if (index != m_webcamCaptureIndex) {
        m_webcamCaptureIndex = index;
        QSettings().setValue(QStringLiteral("webcam_device_index"), index);
        emit webcamCaptureIndexChanged();
    }
    emit statusMessage(QStringLiteral("Live view started (webcam)"));
    emit isConnectedChanged();
    emit isLiveViewActiveChanged();
    return true;
}

void CameraController::stopWebcamCamera()
{
    // Only a webcam that ran changes the connection: every reconnect stops first, and an
    // announcement each time would open the disconnect banner again and again.
    if (!webcamRunning())
        return;
    m_webcam->stop();
    emit isLiveViewActiveChanged();
    emit isConnectedChanged();
    emit statusMessage(QStringLiteral("Live view stopped"));
}

void CameraController::takeWebcamPicture()
{
    if (!webcamRunning()) {
        emit error(QStringLiteral("Webcam chưa kết nối. Vui lòng thử lại."));
        return;
    }
    emit statusMessage(QStringLiteral("Đang chụp ảnh..."));
    // The shot is counted and the watchdog armed with the brand's timeout before any work starts;
    // captureCompleted follows at once, while the file arrives later through deliverWebcamCapture.
    ++m_pendingCaptures;
    m_captureWatchdog->start(captureTimeoutForBrand());
    emit captureCompleted();
    WebcamLiveView *webcam = m_webcam;
    // The folder is copied now, so changing the session path afterwards does not move this shot.
    const QString folder = m_sessionStoragePath;
    ThreadUtils::runThenMain(&m_workPool, this,
                             [webcam, folder] {
                                 QString path;
                                 const bool ok = webcam->captureStill(folder, &path);
                                 return std::make_pair(ok, path);
                             },
                             [this](const std::pair<bool, QString> &still) { deliverWebcamCapture(still.first, still.second); });
}

void CameraController::deliverWebcamCapture(bool ok, const QString &path)
{
    // The arrival is reported, queued, for good and bad stills alike; only an existing, non-empty
    // file is announced as imageCaptured, anything else raises the error signal.
    QMetaObject::invokeMethod(this, [this] { onCaptureFileArrived(); }, Qt::QueuedConnection);
    const QFileInfo info(path);
    if (ok && info.isFile() && info.size() > 0) {
        emit imageCaptured(path);
        return;
    }
    qWarning() << "CameraController: Webcam capture thất bại/file rỗng:" << path;
    emit error(QStringLiteral("Ảnh chụp bị lỗi (webcam). Vui lòng thử lại."));
}

// ---- finishing captured photos ------------------------------------------------------------------

void CameraController::setFinishingFfmpeg(const QString &program)
{
    QMutexLocker lock(&m_finishingLock);
    m_finishingFfmpeg = program;
    // Once set, even an empty program is used as given (Qt image functions only) instead of the
    // finisher's search.
    m_finishingFfmpegSet = true;
}

void CameraController::finishCapturedPhoto(const QString &path)
{
    qDebug() << "CameraEventBridge: Capture completed -" << path;
    // Called from any thread, so the arrival is handed to this object's thread as a queued call.
    QMetaObject::invokeMethod(this, [this] { onCaptureFileArrived(); }, Qt::QueuedConnection);
    CapturedPhotoFinisher::Job job;
    job.path = path;
    {
        // Numbering happens under the session lock: inside a session each photo takes the next
        // counter value, e.g. the third gets 3; without a session the number is 0 and the counter
        // is left unchanged.
        QMutexLocker lock(&m_sessionLock);
        job.sessionId = m_sessionId;
        job.number = m_sessionId.isEmpty() ? 0 : ++m_photoCounter;
    }
    job.mirror = m_mirrorMode;
    QString ffmpeg;
    {
        QMutexLocker lock(&m_finishingLock);
        // Without an explicit program the finisher's findFfmpeg result is used.
        ffmpeg = m_finishingFfmpegSet ? m_finishingFfmpeg : CapturedPhotoFinisher::findFfmpeg();
    }
    // The job and program are copied into the worker; processing runs on the finishing pool and
    // the final path is delivered on this object's thread.
    ThreadUtils::runThenMain(&m_finishPool, this, [job, ffmpeg] { return CameraEventBridge::processCapturedPhoto(ffmpeg, job); },
                             [this](const QString &finalPath) { CameraEventBridge::deliverCaptureResult(this, finalPath); });
}

// ---- live-view recordings ---------------------------------------------------------------------

void CameraController::attachRecorders()
{
    // Both recorders are handed to the pipeline at every start.
    m_liveView->setRecorders(m_slotRecorder.get(), m_timelapseRecorder.get());
}

void CameraController::startSlotRecording(int slotIndex, const QString &sessionDir)
{
    if (sessionDir.isEmpty()) {
        qWarning() << "CameraController: startSlotRecording with empty sessionDir — skip";
        return;
    }
    // A running slot recording ends first, so its frames never spill into the next slot's folder;
    // slotIndex 2 writes to sessionDir/slot_2.
    stopSlotRecording();
    attachRecorders();
    const QString folder = QDir(sessionDir).filePath(QStringLiteral("slot_%1").arg(slotIndex));
    m_slotRecorder->start(folder);
    qDebug() << "CameraController: startSlotRecording slot" << slotIndex << "->" << folder;
}

void CameraController::stopSlotRecording()
{
    // Starting a slot stops the previous one first; with none running there is nothing to report.
    if (!m_slotRecorder->isActive())
        return;
    const int taken = m_slotRecorder->stop();
    // Fewer than two frames gives a warning, since a single frame shows no motion.
    if (taken < 2)
        qWarning() << "CameraController: slot vừa quay chỉ được" << taken << "khung hình — video quá trình sẽ KHÔNG có chuyển động"
                   << "(cần ≥2). Kiểm tra live view có đang chạy bằng SDK không.";
    else
        qDebug() << "CameraController: stopSlotRecording —" << taken << "khung hình đã quay";
}

void CameraController::startTimelapseRecording(const QString &sessionDir)
{
    if (sessionDir.isEmpty()) {
        qWarning() << "CameraController: startTimelapseRecording with empty sessionDir — skip";
        return;
    }
    // Unlike slots, a running timelapse is not stopped first, and it writes straight into
    // sessionDir rather than a subfolder.
    attachRecorders();
    m_timelapseRecorder->start(sessionDir);
    qDebug() << "CameraController: startTimelapseRecording ->" << sessionDir;
}

void CameraController::stopTimelapseRecording()
{
    m_timelapseRecorder->stop();
}

void CameraController::setCaptureSessionActive(bool active)
{
    // exchange returns the old value, so repeating the current state neither logs nor schedules
    // anything; leaving a session schedules a property scan after 250 ms.
    if (m_captureSessionActive.exchange(active) == active)
        return;
    qDebug() << "CameraController: captureSessionActive =" << (active ? "true" : "false");
    if (!active)
        schedulePropertyRefresh(250);
}
