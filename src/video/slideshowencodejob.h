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

    // The photo's width and height as it decodes (turned by its orientation tag when the reader
    // turns it), from the header alone; invalid when the header cannot be read.
    static QSize decodedSize(const QString &path);

    QString run() override;

private:
    struct Frame
    {
        QString path;       // the written frame file
        QString error;      // the job's error text for this frame
        bool unreadable = false;
        bool skipped = false;  // not started: the job was stopping or had already failed
    };
    Frame prepareFrame(int index, const QString &folder, QSize size) const;

    QStringList m_imagePaths;
    QString m_outputPath;
    int m_fps;
    int m_longEdge;
};
