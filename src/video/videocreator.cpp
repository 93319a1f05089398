/*
 * Takes video requests from the GUI thread and runs them as encode jobs on a private one-thread
 * pool, reporting back through signals. It also checks on the global pool whether the ffmpeg
 * program answers, and keeps the answer in the shared VideoEncoderState under pathMutex; a
 * generation counter drops answers that belong to a path replaced in the meantime. Each create
 * call checks and clamps its inputs, emits a started signal and queues a lambda that builds the
 * matching job. finish then reports only the latest request of each kind. The state is held by
 * shared pointer, so jobs and probes can outlive the creator.
 */
#include "video/videocreator.h"

#include "base/threadutils.h"
#include "video/ffmpegprogram.h"
#include "video/processvideoencodejob.h"
#include "video/slideshowencodejob.h"
#include "video/timelapseencodejob.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <future>
#include <memory>

VideoCreator::VideoCreator(QObject *parent)
    : QObject(parent)
    , m_state(std::make_shared<VideoEncoderState>())
    , m_pool(new QThreadPool)
{
    // One thread, so encodes run one at a time and a new request waits for the running one.
    m_pool->setMaxThreadCount(1);
    // "ffmpeg -version" loads the encoder's libraries: a third of a second of processor time that
    // would compete with the window being built. It runs once start-up has settled, unless a path
    // is set or the answer is asked for first.
    QTimer::singleShot(kProbeDelayMs, this, [this] {
        // A valid future means a probe was already started; an availability of 0 or more means the
        // answer is known. In either case no second probe is started.
        bool asked = false;
        {
            QMutexLocker lock(&m_state->pathMutex);
            asked = m_state->probe.valid() || m_state->ffmpegAvailability >= 0;
        }
        if (!asked)
            startProbe();
    });
}

VideoCreator::~VideoCreator()
{
    // Encodes not yet started are dropped; the running one is told to stop (its encoder is
    // killed) and gets a bounded time to clean up its working folder and partial output.
    m_state->stopping = true;
    // Drops queued jobs; the running one reads stopping.
    m_pool->clear();
    if (m_pool->waitForDone(kShutdownWaitMs)) {
        delete m_pool;
    } else {
        // The job holds its own share of the state; leaving the pool behind keeps shutdown bounded.
        qWarning() << "[VideoCreator] encode still running after" << kShutdownWaitMs << "ms, not waiting longer";
    }
}

QString VideoCreator::ffmpegProgramName()
{
    return FfmpegProgram::programName();
}

void VideoCreator::setFfmpegPath(const QString &path)
{
    {
        QMutexLocker lock(&m_state->pathMutex);
        m_state->ffmpegPath = path;
        m_state->ffmpegAvailability = -1;
        // The finish wait may have been doubled for the old path, so it goes back to the default.
        m_state->probeFinishMs = kProbeFinishMs;
        // A probe still running is of the old path: its answer is dropped, a new one starts.
        m_state->probeRunning = false;
        ++m_state->probeGeneration;
    }
    startProbe();
}

int VideoCreator::probeProgram(const QString &path, int finishMs, const std::atomic<bool> *stop)
{
    QProcess probe;
    probe.start(path, {QStringLiteral("-version")});
    // Only the start is bounded here; the run is bounded separately below.
    if (!probe.waitForStarted(kProbeStartMs)) {
        // A program that cannot be started is absent; a start still under way is no answer.
        const bool failed = probe.state() == QProcess::NotRunning && probe.error() == QProcess::FailedToStart;
        // A process still starting is killed so that it does not outlive the probe.
        if (probe.state() != QProcess::NotRunning) {
            probe.kill();
            probe.waitForFinished(1000);
        }
        return failed ? VideoEncoderState::ProbeAbsent : VideoEncoderState::ProbeTimedOut;
    }
    // Short waits, so that shutdown does not sit out a long bound.
    const QDeadlineTimer deadline(finishMs);
    // Waits in 100 ms steps so that the deadline and the stop flag are checked between them.
    while (probe.state() != QProcess::NotRunning && !probe.waitForFinished(100)) {
        // The state is checked again so that a process that ended during the wait is not counted
        // as timed out.
        if (probe.state() != QProcess::NotRunning && (deadline.hasExpired() || (stop && stop->load()))) {
            probe.kill();
            probe.waitForFinished(1000);
            return VideoEncoderState::ProbeTimedOut;
        }
    }
    // Only a normal exit with code 0 counts as available; a crash or a non-zero code counts as
    // absent.
    return probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0 ? VideoEncoderState::ProbeAvailable
                                                                                : VideoEncoderState::ProbeAbsent;
}

