// Time to rebuild every frame of one event at 600 dpi, as after a printer or resolution change,
// against the same number of `vips resize` runs in parallel on the same frame to the same size (the
// reference: decode, resize, encode of each frame, all cores busy), alternating, medians compared.
// Full run: 20 frames of 2400x3600 (a 4x6 frame as operators export it), 3 rounds (goal <= 1.3x).
// --smoke: 2 small frames, one round.

#include "db/databasemanager.h"
#include "events/eventmanager.h"
#include "imaging/imagecompositor.h"
#include "tests/common/testsandbox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

bool writeFrame(const QString& path, int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(QColor(240, 230, 250));
    QPainter p(&img);
    p.setPen(QPen(QColor(120, 60, 160), 12));
    for (int y = 0; y < h; y += h / 12)
        p.drawLine(0, y, w, y + h / 24);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRect(w / 10, h / 10, w * 8 / 10, h * 35 / 100), Qt::transparent);
    p.fillRect(QRect(w / 10, h * 55 / 100, w * 8 / 10, h * 35 / 100), Qt::transparent);
    p.end();
    return img.save(path, "PNG");
}

// Rebuilds the event's frames and returns the wall time in ms, or -1 on a time-out.
qint64 rebuild(EventManager& em, int eventId, int* processed)
{
    // The spy is connected before the rebuild is asked for, so the finish signal is caught even if
    // it fires during the call; its second argument carries the number of frames processed.
    QSignalSpy done(&em, &EventManager::eventLayoutNormalised);
    QElapsedTimer t;
    t.start();
    em.reprocessLayoutForEvent(eventId, false);
    // Waits up to 600 s (ten minutes) for the signal. Returning -1 makes main print the figure and
    // then exit with 1.
    if (!done.wait(600000))
        return -1;
    *processed = done.first().at(1).toInt();
    return t.elapsed();
}

// The reference: one `vips resize` per frame, all started at once; wall time until the last ends.
qint64 vipsResizeAll(const QString& vips, const QString& source, const QString& outDir, int count, QSize target,
                     QSize size)
{
    // Separate horizontal and vertical scale factors for `vips resize`; for example, a
    // 1200-pixel-wide target from a 2400-pixel-wide source gives 0.5.
    const double h = double(target.width()) / size.width();
    const double v = double(target.height()) / size.height();
    QElapsedTimer t;
    t.start();
    // Every process is started before any is waited on, so all of them run at once. The vector
    // keeps each QProcess alive until the wait loop has seen it end.
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < count; ++i) {
        runs.push_back(std::make_unique<QProcess>());
        // Each run writes its own out_N.png, so parallel runs never write the same file.
        runs.back()->start(vips, {QStringLiteral("resize"), source,
                                  QDir(outDir).filePath(QStringLiteral("out_%1.png").arg(i)), QString::number(h, 'f', 6),
                                  QStringLiteral("--vscale"), QString::number(v, 'f', 6)});
    }
    for (auto& run : runs) {
        // A single run that times out or exits non-zero makes the whole reference -1.
        if (!run->waitForFinished(600000) || run->exitCode() != 0)
            return -1;
    }
    return t.elapsed();
}

} // namespace

int main(int argc, char** argv)
{
    TestSandbox dir;
    // Defaults to the offscreen platform so the benchmark runs without a display, but keeps any
    // platform already set.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bool smoke = app.arguments().contains(QStringLiteral("--smoke"));
    // Only the text of warnings and critical messages is placed in the pattern, so the benchmark
    // figures stand out.
    qSetMessagePattern(QStringLiteral("%{if-warning}%{message}%{endif}%{if-critical}%{message}%{endif}"));

    const int frames = smoke ? 2 : 20;
    const QSize size = smoke ? QSize(600, 900) : QSize(2400, 3600);

    DatabaseManager db;
    if (!db.initialize(dir.filePath(QStringLiteral("bench.sqlite")))) {
        std::fprintf(stderr, "cannot open the database\n");
        return 1;
    }
    EventManager em(&db);
    // As with the rebuild, the spy is set up before the call; the new event's id is the first
    // argument of the first emission.
    QSignalSpy created(&em, &EventManager::eventCreated);
    if (!em.createEvent(QStringLiteral("Bench"), QString(), QString()) || created.isEmpty())
        return 1;
    const int eventId = created.first().first().toInt();
    const QString folder = em.eventFramesFolder(eventId);

    const QString first = QDir(folder).filePath(QStringLiteral("frame_00.png"));
    if (!writeFrame(first, size.width(), size.height()))
        return 1;
    // The copies are named frame_01 to frame_19 with two-digit zero padding, matching frame_00, so
    // all frames share one rendering.
    for (int i = 1; i < frames; ++i)
        QFile::copy(first, QDir(folder).filePath(QStringLiteral("frame_%1.png").arg(i, 2, 10, QLatin1Char('0'))));

    ImageCompositor::setResolutionMode(0); // the printer's 600 dpi canvas

    QTextStream out(stdout);
    int processed = 0;
    // The first, cold rebuild moves the originals into .originals; the later rounds rebuild from
    // there.
    const qint64 cold = rebuild(em, eventId, &processed);
    out << "frames: " << frames << " of " << size.width() << "x" << size.height() << ", target 600dpi\n";
    out << "first rebuild (keeps the originals): " << cold << " ms, " << processed << " processed, "
        << (processed ? cold / processed : 0) << " ms/frame\n";
    out.flush();
    // The check comes after printing, so the figures are visible even when the run fails.
    if (cold < 0 || processed != frames)
        return 1;
    // Read after the rebuild, this is the size the frames were rebuilt to; QImageReader reads only
    // the header.
    const QSize target = QImageReader(first).size();

    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vips"));
    const QString refDir = dir.filePath(QStringLiteral("vips"));
    QDir().mkpath(refDir);
    // vips starts from the same original as the rebuild if it exists, otherwise from the rebuilt
    // first frame.
    const QString source = QDir(folder).filePath(QStringLiteral(".originals/frame_00.png"));
    std::vector<qint64> ours, ref;
    const int rounds = smoke ? 1 : 3;
    // Our rebuild and the vips runs alternate within each round, so a change in machine load
    // affects both series alike.
    for (int round = 0; round < rounds; ++round) {
        const qint64 warm = rebuild(em, eventId, &processed);
        if (warm < 0 || processed != frames)
            return 1;
        ours.push_back(warm);
        if (!vips.isEmpty())
            ref.push_back(vipsResizeAll(vips, QFile::exists(source) ? source : first, refDir, frames, target, size));
    }
    // Sorts a copy and takes the middle element: the second of 3, or the only one in a smoke run.
    // median(ref) is called only when vips was found, so ref is never empty there.
    const auto median = [](std::vector<qint64> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    out << "rebuild from .originals: " << median(ours) << " ms (median of " << rounds << "), "
        << median(ours) / frames << " ms/frame, to " << target.width() << "x" << target.height() << "\n";
    if (vips.isEmpty()) {
        out << "vips not installed: no reference\n";
    } else {
        // A 0 ms reference median, or a -1 from failed runs, becomes 1, so the division never uses
        // zero or a negative number.
        const double ratio = double(median(ours)) / std::max<qint64>(1, median(ref));
        out << "vips resize, " << frames << " in parallel: " << median(ref) << " ms   ratio "
            << QString::number(ratio, 'f', 2) << "  goal <= 1.3  " << (ratio <= 1.3 ? "ok" : "SLOW") << "\n";
    }
    out.flush();
    return 0;
}
