/*
 * Builds a time-lapse MP4 from frames named in a manifest. run keeps the listed files that exist
 * and whose size can be read, thins them with sampleIndices, sizes one canvas with canvasSize,
 * writes a concat list that gives each kept frame an equal share of the duration, and hands the
 * ffmpeg arguments to encodeInto. The static clamp helpers bound the caller's settings before a
 * job is built. Progress is reported at 10 once the frames are listed and at 30 just before the
 * encode starts.
 */
#include "video/timelapseencodejob.h"

#include "video/videoworkdir.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <cmath>

TimelapseEncodeJob::TimelapseEncodeJob(std::shared_ptr<VideoEncoderState> state, Progress progress,
                                       QString framesDir, QString manifestPath, QString outputPath,
                                       double durationSec, QString framePng, int fps, int longEdge)
    : VideoEncodeJob(std::move(state), std::move(progress))
    , m_framesDir(std::move(framesDir))
    , m_manifestPath(std::move(manifestPath))
    , m_outputPath(std::move(outputPath))
    , m_duration(durationSec)
    , m_framePng(std::move(framePng))
    , m_fps(fps)
    , m_longEdge(longEdge)
{
}

int TimelapseEncodeJob::clampLongEdge(int maxLongEdge)
{
    // For example 0 or -5 gives 0 (no limit), 300 gives 480 and 8000 gives 4320.
    return maxLongEdge < 1 ? 0 : std::clamp(maxLongEdge, 480, 4320);
}

double TimelapseEncodeJob::clampDuration(double seconds)
{
    // A NaN fails every comparison, so without this check it would pass through the test below and
    // std::max would return it unchanged.
    if (std::isnan(seconds))
        return 3.0;
    // Infinity gives 60 and any negative value gives 3.
    return seconds > 60.0 ? 60.0 : std::max(seconds, 3.0);
}

int TimelapseEncodeJob::clampFps(int fps)
{
    return std::clamp(fps, 1, 60);
}

QList<int> TimelapseEncodeJob::sampleIndices(int count, double durationSec, int fps)
{
    // The frame count wanted, never below 2; for example 30 fps over 10 s gives 300.
    const int target = std::max(2, int(std::round(fps * durationSec)));
    QList<int> indices;
    // With no more frames than wanted, all are used, and each one is shown longer to fill the
    // duration.
    if (target >= count) {
        for (int i = 0; i < count; ++i)
            indices << i;
        return indices;
    }
    for (int i = 0; i < target; ++i)
        indices << int(qint64(i) * count / target);
    // The floored spread never reaches the final frame, so it is forced in; the example above
    // becomes 0, 2, 5, 9 and the video ends on the last moment captured.
    indices.last() = count - 1;
    return indices;
}

QSize TimelapseEncodeJob::canvasSize(QSize frame, QSize overlay, int longEdge)
{
    const int frameLong = std::max(frame.width(), frame.height());
    int w = frame.width();
    int h = frame.height();
    if (overlay.width() > 0 && overlay.height() > 0) {
        // The long-side budget is the limit when it is smaller than the frames, else the frames'
        // own long side.
        const int d = (longEdge >= 1 && longEdge < frameLong) ? longEdge : frameLong;
        const int g = std::max(overlay.width(), overlay.height());
        // An overlay longer than the budget is scaled down with its proportions kept: 2000x3000
        // with a budget of 1920 gives 1280x1920. A smaller overlay keeps its own size.
        if (d < g) {
            w = int(overlay.width() * double(d) / g);
            h = int(double(d) / g * overlay.height());
        } else {
            w = overlay.width();
            h = overlay.height();
        }
    } else if (longEdge > 0 && longEdge < frameLong) {
        // With no overlay, the frames are shrunk to the limit: 4000x3000 with a limit of 1920
        // gives f 0.48 and 1920x1440.
        const double f = double(longEdge) / frameLong;
        w = int(w * f);
        h = int(h * f);
    }
    // The yuv420p output used below needs even dimensions.
    return {evenAtLeast2(w), evenAtLeast2(h)};
}