void VideoCreator::startProbe()
{
    // Starting a process and waiting for it would hold the GUI thread (it did, inside a session's
    // video request): the probe runs on the global pool, which the application waits for at exit
    // (a probe ends within a tenth of a second once the creator is gone).
    auto promise = std::make_shared<std::promise<int>>();
    const QString path = resolveFfmpegPath();
    quint64 generation = 0;
    int finishMs = kProbeFinishMs;
    {
        QMutexLocker lock(&m_state->pathMutex);
        // One probe at a time; callers that arrive meanwhile share the future already stored.
        if (m_state->probeRunning)
            return;
        m_state->probeRunning = true;
        generation = ++m_state->probeGeneration;
        finishMs = m_state->probeFinishMs;
        // The future is stored under the lock, so isFfmpegAvailable waits on this probe.
        m_state->probe = promise->get_future().share();
    }
    std::weak_ptr<VideoEncoderState> weak = m_state;
    const QPointer<QObject> self(this);
    QThreadPool::globalInstance()->start([promise, path, generation, finishMs, weak, self] {
        int result = VideoEncoderState::ProbeTimedOut;
        bool current = false;
        // If the state is gone, nothing is run and the answer is ProbeTimedOut.
        if (auto state = weak.lock()) {
            // Passing stopping lets the destructor cut the probe short.
            result = probeProgram(path, finishMs, &state->stopping);
            QMutexLocker lock(&state->pathMutex);
            // The answer counts only when no new path was set since this probe started and
            // shutdown has not begun; otherwise setFfmpegPath has already cleared probeRunning.
            current = state->probeGeneration == generation && !state->stopping;
            if (current) {
                state->probeRunning = false;
                // A timeout is stored as -1 (unknown), so the next query asks again instead of
                // taking ffmpeg as missing; the wait doubles each time, from w to 2w, up to
                // kProbeFinishMaxMs.
                state->ffmpegAvailability = result == VideoEncoderState::ProbeTimedOut ? -1 : result;
                // An encoder slow to answer is heard by a longer wait next time.
                if (result == VideoEncoderState::ProbeTimedOut)
                    state->probeFinishMs = std::min(finishMs * 2, int(kProbeFinishMaxMs));
            }
        }
        // A probe of a replaced path, or one cut short by shutdown, answers nobody.
        if (current && result == VideoEncoderState::ProbeTimedOut)
            qWarning() << "[VideoCreator] ffmpeg probe:" << path << "=> CHUA TRA LOI (no answer within" << finishMs
                       << "ms; not taken as missing, asked again)";
        else if (current)
            qDebug() << "[VideoCreator] ffmpeg probe:" << path << "=>"
                     << (result == VideoEncoderState::ProbeAvailable ? "OK" : "KHONG CO");
        // Set in every case, even for an answer that is dropped, so that a thread blocked in
        // isFfmpegAvailable is always released.
        promise->set_value(result);
        if (current)
            ThreadUtils::postToMain(self, [self, result] {
                if (auto *creator = qobject_cast<VideoCreator *>(self.data()))
                    emit creator->ffmpegProbed(result);
            });
    });
}

void VideoCreator::probeFfmpeg()
{
    {
        QMutexLocker lock(&m_state->pathMutex);
        // A known answer needs no new probe.
        if (m_state->ffmpegAvailability >= 0)
            return;
    }
    startProbe();
}

int VideoCreator::ffmpegAvailability() const
{
    QMutexLocker lock(&m_state->pathMutex);
    return m_state->ffmpegAvailability;
}

QString VideoCreator::getFfmpegPath() const
{
    return m_state->configuredPath();
}

void VideoCreator::setVideoQuality(int crf)
{
    // Kept within the 0..51 quality range that libx264's -crf accepts.
    m_state->crf = std::clamp(crf, 0, 51);
}

void VideoCreator::setVideoResolution(int width, int height)
{
    m_state->videoWidth = width;
    m_state->videoHeight = height;
}

QString VideoCreator::findFfmpegExecutable()
{
    return FfmpegProgram::findExecutable();
}

