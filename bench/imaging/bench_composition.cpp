// Times the heavy image work of a guest session on generated inputs: frame processing, a
// four-photo collage, a 2x6 strip on a cut sheet and the print sharpening pass.
//
//   bench_composition                 full-size inputs, 5 rounds each
//   bench_composition --smoke         tiny inputs, 1 round (CTest)
//   bench_composition --export DIR    write the collage inputs (frame.png, photo_N.jpg, slots.txt)
//   bench_composition --collage DIR [ROUNDS]
//                                     time only the collage on exported inputs; prints the median

#include "base/hugepagememory.h"
#include "imaging/imagecompositor.h"
#include "imaging/layoutanalyzer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Shared geometry for one run: exportInputs writes it to disk, makeFrame cuts the slot holes from
// it, and main prints its sizes in the closing summary line.
struct Inputs
{
    QSize frameSize;
    QSize photoSize;
    QList<QRect> slotRects;
};

Inputs inputsFor(bool smoke)
{
    Inputs in;
    // 4x6 at 600 dpi with four slots; camera photos of 24 megapixels.
    in.frameSize = smoke ? QSize(602, 898) : QSize(2409, 3591);
    in.photoSize = smoke ? QSize(600, 400) : QSize(6000, 4000);
    const int w = in.frameSize.width();
    const int h = in.frameSize.height();
    // The margin is a twentieth of the frame width, and the four slots form a 2x2 grid in the top
    // three quarters of the frame. Full size: w=2409 gives m=120 and cw=(2409-360)/2=1024. For the
    // height, 3591*3/4=2693, so ch=(2693-360)/2=1166. Smoke size: m=30, cw=256, ch=291.
    const int m = w / 20;
    const int cw = (w - 3 * m) / 2;
    const int ch = (h * 3 / 4 - 3 * m) / 2;
    in.slotRects = {QRect(m, m, cw, ch), QRect(2 * m + cw, m, cw, ch), QRect(m, 2 * m + ch, cw, ch),
                    QRect(2 * m + cw, 2 * m + ch, cw, ch)};
    return in;
}

QImage makeFrame(const QSize &size, const QList<QRect> &holes)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(240, 230, 215));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 60, 40), size.width() / 150.0));
    for (int i = 0; i < 40; ++i)
        p.drawEllipse(QPointF(size.width() * (i % 8) / 8.0, size.height() * (0.75 + (i / 8) * 0.05)),
                      size.width() / 30.0, size.width() / 30.0);
    // Source mode replaces pixels instead of blending them, so the transparent fill really clears
    // each hole to alpha 0.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect &hole : holes)
        p.fillRect(hole, Qt::transparent);
    return image;
}

// A photo with gradients and noise, so the JPEG decoder does realistic work.
QImage makePhoto(const QSize &size, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Each pixel adds the same noise value n (0 to 23) to all three channels, and the &
            // 255 wraps values over 255 rather than clamping them. The seed*40 term shifts the red
            // channel, so the four photos differ.
            const int n = int(rng.bounded(24));
            line[x] = qRgb((x * 255 / size.width() + n + seed * 40) & 255, (y * 255 / size.height() + n) & 255,
                           ((x + y) / 16 + n) & 255);
        }
    }
    return image;
}

// Writes frame.png, photo_0.jpg to photo_3.jpg at quality 92, and slots.txt. The first line of
// slots.txt holds the frame's width and height, and each following line holds one slot as "x y
// width height". slotsFromFile and bench_vips_collage both read this layout. The function returns
// false at the first failed save or open, and files already written stay in place.
bool exportInputs(const QString &dir, bool smoke)
{
    const Inputs in = inputsFor(smoke);
    // The mkpath result is ignored here; if the directory can't be made, the failure shows up as
    // the next failed save.
    QDir().mkpath(dir);
    if (!makeFrame(in.frameSize, in.slotRects).save(dir + "/frame.png"))
        return false;
    for (int i = 0; i < 4; ++i) {
        if (!makePhoto(in.photoSize, i).save(QString("%1/photo_%2.jpg").arg(dir).arg(i), "jpg", 92))
            return false;
    }
    QFile slotFile(dir + "/slots.txt");
    if (!slotFile.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&slotFile);
    out << in.frameSize.width() << ' ' << in.frameSize.height() << '\n';
    for (const QRect &r : in.slotRects)
        out << r.x() << ' ' << r.y() << ' ' << r.width() << ' ' << r.height() << '\n';
    return true;
}

