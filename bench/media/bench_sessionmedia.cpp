// A whole session's media on camera-sized photos, as the booth makes it in resolution mode 2
// (composition at the photos' own resolution): the photos saved with their rows, the collage, the
// uncut strip, the cut sheet, the QR overlay and the date-time stamp. Measured the way a user
// meets it, a whole process against a whole process: ours is this program started again as a
// child that makes one session's media and ends (each step timed inside it, wall and CPU); the
// reference is the floor of that work done plainly, also a child process: each photo decoded once
// and each output encoded once, one after the other, with libjpeg-turbo, the outputs' pixels
// handed to it for free (mapped from files in memory). Rounds of the two take turns.
//   bench_sessionmedia [--smoke] [--mode N] [--photos 4|8] [--rounds N] [--out DIR]
// Four photos fill a 4x6 frame in two rows, eight in four rows (smaller slots: the canvas grows to
// 12800x19200). Goals: eight photos within 2.0 x the floor; whole <= 2 s with four.
// --out keeps the inputs and results in DIR.

#include "base/hugepagememory.h"
#include "db/databasemanager.h"
#include "db/eventrecord.h"
#include "imaging/imagecompositor.h"
#include "imaging/recentimages.h"
#include "media/cutsheetmaker.h"
#include "media/datetimeoverlay.h"
#include "media/qrmaker.h"
#include "media/sessionphotosaver.h"
#include "tests/common/cameralikephoto.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include <sys/resource.h>
#include <turbojpeg.h>

namespace {


double cpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString localOf(const QString &pathOrUrl)
{
    return QUrl(pathOrUrl).isLocalFile() ? QUrl(pathOrUrl).toLocalFile() : pathOrUrl;
}

double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : -1;
}

// The child that makes one session's media into `at`, as the booth does, printing each step's
// wall and CPU seconds and the outputs ("output <path> <quality>") on standard output.
int runOurs(const QString &dir, const QString &at, int photoCount, int eventId)
{
    DatabaseManager db;
    if (!db.initialize(dir + "/bench.db"))
        return 1;
    QStringList photos;
    for (int i = 0; i < photoCount; ++i)
        photos << QStringLiteral("%1/photo_%2.jpg").arg(dir).arg(i);
    QFile slotFile(dir + "/slots.txt");
    if (!slotFile.open(QIODevice::ReadOnly))
        return 1;
    QVariantList slotList;
    for (const QByteArray &line : slotFile.readAll().split('\n')) {
        const QList<QByteArray> v = line.split(' ');
        if (v.size() == 4)
            slotList.append(QVariantMap{{"x", v[0].toInt()}, {"y", v[1].toInt()}, {"width", v[2].toInt()}, {"height", v[3].toInt()}});
    }
    QDir().mkpath(at);
    QElapsedTimer t;
    double c0 = cpuSeconds();
    t.start();
    const auto lap = [&](const char *name) {
        const double c = cpuSeconds();
        std::printf("step %s|%.4f|%.4f\n", name, t.nsecsElapsed() / 1e9, c - c0);
        c0 = c;
        t.restart();
    };
    bool ok = true;
    SessionPhotoSaver saver(&db);
    ok &= saver.saveSessionPhotos(eventId, photos, "session_bench");
    lap(photoCount == 8 ? "save 8 photos" : "save 4 photos");
    const QString collage = at + "/collage.jpg";
    ok &= ImageCompositor::compose(photos, dir + "/frame.png", slotList, collage, {}, "DS-RX1");
    lap("collage");
    const QString strip = at + "/strip.jpg";
    ok &= ImageCompositor::composeRaw(photos, dir + "/frame.png", slotList, strip, {});
    lap("strip");
    const QString sheet = CutSheetMaker::composeCutCanvas(strip, at + "/Final", false, 6, 0);
    ok &= !sheet.isEmpty();
    lap("cut sheet");
    const QString qr = QrMaker::applyQrOverlay(collage, "https://gallery.example.com/HW/1/session_bench", 0, 0, 0);
    ok &= qr != collage;
    lap("QR overlay");
    DateTimeOverlay::Spec spec;
    spec.colorTime = spec.colorDay = spec.colorMonth = spec.colorYear = "#ffffff";
    spec.separator = "/";
    spec.timeStr = "14h05";
    spec.dayStr = "03";
    spec.monthStr = "06";
    spec.yearStr = "2026";
    spec.fontSizeNorm = 0.02;
    const QString stamped = DateTimeOverlay::apply(qr, spec);
    ok &= !stamped.isEmpty();
    lap("date-time overlay");
    if (!ok)
        return 1;
    std::printf("output %s|95\noutput %s|95\noutput %s|100\noutput %s|98\noutput %s|100\n", qPrintable(collage),
                qPrintable(strip), qPrintable(sheet), qPrintable(localOf(qr)), qPrintable(localOf(stamped)));
    return 0;
}

