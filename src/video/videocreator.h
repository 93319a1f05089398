#pragma once

#include "video/videoencoderstate.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>

// Session videos and time-lapses through an external ffmpeg, one encode at a time. Each request
// queues one job (slideshow, process video or time-lapse) on a one-thread pool; only the latest
// job of each kind is reported, by its kind's finished or error signal on the GUI thread.
class VideoCreator : public QObject
{
    Q_OBJECT
public:
    // The encoder program's file name on this platform.
    static QString ffmpegProgramName();
    static constexpr int kStartTimeoutMs = VideoEncoderState::kStartTimeoutMs;
    static constexpr int kRunTimeoutMs = VideoEncoderState::kRunTimeoutMs;
    // How long destruction waits for the running encode after telling it to stop.
    static constexpr int kShutdownWaitMs = 5000;
    // The availability probe starts this long after construction, out of the way of start-up.
    static constexpr int kProbeDelayMs = 5000;
    static constexpr int kProbeStartMs = VideoEncoderState::kProbeStartMs;
    static constexpr int kProbeFinishMs = VideoEncoderState::kProbeFinishMs;
    static constexpr int kProbeFinishMaxMs = VideoEncoderState::kProbeFinishMaxMs;

    explicit VideoCreator(QObject *parent = nullptr);
    ~VideoCreator() override;

    Q_INVOKABLE void createVideoFromImages(const QStringList &imagePaths, const QString &outputPath,
                                           int fps = 30, int maxLongEdge = 1920);
    Q_INVOKABLE void createProcessVideo(const QVariantList &slotRects, int canvasW, int canvasH,
                                        const QStringList &stillPhotos, const QString &framePng,
                                        const QString &recordingBaseDir, const QString &outputPath,
                                        int fps = 30, int maxLongEdge = 1920);
    Q_INVOKABLE void createTimelapseVideo(const QString &framesDir, const QString &manifestPath,
                                          const QString &outputPath, double targetDurationSec = 10.0,
                                          const QString &framePng = QString(), int outputFps = 30,
                                          int maxLongEdge = 1920);

    Q_INVOKABLE void setFfmpegPath(const QString &path);
    Q_INVOKABLE QString getFfmpegPath() const;
    // The probe ("ffmpeg -version") runs in the background kProbeDelayMs after construction and
    // at every setFfmpegPath, so the answer is normally there when a session asks; until it is,
    // this waits for the running probe (or runs one). A probe that got no answer within its bound
    // is no answer: false now, and the next question probes again.
    Q_INVOKABLE bool isFfmpegAvailable();
    // Without waiting: 1 available, 0 absent (cannot start or fails; kept until the path
    // changes), -1 not known yet (not asked, being asked, or the last probe had no answer in time).
    int ffmpegAvailability() const;
    // Asks the encoder in the background unless its answer is known or a probe runs already;
    // ffmpegProbed follows. Each probe has its own bound, twice the last one's after a probe that
    // ran out of time (up to kProbeFinishMaxMs).
    void probeFfmpeg();
    Q_INVOKABLE void setVideoQuality(int crf);
    Q_INVOKABLE void setVideoResolution(int width, int height);

    int crf() const { return m_state->crf; }
    int videoWidth() const { return m_state->videoWidth; }
    int videoHeight() const { return m_state->videoHeight; }
    // Upper bound of one encoder run; tests shorten it.
    void setRunTimeoutMs(int ms) { m_state->runTimeoutMs = ms > 0 ? ms : kRunTimeoutMs; }

    // Encoder beside the executable, else in the application folder, else the one on the program
    // search path (by absolute path), else the bare name. No logging, no probing.
    static QString findFfmpegExecutable();
    // As above, but a configured path that exists comes first.
    QString resolveFfmpegPath() const;
    static QString resolveFfmpegPath(const VideoEncoderState &state);
    // Runs one encoder process to its end: the empty text on success, else the error text.
    // The process is killed at the time-out, or as soon as `stop` turns true.
    static QString runFfmpeg(const QString &program, const QStringList &arguments,
                             int runTimeoutMs = kRunTimeoutMs, const std::atomic<bool> *stop = nullptr);

signals:
    void videoCreationStarted();
    void videoCreationProgress(int percentage);
    void videoCreationFinished(const QString &videoPath);
    void videoCreationError(const QString &error);
    void timelapseCreationStarted();
    void timelapseCreationProgress(int percentage);
    void timelapseCreationFinished(const QString &videoPath);
    void timelapseCreationError(const QString &error);
    // A probe ended (GUI thread): 1 the encoder answered, 0 it cannot start or failed, -1 it gave
    // no answer within the probe's bound.
    void ffmpegProbed(int availability);

private:
    enum class Kind { Video, Timelapse };
    // The job a kind's "watcher" reports: the latest request and its output path.
    struct Watch
    {
        quint64 generation = 0;
        QString outputPath;
    };
    std::function<void(int)> progressTo(void (VideoCreator::*signal)(int));
    // Starts the availability probe of the current path on a worker thread, unless one runs.
    void startProbe();
    // One "-version" run: a VideoEncoderState::Probe value. Ends early (as timed out) once `stop`
    // turns true.
    static int probeProgram(const QString &path, int finishMs, const std::atomic<bool> *stop = nullptr);
    // The encodes, on the pool thread: the empty text on success, else the error text.
    static QString encodeSlideshow(std::shared_ptr<VideoEncoderState> state, std::function<void(int)> progress,
                                   const QStringList &imagePaths, const QString &outputPath, int fps, int longEdge);
    static QString encodeProcessVideo(std::shared_ptr<VideoEncoderState> state, std::function<void(int)> progress,
                                      const QVariantList &slotRects, int canvasW, int canvasH,
                                      const QStringList &stillPhotos, const QString &framePng,
                                      const QString &recordingBaseDir, const QString &outputPath, int fps,
                                      int longEdge);
    static QString encodeTimelapse(std::shared_ptr<VideoEncoderState> state, std::function<void(int)> progress,
                                   const QString &framesDir, const QString &manifestPath, const QString &outputPath,
                                   double targetDurationSec, const QString &framePng, int outputFps, int longEdge);
    void queue(Kind kind, std::function<QString()> encode, const QString &outputPath);
    void finish(Kind kind, quint64 generation, const QString &result);

    std::shared_ptr<VideoEncoderState> m_state;
    // Every encode of every kind runs here, one after another. Owned by pointer so that a job
    // that ignores the stop request cannot hold shutdown beyond its bound.
    QThreadPool *m_pool = nullptr;
    Watch videoWatcher;     // slideshow and process video
    Watch timelapseWatcher;
};
