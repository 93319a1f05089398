// Print preparation figures: a 24-megapixel JPEG made ready for a 6x4 print (downscale, sharpen,
// gamma, ICC) against `vips thumbnail` with the same ICC profile on the same file, interleaved
// in the same rounds; the 32-bit ICC transform alone against Little CMS's own per-line loop on the
// same pixels; and the print canvas with margins. Goals: preparation <= 0.7 x vips, the 32-bit
// transform <= 1.0 x the raw loop.
#include "base/hugepagememory.h"
#include "imaging/imagecompositor.h"
#include "printing/colormanager.h"
#include "printing/printermanager.h"
#include "tests/printing/icctestprofiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {
// Median wall-clock time of `rounds` runs; the process CPU time of that run goes to *cpuMs, a
// steadier figure when other work shares the machine.
double medianMs(int rounds, const std::function<void()> &work, double *cpuMs = nullptr)
{
    std::vector<std::pair<double, double>> times;
    for (int i = 0; i < rounds; ++i) {
        const std::clock_t c0 = std::clock();
        QElapsedTimer t;
        t.start();
        work();
        times.push_back({t.nsecsElapsed() / 1e6, double(std::clock() - c0) * 1000.0 / CLOCKS_PER_SEC});
    }
    std::sort(times.begin(), times.end());
    if (cpuMs)
        *cpuMs = times[times.size() / 2].second;
    return times[times.size() / 2].first;
}

QImage photoLike(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(42);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = int(rng.bounded(24));
            line[x] = qRgb((x * 255 / w + n) & 255, (y * 255 / h + n) & 255, ((x + y) * 128 / (w + h) + n) & 255);
        }
    }
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 40; ++i) {
        p.setBrush(QColor::fromHsv(i * 9 % 360, 180, 220));
        p.drawEllipse(QPointF(w * ((i * 37) % 100) / 100.0, h * ((i * 61) % 100) / 100.0), w / 12.0, h / 10.0);
    }
    return img;
}
}

