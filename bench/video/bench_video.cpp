// Session video figures, each measured the way a user meets it: a whole process against a whole
// process. Ours is this program started again as a child that makes one video through
// VideoCreator (its start-up, the frame work and its own ffmpeg included) and ends; the reference
// is one plain ffmpeg command that makes the same video from the same input. Rounds of ours and of
// the reference take turns; medians are compared.
//   - slideshow: 10 camera-like photos of 3000x2000 at the default long edge of 1920; the
//     reference scales and crops the originals itself, converting the pixel format before the
//     frame-rate filter (so once per photo, not once per repeated frame).
//   - time-lapse: 300 frames of 1024x680 (10 s at 30 fps).
// Goals: the slideshow within 1.0 times plain ffmpeg, the time-lapse within 1.2.
//   bench_video [--smoke] [--rounds N]
// --smoke: 3 small photos and 30 small frames, one round.
#include "tests/common/cameralikephoto.h"
#include "video/videocreator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/resource.h>

namespace {

void writeImage(const QString &path, QSize size, int seed)
{
    cameraLikePhoto(size, seed).save(path, "JPEG", 90);
}

void writeList(const QString &path, const QStringList &files, const QString &duration, int passes)
{
    QFile list(path);
    list.open(QIODevice::WriteOnly);
    for (int p = 0; p < passes; ++p)
        for (const QString &f : files)
            list.write(QStringLiteral("file '%1'\nduration %2\n").arg(f, duration).toUtf8());
    list.write(QStringLiteral("file '%1'\n").arg(files.last()).toUtf8());
}

double childrenCpuMs()
{
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Wall time of one process from its start to its end, in ms; negative when it failed. `cpuMs` gets
// the CPU time it and the processes it waited for used (a machine shared with other work slows
// the wall clock; this figure it barely moves).
double timeProcess(const QString &program, const QStringList &args, double *cpuMs)
{
    const double cpu0 = childrenCpuMs();
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, args);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(QFileInfo(program).fileName()),
                     process.readAllStandardOutput().right(400).constData());
        return -1;
    }
    const double wall = clock.nsecsElapsed() / 1e6;
    *cpuMs = childrenCpuMs() - cpu0;
    return wall;
}

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : -1;
}

