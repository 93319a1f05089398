#include "video/processvideoencodejob.h"

#include "video/videoworkdir.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QVariantMap>

#include <algorithm>

ProcessVideoEncodeJob::ProcessVideoEncodeJob(std::shared_ptr<VideoEncoderState> state, Progress progress,
                                             QVariantList slotRects, int canvasW, int canvasH,
                                             QStringList stillPhotos, QString framePng, QString recordingBaseDir,
                                             QString outputPath, int fps, int longEdge)
    : VideoEncodeJob(std::move(state), std::move(progress))
    , m_slotRects(std::move(slotRects))
    , m_canvasW(canvasW)
    , m_canvasH(canvasH)
    , m_stillPhotos(std::move(stillPhotos))
    , m_framePng(std::move(framePng))
    , m_recordingBaseDir(std::move(recordingBaseDir))
    , m_outputPath(std::move(outputPath))
    , m_fps(fps)
    , m_longEdge(longEdge)
{
}

int ProcessVideoEncodeJob::clampLongEdge(int maxLongEdge)
{
    return maxLongEdge < 1 ? 0 : std::clamp(maxLongEdge, 720, 4320);
}

double ProcessVideoEncodeJob::scaleFactor(int canvasW, int canvasH, int longEdge)
{
    const int longSide = std::max(canvasW, canvasH);
    return (longEdge > 0 && longEdge < longSide) ? double(longEdge) / longSide : 1.0;
}

int ProcessVideoEncodeJob::scaleEven(int value, double factor)
{
    return evenAtLeast2(int(value * factor));
}

ProcessVideoEncodeJob::SlotRecording ProcessVideoEncodeJob::readSlotRecording(const QString &slotDir)
{
    SlotRecording recording;
    QFile manifest(QDir::toNativeSeparators(slotDir + QStringLiteral("/manifest.txt")));
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text))
        return recording;
    const QDir folder(slotDir);
    QTextStream in(&manifest);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        const qsizetype space = line.lastIndexOf(QLatin1Char(' '));
        if (space <= 0)
            continue;
        const QString path = folder.absoluteFilePath(line.left(space));
        if (!QFileInfo::exists(path))
            continue;
        recording.frames << path;
        recording.timestamps << line.mid(space + 1).toLongLong();
    }
    if (recording.timestamps.size() >= 2)
        recording.duration = (recording.timestamps.constLast() - recording.timestamps.constFirst()) / 1000.0;
    return recording;
}

double ProcessVideoEncodeJob::videoLength(const QList<SlotRecording> &recordings)
{
    double longest = 0.0;
    for (const SlotRecording &recording : recordings)
        longest = std::max(longest, recording.duration);
    return longest < 0.1 ? 4.0 : longest;
}

QString ProcessVideoEncodeJob::filterGraph(const QList<SlotRect> &areas, int canvasW, int canvasH, bool withOverlay)
{
    QString graph;
    QString current = QStringLiteral("[0:v]");
    const int n = int(areas.size());
    for (int i = 0; i < n; ++i) {
        const QString out = (i == n - 1 && !withOverlay) ? QStringLiteral("[vout]") : QStringLiteral("[t%1]").arg(i);
        graph += QStringLiteral("%1[%2:v]overlay=%3:%4%5;").arg(current).arg(i + 1).arg(areas[i].x()).arg(areas[i].y()).arg(out);
        current = out;
    }
    if (withOverlay)
        graph += QStringLiteral("[%1:v]scale=%2:%3[fr];%4[fr]overlay=0:0[vout]").arg(n + 1).arg(canvasW).arg(canvasH).arg(current);
    else
        graph.chop(1);
    return graph;
}

