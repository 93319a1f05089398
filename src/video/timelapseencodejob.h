#pragma once

#include "video/videoencodejob.h"

// The time-lapse: the frames recorded through the whole capture, sampled down to a target length
// and frame rate, cropped to one canvas, with an optional frame image laid over.
class TimelapseEncodeJob : public VideoEncodeJob
{
public:
    TimelapseEncodeJob(std::shared_ptr<VideoEncoderState> state, Progress progress, QString framesDir,
                       QString manifestPath, QString outputPath, double durationSec, QString framePng,
                       int fps, int longEdge);

    // 0 (no limit) below 1, else 480..4320.
    static int clampLongEdge(int maxLongEdge);
    // 3..60 s; not a number gives 3.
    static double clampDuration(double seconds);
    static int clampFps(int fps);
    // Indices of the listed frames to use: every one when there are few, else fps × duration
    // evenly spread, the last listed frame always last.
    static QList<int> sampleIndices(int count, double durationSec, int fps);
    // The output size: the overlay's shape no larger than the frames' long side (or the limit),
    // else the frame size within the limit; even, at least 2. An invalid overlay means none.
    static QSize canvasSize(QSize frame, QSize overlay, int longEdge);

    QString run() override;

private:
    QString m_framesDir;
    QString m_manifestPath;
    QString m_outputPath;
    double m_duration;
    QString m_framePng;
    int m_fps;
    int m_longEdge;
};