// The child: one video through VideoCreator, then the process ends.
int runChild(const QStringList &args)
{
    VideoCreator creator;
    QEventLoop loop;
    int code = 1;
    QObject::connect(&creator, &VideoCreator::videoCreationFinished, [&] { code = 0; loop.quit(); });
    QObject::connect(&creator, &VideoCreator::timelapseCreationFinished, [&] { code = 0; loop.quit(); });
    const auto failed = [&](const QString &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        loop.quit();
    };
    QObject::connect(&creator, &VideoCreator::videoCreationError, failed);
    QObject::connect(&creator, &VideoCreator::timelapseCreationError, failed);
    if (args.value(0) == QLatin1String("slideshow")) {
        QFile list(args.value(1));
        if (!list.open(QIODevice::ReadOnly))
            return 1;
        const QStringList photos = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        creator.createVideoFromImages(photos, args.value(2));
    } else {
        creator.createTimelapseVideo(args.value(1), args.value(1) + QStringLiteral("/manifest.txt"), args.value(2));
    }
    loop.exec();
    return code;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.value(1) == QLatin1String("--child"))
        return runChild(arguments.mid(2));

    const bool smoke = arguments.contains("--smoke") || qEnvironmentVariableIsSet("MQ_BENCH_SMOKE");
    const int roundsAt = arguments.indexOf("--rounds");
    const int rounds = roundsAt > 0 ? std::max(1, arguments.value(roundsAt + 1).toInt()) : (smoke ? 1 : 5);
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty()) {
        std::fprintf(stderr, "ffmpeg is not installed\n");
        return 1;
    }
    QTemporaryDir dir;
    const int photos = smoke ? 3 : 10;
    const QSize photoSize = smoke ? QSize(640, 480) : QSize(3000, 2000);
    const int frames = smoke ? 30 : 300;
    const QSize frameSize = smoke ? QSize(320, 240) : QSize(1024, 680);

    QStringList photoPaths;
    for (int i = 0; i < photos; ++i) {
        photoPaths << dir.filePath(QStringLiteral("photo_%1.jpg").arg(i));
        writeImage(photoPaths.last(), photoSize, i);
    }
    QFile photoList(dir.filePath("photos.txt"));
    photoList.open(QIODevice::WriteOnly);
    photoList.write(photoPaths.join(QLatin1Char('\n')).toUtf8());
    photoList.close();
    QDir().mkpath(dir.filePath("tl"));
    QFile manifest(dir.filePath("tl/manifest.txt"));
    manifest.open(QIODevice::WriteOnly);
    QStringList framePaths;
    for (int i = 0; i < frames; ++i) {
        const QString name = QStringLiteral("frame_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        framePaths << dir.filePath("tl/" + name);
        writeImage(framePaths.last(), frameSize, i);
        manifest.write(QStringLiteral("%1 %2\n").arg(name).arg(i * 250).toUtf8());
    }
    manifest.close();

    // The same encodes in one command each.
    const QSize out = photoSize.width() > 1920 ? QSize(1920, 1280) : photoSize;
    writeList(dir.filePath("ref_slides.txt"), photoPaths, "0.4", 2);
    const QString fit = QStringLiteral("scale=%1:%2:force_original_aspect_ratio=increase,crop=%1:%2,setsar=1,format=yuv420p,fps=30")
                            .arg(out.width()).arg(out.height());
    const int used = std::min(frames, 300);
    writeList(dir.filePath("ref_tl.txt"), framePaths, QString::number(10.0 / used, 'f', 4), 1);
    const QString crop = QStringLiteral("scale=%1:%2:force_original_aspect_ratio=increase,crop=%1:%2,setsar=1,fps=30")
                             .arg(frameSize.width()).arg(frameSize.height());
    const QStringList slideshowRefArgs{"-y", "-v", "error", "-f", "concat", "-safe", "0", "-i", dir.filePath("ref_slides.txt"),
                                       "-vf", fit, "-vcodec", "libx264", "-crf", "23", "-preset", "fast",
                                       "-pix_fmt", "yuv420p", "-movflags", "+faststart", dir.filePath("ref_slideshow.mp4")};
    const QStringList timelapseRefArgs{"-y", "-v", "error", "-f", "concat", "-safe", "0", "-i", dir.filePath("ref_tl.txt"),
                                       "-vf", crop, "-t", "10.000", "-vcodec", "libx264", "-crf", "23", "-preset", "fast",
                                       "-pix_fmt", "yuv420p", "-movflags", "+faststart", dir.filePath("ref_timelapse.mp4")};
    const QString self = QCoreApplication::applicationFilePath();

    std::vector<double> slideshow, slideshowRef, timelapse, timelapseRef, loads;
    std::vector<double> slideshowCpu, slideshowRefCpu, timelapseCpu, timelapseRefCpu;
    for (int round = 0; round < rounds; ++round) {
        loads.push_back(loadAverage());
        // Which goes first alternates too, so neither always meets the other's leftovers.
        const bool oursFirst = round % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool mine = (turn == 0) == oursFirst;
            double cpu = 0;
            const double ms = mine ? timeProcess(self, {"--child", "slideshow", dir.filePath("photos.txt"), dir.filePath("slideshow.mp4")}, &cpu)
                                   : timeProcess(ffmpeg, slideshowRefArgs, &cpu);
            if (ms < 0)
                return 1;
            (mine ? slideshow : slideshowRef).push_back(ms);
            (mine ? slideshowCpu : slideshowRefCpu).push_back(cpu);
        }
        for (int turn = 0; turn < 2; ++turn) {
            const bool mine = (turn == 0) == oursFirst;
            double cpu = 0;
            const double ms = mine ? timeProcess(self, {"--child", "timelapse", dir.filePath("tl"), dir.filePath("timelapse.mp4")}, &cpu)
                                   : timeProcess(ffmpeg, timelapseRefArgs, &cpu);
            if (ms < 0)
                return 1;
            (mine ? timelapse : timelapseRef).push_back(ms);
            (mine ? timelapseCpu : timelapseRefCpu).push_back(cpu);
        }
    }
    const double slideshowMs = median(slideshow), slideshowRefMs = median(slideshowRef);
    const double timelapseMs = median(timelapse), timelapseRefMs = median(timelapseRef);
    std::printf("whole processes, %d alternating rounds (medians), load average %.1f..%.1f\n", rounds,
                *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()));
    std::printf("slideshow  %2d photos %dx%d: %8.0f ms   plain ffmpeg %8.0f ms   ratio %.2f   (CPU %.0f ms / %.0f ms = %.2f)\n",
                photos, photoSize.width(), photoSize.height(), slideshowMs, slideshowRefMs, slideshowMs / slideshowRefMs,
                median(slideshowCpu), median(slideshowRefCpu), median(slideshowCpu) / median(slideshowRefCpu));
    std::printf("time-lapse %3d frames %dx%d: %7.0f ms   plain ffmpeg %8.0f ms   ratio %.2f   (CPU %.0f ms / %.0f ms = %.2f)\n",
                frames, frameSize.width(), frameSize.height(), timelapseMs, timelapseRefMs, timelapseMs / timelapseRefMs,
                median(timelapseCpu), median(timelapseRefCpu), median(timelapseCpu) / median(timelapseRefCpu));
    std::printf("per round (ours/reference): slideshow");
    for (size_t i = 0; i < slideshow.size(); ++i)
        std::printf(" %.2f", slideshow[i] / slideshowRef[i]);
    std::printf("; time-lapse");
    for (size_t i = 0; i < timelapse.size(); ++i)
        std::printf(" %.2f", timelapse[i] / timelapseRef[i]);
    std::printf("\ngoal: slideshow ratio within 1.0, time-lapse within 1.2\n");
    return 0;
}
