// What a guest waits for after each shot: the captured photo renamed, mirrored (or not) and its
// 480-pixel thumbnail written, on a camera-like 6000 x 4000 JPEG. The references run on the same
// file in the same rounds, interleaved with ours: `jpegtran -flip horizontal` followed by
// `vipsthumbnail` for the mirrored shot, `vipsthumbnail` alone for the plain one.
//   bench_capturefinish [--smoke] [--rounds N]
// Goals: mirrored <= 0.4 s and <= 0.6 x the reference; plain <= 0.2 s.

#include "base/hugepagememory.h"
#include "camera/capturedphotofinisher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Gradients, shapes and sensor-like noise: a file about the size a 24 MP camera writes.
QImage cameraLike(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(11);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = int(rng.bounded(18));
            line[x] = qRgb((x * 200 / w + n + 20) & 255, (y * 180 / h + n + 30) & 255, ((x + y) * 90 / (w + h) + n + 60) & 255);
        }
    }
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 30; ++i) {
        p.setBrush(QColor::fromHsv(i * 23 % 360, 150, 210));
        p.drawEllipse(QPointF(w * ((i * 37) % 100) / 100.0, h * ((i * 61) % 100) / 100.0), w / 14.0, h / 11.0);
    }
    return img;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAll().constData());
        return false;
    }
    return true;
}

double seconds(const std::function<bool()> &work)
{
    QElapsedTimer t;
    t.start();
    if (!work())
        std::exit(1);
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    HugePageMemory::restartWithHugePages(argv); // as the program runs
    QCoreApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    const QStringList args = app.arguments();
    const bool smoke = args.contains("--smoke") || qEnvironmentVariableIsSet("MQ_BENCH_SMOKE");
    const int roundsAt = args.indexOf("--rounds");
    const int rounds = roundsAt > 0 ? std::max(1, args.value(roundsAt + 1).toInt()) : (smoke ? 1 : 7);
    const QSize size = smoke ? QSize(1600, 1072) : QSize(6000, 4000);

    QTemporaryDir tmp;
    const QString dir = tmp.path();
    const QString source = dir + "/source.jpg";
    if (!cameraLike(size.width(), size.height()).save(source, "JPG", 94))
        return 1;
    const QString jpegtran = QStandardPaths::findExecutable("jpegtran");
    const QString vipsthumbnail = QStandardPaths::findExecutable("vipsthumbnail");
    const bool references = !jpegtran.isEmpty() && !vipsthumbnail.isEmpty();
    std::printf("capture finishing, %dx%d JPEG of %.1f MB%s, %d rounds\n", size.width(), size.height(),
                QFileInfo(source).size() / 1e6, smoke ? " (smoke)" : "", rounds);

    const CapturedPhotoFinisher finisher(CapturedPhotoFinisher::findFfmpeg());
    int shot = 0;
    const auto ours = [&](bool mirror) {
        const QString folder = dir + QStringLiteral("/shot%1").arg(++shot);
        QDir().mkpath(folder);
        const QString raw = folder + "/IMG_0001.JPG";
        QFile::copy(source, raw);
        return seconds([&] {
            const auto r = finisher.process({raw, QStringLiteral("session_bench"), 1, mirror});
            return r.mirrored == mirror && !r.thumbnail.isEmpty();
        });
    };
    const auto reference = [&](bool mirror) {
        const QString out = dir + "/ref_flipped.jpg";
        return seconds([&] {
            if (mirror && !run(jpegtran, {"-flip", "horizontal", "-perfect", "-copy", "all", "-outfile", out, source}))
                return false;
            return run(vipsthumbnail, {mirror ? out : source, "-s", "480", "-o", dir + "/ref_thumb.jpg"});
        });
    };

    for (const bool mirror : {true, false}) {
        QList<double> a, b;
        for (int i = 0; i < rounds; ++i) {
            a.append(ours(mirror));
            if (references)
                b.append(reference(mirror));
        }
        const double o = median(a);
        const double goal = mirror ? 0.4 : 0.2;
        std::printf("  %-10s ours %.3f s (goal <= %.1f s: %s)", mirror ? "mirrored" : "plain", o, goal,
                    smoke ? "n/a in smoke" : (o <= goal ? "met" : "MISSED"));
        if (references) {
            const double r = median(b);
            std::printf("   reference %.3f s   ratio %.2f", r, o / r);
            if (mirror)
                std::printf(" (goal <= 0.6: %s)", smoke ? "n/a in smoke" : (o / r <= 0.6 ? "met" : "MISSED"));
        }
        std::printf("\n");
    }
    if (!references)
        std::printf("  (jpegtran or vipsthumbnail missing: no reference figures)\n");
    return 0;
}