// The plain floor as its own process: every photo decoded once, every output encoded once, one
// after the other. The outputs' pixels come from raw files listed in `manifest` ("<raw> <width>
// <height> <quality>" per line), mapped, so reading them costs next to nothing.
int runFloor(const QString &dir, int photoCount, const QString &manifest)
{
    tjhandle d = tjInitDecompress();
    for (int i = 0; i < photoCount; ++i) {
        const QByteArray jpeg = readAll(QStringLiteral("%1/photo_%2.jpg").arg(dir).arg(i));
        int w = 0, h = 0, ss = 0, cs = 0;
        tjDecompressHeader3(d, reinterpret_cast<const uchar *>(jpeg.constData()), jpeg.size(), &w, &h, &ss, &cs);
        QImage image(w, h, QImage::Format_RGB32);
        if (tjDecompress2(d, reinterpret_cast<const uchar *>(jpeg.constData()), jpeg.size(), image.bits(), w,
                          int(image.bytesPerLine()), h, TJPF_BGRA, 0)
            != 0)
            return 1;
    }
    tjDestroy(d);
    QFile list(manifest);
    if (!list.open(QIODevice::ReadOnly))
        return 1;
    tjhandle c = tjInitCompress();
    for (const QByteArray &line : list.readAll().split('\n')) {
        const QList<QByteArray> v = line.split(' ');
        if (v.size() != 4)
            continue;
        const int w = v[1].toInt(), h = v[2].toInt();
        QFile raw(QString::fromUtf8(v[0]));
        if (!raw.open(QIODevice::ReadOnly))
            return 1;
        uchar *pixels = raw.map(0, raw.size());
        if (!pixels)
            return 1;
        unsigned char *buf = nullptr;
        unsigned long size = 0;
        if (tjCompress2(c, pixels, w, w * 4, h, TJPF_BGRX, &buf, &size, TJSAMP_420, v[3].toInt(), 0) != 0)
            return 1;
        tjFree(buf);
    }
    tjDestroy(c);
    return 0;
}

struct Run
{
    double wall = -1;
    double cpu = 0; // the child's user and system time
    QByteArray out;
};

