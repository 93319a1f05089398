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

    mutable QMutex pathMutex;
    QString ffmpegPath;          // forced by setFfmpegPath, empty otherwise
    int ffmpegAvailability = -1; // -1 not probed, 0 missing, 1 available
    // The probe running in the background for the current path; `probeGeneration` tells a probe of
    // a path that was replaced since from the current one.
    std::shared_future<bool> probe;
    quint64 probeGeneration = 0;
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