int main(int argc, char **argv)
{
    HugePageMemory::restartWithHugePages(argv); // as the program runs
    QCoreApplication app(argc, argv);
    const bool smoke = app.arguments().contains(QStringLiteral("--smoke")) || qEnvironmentVariableIsSet("MQ_BENCH_SMOKE");
    const int rounds = smoke ? 1 : 5;
    const QSize source = smoke ? QSize(1500, 1000) : QSize(6000, 4000);
    qSetMessagePattern(QStringLiteral("%{if-warning}%{message}%{endif}"));

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString jpeg = dir.filePath(QStringLiteral("source.jpg"));
    photoLike(source.width(), source.height()).save(jpeg, "JPG", 92);
    const QString icc = IccTestProfiles::write(dir.filePath(QStringLiteral("printer.icc")),
                                               IccTestProfiles::make(IccTestProfiles::Kind::RgbPrinter));
    ColorManager &cm = ColorManager::instance();
    if (!cm.loadProfile(icc))
        return 1;

    // Every step allocates full-size images; how dear fresh memory is on this machine sets much
    // of the wall time, so it is printed alongside.
    double touchMs = medianMs(rounds, [] {
        QImage big(5120, 5120, QImage::Format_RGB32); // 100 MiB
        big.fill(Qt::white);
    });
    std::printf("bench_printing%s: source %dx%d JPEG, paper 6x4, gamma 1.3, ICC on\n", smoke ? " (smoke)" : "",
                source.width(), source.height());

    std::printf("fresh memory, allocate + fill 100 MiB: %.1f ms\n", touchMs);

    // 1. Whole preparation, rounds of ours and of vips taking turns.
    QImage prepared;
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vips"));
    std::vector<double> oursMsList, vipsMsList;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        prepared = PrinterManager::prepareImageForPrint(jpeg, false, 1.3, QStringLiteral("6x4"));
        oursMsList.push_back(t.nsecsElapsed() / 1e6);
        if (vips.isEmpty())
            continue;
        QProcess p;
        t.restart();
        p.start(vips, {QStringLiteral("thumbnail"), jpeg, dir.filePath(QStringLiteral("vips.v")), QStringLiteral("3688"),
                       QStringLiteral("--height"), QStringLiteral("3688"), QStringLiteral("--size"), QStringLiteral("down"),
                       QStringLiteral("--export-profile"), icc, QStringLiteral("--intent"), QStringLiteral("perceptual")});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            std::fprintf(stderr, "vips failed: %s\n", p.readAllStandardError().constData());
            return 1;
        }
        vipsMsList.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(oursMsList.begin(), oursMsList.end());
    std::sort(vipsMsList.begin(), vipsMsList.end());
    const double prepareMs = oursMsList[oursMsList.size() / 2];
    std::printf("prepare for print:       %8.1f ms  -> %dx%d\n", prepareMs, prepared.width(), prepared.height());
    if (!vipsMsList.empty()) {
        const double vipsMs = vipsMsList[vipsMsList.size() / 2];
        std::printf("vips thumbnail + ICC:    %8.1f ms\n", vipsMs);
        std::printf("ratio ours/vips:         %8.3f       (goal <= 0.7: %s)\n", prepareMs / vipsMs,
                    smoke ? "n/a in smoke" : (prepareMs / vipsMs <= 0.7 ? "met" : "MISSED"));
    } else {
        std::printf("(vips not installed: no reference)\n");
    }

    // Where the preparation's time goes.
    {
        QElapsedTimer t;
        t.start();
        QImage img(jpeg);
        const qint64 decode = t.restart();
        const double factor = 3688.0 / qMax(img.width(), img.height());
        if (factor < 1)
            img = img.scaled(qRound(img.width() * factor), qRound(img.height() * factor), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
        const qint64 scale = t.restart();
        ImageCompositor::sharpenAfterDownscale(img, factor);
        const qint64 sharpen = t.restart();
        std::printf("  of which: decode %lld ms, scale %lld ms, sharpen %lld ms\n", decode, scale, sharpen);
    }

    // 2. The transform alone against the raw Little CMS loop, same buffer, same flags.
    const QImage rgb = prepared.convertToFormat(QImage::Format_RGB888);
    const double mp = rgb.width() * double(rgb.height()) / 1e6;
    cm.applyIccTransform(rgb); // builds and caches the transform
    QImage ours;
    const double oursMs = medianMs(rounds * 2, [&] { ours = cm.applyIccTransform(rgb); });

    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    const QByteArray bytes = IccTestProfiles::make(IccTestProfiles::Kind::RgbPrinter);
    cmsHPROFILE printer = cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size()));
    cmsHTRANSFORM raw = cmsCreateTransform(srgb, TYPE_RGB_8, printer, TYPE_RGB_8, 0,
                                           cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_BLACKPOINTCOMPENSATION);
    QImage out(rgb.size(), QImage::Format_RGB888);
    const double rawMs = medianMs(rounds * 2, [&] {
        for (int y = 0; y < rgb.height(); ++y)
            cmsDoTransform(raw, rgb.constScanLine(y), out.scanLine(y), cmsUInt32Number(rgb.width()));
    });
    cmsDeleteTransform(raw);
    cmsCloseProfile(printer);
    cmsCloseProfile(srgb);
    const QImage rgb32Source = prepared.convertToFormat(QImage::Format_RGB32);
    QImage rgb32;
    std::vector<double> times32;
    for (int i = 0; i < rounds * 2; ++i) {
        rgb32 = rgb32Source.copy(); // a fresh copy each round, outside the timing
        QElapsedTimer t;
        t.start();
        cm.applyIccTransformInPlace(rgb32);
        times32.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times32.begin(), times32.end());
    const double ours32Ms = times32[times32.size() / 2];
    const double ratio = oursMs / rawMs;
    const double ratio32 = ours32Ms / rawMs;
    std::printf("ICC transform (24-bit):  %8.1f ms  %7.1f MP/s\n", oursMs, mp / (oursMs / 1000));
    std::printf("ICC in place (32-bit):   %8.1f ms  %7.1f MP/s\n", ours32Ms, mp / (ours32Ms / 1000));
    std::printf("ICC transform (lcms raw):%8.1f ms  %7.1f MP/s\n", rawMs, mp / (rawMs / 1000));
    std::printf("ratio 24-bit/raw:        %8.3f       same pixels: %s\n", ratio, ours == out ? "yes" : "NO");
    std::printf("ratio 32-bit/raw:        %8.3f       (goal <= 1.0: %s)  same pixels: %s\n", ratio32,
                smoke ? "n/a in smoke" : (ratio32 <= 1.0 ? "met" : "MISSED"),
                rgb32.convertToFormat(QImage::Format_RGB888) == out ? "yes" : "NO");

    // 3. The canvas: a 6x4 page at 600 dpi with the default margins and offset.
    const QImage device = prepared.convertToFormat(QImage::Format_BGR888);
    QImage canvas;
    double canvasCpuMs = 0;
    const double canvasMs = medianMs(
        rounds, [&] { canvas = PrinterManager::renderPrintCanvas(device, 2400, 3600, 40, 35, 43, 38, -6); },
        &canvasCpuMs);
    std::printf("render print canvas:     %8.1f ms  (cpu %.1f ms) -> %dx%d\n", canvasMs, canvasCpuMs, canvas.width(),
                canvas.height());
    cm.unload();
    return 0;
}