double childrenCpu()
{
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Run runChild(const QStringList &args)
{
    Run run;
    const double cpu0 = childrenCpu();
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QCoreApplication::applicationFilePath(), args);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return run;
    run.wall = clock.nsecsElapsed() / 1e9;
    run.cpu = childrenCpu() - cpu0;
    run.out = process.readAllStandardOutput();
    return run;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0.0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    const bool child = argc > 1 && std::string(argv[1]) == "--child";
    if (child)
        HugePageMemory::restartWithHugePages(argv); // as the program runs
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QImageReader::setAllocationLimit(1024); // as start-up does: strips outgrow Qt's default
    const QStringList args = app.arguments();
    const auto value = [&args](const char *name, const QString &fallback) {
        const int at = args.indexOf(QLatin1String(name));
        return at > 0 ? args.value(at + 1) : fallback;
    };
    const int mode = value("--mode", "2").toInt();
    const int photoCount = value("--photos", "4").toInt() == 8 ? 8 : 4;
    if (child) {
        ImageCompositor::setResolutionMode(mode);
        const QString dir = value("--dir", {});
        qputenv("HOME", dir.toUtf8());
        return args.value(2) == QLatin1String("ours") ? runOurs(dir, value("--at", {}), photoCount, value("--event", "1").toInt())
                                                       : runFloor(dir, photoCount, value("--manifest", {}));
    }

    const bool smoke = args.contains("--smoke") || qEnvironmentVariableIsSet("MQ_BENCH_SMOKE");
    const int rounds = std::max(1, value("--rounds", smoke ? "1" : "5").toInt());
    QTemporaryDir tmp;
    const QString dir = value("--out", tmp.path());
    QDir().mkpath(dir);
    // The floor's raw pixels live in memory, not on the disk.
    QTemporaryDir rawDir(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/mq-bench-XXXXXX") : dir + "/raw-XXXXXX");

    // Inputs in bench_vips_collage's layout: a 4x6 frame at 300 dpi, slots in two columns.
    const QSize frameSize(1200, 1800);
    const QSize photoSize = smoke ? QSize(1200, 800) : QSize(6000, 4000);
    const int m = 60, rowsOfSlots = photoCount / 2;
    const int cw = (frameSize.width() - 3 * m) / 2, ch = (frameSize.height() - (rowsOfSlots + 1) * m) / rowsOfSlots;
    QImage frame(frameSize, QImage::Format_ARGB32);
    frame.fill(QColor(240, 230, 215));
    QFile slotFile(dir + "/slots.txt");
    slotFile.open(QIODevice::WriteOnly);
    {
        QPainter p(&frame);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (int r = 0; r < rowsOfSlots; ++r) {
            for (int c = 0; c < 2; ++c) {
                const QRect slot(m + c * (m + cw), m + r * (m + ch), cw, ch);
                p.fillRect(slot, Qt::transparent);
                slotFile.write(QStringLiteral("%1 %2 %3 %4\n").arg(slot.x()).arg(slot.y()).arg(slot.width()).arg(slot.height()).toUtf8());
            }
        }
    }
    slotFile.close();
    frame.save(dir + "/frame.png");
    for (int i = 0; i < photoCount; ++i)
        cameraLikePhoto(photoSize, i).save(QStringLiteral("%1/photo_%2.jpg").arg(dir).arg(i), "jpg", 92);
    int eventId = 0;
    {
        DatabaseManager db;
        if (!db.initialize(dir + "/bench.db")) {
            std::fprintf(stderr, "database failed\n");
            return 1;
        }
        EventRecord e;
        e.name = "Bench";
        eventId = db.createEvent(e);
    }

    const QStringList common{"--mode", QString::number(mode), "--photos", QString::number(photoCount), "--dir", dir,
                             "--event", QString::number(eventId)};
    std::map<QString, QList<double>> stepWall, stepCpu;
    QStringList stepOrder;
    QList<double> ours, floors, loads, oursCpu, floorsCpu;
    QString manifest;
    QString sizes;
    for (int round = 0; round < rounds; ++round) {
        loads.append(loadAverage());
        const QString at = QStringLiteral("%1/round%2").arg(dir).arg(round);
        const Run run = runChild(QStringList{"--child", "ours", "--at", at} + common);
        if (run.wall < 0) {
            std::fprintf(stderr, "a step failed\n");
            return 1;
        }
        ours.append(run.wall);
        oursCpu.append(run.cpu);
        QStringList outputs;
        for (const QByteArray &line : run.out.split('\n')) {
            if (line.startsWith("step ")) {
                const QList<QByteArray> v = line.mid(5).split('|');
                const QString name = QString::fromUtf8(v.value(0));
                if (!stepOrder.contains(name))
                    stepOrder << name;
                stepWall[name].append(v.value(1).toDouble());
                stepCpu[name].append(v.value(2).toDouble());
            } else if (line.startsWith("output ")) {
                outputs << QString::fromUtf8(line.mid(7));
            }
        }
        if (manifest.isEmpty()) {
            // The outputs' pixels, decoded once, for the floor to encode.
            manifest = rawDir.filePath("floor.txt");
            QFile list(manifest);
            list.open(QIODevice::WriteOnly);
            for (int i = 0; i < outputs.size(); ++i) {
                const QStringList v = outputs[i].split(QLatin1Char('|'));
                const QImage image = QImage(v.value(0)).convertToFormat(QImage::Format_RGB32);
                const QString raw = rawDir.filePath(QStringLiteral("out%1.raw").arg(i));
                QFile file(raw);
                file.open(QIODevice::WriteOnly);
                for (int y = 0; y < image.height(); ++y)
                    file.write(reinterpret_cast<const char *>(image.constScanLine(y)), image.width() * 4);
                list.write(QStringLiteral("%1 %2 %3 %4\n").arg(raw).arg(image.width()).arg(image.height()).arg(v.value(1)).toUtf8());
                if (i < 3)
                    sizes += QStringLiteral("%1%2x%3").arg(sizes.isEmpty() ? "" : ", ").arg(image.width()).arg(image.height());
            }
        }
        const Run floor = runChild(QStringList{"--child", "floor", "--manifest", manifest} + common);
        if (floor.wall < 0) {
            std::fprintf(stderr, "the floor failed\n");
            return 1;
        }
        floors.append(floor.wall);
        floorsCpu.append(floor.cpu);
        if (!args.contains("--out"))
            QDir(at).removeRecursively();
    }
    std::printf("session media, resolution mode %d, %d photos %dx%d%s, whole processes, %d rounds (medians), "
                "load average %.1f..%.1f\n",
                mode, photoCount, photoSize.width(), photoSize.height(), smoke ? " (smoke)" : "", rounds,
                *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()));
    std::printf("  collage, strip, cut sheet: %s\n", qPrintable(sizes));
    for (const QString &name : stepOrder)
        std::printf("  %-18s %.3f s   (cpu %.3f s)\n", qPrintable(name), median(stepWall[name]), median(stepCpu[name]));
    const double w = median(ours), f = median(floors);
    std::printf("  %-18s %.3f s (process, start to end; CPU %.3f s)\n", "ours", w, median(oursCpu));
    std::printf("  %-18s %.3f s   ratio %.2f (CPU %.3f s, ratio %.2f)\n", "floor (reference)", f, w / f, median(floorsCpu),
                median(oursCpu) / median(floorsCpu));
    std::printf("  per round (ours/floor):");
    for (int i = 0; i < ours.size(); ++i)
        std::printf(" %.2f", ours[i] / floors[i]);
    std::printf("\n  goals: eight photos within 2.0 x the floor, four photos within 2 s\n");
    return 0;
}
