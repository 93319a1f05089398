// Applies a 33-point .cube table to a strip-sized image with LUT3D and with
// ffmpeg's lut3d filter (trilinear) on the same raw pixels, in the same run.
// Then skin beautification (smoothing, brighten, whiten) of a camera-sized, camera-like photo.
//   bench_filters [--smoke]   (goals: ours <= 1.0 x ffmpeg; beauty < 1 s on 24 MP)
#include "filters/beautyprocessor.h"
#include "filters/lut3d.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A smoke run can also be chosen through the environment, without changing the command line.
    const bool smoke = app.arguments().contains("--smoke") || qEnvironmentVariableIsSet("MQ_BENCH_SMOKE");
    // 2400 × 7200 = 17.28 MP.
    const QSize size = smoke ? QSize(600, 1800) : QSize(2400, 7200);  // 17.3 MP strip
    const int rounds = smoke ? 1 : 3;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    // Red varies fastest, then green, then blue, which is the .cube data order. This gives 33³ =
    // 35937 lines.
    QByteArray cube = "LUT_3D_SIZE 33\n";
    for (int b = 0; b < 33; ++b)
        for (int g = 0; g < 33; ++g)
            for (int r = 0; r < 33; ++r) {
                // A step of 1/32 maps grid index 32 to exactly 1.0.
                const float fr = r / 32.f, fg = g / 32.f, fb = b / 32.f;
                // Red is lifted by a 0.8 power (r=16: 0.5^0.8 ≈ 0.574). Green takes 10% of blue.
                // Blue is square-rooted and scaled by 0.95.
                cube += QByteArray::number(std::pow(fr, 0.8f), 'f', 6) + ' '
                    + QByteArray::number(0.9f * fg + 0.1f * fb, 'f', 6) + ' '
                    + QByteArray::number(std::sqrt(fb) * 0.95f, 'f', 6) + '\n';
            }
    QFile cf(dir.filePath("grade.cube"));
    if (!cf.open(QIODevice::WriteOnly) || cf.write(cube) != cube.size())
        return 1;
    cf.close();

    QImage img(size, QImage::Format_ARGB32);
    // Red comes from 7x+y, green from 3y and blue from x XOR y, each taken to 8 bits. This spreads
    // pixels over many grid cells of the table.
    for (int y = 0; y < img.height(); ++y) {
        auto *px = reinterpret_cast<quint32 *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            px[x] = 0xff000000u | (quint32(x * 7 + y) & 0xff) << 16 | (quint32(y * 3) & 0xff) << 8 | quint32(x ^ y) & 0xff;
    }
    // Rows are written with width×3 bytes each, leaving out any scanline padding, so the file
    // matches ffmpeg's tightly packed rgb24 input.
    const QImage rgb = img.convertToFormat(QImage::Format_RGB888);
    QFile raw(dir.filePath("in.rgb"));
    if (!raw.open(QIODevice::WriteOnly))
        return 1;
    for (int y = 0; y < rgb.height(); ++y)
        raw.write(reinterpret_cast<const char *>(rgb.constScanLine(y)), rgb.width() * 3);
    raw.close();

    LUT3D lut;
    QElapsedTimer t;
    // The clock starts before the load so the table parse is timed on its own.
    t.start();
    if (!lut.loadCubeFile(cf.fileName()))
        return 1;
    const qint64 loadMs = t.elapsed();
    qint64 best = -1;
    for (int i = 0; i < rounds; ++i) {
        // The copy and detach happen before the clock restarts, so each round applies the table to
        // an untouched image without timing the copy.
        QImage work = img;
        work.detach();
        t.restart();
        lut.applyToImage(work, 1.f);
        const qint64 ms = t.elapsed();
        best = best < 0 ? ms : std::min(best, ms);
    }
    std::printf("LUT3D 33^3 load: %lld ms\n", (long long)loadMs);
    std::printf("LUT3D apply %dx%d (%.1f MP): %lld ms (best of %d)\n", size.width(), size.height(),
                size.width() * size.height() / 1e6, (long long)best, rounds);

    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty()) {
        std::printf("ffmpeg not found: no reference figure\n");
        // A missing ffmpeg fails a smoke run but not a full run.
        return smoke ? 1 : 0;
    }
    qint64 ref = -1;
    for (int i = 0; i < rounds; ++i) {
        QProcess p;
        // The relative names in.rgb, grade.cube and out.rgb resolve inside the temporary
        // directory.
        p.setWorkingDirectory(dir.path());
        t.restart();
        // ffmpeg's time includes process start, table load and raw file reading and writing, so
        // the ratio below adds our load time to our apply time.
        p.start(ffmpeg, {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                         QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), "-i", "in.rgb", "-vf",
                         "lut3d=file=grade.cube:interp=trilinear", "-f", "rawvideo", "-pix_fmt", "rgb24", "out.rgb"});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            std::printf("ffmpeg failed: %s\n", p.readAllStandardError().constData());
            return 1;
        }
        const qint64 ms = t.elapsed();
        ref = ref < 0 ? ms : std::min(ref, ms);
    }
    std::printf("ffmpeg lut3d (load + raw read/write + apply): %lld ms\n", (long long)ref);
    std::printf("ratio ours (apply + load) / ffmpeg: %.2f\n", double(best + loadMs) / double(std::max<qint64>(ref, 1)));

    const QSize photo = smoke ? QSize(1500, 1000) : QSize(6000, 4000);  // 24 MP
    // Camera-like: a shaded skin area and blue cloth, each channel with its own sensor noise, so a
    // photo holds hundreds of thousands of distinct colours as a real one does.
    QImage portrait(photo, QImage::Format_ARGB32);
    // A fixed seed makes every run draw the same image. The top 8 bits taken mod 13, minus 6, give
    // noise from -6 to 6 per channel.
    quint32 seed = 12345;
    const auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 24) % 13) - 6;
    };
    for (int y = 0; y < photo.height(); ++y) {
        auto *px = reinterpret_cast<quint32 *>(portrait.scanLine(y));
        // s runs from 0 to 58, growing down and across. At x=0, y=0 a skin pixel is about (200,
        // 150, 120) ± 6; the right half is blue cloth.
        const int shade = (y * 40) / photo.height();
        for (int x = 0; x < photo.width(); ++x) {
            const int s = shade + (x * 20) / photo.width();
            px[x] = x < photo.width() / 2
                        ? qRgb(200 + s / 2 + noise(), 150 + s / 2 + noise(), 120 + s / 2 + noise())
                        : qRgb(40 + noise() + s / 4, 60 + noise(), 170 + noise());
        }
    }
    const QList<QColor> skin{QColor("#d7a587")};
    // Processor time of all threads beside the wall clock: on a shared machine the wall clock
    // says more about the neighbours than about this code.
    const auto cpuMs = [] { return qint64(std::clock() * 1000.0 / CLOCKS_PER_SEC); };
    const int beautyRounds = smoke ? 1 : 5;
    std::vector<qint64> whole, smoothing, tone, toneTwoCalls, wholeCpu;
    for (int i = 0; i < beautyRounds; ++i) {
        QImage work = portrait;
        work.detach();
        const qint64 cpu0 = cpuMs();
        t.restart();
        BeautyProcessor::applySkinFilter(work, 0.7f, skin, 0.5f);
        smoothing.push_back(t.elapsed());
        QElapsedTimer toneClock;
        toneClock.start();
        // Only the combined brighten-and-whiten call is timed as tone; whole also includes the
        // smoothing.
        BeautyProcessor::brightenAndWhitenSkin(work, 0.3f, 0.2f, skin, 0.35f);
        tone.push_back(toneClock.elapsed());
        whole.push_back(t.elapsed());
        wholeCpu.push_back(cpuMs() - cpu0);
        // The same two steps as two calls, as the per-photo step ran them before.
        QImage again = portrait;
        again.detach();
        BeautyProcessor::applySkinFilter(again, 0.7f, skin, 0.5f);
        toneClock.restart();
        BeautyProcessor::brightenSkin(again, 0.3f, skin, 0.35f);
        BeautyProcessor::whitenSkin(again, 0.2f, skin, 0.35f);
        toneTwoCalls.push_back(toneClock.elapsed());
        // QImage comparison checks pixel data. Any difference between the combined call and the
        // two calls fails the run.
        if (again != work) {
            std::printf("one pass and two calls differ\n");
            return 1;
        }
    }
    // With 5 rounds this takes the third-smallest value.
    const auto median = [](std::vector<qint64> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("beauty %dx%d (%.1f MP), median of %d on %d threads: smoothing %lld ms, brighten + whiten %lld ms "
                "(as two calls %lld ms), whole %lld ms (cpu %lld ms)  goal < 1000 ms  %s\n",
                photo.width(), photo.height(), photo.width() * photo.height() / 1e6, beautyRounds,
                QThread::idealThreadCount(), (long long)median(smoothing), (long long)median(tone),
                (long long)median(toneTwoCalls), (long long)median(whole), (long long)median(wholeCpu),
                median(whole) < 1000 ? "ok" : "SLOW");
    return 0;
}
