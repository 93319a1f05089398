// Resident memory over a day of guests in one process. The booth's own managers (the program's
// manager wiring) make each guest's media the way the guest screens ask for them, one guest after
// the other: the photos saved with their rows, the collage, the uncut strip, the QR overlay, the
// date-time stamp, the print image prepared as a print job does, and the slideshow video. The
// photos are camera-sized (6000x4000) and the frame holds eight of them in resolution mode 2, the
// heaviest case (12800x19200 canvases). After each guest the booth is left idle for a moment, as
// between guests, and the figures are read: resident memory (VmRSS), the peak during the guest,
// the pixels the cache of recent pictures holds, and what the allocator holds in use and free.
// The verdict: resident memory levels off (its mean over the last 30 guests is within 64 MiB of
// the mean over the 30 before them) and stays well inside 8 GB.
//   bench_guestsoak [--smoke] [--guests N] [--photos 4|8] [--gap-ms N] [--no-video]
// --smoke: two guests with small photos. Run it inside a private network namespace when the
// program's HTTP port may be taken: unshare -n bash -c 'ip link set lo up; exec bin/bench_guestsoak'.

#include "app/managerwiring.h"
#include "base/fontsetup.h"
#include "base/hugepagememory.h"
#include "db/databasemanager.h"
#include "db/eventrecord.h"
#include "events/eventmanager.h"
#include "imaging/imagecompositor.h"
#include "imaging/recentimages.h"
#include "printing/printermanager.h"
#include "tests/common/cameralikephoto.h"
#include "tests/common/framefixture.h"
#include "tests/common/processstatus.h"
#include "tests/common/testsandbox.h"
#include "video/videocreator.h"

#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <cstdio>

#include <malloc.h>

namespace {


// Starts a fresh peak: the kernel's high-water mark of resident memory is reset to now.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

int arenaCount()
{
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    if (!out)
        return -1;
    malloc_info(0, out);
    fclose(out);
    const int count = int(QByteArray(text, qsizetype(size)).count("<heap nr="));
    free(text);
    return count;
}

// Waits for one emission of `signal`, at most `ms`; the first argument as text.
template<typename Sender, typename Signal>
QString await(Sender *sender, Signal signal, int ms = 180000)
{
    QSignalSpy spy(sender, signal);
    if (!spy.wait(ms) && spy.isEmpty())
        return QStringLiteral("<timed out>");
    return spy.first().isEmpty() ? QString() : spy.first().at(0).toString();
}

QString local(const QString &pathOrUrl)
{
    return QUrl(pathOrUrl).isLocalFile() ? QUrl(pathOrUrl).toLocalFile() : pathOrUrl;
}

struct Sample
{
    qint64 rss = 0, peak = 0, cache = 0, inUse = 0, freeHeld = 0;
    int arenas = 0;
    double seconds = 0;
};

} // namespace