QString VideoCreator::resolveFfmpegPath() const
{
    return FfmpegProgram::resolve(m_state->configuredPath());
}

QString VideoCreator::resolveFfmpegPath(const VideoEncoderState &state)
{
    return FfmpegProgram::resolve(state.configuredPath());
}

bool VideoCreator::isFfmpegAvailable()
{
    {
        QMutexLocker lock(&m_state->pathMutex);
        if (m_state->ffmpegAvailability >= 0)
            return m_state->ffmpegAvailability == 1;
    }
    // Not known yet: the running probe's answer (or a new probe's), within the probe's own bound.
    startProbe();
    std::shared_future<int> probe;
    {
        QMutexLocker lock(&m_state->pathMutex);
        probe = m_state->probe;
    }
    // get() blocks the calling thread until the probe ends, which its own finish wait bounds; a
    // timed-out probe gives false.
    return probe.valid() && probe.get() == VideoEncoderState::ProbeAvailable;
}

QString VideoCreator::runFfmpeg(const QString &program, const QStringList &arguments, int runTimeoutMs,
                                const std::atomic<bool> *stop)
{
    return FfmpegProgram::run(program, arguments, runTimeoutMs, stop);
}

void VideoCreator::createVideoFromImages(const QStringList &imagePaths, const QString &outputPath, int fps,
                                         int maxLongEdge)
{
    // Rejected before the started signal, so this error arrives without a matching start.
    if (imagePaths.isEmpty()) {
        emit videoCreationError(QStringLiteral("No images provided"));
        return;
    }
    const int longEdge = SlideshowEncodeJob::clampLongEdge(maxLongEdge);
    emit videoCreationStarted();
    qDebug() << "[VideoCreator] Queuing FFmpeg encode —" << imagePaths.size() << "photos ->" << outputPath
             << "| maxLongEdge:" << longEdge;
    // The lambda holds copies of the arguments and its own share of the state, so the job never
    // touches the creator itself.
    queue(Kind::Video,
          [state = m_state, progress = progressTo(&VideoCreator::videoCreationProgress), imagePaths, outputPath, fps,
           longEdge] { return encodeSlideshow(state, progress, imagePaths, outputPath, fps, longEdge); },
          outputPath);
}

void VideoCreator::createProcessVideo(const QVariantList &slotRects, int canvasW, int canvasH,
                                      const QStringList &stillPhotos, const QString &framePng,
                                      const QString &recordingBaseDir, const QString &outputPath, int fps,
                                      int maxLongEdge)
{
    if (slotRects.isEmpty()) {
        emit videoCreationError(QStringLiteral("No slots provided for process video"));
        return;
    }
    const int longEdge = ProcessVideoEncodeJob::clampLongEdge(maxLongEdge);
    emit videoCreationStarted();
    qDebug() << "[VideoCreator] Queuing PROCESS video —" << slotRects.size() << "slots, canvas" << canvasW << "x"
             << canvasH << "-> " << outputPath << "| maxLongEdge:" << longEdge;
    queue(Kind::Video,
          [state = m_state, progress = progressTo(&VideoCreator::videoCreationProgress), slotRects, canvasW, canvasH,
           stillPhotos, framePng, recordingBaseDir, outputPath, fps, longEdge] {
              return encodeProcessVideo(state, progress, slotRects, canvasW, canvasH, stillPhotos, framePng,
                                        recordingBaseDir, outputPath, fps, longEdge);
          },
          outputPath);
}

void VideoCreator::createTimelapseVideo(const QString &framesDir, const QString &manifestPath,
                                        const QString &outputPath, double targetDurationSec,
                                        const QString &framePng, int outputFps, int maxLongEdge)
{
    if (framesDir.isEmpty() || manifestPath.isEmpty()) {
        emit timelapseCreationError(QStringLiteral("Missing timelapse frames directory or manifest"));
        return;
    }
    const int longEdge = TimelapseEncodeJob::clampLongEdge(maxLongEdge);
    // The duration and rate are clamped here, so the job gets bounded values: 0.5 s becomes 3 s
    // and fps 0 becomes 1.
    const double duration = TimelapseEncodeJob::clampDuration(targetDurationSec);
    const int fps = TimelapseEncodeJob::clampFps(outputFps);
    emit timelapseCreationStarted();
    qDebug() << "[VideoCreator] Queuing TIMELAPSE encode from" << framesDir << "->" << outputPath << "| target:"
             << duration << "s" << "| outputFps:" << fps << "| maxLongEdge:" << longEdge << "| frame:"
             << (framePng.isEmpty() ? QStringLiteral("(none)") : framePng);
    queue(Kind::Timelapse,
          [state = m_state, progress = progressTo(&VideoCreator::timelapseCreationProgress), framesDir, manifestPath,
           outputPath, duration, framePng, fps, longEdge] {
              return encodeTimelapse(state, progress, framesDir, manifestPath, outputPath, duration, framePng, fps,
                                     longEdge);
          },
          outputPath);
}