QVariantList slotsFromFile(const QString &dir)
{
    QVariantList list;
    QFile f(dir + "/slots.txt");
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return list;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> v = lines[i].split(' ');
        if (v.size() == 4)
            list.append(QVariantMap{{"x", v[0].toInt()}, {"y", v[1].toInt()}, {"width", v[2].toInt()},
                                    {"height", v[3].toInt()}});
    }
    return list;
}

// Always lists photo_0 to photo_3, whether or not those files exist.
QStringList photosIn(const QString &dir)
{
    QStringList list;
    for (int i = 0; i < 4; ++i)
        list << QString("%1/photo_%2.jpg").arg(dir).arg(i);
    return list;
}

// Peak resident memory since the last reset, in MiB (Linux: clear_refs 5 resets VmHWM).
void resetPeak()
{
    // If the file can't be opened, nothing is reset, and the next reading is the peak since the
    // process started.
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// The status line looks like "VmHWM:   123456 kB". The text after the 6-character label is
// trimmed, and its first field is divided by 1024 to turn kB into MiB. The function returns 0 when
// the file or the line is absent.
double peakMiB()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).simplified().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

struct Figures
{
    double medianMs = 0;
    double minMs = 0;
    double peak = 0;
};

// prepare runs before the timer starts, so its cost is never counted. The peak is reset before
// each round and the largest reading is kept. The median is the element at index size/2 after
// sorting: with 5 rounds that is the third-fastest time, and with an even count it is the upper of
// the two middle values.
Figures timeIt(int rounds, const std::function<void()> &prepare, const std::function<bool()> &work)
{
    QList<double> times;
    double peak = 0;
    for (int i = 0; i < rounds; ++i) {
        if (prepare)
            prepare();
        resetPeak();
        QElapsedTimer timer;
        timer.start();
        // A single failure ends the whole process with status 1, so no partial figures are ever
        // printed.
        if (!work()) {
            std::fprintf(stderr, "operation failed\n");
            std::exit(1);
        }
        times.append(timer.nsecsElapsed() / 1e6);
        // The peak is read after the work, so the reading covers that round's high-water mark.
        peak = std::max(peak, peakMiB());
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.first(), peak};
}

void report(const char *name, const Figures &f)
{
    // The fixed-width fields keep the rows of all four operations lined up. The flush makes each
    // row appear at once when the output is piped.
    std::printf("%-28s median %8.1f ms   min %8.1f ms   peak RSS %7.1f MiB\n", name, f.medianMs, f.minMs, f.peak);
    std::fflush(stdout);
}

bool composeCollage(const QString &dir, const QString &out)
{
    // The collage timing, the --collage mode and the libvips comparison all use this one call, so
    // they all time the same work.
    return ImageCompositor::compose(photosIn(dir), dir + "/frame.png", slotsFromFile(dir), out, {}, "DS-RX1");
}

} // namespace

