// A whole session's media on camera-sized photos, as the booth makes it in resolution mode 2
// (composition at the photos' own resolution): four photos saved with their rows, the collage, the
// uncut strip, the cut sheet, the QR overlay and the date-time stamp, each step timed (wall and
// CPU) and the whole. The reference, run in the same rounds taking turns with ours, is the floor
// of that work done plainly: each photo decoded once and each output encoded once, one after the
// other, with libjpeg-turbo.
//   bench_sessionmedia [--smoke] [--mode N] [--rounds N] [--out DIR]
// Goals: whole <= 2 s and <= 1.3 x the floor. --out keeps the inputs and results in DIR.

#include "base/hugepagememory.h"
#include "db/databasemanager.h"
#include "db/eventrecord.h"
#include "imaging/imagecompositor.h"
#include "imaging/recentimages.h"
#include "media/cutsheetmaker.h"
#include "media/datetimeoverlay.h"
#include "media/qrmaker.h"
#include "media/sessionphotosaver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <turbojpeg.h>

namespace {

// Camera-like: gradients, shapes and sensor noise, about 6 MB as a 24 MP JPEG at quality 92.
QImage makePhoto(QSize size, int seed)
{
    QImage img(size, QImage::Format_RGB32);
    QRandomGenerator rng(quint32(seed + 1));
    const int w = size.width(), h = size.height();
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = int(rng.bounded(22));
            line[x] = qRgb((x * 200 / w + n + seed * 30) & 255, (y * 180 / h + n + 30) & 255, ((x + y) * 90 / (w + h) + n + 60) & 255);
        }
    }
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 30; ++i) {
        p.setBrush(QColor::fromHsv((i * 23 + seed * 50) % 360, 150, 210));
        p.drawEllipse(QPointF(w * ((i * 37) % 100) / 100.0, h * ((i * 61) % 100) / 100.0), w / 14.0, h / 11.0);
    }
    return img;
}

double cpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The plain floor: every photo decoded once, every output encoded once, one after the other.
double floorSeconds(const QStringList &photos, const QList<QPair<QImage, int>> &outputs)
{
    QElapsedTimer t;
    t.start();
    tjhandle d = tjInitDecompress();
    for (const QString &photo : photos) {
        const QByteArray jpeg = readAll(photo);
        int w = 0, h = 0, ss = 0, cs = 0;
        tjDecompressHeader3(d, reinterpret_cast<const uchar *>(jpeg.constData()), jpeg.size(), &w, &h, &ss, &cs);
        QImage image(w, h, QImage::Format_RGB32);
        if (tjDecompress2(d, reinterpret_cast<const uchar *>(jpeg.constData()), jpeg.size(), image.bits(), w,
                          int(image.bytesPerLine()), h, TJPF_BGRA, 0)
            != 0)
            std::fprintf(stderr, "floor: decode failed\n");
    }
    tjDestroy(d);
    tjhandle c = tjInitCompress();
    for (const auto &[image, quality] : outputs) {
        unsigned char *buf = nullptr;
        unsigned long size = 0;
        if (tjCompress2(c, image.constBits(), image.width(), int(image.bytesPerLine()), image.height(), TJPF_BGRX, &buf,
                        &size, TJSAMP_420, quality, 0)
            != 0)
            std::fprintf(stderr, "floor: encode failed\n");
        tjFree(buf);
    }
    tjDestroy(c);
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    HugePageMemory::restartWithHugePages(argv);  // as the program runs
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QGuiApplication app(argc, argv);
    QImageReader::setAllocationLimit(1024);  // as start-up does: strips outgrow Qt's default
    const QStringList args = app.arguments();
    const bool smoke = args.contains("--smoke") || qEnvironmentVariableIsSet("MQ_BENCH_SMOKE");
    const int modeAt = args.indexOf("--mode");
    const int mode = modeAt > 0 ? args.value(modeAt + 1).toInt() : 2;
    const int roundsAt = args.indexOf("--rounds");
    const int rounds = roundsAt > 0 ? std::max(1, args.value(roundsAt + 1).toInt()) : (smoke ? 1 : 3);
    ImageCompositor::setResolutionMode(mode);
    QTemporaryDir tmp;
    const int outAt = args.indexOf("--out");
    const QString dir = outAt > 0 ? args.value(outAt + 1) : tmp.path();
    QDir().mkpath(dir);
    qputenv("HOME", dir.toUtf8());

    // Inputs in bench_vips_collage's layout: a 4x6 frame at 600 dpi with four slots.
    const QSize frameSize(1200, 1800);
    const QSize photoSize = smoke ? QSize(1200, 800) : QSize(6000, 4000);
    const int m = 60, cw = (frameSize.width() - 3 * m) / 2, ch = (frameSize.height() - 3 * m) / 2;
    const QList<QRect> rects{QRect(m, m, cw, ch), QRect(2 * m + cw, m, cw, ch), QRect(m, 2 * m + ch, cw, ch),
                             QRect(2 * m + cw, 2 * m + ch, cw, ch)};
    QImage frame(frameSize, QImage::Format_ARGB32);
    frame.fill(QColor(240, 230, 215));
    {
        QPainter p(&frame);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (const QRect &r : rects)
            p.fillRect(r, Qt::transparent);
    }
    frame.save(dir + "/frame.png");
    QVariantList slotList;
    QStringList photos;
    for (int i = 0; i < rects.size(); ++i) {
        const QRect r = rects[i];
        slotList.append(QVariantMap{{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}});
        photos << QStringLiteral("%1/photo_%2.jpg").arg(dir).arg(i);
        makePhoto(photoSize, i).save(photos.last(), "jpg", 92);
    }

    DatabaseManager db;
    if (!db.initialize(dir + "/bench.db")) {
        std::fprintf(stderr, "database failed\n");
        return 1;
    }
    EventRecord e;
    e.name = "Bench";
    const int eventId = db.createEvent(e);

    struct Step
    {
        const char *name;
        QList<double> wall, cpu;
    };
    QList<Step> steps{{"save 4 photos", {}, {}}, {"collage", {}, {}},        {"strip", {}, {}},
                      {"cut sheet", {}, {}},     {"QR overlay", {}, {}},     {"date-time overlay", {}, {}}};
    QList<double> wholes, floors;
    QString collage, strip, sheet, qr, stamped;
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        // Nothing of the round before may help this one.
        RecentImages::clear();
        const QString at = QStringLiteral("%1/round%2").arg(dir).arg(round);
        QDir().mkpath(at);
        QElapsedTimer whole, t;
        double c0 = cpuSeconds();
        int k = 0;
        const auto lap = [&] {
            steps[k].wall.append(t.nsecsElapsed() / 1e9);
            const double c = cpuSeconds();
            steps[k].cpu.append(c - c0);
            c0 = c;
            ++k;
            t.restart();
        };
        whole.start();
        t.start();
        SessionPhotoSaver saver(&db);
        ok &= saver.saveSessionPhotos(eventId, photos, "session_bench");
        lap();
        collage = at + "/collage.jpg";
        ok &= ImageCompositor::compose(photos, dir + "/frame.png", slotList, collage, {}, "DS-RX1");
        lap();
        strip = at + "/strip.jpg";
        ok &= ImageCompositor::composeRaw(photos, dir + "/frame.png", slotList, strip, {});
        lap();
        sheet = CutSheetMaker::composeCutCanvas(strip, at + "/Final", false, 6, 0);
        ok &= !sheet.isEmpty();
        lap();
        qr = QrMaker::applyQrOverlay(collage, "https://gallery.example.com/HW/1/session_bench", 0, 0, 0);
        ok &= qr != collage;
        lap();
        DateTimeOverlay::Spec spec;
        spec.colorTime = spec.colorDay = spec.colorMonth = spec.colorYear = "#ffffff";
        spec.separator = "/";
        spec.timeStr = "14h05";
        spec.dayStr = "03";
        spec.monthStr = "06";
        spec.yearStr = "2026";
        spec.fontSizeNorm = 0.02;
        stamped = DateTimeOverlay::apply(qr, spec);
        ok &= !stamped.isEmpty();
        lap();
        wholes.append(whole.nsecsElapsed() / 1e9);
        if (!ok)
            break;

        // The floor on this round's own outputs, in their formats and qualities.
        RecentImages::clear();
        const auto decoded = [](const QString &pathOrUrl) {
            return QImage(QUrl(pathOrUrl).isLocalFile() ? QUrl(pathOrUrl).toLocalFile() : pathOrUrl)
                .convertToFormat(QImage::Format_RGB32);
        };
        const QList<QPair<QImage, int>> outputs{{decoded(collage), 95}, {decoded(strip), 95}, {decoded(sheet), 100},
                                                {decoded(qr), 98},      {decoded(stamped), 100}};
        floors.append(floorSeconds(photos, outputs));
    }
    if (!ok) {
        std::fprintf(stderr, "a step failed\n");
        return 1;
    }
    const auto median = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        return v.isEmpty() ? 0.0 : v[v.size() / 2];
    };
    std::printf("session media, resolution mode %d, photos %dx%d%s, %d rounds (medians)\n", mode, photoSize.width(),
                photoSize.height(), smoke ? " (smoke)" : "", rounds);
    const auto sizeOf = [](const QString &pathOrUrl) {
        return QImageReader(QUrl(pathOrUrl).isLocalFile() ? QUrl(pathOrUrl).toLocalFile() : pathOrUrl).size();
    };
    std::printf("  collage %dx%d, strip %dx%d, cut sheet %dx%d\n", sizeOf(collage).width(), sizeOf(collage).height(),
                sizeOf(strip).width(), sizeOf(strip).height(), sizeOf(sheet).width(), sizeOf(sheet).height());
    for (const Step &s : steps)
        std::printf("  %-18s %.3f s   (cpu %.3f s)\n", s.name, median(s.wall), median(s.cpu));
    const double w = median(wholes), f = median(floors);
    std::printf("  %-18s %.3f s (goal <= 2 s: %s)\n", "whole", w, smoke ? "n/a in smoke" : (w <= 2.0 ? "met" : "MISSED"));
    std::printf("  %-18s %.3f s   ratio %.2f (goal <= 1.3: %s)\n", "floor (reference)", f, w / f,
                smoke ? "n/a in smoke" : (w / f <= 1.3 ? "met" : "MISSED"));
    return 0;
}
