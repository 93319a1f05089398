/*
 * Queues slideshow, process and time-lapse encodes on a one-thread pool, each as a job that shares
 * one encoder state with the creator: the encoder path, the cached availability verdict, the
 * quality, the size and the stop flag. A create call checks its input, emits its started signal,
 * builds a job whose progress callback posts to the application object's thread, and queues it
 * under a new generation number for its kind. finish reports only the result of the newest
 * generation of each kind. The encoder path is chosen from the configured file, then beside the
 * executable, then the application folder, then the program search path.
 */
#include "cloud/videocreator.h"

#include "base/threadutils.h"
#include "cloud/processvideoencodejob.h"
#include "cloud/slideshowencodejob.h"
#include "cloud/timelapseencodejob.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

VideoCreator::VideoCreator(QObject *parent)
    : QObject(parent)
    , m_state(std::make_shared<VideoEncoderState>())
    , m_pool(new QThreadPool)
{
    // One thread means encodes of both kinds run one after another, so two encoder processes never
    // run at once.
    m_pool->setMaxThreadCount(1);
}

VideoCreator::~VideoCreator()
{
    // Encodes not yet started are dropped; the running one is told to stop (its encoder is
    // killed) and gets a bounded time to clean up its working folder and partial output.
    m_state->stopping = true;
    // clear drops only queued jobs; the running one sees the stopping flag through its share of
    // the state.
    m_pool->clear();
    // Deleting a pool waits for its running jobs without a limit, so the pool is deleted only when
    // the bounded wait succeeded.
    if (m_pool->waitForDone(kShutdownWaitMs)) {
        delete m_pool;
    } else {
        // The job holds its own share of the state; leaving the pool behind keeps shutdown bounded.
        qWarning() << "[VideoCreator] encode still running after" << kShutdownWaitMs << "ms, not waiting longer";
    }
}

QString VideoCreator::ffmpegProgramName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("ffmpeg.exe");
#else
    return QStringLiteral("ffmpeg");
#endif
}

void VideoCreator::setFfmpegPath(const QString &path)
{
    QMutexLocker lock(&m_state->pathMutex);
    m_state->ffmpegPath = path;
    // -1 means not yet probed, so the next isFfmpegAvailable call probes the new path instead of
    // reusing the old verdict.
    m_state->ffmpegAvailability = -1;
}

QString VideoCreator::getFfmpegPath() const
{
    return m_state->configuredPath();
}

void VideoCreator::setVideoQuality(int crf)
{
    // Out-of-range values are pinned to the ends: 60 becomes 51 and -3 becomes 0.
    m_state->crf = std::clamp(crf, 0, 51);
}

void VideoCreator::setVideoResolution(int width, int height)
{
    m_state->videoWidth = width;
    m_state->videoHeight = height;
}

QString VideoCreator::findFfmpegExecutable()
{
    const QString name = ffmpegProgramName();
    const QString beside = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + QLatin1Char('/') + name;
    if (QFileInfo(beside).isFile())
        return beside;
    const QString inAppDir = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    if (QFileInfo(inAppDir).isFile())
        return inAppDir;
    const QString onPath = QStandardPaths::findExecutable(name);
    // With no file found, the bare name is returned, so QProcess searches for it at start and a
    // missing encoder shows up as a start failure.
    return onPath.isEmpty() ? name : onPath;
}

QString VideoCreator::resolveFfmpegPath() const
{
    return resolveFfmpegPath(*m_state);
}

QString VideoCreator::resolveFfmpegPath(const VideoEncoderState &state)
{
    const QString configured = state.configuredPath();
    // A configured path is used only when it names an existing file; otherwise the search below
    // runs as if none were set.
    if (!configured.isEmpty() && QFileInfo(configured).isFile())
        return configured;
    const QString name = ffmpegProgramName();
    const QString exe = QCoreApplication::applicationFilePath();
    const QString beside = QFileInfo(exe).absolutePath() + QLatin1Char('/') + name;
    const bool besideExists = QFileInfo(beside).isFile();
    qDebug() << "[VideoCreator] resolveFfmpegPath: exe=" << exe << "candidate=" << beside << "exists=" << besideExists;
    if (besideExists)
        return beside;
    const QString inAppDir = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    const bool inAppDirExists = QFileInfo(inAppDir).isFile();
    qDebug() << "[VideoCreator] resolveFfmpegPath fallback: appDir=" << inAppDir << "exists=" << inAppDirExists;
    if (inAppDirExists)
        return inAppDir;
    // Found once on the search path and then started by its absolute path.
    const QString onPath = QStandardPaths::findExecutable(name);
    return onPath.isEmpty() ? name : onPath;
}

bool VideoCreator::isFfmpegAvailable()
{
    {
        QMutexLocker lock(&m_state->pathMutex);
        // 1 and 0 are cached verdicts; only -1 leads on to a probe. The lock is not held during
        // the probe, which can take seconds.
        if (m_state->ffmpegAvailability >= 0)
            return m_state->ffmpegAvailability == 1;
    }
    const QString path = resolveFfmpegPath();
    QProcess probe;
    probe.start(path, {QStringLiteral("-version")});
    // Up to 3 s to start and 5 s to finish; only a normal exit with code 0 counts as available.
    const bool ok = probe.waitForStarted(3000) && probe.waitForFinished(5000)
        && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    // A probe that did not finish in time is killed here, so the QProcess is not destroyed while
    // its process still runs.
    if (probe.state() != QProcess::NotRunning) {
        probe.kill();
        probe.waitForFinished(1000);
    }
    {
        QMutexLocker lock(&m_state->pathMutex);
        // A failed probe is cached as well, so a missing encoder is not probed again until
        // setFfmpegPath resets the verdict.
        m_state->ffmpegAvailability = ok ? 1 : 0;
    }
    qDebug() << "[VideoCreator] ffmpeg probe:" << path << "=>" << (ok ? "OK" : "KHONG CO");
    return ok;
}

