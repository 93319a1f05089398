#pragma once

#include "video/videoencodejob.h"

#include <QRect>
#include <QVariantList>

// The process video: the live view recorded for each photo slot plays inside its slot on a white
// canvas of the print layout, the frame image on top. One clip per slot, then one composite.
class ProcessVideoEncodeJob : public VideoEncodeJob
{
public:
    // A slot's area on the scaled canvas: x, y, w, h in pixels, each even.
    using SlotRect = QRect;

    // One slot's recorded frames in manifest order, with their times (ms) and length (s).
    struct SlotRecording
    {
        QStringList frames;
        QList<qint64> timestamps;
        double duration = 0.0;
    };

    ProcessVideoEncodeJob(std::shared_ptr<VideoEncoderState> state, Progress progress, QVariantList slotRects,
                          int canvasW, int canvasH, QStringList stillPhotos, QString framePng,
                          QString recordingBaseDir, QString outputPath, int fps, int longEdge);

    // 0 (no limit) below 1, else 720..4320.
    static int clampLongEdge(int maxLongEdge);
    // Factor that brings the canvas's long side to `longEdge`, 1 when it is already within.
    static double scaleFactor(int canvasW, int canvasH, int longEdge);
    // A position or size scaled, made even and at least 2.
    static int scaleEven(int value, double factor);
    // Reads "<slotDir>/manifest.txt"; missing frames and lines without a time are passed over.
    static SlotRecording readSlotRecording(const QString &slotDir);
    // The longest slot, or 4 s when none reaches 0.1 s.
    static double videoLength(const QList<SlotRecording> &recordings);
    // The composite graph: input 0 the canvas, inputs 1..n the clips, n+1 the frame overlay.
    static QString filterGraph(const QList<SlotRect> &areas, int canvasW, int canvasH, bool withOverlay);

    QString run() override;

private:
    QVariantList m_slotRects;
    int m_canvasW;
    int m_canvasH;
    QStringList m_stillPhotos;
    QString m_framePng;
    QString m_recordingBaseDir;
    QString m_outputPath;
    int m_fps;
    int m_longEdge;
};
