// Time to rebuild every frame of one event at 600 dpi, as after a printer or resolution change.
// Full run: 20 frames of 2400x3600 (a 4x6 frame as operators export it). --smoke: 2 small frames.

#include "db/databasemanager.h"
#include "events/eventmanager.h"
#include "imaging/imagecompositor.h"
#include "tests/common/testsandbox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTextStream>

#include <cstdio>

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
    QSignalSpy done(&em, &EventManager::eventLayoutNormalised);
    QElapsedTimer t;
    t.start();
    em.reprocessLayoutForEvent(eventId, false);
    if (!done.wait(600000))
        return -1;
    *processed = done.first().at(1).toInt();
    return t.elapsed();
}

} // namespace

int main(int argc, char** argv)
{
    TestSandbox dir;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bool smoke = app.arguments().contains(QStringLiteral("--smoke"));
    qSetMessagePattern(QStringLiteral("%{if-warning}%{message}%{endif}%{if-critical}%{message}%{endif}"));

    const int frames = smoke ? 2 : 20;
    const QSize size = smoke ? QSize(600, 900) : QSize(2400, 3600);

    DatabaseManager db;
    if (!db.initialize(dir.filePath(QStringLiteral("bench.sqlite")))) {
        std::fprintf(stderr, "cannot open the database\n");
        return 1;
    }
    EventManager em(&db);
    QSignalSpy created(&em, &EventManager::eventCreated);
    if (!em.createEvent(QStringLiteral("Bench"), QString(), QString()) || created.isEmpty())
        return 1;
    const int eventId = created.first().first().toInt();
    const QString folder = em.eventFramesFolder(eventId);

    const QString first = QDir(folder).filePath(QStringLiteral("frame_00.png"));
    if (!writeFrame(first, size.width(), size.height()))
        return 1;
    for (int i = 1; i < frames; ++i)
        QFile::copy(first, QDir(folder).filePath(QStringLiteral("frame_%1.png").arg(i, 2, 10, QLatin1Char('0'))));

    ImageCompositor::setResolutionMode(0); // the printer's 600 dpi canvas

    QTextStream out(stdout);
    int processed = 0;
    const qint64 cold = rebuild(em, eventId, &processed);
    out << "frames: " << frames << " of " << size.width() << "x" << size.height() << ", target 600dpi\n";
    out << "first rebuild (keeps the originals): " << cold << " ms, " << processed << " processed, "
        << (processed ? cold / processed : 0) << " ms/frame\n";
    const qint64 warm = rebuild(em, eventId, &processed);
    out << "rebuild from .originals: " << warm << " ms, " << processed << " processed, "
        << (processed ? warm / processed : 0) << " ms/frame\n";
    out.flush();
    return (cold < 0 || warm < 0 || processed != frames) ? 1 : 0;
}