int main(int argc, char **argv)
{
    HugePageMemory::restartWithHugePages(argv); // as the program runs
    QCoreApplication app(argc, argv);
    // Qt counts this limit in megabytes. Raising it keeps the reader from refusing the large
    // 24-megapixel inputs.
    QImageReader::setAllocationLimit(1024);
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    const QStringList args = app.arguments();
    const bool smoke = args.contains("--smoke") || qEnvironmentVariableIsSet("MQ_BENCH_SMOKE");
    // Every timing in this program runs in resolution mode 0.
    ImageCompositor::setResolutionMode(0);

    if (args.size() >= 3 && args[1] == "--export")
        return exportInputs(args[2], smoke) ? 0 : 1;
    if (args.size() >= 3 && args[1] == "--collage") {
        // --collage prints only two numbers, the median in seconds and the peak in MiB, on one
        // bare line.
        const int rounds = args.size() >= 4 ? args[3].toInt() : 5;
        const QString dir = args[2];
        const Figures f = timeIt(rounds, {}, [&] { return composeCollage(dir, dir + "/ours.jpg"); });
        std::printf("%.4f %.1f\n", f.medianMs / 1000.0, f.peak);
        return 0;
    }

    const int rounds = smoke ? 1 : 5;
    // The temporary directory and everything in it are removed when tmp goes out of scope at the
    // end of main.
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    std::printf("Generating inputs (%s)...\n", smoke ? "smoke" : "4x6 @ 600 dpi, four 24 MP photos");
    std::fflush(stdout);
    if (!exportInputs(dir, smoke))
        return 1;
    const Inputs in = inputsFor(smoke);

    // Frame processing: an operator's 2400x3600-style frame shrunk to the paper canvas.
    const QImage rawFrame = makeFrame(smoke ? QSize(1205, 1800) : QSize(2400, 3600),
                                      {QRect(100, 100, smoke ? 400 : 900, smoke ? 600 : 1400),
                                       QRect(smoke ? 600 : 1300, 100, smoke ? 400 : 900, smoke ? 600 : 1400)});
    const QString framePng = dir + "/upload/frame.png";
    LayoutAnalyzer analyzer;
    // Each round first deletes and recreates the upload directory and saves the frame again. That
    // way every processLayout call starts from a freshly saved frame, while the save itself stays
    // outside the timed span.
    report("frame processing", timeIt(rounds,
                                      [&] {
                                          QDir(dir + "/upload").removeRecursively();
                                          QDir().mkpath(dir + "/upload");
                                          rawFrame.save(framePng);
                                      },
                                      [&] {
                                          return analyzer.processLayout(framePng, dir + "/upload/frame.json", "600dpi",
                                                                        smoke ? "QW410" : "DS-RX1");
                                      }));

    // This also leaves collage.jpg behind, which the sharpening pass below loads as its print
    // image.
    const Figures collageFigures = timeIt(rounds, {}, [&] { return composeCollage(dir, dir + "/collage.jpg"); });
    report("collage (4 photos)", collageFigures);
    // The same collage by libvips on the same inputs, when its reference program is built.
    const QString vips = QCoreApplication::applicationDirPath() + "/bench_vips_collage";
    if (QFile::exists(vips)) {
        QList<double> ours, theirs;
        // The rounds alternate our collage and the libvips child, so both see similar machine load
        // and cache state.
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer t;
            t.start();
            if (!composeCollage(dir, dir + "/collage.jpg"))
                return 1;
            // Kept in seconds, to match the single number the reference program prints.
            ours.append(t.nsecsElapsed() / 1e9);
            QProcess p;
            // Asking the child for one round makes its printed median that round's single time.
            p.start(vips, {dir, "1"});
            if (!p.waitForFinished(120000) || p.exitCode() != 0)
                return 1;
            theirs.append(p.readAllStandardOutput().trimmed().toDouble());
        }
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.begin(), theirs.end());
        // Both sides use the upper median. The goal means our time must be at most a quarter of
        // the libvips time, for example 0.4 s against 1.6 s. In smoke mode the verdict is not
        // applied.
        const double o = ours[ours.size() / 2], v = theirs[theirs.size() / 2];
        std::printf("collage, ours %.3f s, libvips %.3f s, ratio %.2f (goal <= 0.25: %s)\n", o, v, o / v,
                    smoke ? "n/a in smoke" : (o / v <= 0.25 ? "met" : "MISSED"));
    } else {
        std::printf("(bench_vips_collage not built: no libvips reference)\n");
    }

    // 2x6 strip at 600 dpi with four slots, two copies on the 4x6 cut sheet.
    const QSize stripSize = smoke ? QSize(301, 898) : QSize(1205, 3591);
    QVariantList stripSlots;
    QList<QRect> stripHoles;
    // Four slots stacked in one column. Full size: sm=1205/12=100, and 3591*9/10=3231, so
    // sh=(3231-500)/4=682. The slots are then 1005x682 at y=100, 882, 1664 and 2446.
    const int sm = stripSize.width() / 12;
    const int sh = (stripSize.height() * 9 / 10 - 5 * sm) / 4;
    for (int i = 0; i < 4; ++i) {
        const QRect r(sm, sm + i * (sh + sm), stripSize.width() - 2 * sm, sh);
        stripHoles << r;
        stripSlots << QVariantMap{{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}};
    }
    makeFrame(stripSize, stripHoles).save(dir + "/strip.png");
    report("2x6 strip on cut sheet", timeIt(rounds, {}, [&] {
               return ImageCompositor::composeWithCut(photosIn(dir), dir + "/strip.png", stripSlots,
                                                      dir + "/cut.jpg", {}, "DS-RX1", 2480, 3688, -6, 0);
           }));

    const QImage printImage = QImage(dir + "/collage.jpg").convertToFormat(QImage::Format_ARGB32);
    QImage work;
    // The copy is made in prepare, so its cost stays outside the timed span and each round
    // sharpens the same starting pixels.
    report("sharpening (print image)", timeIt(rounds, [&] { work = printImage.copy(); },
                                             [&] {
                                                 ImageCompositor::sharpenAfterDownscale(work, 0.5);
                                                 return true;
                                             }));
    std::printf("print image %dx%d, frame %dx%d, photos %dx%d\n", printImage.width(), printImage.height(),
                in.frameSize.width(), in.frameSize.height(), in.photoSize.width(), in.photoSize.height());
    return 0;
}
