#pragma once

#include "video/videoencodejob.h"

#include <QImage>
#include <QList>

class QDeadlineTimer;
class QProcess;

// The photo slideshow: each photo 0.4 s, the sequence played twice, one H.264 MP4. Runs its own
// encoder process so that it can read the frame counter and report a percentage. The frames are
// made here (decoded at a reduced size, scaled and cropped to the frame size, several at once)
// and handed to the encoder as raw pixels on its standard input: no intermediate JPEG (a second
// lossy generation), no frame files, the pixel format converted once per frame sent rather than
// once per repeated output frame, and the first frames encoded while the last are being made.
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

    // The photo at `path` as one frame: decoded at the smallest size that covers `size`, scaled
    // to cover it and cropped to its centre, 32-bit (blue, green, red, unused byte in memory).
    // Null when the photo cannot be read.
    static QImage prepareFrame(const QString &path, QSize size);
    // The encoder's arguments for raw frames of `size` read from its standard input, each shown
    // kSecondsPerPhoto, at `fps`.
    static QStringList encoderArguments(QSize size, int fps, int crf, const QString &outputPath);

    QString run() override;

private:
    // Writes one frame to the encoder's input; false when the encoder ended, the run time-out
    // passed or the job was told to stop before it was taken.
    bool feed(QProcess &process, const QImage &frame, const QDeadlineTimer &deadline) const;

    QStringList m_imagePaths;
    QString m_outputPath;
    int m_fps;
    int m_longEdge;
};
