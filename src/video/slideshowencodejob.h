#pragma once

#include "video/videoencodejob.h"

// The photo slideshow: each photo 0.4 s, the sequence played twice, one H.264 MP4. Runs its own
// encoder process so that it can read the frame counter and report a percentage.
class SlideshowEncodeJob : public VideoEncodeJob
{
public:
    static constexpr double kSecondsPerPhoto = 0.4;

    SlideshowEncodeJob(std::shared_ptr<VideoEncoderState> state, Progress progress, QStringList imagePaths,
                       QString outputPath, int fps, int longEdge);

    // 0 (no limit) below 1, else 1080..4320.
    static int clampLongEdge(int maxLongEdge);
    // The frame size for a first photo of `image` (forced dimensions above 0 win), limited to
    // `longEdge` and made even.
    static QSize frameSize(QSize image, int forcedWidth, int forcedHeight, int longEdge);
    // The percentage an output chunk's first frame counter stands for, or -1 without one.
    static int progressFromOutput(const QString &chunk, int expectedFrames);

    QString run() override;

private:
    QStringList m_imagePaths;
    QString m_outputPath;
    int m_fps;
    int m_longEdge;
};