VideoEncodeJob::Progress VideoCreator::progressTo(void (VideoCreator::*signal)(int))
{
    // Posted to the GUI thread and dropped once the creator is gone.
    QPointer<VideoCreator> self(this);
    // Called from the pool thread; the call is queued to the application object's thread, where
    // the pointer is checked before the signal is emitted.
    return [self, signal](int percentage) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, signal, percentage] {
            if (self)
                emit (self.data()->*signal)(percentage);
        }, Qt::QueuedConnection);
    };
}

QString VideoCreator::encodeSlideshow(std::shared_ptr<VideoEncoderState> state, std::function<void(int)> progress,
                                      const QStringList &imagePaths, const QString &outputPath, int fps, int longEdge)
{
    // The job is built and run on the pool thread; its result is an error message, or empty on
    // success.
    return SlideshowEncodeJob(std::move(state), std::move(progress), imagePaths, outputPath, fps, longEdge).run();
}

QString VideoCreator::encodeProcessVideo(std::shared_ptr<VideoEncoderState> state, std::function<void(int)> progress,
                                         const QVariantList &slotRects, int canvasW, int canvasH,
                                         const QStringList &stillPhotos, const QString &framePng,
                                         const QString &recordingBaseDir, const QString &outputPath, int fps,
                                         int longEdge)
{
    return ProcessVideoEncodeJob(std::move(state), std::move(progress), slotRects, canvasW, canvasH, stillPhotos,
                                 framePng, recordingBaseDir, outputPath, fps, longEdge)
        .run();
}

QString VideoCreator::encodeTimelapse(std::shared_ptr<VideoEncoderState> state, std::function<void(int)> progress,
                                      const QString &framesDir, const QString &manifestPath,
                                      const QString &outputPath, double targetDurationSec, const QString &framePng,
                                      int outputFps, int longEdge)
{
    return TimelapseEncodeJob(std::move(state), std::move(progress), framesDir, manifestPath, outputPath,
                              targetDurationSec, framePng, outputFps, longEdge)
        .run();
}

void VideoCreator::queue(Kind kind, std::function<QString()> encode, const QString &outputPath)
{
    // Each kind keeps its own watch, so a video and a time-lapse can be pending together; a newer
    // request of the same kind takes over the report.
    Watch &watch = kind == Kind::Video ? videoWatcher : timelapseWatcher;
    // The path is overwritten too, so the finished signal names the latest request's output.
    const quint64 generation = ++watch.generation;
    watch.outputPath = outputPath;
    ThreadUtils::runThenMain(
        m_pool, this, std::move(encode),
        [this, kind, generation](const QString &result) { finish(kind, generation, result); });
}

void VideoCreator::finish(Kind kind, quint64 generation, const QString &result)
{
    const Watch &watch = kind == Kind::Video ? videoWatcher : timelapseWatcher;
    // A job replaced by a later request of its kind ran to its end, but is not reported.
    if (generation != watch.generation)
        return;
    // An empty result means success; any other text is the error to report.
    if (kind == Kind::Video) {
        if (!result.isEmpty()) {
            qCritical() << "[VideoCreator] Error:" << result;
            emit videoCreationError(result);
        } else {
            qDebug() << "[VideoCreator] Done:" << watch.outputPath;
            emit videoCreationFinished(watch.outputPath);
        }
    } else {
        if (!result.isEmpty()) {
            qCritical() << "[VideoCreator] Timelapse error:" << result;
            emit timelapseCreationError(result);
        } else {
            qDebug() << "[VideoCreator] Timelapse done:" << watch.outputPath;
            emit timelapseCreationFinished(watch.outputPath);
        }
    }
}