QString ProcessVideoEncodeJob::run()
{
    QString program;
    if (const QString error = checkEncoder(&program); !error.isEmpty())
        return error;
    if (m_canvasW < 1 || m_canvasH < 1)
        return QStringLiteral("Invalid canvas size %1x%2").arg(m_canvasW).arg(m_canvasH);
    progress(3);

    const double s = scaleFactor(m_canvasW, m_canvasH, m_longEdge);
    QList<SlotRect> areas;
    for (const QVariant &entry : std::as_const(m_slotRects)) {
        const QVariantMap map = entry.toMap();
        areas.append(SlotRect(scaleEven(map.value(QStringLiteral("x")).toInt(), s),
                           scaleEven(map.value(QStringLiteral("y")).toInt(), s),
                           scaleEven(map.value(QStringLiteral("w")).toInt(), s),
                           scaleEven(map.value(QStringLiteral("h")).toInt(), s)));
    }
    const int Wv = scaleEven(m_canvasW, s);
    const int Hv = scaleEven(m_canvasH, s);

    QDir().mkpath(QFileInfo(m_outputPath).absolutePath());
    const VideoWorkDir work(QStringLiteral("/tmp_pvideo_"), QStringLiteral("mqp_"));

    const int n = int(areas.size());
    QList<SlotRecording> recordings;
    for (int i = 0; i < n; ++i)
        recordings.append(readSlotRecording(QStringLiteral("%1/slot_%2").arg(m_recordingBaseDir).arg(i)));
    const double T = videoLength(recordings);
    const QString length = QString::number(T, 'f', 3);
    progress(10);

    const QStringList encodeTail = {QStringLiteral("-vcodec"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                                    QStringLiteral("yuv420p"), QStringLiteral("-crf"), QString::number(crf()),
                                    QStringLiteral("-preset"), QStringLiteral("fast")};
    QStringList clips;
    for (int i = 0; i < n; ++i) {
        if (stopping())
            return QStringLiteral("Process video stopped at shutdown");
        const SlotRect &slot = areas.at(i);
        const SlotRecording &recording = recordings.at(i);
        const QString clip = work.filePath(QStringLiteral("clip_%1.mp4").arg(i));
        const QString base = QStringLiteral("scale=%1:%2:force_original_aspect_ratio=increase,crop=%1:%2,setsar=1")
                                 .arg(slot.width())
                                 .arg(slot.height());
        const QString still = i < m_stillPhotos.size() ? m_stillPhotos.at(i) : QString();
        QStringList args{QStringLiteral("-y")};
        if (recording.frames.size() > 1) {
            QList<ConcatEntry> entries;
            const int count = int(recording.frames.size());
            for (int k = 0; k < count; ++k) {
                const double d = k + 1 < count
                    ? std::max(0.001, (recording.timestamps.at(k + 1) - recording.timestamps.at(k)) / 1000.0)
                    : 0.1;
                entries.append({recording.frames.at(k), QString::number(d, 'f', 3)});
            }
            const QString listPath = work.filePath(QStringLiteral("list_%1.txt").arg(i));
            if (!writeConcatList(listPath, entries))
                return QStringLiteral("Cannot write slot concat list");
            args << QStringLiteral("-f") << QStringLiteral("concat") << QStringLiteral("-safe") << QStringLiteral("0")
                 << QStringLiteral("-i") << argPath(listPath) << QStringLiteral("-vf")
                 << base + QStringLiteral(",tpad=stop_mode=clone:stop_duration=%1").arg(std::max(T - recording.duration, 0.0), 0, 'f', 3)
                        + QStringLiteral(",fps=%1").arg(m_fps)
                 << QStringLiteral("-t") << length;
        } else if (!still.isEmpty() && QFileInfo::exists(still)) {
            args << QStringLiteral("-loop") << QStringLiteral("1") << QStringLiteral("-i") << argPath(still)
                 << QStringLiteral("-vf") << base + QStringLiteral(",fps=%1").arg(m_fps) << QStringLiteral("-t") << length;
        } else {
            args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                 << QStringLiteral("color=black:s=%1x%2:d=%3:r=%4").arg(slot.width()).arg(slot.height()).arg(length).arg(m_fps);
        }
        args << encodeTail << argPath(clip);
        if (const QString error = runEncoder(program, args); !error.isEmpty())
            return QStringLiteral("Slot %1 clip failed: %2").arg(i).arg(error);
        clips << clip;
        progress((i + 1) * 50 / n + 10);
    }

    progress(70);
    QFile::remove(m_outputPath);
    const bool withOverlay = !m_framePng.isEmpty() && QFileInfo::exists(m_framePng);
    QStringList args{QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("color=white:s=%1x%2:d=%3:r=%4").arg(Wv).arg(Hv).arg(length).arg(m_fps)};
    for (const QString &clip : std::as_const(clips))
        args << QStringLiteral("-i") << argPath(clip);
    if (withOverlay)
        args << QStringLiteral("-i") << argPath(m_framePng);
    const QString graph = filterGraph(areas, Wv, Hv, withOverlay);
    args << QStringLiteral("-filter_complex") << graph << QStringLiteral("-map") << QStringLiteral("[vout]")
         << QStringLiteral("-t") << length << encodeTail << QStringLiteral("-movflags") << QStringLiteral("+faststart")
         << argPath(m_outputPath);
    qDebug() << "[VideoCreator] process video T=" << T << "| Wv x Hv =" << Wv << "x" << Hv << "| slots:" << n
             << "| frame overlay:" << withOverlay;
    qDebug().noquote() << "[VideoCreator] filter_complex:" << graph;

    return encodeInto(program, args, m_outputPath, QStringLiteral("[VideoCreator] process video composite failed:"),
                      QStringLiteral("[VideoCreator] process video complete:"),
                      QStringLiteral("Process video composite failed: %1"),
                      QStringLiteral("ffmpeg exited OK but output not found: %1"));
}