QString VideoCreator::runFfmpeg(const QString &program, const QStringList &arguments, int runTimeoutMs,
                                const std::atomic<bool> *stop)
{
    QProcess process;
    // Merged channels put the encoder's error output into the text read below, which feeds the
    // error message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(kStartTimeoutMs))
        return QStringLiteral("Failed to start ffmpeg: %1").arg(process.errorString());
    // Closing the input gives the encoder end-of-file at once, in case it reads anything from
    // standard input.
    process.closeWriteChannel();
    // The run limit counts from the moment the process has started; the start wait above is not
    // part of it.
    const QDeadlineTimer deadline(runTimeoutMs);
    // Short waits, so that a stop request at shutdown ends the encoder within a moment.
    while (process.state() != QProcess::NotRunning && !process.waitForFinished(100)) {
        const bool stopped = stop && stop->load();
        // The state is checked again because the process may have ended between the timed-out wait
        // and this check; a finished process is then reported normally.
        if (process.state() != QProcess::NotRunning && (stopped || deadline.hasExpired())) {
            process.kill();
            process.waitForFinished(1000);
            return stopped ? QStringLiteral("ffmpeg stopped at shutdown") : QStringLiteral("ffmpeg timed out");
        }
    }
    const QString output = QString::fromLocal8Bit(process.readAll());
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return QString();
    // Only the last 600 characters are kept; for example, exit code 1 gives "ffmpeg failed (exit
    // 1):" followed by the tail of the output.
    return QStringLiteral("ffmpeg failed (exit %1):\n%2").arg(process.exitCode()).arg(output.right(600));
}

void VideoCreator::createVideoFromImages(const QStringList &imagePaths, const QString &outputPath, int fps,
                                         int maxLongEdge)
{
    // An empty list is reported before the started signal, so a caller sees an error with no start
    // before it.
    if (imagePaths.isEmpty()) {
        emit videoCreationError(QStringLiteral("No images provided"));
        return;
    }
    const int longEdge = SlideshowEncodeJob::clampLongEdge(maxLongEdge);
    emit videoCreationStarted();
    qDebug() << "[VideoCreator] Queuing FFmpeg encode —" << imagePaths.size() << "photos ->" << outputPath
             << "| maxLongEdge:" << longEdge;
    auto job = std::make_shared<SlideshowEncodeJob>(
        m_state, progressTo(&VideoCreator::videoCreationProgress),
        imagePaths, outputPath, fps, longEdge);
    queue(Kind::Video, std::move(job), outputPath);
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
    auto job = std::make_shared<ProcessVideoEncodeJob>(
        m_state, progressTo(&VideoCreator::videoCreationProgress),
        slotRects, canvasW, canvasH, stillPhotos, framePng, recordingBaseDir, outputPath, fps, longEdge);
    queue(Kind::Video, std::move(job), outputPath);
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
    const double duration = TimelapseEncodeJob::clampDuration(targetDurationSec);
    const int fps = TimelapseEncodeJob::clampFps(outputFps);
    emit timelapseCreationStarted();
    qDebug() << "[VideoCreator] Queuing TIMELAPSE encode from" << framesDir << "->" << outputPath << "| target:"
             << duration << "s" << "| outputFps:" << fps << "| maxLongEdge:" << longEdge << "| frame:"
             << (framePng.isEmpty() ? QStringLiteral("(none)") : framePng);
    auto job = std::make_shared<TimelapseEncodeJob>(
        m_state, progressTo(&VideoCreator::timelapseCreationProgress),
        framesDir, manifestPath, outputPath, duration, framePng, fps, longEdge);
    queue(Kind::Timelapse, std::move(job), outputPath);
}

VideoEncodeJob::Progress VideoCreator::progressTo(void (VideoCreator::*signal)(int))
{
    // Posted to the GUI thread and dropped once the creator is gone.
    QPointer<VideoCreator> self(this);
    // The callback is called on the encode thread; each percentage is posted as a queued call
    // rather than emitted there.
    return [self, signal](int percentage) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, signal, percentage] {
            // The guarded pointer is checked on the receiving side, so progress that arrives after
            // the creator is destroyed is dropped.
            if (self)
                emit (self.data()->*signal)(percentage);
        }, Qt::QueuedConnection);
    };
}

void VideoCreator::queue(Kind kind, std::shared_ptr<VideoEncodeJob> job, const QString &outputPath)
{
    Watch &watch = kind == Kind::Video ? m_videoWatch : m_timelapseWatch;
    // Each kind keeps its own counter. For example, if two video requests are queued as
    // generations 1 and 2, the counter stands at 2 when job 1 ends, so only job 2 is reported.
    const quint64 generation = ++watch.generation;
    // Overwritten by each request, so finish always reports the output path of the newest request
    // of its kind.
    watch.outputPath = outputPath;
    ThreadUtils::runThenMain(
        m_pool, this, [job]() { return job->run(); },
        [this, kind, generation](const QString &result) { finish(kind, generation, result); });
}

void VideoCreator::finish(Kind kind, quint64 generation, const QString &result)
{
    const Watch &watch = kind == Kind::Video ? m_videoWatch : m_timelapseWatch;
    // A job replaced by a later request of its kind ran to its end, but is not reported.
    if (generation != watch.generation)
        return;
    if (kind == Kind::Video) {
        // An empty result text means success, following runFfmpeg's convention.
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
