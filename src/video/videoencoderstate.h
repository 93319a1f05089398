#pragma once

#include <QMutex>
#include <QString>

#include <atomic>
#include <future>

// What the encode jobs read while they run. Shared with every job, so a job that outlives the
// creator at shutdown still reads valid memory.
struct VideoEncoderState
{
    static constexpr int kStartTimeoutMs = 10000;
    static constexpr int kRunTimeoutMs = 300000;

    // How a probe ended: the encoder answered, it cannot start or failed, or it gave no answer
    // within the probe's bound (no answer either way: asked again).
    enum Probe { ProbeTimedOut = -1, ProbeAbsent = 0, ProbeAvailable = 1 };
    static constexpr int kProbeStartMs = 3000;
    static constexpr int kProbeFinishMs = 5000;
    static constexpr int kProbeFinishMaxMs = 80000;

    mutable QMutex pathMutex;
    QString ffmpegPath;          // forced by setFfmpegPath, empty otherwise
    // -1 not known (not asked yet, being asked, or the last probe had no answer in time),
    // 0 missing (cannot start, or fails), 1 available.
    int ffmpegAvailability = -1;
    // The probe running in the background for the current path (a Probe value); `probeGeneration`
    // tells a probe of a path that was replaced since from the current one.
    std::shared_future<int> probe;
    bool probeRunning = false;
    quint64 probeGeneration = 0;
    // How long the next probe waits for the answer: it doubles after each probe that ran out of
    // time, so an encoder that is only slow gets its answer heard, and starts afresh with a path.
    int probeFinishMs = kProbeFinishMs;
    std::atomic<int> crf{23};
    std::atomic<int> videoWidth{0};
    std::atomic<int> videoHeight{0};
    // Upper bound of one encoder process (and of the slideshow's progress loop).
    std::atomic<int> runTimeoutMs{kRunTimeoutMs};
    // Set at shutdown: running encoders are killed and jobs end at their next step.
    std::atomic<bool> stopping{false};

    QString configuredPath() const
    {
        QMutexLocker lock(&pathMutex);
        return ffmpegPath;
    }
};
