// Session video figures: a 10-photo slideshow at the default long edge of 1920 and a 300-frame
// time-lapse of 1024×680 live-view frames (10 s at 30 fps), each through VideoCreator and through
// one plain ffmpeg command doing the same encode on the same input in the same run, in alternating
// rounds. Goals: the slideshow within 1.0 times plain ffmpeg, the time-lapse within 1.2.
// --smoke: 3 small photos and 30 small frames, one round.
#include "video/videocreator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

void writeImage(const QString &path, QSize size, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int y = 0; y < size.height(); y += 40)
        painter.fillRect(0, y, size.width(), 40, QColor::fromHsv((seed * 23 + y) % 360, 180, 200));
    painter.setPen(Qt::white);
    painter.drawEllipse(QPoint(size.width() / 2 + seed * 3, size.height() / 2), size.height() / 4, size.height() / 4);
    painter.end();
    image.save(path, "JPEG", 90);
}

// Wall time of one request until its kind's finished or error signal.
double timeRequest(VideoCreator &creator, bool timelapse, const std::function<void()> &request, bool *ok)
{
    QEventLoop loop;
    *ok = false;
    const auto done = [&](bool success) {
        *ok = success;
        loop.quit();
    };
    QList<QMetaObject::Connection> links;
    if (timelapse) {
        links << QObject::connect(&creator, &VideoCreator::timelapseCreationFinished, [&] { done(true); });
        links << QObject::connect(&creator, &VideoCreator::timelapseCreationError, [&](const QString &e) {
            std::fprintf(stderr, "time-lapse failed: %s\n", qPrintable(e));
            done(false);
        });
    } else {
        links << QObject::connect(&creator, &VideoCreator::videoCreationFinished, [&] { done(true); });
        links << QObject::connect(&creator, &VideoCreator::videoCreationError, [&](const QString &e) {
            std::fprintf(stderr, "slideshow failed: %s\n", qPrintable(e));
            done(false);
        });
    }
    QElapsedTimer clock;
    clock.start();
    request();
    loop.exec();
    for (const auto &link : links)
        QObject::disconnect(link);
    return clock.nsecsElapsed() / 1e6;
}

double timeFfmpeg(const QStringList &args)
{
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.start(QStandardPaths::findExecutable("ffmpeg"), args);
    process.waitForFinished(-1);
    if (process.exitCode() != 0)
        std::fprintf(stderr, "reference ffmpeg failed: %s\n", process.readAllStandardError().right(400).constData());
    return clock.nsecsElapsed() / 1e6;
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool smoke = app.arguments().contains("--smoke") || qEnvironmentVariableIsSet("MQ_BENCH_SMOKE");
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty()) {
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

    VideoCreator creator;
    bool ok = false;
    // The same encode in one command: the photos scaled and cropped by ffmpeg itself.
    const QSize out = photoSize.width() > 1920 ? QSize(1920, 1280) : photoSize;
    writeList(dir.filePath("ref_slides.txt"), photoPaths, "0.4", 2);
    const QString fit = QStringLiteral("scale=%1:%2:force_original_aspect_ratio=increase,crop=%1:%2,setsar=1")
                            .arg(out.width()).arg(out.height());
    const int used = std::min(frames, 300);
    writeList(dir.filePath("ref_tl.txt"), framePaths, QString::number(10.0 / used, 'f', 4), 1);
    const QString crop = QStringLiteral("scale=%1:%2:force_original_aspect_ratio=increase,crop=%1:%2,setsar=1,fps=30")
                             .arg(frameSize.width()).arg(frameSize.height());

    // Ours and the reference alternate; medians are compared (the machine may be shared).
    const int rounds = smoke ? 1 : 3;
    std::vector<double> slideshow, slideshowRef, timelapse, timelapseRef;
    for (int round = 0; round < rounds; ++round) {
        slideshow.push_back(timeRequest(creator, false, [&] {
            creator.createVideoFromImages(photoPaths, dir.filePath("slideshow.mp4"));
        }, &ok));
        if (!ok)
            return 1;
        slideshowRef.push_back(timeFfmpeg({"-y", "-v", "error", "-f", "concat", "-safe", "0", "-i", dir.filePath("ref_slides.txt"),
                                           "-vf", fit + ",fps=30", "-vcodec", "libx264", "-crf", "23", "-preset", "fast",
                                           "-pix_fmt", "yuv420p", "-movflags", "+faststart", dir.filePath("ref_slideshow.mp4")}));
        timelapse.push_back(timeRequest(creator, true, [&] {
            creator.createTimelapseVideo(dir.filePath("tl"), dir.filePath("tl/manifest.txt"), dir.filePath("timelapse.mp4"));
        }, &ok));
        if (!ok)
            return 1;
        timelapseRef.push_back(timeFfmpeg({"-y", "-v", "error", "-f", "concat", "-safe", "0", "-i", dir.filePath("ref_tl.txt"),
                                           "-vf", crop, "-t", "10.000", "-vcodec", "libx264", "-crf", "23", "-preset", "fast",
                                           "-pix_fmt", "yuv420p", "-movflags", "+faststart", dir.filePath("ref_timelapse.mp4")}));
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double slideshowMs = median(slideshow), slideshowRefMs = median(slideshowRef);
    const double timelapseMs = median(timelapse), timelapseRefMs = median(timelapseRef);

    std::printf("slideshow  %2d photos %dx%d: %8.0f ms   plain ffmpeg %8.0f ms   ratio %.2f\n", photos,
                photoSize.width(), photoSize.height(), slideshowMs, slideshowRefMs, slideshowMs / slideshowRefMs);
    std::printf("time-lapse %3d frames %dx%d: %7.0f ms   plain ffmpeg %8.0f ms   ratio %.2f\n", frames,
                frameSize.width(), frameSize.height(), timelapseMs, timelapseRefMs, timelapseMs / timelapseRefMs);
    std::printf("goal: slideshow ratio within 1.0, time-lapse within 1.2 (medians of %d alternating rounds)\n", rounds);
    return 0;
}