int main(int argc, char **argv)
{
    HugePageMemory::restartWithHugePages(argv); // as the program runs
    TestSandbox sandbox;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false");
    FontSetup::install();
    QGuiApplication app(argc, argv);
    QImageReader::setAllocationLimit(1024); // as start-up does
    qSetMessagePattern(QStringLiteral("%{if-critical}%{message}%{endif}"));
    const QStringList args = app.arguments();
    const auto value = [&args](const char *name, int fallback) {
        const int at = args.indexOf(QLatin1String(name));
        return at > 0 ? args.value(at + 1).toInt() : fallback;
    };
    const bool smoke = args.contains("--smoke") || qEnvironmentVariableIsSet("MQ_BENCH_SMOKE");
    const int guests = std::max(1, value("--guests", smoke ? 2 : 100));
    const int photoCount = value("--photos", 8) == 4 ? 4 : 8;
    const int gapMs = std::max(0, value("--gap-ms", smoke ? 500 : 4000));
    const bool video = !args.contains("--no-video");
    const QSize photoSize = smoke ? QSize(1200, 800) : QSize(6000, 4000);

    DatabaseManager db;
    if (!db.initialize(sandbox.filePath("booth.db")))
        return 1;
    ManagerWiring wiring(&db);
    wiring.createAndWire();
    EventManager *em = wiring.eventManager();
    ImageCompositor::setResolutionMode(2); // the booth's default

    // An event whose frame holds the photos in two columns (a 4x6 frame at 300 dpi).
    const QString frame = sandbox.filePath("Frames/soak.png");
    const int m = 60, rows = photoCount / 2, cw = (1200 - 3 * m) / 2, ch = (1800 - (rows + 1) * m) / rows;
    QList<QRect> holes;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 2; ++c)
            holes << QRect(m + c * (m + cw), m + r * (m + ch), cw, ch);
    if (!writeAnalysedFrame(frame, QSize(1200, 1800), holes, QColor(240, 230, 215)))
        return 1;
    EventRecord e;
    e.name = QStringLiteral("Soak");
    e.selectedLayout = frame;
    e.finalPath = sandbox.filePath("Final");
    const int eventId = db.createEvent(e);
    QDir().mkpath(e.finalPath);

    QStringList originals;
    for (int i = 0; i < photoCount; ++i) {
        originals << sandbox.filePath(QStringLiteral("camera/IMG_%1.JPG").arg(i));
        QDir().mkpath(QFileInfo(originals.last()).absolutePath());
        cameraLikePhoto(photoSize, i).save(originals.last(), "JPEG", 92);
    }

    std::printf("guests in one process: %d photos %dx%d per guest, frame of %d slots, resolution mode 2%s, %d ms idle "
                "after each\n",
                photoCount, photoSize.width(), photoSize.height(), photoCount, video ? ", slideshow video" : "", gapMs);
    std::printf("guest  seconds  resident MiB  peak MiB  cache MiB  heap in use MiB  heap free MiB  arenas\n");
    QList<Sample> samples;
    QThreadPool printPool; // a print job runs on its own thread
    printPool.setMaxThreadCount(1);
    for (int guest = 1; guest <= guests; ++guest) {
        resetPeak();
        QElapsedTimer took;
        took.start();
        const QString sessionId = QStringLiteral("session_%1").arg(guest, 4, 10, QLatin1Char('0'));
        const QString folder = sandbox.filePath("Originals/" + sessionId);
        QDir().mkpath(folder);
        QStringList photos;
        for (const QString &original : std::as_const(originals)) {
            photos << folder + QLatin1Char('/') + QFileInfo(original).fileName();
            QFile::copy(original, photos.last());
        }

        em->saveSessionPhotosAsync(eventId, photos, sessionId);
        await(em, &EventManager::sessionPhotosSaved);
        em->processCollageWithTransformsAsync(eventId, photos, {}, sessionId, true);
        const QString collage = await(em, &EventManager::collageReady);
        em->processCollageNoCutAsync(eventId, photos, {}, sessionId);
        const QString strip = await(em, &EventManager::previewReady);
        em->applyQrOverlayAsync(collage, QStringLiteral("https://gallery.example.com/m/%1/%2").arg(eventId).arg(sessionId),
                                QStringLiteral("single"), 0, 0, 0.14, eventId);
        const QString qr = await(em, &EventManager::qrOverlayReady);
        em->applyDateTimeOverlayAsync(qr, 0.5, 0.97, 0.02, "#ffffff", "#ffffff", "#ffffff", "#ffffff", "/", "14h05", "03",
                                      "06", "2026");
        const QString stamped = await(em, &EventManager::dateTimeOverlayReady);
        bool printed = false;
        printPool.start([&printed, path = local(stamped)] {
            const QImage image = PrinterManager::prepareImageForPrint(path, false, 1.0, QStringLiteral("6x4"));
            const QImage page = PrinterManager::renderPrintCanvas(image, 3688, 2480, 0, 0, 0, 0, 0);
            printed = !page.isNull();
        });
        QString videoPath;
        if (video) {
            wiring.videoCreator()->createVideoFromImages(photos, e.finalPath + "/video_" + sessionId + ".mp4", 30, 1920);
            videoPath = await(wiring.videoCreator(), &VideoCreator::videoCreationFinished);
        }
        printPool.waitForDone();
        if (collage.isEmpty() || strip.isEmpty() || !QFileInfo::exists(local(stamped)) || !printed
            || (video && !QFileInfo::exists(videoPath))) {
            std::fprintf(stderr, "guest %d: a step failed (collage %s, strip %s, stamp %s, print %d, video %s)\n", guest,
                         qPrintable(collage), qPrintable(strip), qPrintable(stamped), int(printed), qPrintable(videoPath));
            return 1;
        }
        Sample s;
        s.seconds = took.elapsed() / 1000.0;
        // Between guests: the screens go back to the start and the booth waits.
        QTest::qWait(gapMs);
        (void)QTest::qWaitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 30000);
        const struct mallinfo2 heap = mallinfo2();
        s.rss = processStatusKiB("VmRSS:") / 1024;
        s.peak = processStatusKiB("VmHWM:") / 1024;
        s.cache = RecentImages::heldBytes() >> 20;
        s.inUse = qint64((heap.uordblks + heap.hblkhd) >> 20);
        s.freeHeld = qint64(heap.fordblks >> 20);
        s.arenas = arenaCount();
        samples << s;
        std::printf("%5d  %7.1f  %12lld  %8lld  %9lld  %15lld  %13lld  %6d\n", guest, s.seconds, s.rss, s.peak, s.cache,
                    s.inUse, s.freeHeld, s.arenas);
        std::fflush(stdout);
        // The guest's files go, as an operator's clean-up would; the booth's memory is what is measured.
        QDir(folder).removeRecursively();
        for (const QString &name : QDir(e.finalPath).entryList(QDir::Files))
            QFile::remove(e.finalPath + QLatin1Char('/') + name);
    }

    const auto meanRss = [&samples](int from, int to) { // guests from..to, 1-based, inclusive
        double sum = 0;
        int n = 0;
        for (int g = std::max(1, from); g <= std::min(int(samples.size()), to); ++g, ++n)
            sum += samples[g - 1].rss;
        return n ? sum / n : 0.0;
    };
    qint64 maxRss = 0, maxPeak = 0;
    for (const Sample &s : std::as_const(samples)) {
        maxRss = std::max(maxRss, s.rss);
        maxPeak = std::max(maxPeak, s.peak);
    }
    const int n = int(samples.size());
    std::printf("resident after guest 1: %lld MiB, highest after a guest: %lld MiB, after the last: %lld MiB; highest "
                "peak during a guest: %lld MiB (8 GB = 7629 MiB)\n",
                samples.first().rss, maxRss, samples.last().rss, maxPeak);
    if (n >= 60) {
        const double before = meanRss(n - 59, n - 30), last = meanRss(n - 29, n);
        std::printf("mean resident, guests %d-%d: %.0f MiB; guests %d-%d: %.0f MiB (%+.0f MiB): %s\n", n - 59, n - 30,
                    before, n - 29, n, last, last - before,
                    last - before <= 64 ? "levels off" : "STILL GROWING");
    }
    std::printf("goal: resident memory levels off and stays well inside 8 GB (highest peak %s)\n",
                maxPeak < 6 * 1024 ? "below 6 GiB" : "ABOVE 6 GiB");
    return 0;
}
