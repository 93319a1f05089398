// A whole session's media on camera-sized photos: four photos saved with their rows, the collage,
// the uncut strip, the cut sheet, the QR overlay and the date-time stamp, each step timed and the
// whole. When bench_vips_collage sits beside this program, the collage is also timed with libvips
// on the same inputs and the ratio printed.
//   bench_sessionmedia [--smoke] [--out DIR]   (goals: whole < 3 s, collage <= 1.5 x libvips)
// --out keeps the inputs and results in DIR to look at.

#include "base/hugepagememory.h"
#include "db/databasemanager.h"
#include "db/eventrecord.h"
#include "imaging/imagecompositor.h"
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
#include <QTemporaryDir>

#include <cstdio>

namespace {

QImage makePhoto(QSize size, int seed)
{
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor::fromHsv((seed * 70) % 360, 160, 220));
    g.setColorAt(1, QColor::fromHsv((seed * 70 + 120) % 360, 200, 90));
    p.fillRect(img.rect(), g);
    for (int i = 0; i < 60; ++i)
        p.fillRect(QRect((i * 997) % size.width(), (i * 613) % size.height(), size.width() / 20, size.height() / 30),
                   QColor::fromHsv((i * 37) % 360, 200, 200));
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    HugePageMemory::restartWithHugePages(argv);  // as the program runs
    QGuiApplication app(argc, argv);
    QImageReader::setAllocationLimit(1024);  // as start-up does: strips outgrow Qt's default
    const bool smoke = app.arguments().contains("--smoke") || qEnvironmentVariableIsSet("MQ_BENCH_SMOKE");
    QTemporaryDir tmp;
    const int outAt = app.arguments().indexOf("--out");
    const QString dir = outAt > 0 ? app.arguments().value(outAt + 1) : tmp.path();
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
    QFile slotsTxt(dir + "/slots.txt");
    slotsTxt.open(QIODevice::WriteOnly);
    slotsTxt.write(QStringLiteral("%1 %2\n").arg(frameSize.width()).arg(frameSize.height()).toUtf8());
    QVariantList slotList;
    QStringList photos;
    for (int i = 0; i < rects.size(); ++i) {
        const QRect r = rects[i];
        slotsTxt.write(QStringLiteral("%1 %2 %3 %4\n").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toUtf8());
        slotList.append(QVariantMap{{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}});
        photos << QStringLiteral("%1/photo_%2.jpg").arg(dir).arg(i);
        makePhoto(photoSize, i).save(photos.last(), "jpg", 92);
    }
    slotsTxt.close();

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
        double seconds;
    };
    QList<Step> steps;
    QElapsedTimer whole, t;
    whole.start();
    bool ok = true;

    t.start();
    SessionPhotoSaver saver(&db);
    ok &= saver.saveSessionPhotos(eventId, photos, "session_bench");
    steps.append({"save 4 photos", t.nsecsElapsed() / 1e9});

    t.restart();
    const QString collage = dir + "/collage.jpg";
    ok &= ImageCompositor::compose(photos, dir + "/frame.png", slotList, collage, {}, "DS-RX1");
    const double collageSeconds = t.nsecsElapsed() / 1e9;
    steps.append({"collage", collageSeconds});

    t.restart();
    const QString strip = dir + "/strip.jpg";
    ok &= ImageCompositor::composeRaw(photos, dir + "/frame.png", slotList, strip, {});
    steps.append({"strip", t.nsecsElapsed() / 1e9});

    t.restart();
    ok &= !CutSheetMaker::composeCutCanvas(strip, dir + "/Final", false, 6, 0).isEmpty();
    steps.append({"cut sheet", t.nsecsElapsed() / 1e9});

    t.restart();
    const QString qr = QrMaker::applyQrOverlay(collage, "https://gallery.example.com/HW/1/session_bench", 0, 0, 0);
    ok &= qr != collage;
    steps.append({"QR overlay", t.nsecsElapsed() / 1e9});

    t.restart();
    DateTimeOverlay::Spec spec;
    spec.colorTime = spec.colorDay = spec.colorMonth = spec.colorYear = "#ffffff";
    spec.separator = "/";
    spec.timeStr = "14h05";
    spec.dayStr = "03";
    spec.monthStr = "06";
    spec.yearStr = "2026";
    spec.fontSizeNorm = 0.02;
    ok &= !DateTimeOverlay::apply(qr, spec).isEmpty();
    steps.append({"date-time overlay", t.nsecsElapsed() / 1e9});
    const double total = whole.nsecsElapsed() / 1e9;

    std::printf("session media, photos %dx%d%s\n", photoSize.width(), photoSize.height(), smoke ? " (smoke)" : "");
    for (const Step &s : steps)
        std::printf("  %-18s %.3f s\n", s.name, s.seconds);
    std::printf("  %-18s %.3f s (goal < 3 s)\n", "whole", total);

    const QString vips = QCoreApplication::applicationDirPath() + "/bench_vips_collage";
    if (QFile::exists(vips)) {
        QProcess p;
        p.start(vips, {dir, "1"});
        if (p.waitForFinished(120000) && p.exitCode() == 0) {
            const double v = p.readAllStandardOutput().trimmed().toDouble();
            if (v > 0)
                std::printf("  collage vs libvips: %.3f s / %.3f s = %.2f (goal <= 1.5)\n", collageSeconds, v,
                            collageSeconds / v);
        }
    } else {
        std::printf("  (bench_vips_collage not built: no libvips comparison)\n");
    }
    if (!ok) {
        std::fprintf(stderr, "a step failed\n");
        return 1;
    }
    return 0;
}