QString TimelapseEncodeJob::run()
{
    // checkEncoder fills in the program to run; any error ends the run before a file is touched.
    QString program;
    if (const QString error = checkEncoder(&program); !error.isEmpty())
        return error;

    QFile manifest(QDir::toNativeSeparators(m_manifestPath));
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("Cannot read timelapse manifest: %1").arg(m_manifestPath);
    const QDir folder(m_framesDir);
    QStringList listed;
    int skipped = 0;
    QTextStream in(&manifest);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty())
            continue;
        // The name runs up to the last space, so names that contain spaces keep them; a line with
        // no space is the whole name.
        const qsizetype space = line.lastIndexOf(QLatin1Char(' '));
        const QString name = space > 0 ? line.left(space) : line;
        const QString path = folder.absoluteFilePath(name);
        // Missing files are dropped silently; only files whose header cannot be read are counted
        // as skipped.
        if (!QFileInfo::exists(path))
            continue;
        if (imageSize(path).isValid())
            listed << path;
        else
            ++skipped;
    }
    manifest.close();
    if (skipped > 0)
        qWarning() << "[VideoCreator] timelapse: bỏ qua" << skipped << "frame lỗi/không đọc được";
    if (listed.isEmpty())
        return QStringLiteral("No timelapse frames recorded");

    progress(10);
    QStringList frames;
    // The list is not empty here, and each index lies in 0..count-1.
    for (int index : sampleIndices(int(listed.size()), m_duration, m_fps))
        frames << listed.at(index);
    if (frames.size() < listed.size())
        qDebug() << "[VideoCreator] timelapse: lấy mẫu" << listed.size() << "->" << frames.size() << "frame cho"
                 << m_duration << "s";

    const VideoWorkDir work(QStringLiteral("/tmp_timelapse_"), QStringLiteral("mqt_"));
    // ffmpeg does not create the output's folder, so it is made first.
    QDir().mkpath(QFileInfo(m_outputPath).absolutePath());

    QString overlay = m_framePng;
    // A missing overlay is not an error: the video is made without it.
    if (!overlay.isEmpty() && !QFileInfo::exists(overlay)) {
        qWarning() << "[VideoCreator] timelapse: khung PNG không tồn tại, bỏ overlay:" << overlay;
        overlay.clear();
    }
    // Only the first kept frame sets the canvas; the filter scales and crops every other frame to
    // it.
    const QSize frameSize = imageSize(frames.constFirst());
    if (!frameSize.isValid())
        return QStringLiteral("Cannot read timelapse frame size: %1").arg(frames.constFirst());
    QSize overlaySize;
    if (!overlay.isEmpty()) {
        overlaySize = imageSize(overlay);
        if (!overlaySize.isValid()) {
            qWarning() << "[VideoCreator] timelapse: không đọc được kích thước khung, bỏ overlay:" << overlay;
            overlay.clear();
        }
    }
    const QSize canvas = canvasSize(frameSize, overlaySize, m_longEdge);

    // For example, 12 s over 300 frames gives 0.0400 s per concat entry.
    const double perFrame = m_duration / frames.size();
    QList<ConcatEntry> entries;
    for (const QString &frame : std::as_const(frames))
        entries.append({frame, QString::number(perFrame, 'f', 4)});
    const QString listPath = work.filePath(QStringLiteral("concat_list.txt"));
    if (!writeConcatList(listPath, entries))
        return QStringLiteral("Cannot create timelapse concat list file");

    progress(30);
    // Removes an older file so that it cannot pass for this encode's output.
    QFile::remove(m_outputPath);
    // Scales each frame to cover the canvas, crops the centre, sets square pixels, then resamples
    // to the output rate, repeating frames that are held longer.
    const QString filter = QStringLiteral("scale=%1:%2:force_original_aspect_ratio=increase,crop=%1:%2,setsar=1,fps=%3")
                               .arg(canvas.width())
                               .arg(canvas.height())
                               .arg(m_fps);
    // -safe 0 lets the concat list hold absolute paths.
    QStringList args = {QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"),
                        QStringLiteral("0"), QStringLiteral("-i"), argPath(listPath)};
    if (!overlay.isEmpty()) {
        // The overlay is the second input, stretched to exactly the canvas and laid at the
        // top-left over the scaled frames.
        args << QStringLiteral("-i") << argPath(overlay) << QStringLiteral("-filter_complex")
             << QStringLiteral("[0:v]%1[bg];[1:v]scale=%2:%3[fr];[bg][fr]overlay=0:0[vout]")
                    .arg(filter)
                    .arg(canvas.width())
                    .arg(canvas.height())
             << QStringLiteral("-map") << QStringLiteral("[vout]");
    } else {
        args << QStringLiteral("-vf") << filter;
    }
    // -t caps the output at the target length; +faststart puts the index at the front of the file
    // so playback can start before the whole file is read.
    args << QStringLiteral("-t") << QString::number(m_duration, 'f', 3) << QStringLiteral("-vcodec")
         << QStringLiteral("libx264") << QStringLiteral("-crf") << QString::number(crf()) << QStringLiteral("-preset")
         << QStringLiteral("fast") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
         << QStringLiteral("-movflags") << QStringLiteral("+faststart") << argPath(m_outputPath);
    qDebug() << "[VideoCreator] timelapse frames:" << frames.size() << "| canvas:" << canvas.width() << "x"
             << canvas.height() << "| mỗi frame:" << perFrame << "s" << "| outputFps:" << m_fps << "| khung:"
             << (overlay.isEmpty() ? QStringLiteral("(không)") : overlay);
    qDebug().noquote() << "[VideoCreator] timelapse args:" << args.join(QLatin1Char(' '));

    return encodeInto(program, args, m_outputPath, QStringLiteral("[VideoCreator] timelapse encode failed:"),
                      QStringLiteral("[VideoCreator] timelapse complete:"),
                      QStringLiteral("Timelapse encode failed: %1"),
                      QStringLiteral("ffmpeg exited OK but timelapse output not found: %1"));
}
