/*
 * Covers ImageCompositor's static settings, its helpers for RAM ceilings, scaling, cropping and
 * background sampling, and its two whole-frame paths: compose, which builds a collage sized by
 * resolution mode and printer string, and composeRaw, which builds a strip. init() replaces
 * SystemMemory's query with one that returns 0, which the tests show yields a 100 MP ceiling, and
 * resets the resolution mode, so a test that changes either needs no cleanup of its own. Photos
 * are generated once in initTestCase, while each test generates its frames with transparent holes
 * where its slots are. CompositionReport collects the empty slot indices and the photos that
 * failed to decode.
 */
#include "imagingfixtures.h"

#include "imaging/imagecompositor.h"
#include "imaging/recentimages.h"
#include "imaging/systemmemory.h"
#include "tests/common/testwaits.h"

#include <QImageReader>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

#include <cmath>

// Settings, placement and whole-frame collages.
class tst_ImageCompositor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void settings();
    void heavyPoolHasOneThread();
    void ramCeiling_data();
    void ramCeiling();
    void capScaleForRam();
    void memInfoParsing();
    void originalPhotoScale();
    void backgroundColour();
    void loadAtSlotSize_data();
    void loadAtSlotSize();
    void crops();
    void collageByMode_data();
    void collageByMode();
    void qw410Collage();
    void missingAndBrokenPhotosLeaveBlankSlots();
    void processorSeesSlotSizedPhotos();
    void rawStripUsesBackgroundAndRamCeiling();
    void refusals();
    void composesWhileGlobalPoolIsBusy();
    void overlayDrawnOnlyWhereItShowsGivesTheSamePixels_data();
    void overlayDrawnOnlyWhereItShowsGivesTheSamePixels();
    void stripOfTheCollagesCanvasIsTheCollagesPicture();

private:
    QString framePath(const QSize &size, const QList<QRect> &holes, const QString &name);
    QTemporaryDir m_dir;
    QString m_bigPhoto;   // 6000x4000 gradient
    QString m_green;      // 600x400
    QString m_blue;       // 400x600
    // The frame and photo colours are compared through Fixtures::near with a tolerance, because
    // JPEG saving shifts them slightly.
    const QColor m_frameColour{200, 30, 60};
    const QColor m_greenColour{20, 200, 40};
    const QColor m_blueColour{30, 40, 220};
};

QString tst_ImageCompositor::framePath(const QSize &size, const QList<QRect> &holes, const QString &name)
{
    return Fixtures::save(Fixtures::frame(size, holes, m_frameColour), m_dir.filePath(name));
}

void tst_ImageCompositor::initTestCase()
{
    // The limit is in megabytes; the 6000x4000 photo needs about 96 MB as 32-bit pixels, well
    // under it.
    QImageReader::setAllocationLimit(1024);  // as the program does at start-up
    m_bigPhoto = Fixtures::save(Fixtures::gradient({6000, 4000}), m_dir.filePath("big.jpg"), "jpg", 60);
    m_green = Fixtures::save(Fixtures::solid({600, 400}, m_greenColour), m_dir.filePath("green.jpg"), "jpg", 95);
    m_blue = Fixtures::save(Fixtures::solid({400, 600}, m_blueColour), m_dir.filePath("blue.jpg"), "jpg", 95);
}

void tst_ImageCompositor::init()
{
    SystemMemory::setQuery([] { return quint64(0); });  // ceiling 100 MP
    ImageCompositor::setResolutionMode(0);
}

void tst_ImageCompositor::cleanupTestCase()
{
    // An empty function restores the real memory query, which memInfoParsing also relies on.
    SystemMemory::setQuery({});
}

void tst_ImageCompositor::settings()
{
    // Out-of-range modes such as 3 and -1 are stored as 0.
    for (const auto &[given, stored] : {std::pair{3, 0}, {-1, 0}, {1, 1}, {2, 2}, {0, 0}}) {
        ImageCompositor::setResolutionMode(given);
        QCOMPARE(ImageCompositor::resolutionMode(), stored);
    }
    // 1200 and 0 are both stored as 600, while 300 and 600 are kept.
    for (const auto &[given, stored] : {std::pair{1200, 600}, {300, 300}, {0, 600}, {600, 600}}) {
        ImageCompositor::setPrinterDpi(given);
        QCOMPARE(ImageCompositor::printerDpi(), stored);
    }
}

void tst_ImageCompositor::heavyPoolHasOneThread()
{
    QThreadPool *pool = ImageCompositor::heavyComposePool();
    // Every call returns the same pool, and its single low-priority thread runs heavy compositions
    // one at a time.
    QCOMPARE(pool, ImageCompositor::heavyComposePool());
    QCOMPARE(pool->maxThreadCount(), 1);
    QCOMPARE(pool->threadPriority(), QThread::LowPriority);
}

void tst_ImageCompositor::ramCeiling_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<double>("ceiling");
    QTest::newRow("8 GB free") << quint64(8000000000) << 400.0;
    QTest::newRow("500 MB free") << quint64(500000000) << 40.0;
    QTest::newRow("1.2 GB free") << quint64(1200000000) << 60.0;
    // A failed query reads as 0 bytes, and the ceiling falls back to 100 MP.
    QTest::newRow("query failed") << quint64(0) << 100.0;
}

void tst_ImageCompositor::ramCeiling()
{
    QFETCH(quint64, bytes);
    QFETCH(double, ceiling);
    SystemMemory::setQuery([bytes] { return bytes; });
    QCOMPARE(ImageCompositor::ramMegapixelCeiling(), ceiling);
}

void tst_ImageCompositor::capScaleForRam()
{
    // 2480x3688 is 9.146 MP; at scale 2 that is 36.6 MP, under 100, so the scale is kept.
    QCOMPARE(ImageCompositor::capScaleForRam(2.0, 2480, 3688, "compose"), 2.0);
    // At scale 4 it is 146.34 MP, so the scale is multiplied by sqrt(100/146.34) = 0.827, which
    // gives 3.31.
    const double capped = ImageCompositor::capScaleForRam(4.0, 2480, 3688, "compose");
    QVERIFY(std::abs(capped - 4.0 * std::sqrt(100.0 / 146.3418)) < 1e-3);
    QVERIFY(std::abs(capped - 3.31) < 0.01);
    // An oversized canvas at scale 0.5 comes back as 1.0, while the small one below keeps 0.5.
    QCOMPARE(ImageCompositor::capScaleForRam(0.5, 100000, 100000, "compose"), 1.0);
    QCOMPARE(ImageCompositor::capScaleForRam(0.5, 100, 100, "compose"), 0.5);
}

void tst_ImageCompositor::memInfoParsing()
{
    // The value is given in kB and returned in bytes, 2048 * 1024; without a MemAvailable line the
    // result is 0.
    QCOMPARE(SystemMemory::parseMemAvailable("MemTotal: 100 kB\nMemAvailable:    2048 kB\n"),
             quint64(2048 * 1024));
    QCOMPARE(SystemMemory::parseMemAvailable("MemTotal: 100 kB\n"), quint64(0));
    SystemMemory::setQuery({});
    QVERIFY(SystemMemory::availablePhysicalMemory() > 0);  // the real /proc/meminfo
}

void tst_ImageCompositor::originalPhotoScale()
{
    const QVariantList two{Fixtures::slot(0, 0, 800, 1200), Fixtures::slot(0, 0, 900, 1100)};
    // 900x1100 is larger; photo 1.5 is wider than 0.818: usable width 4000 * 900/1100.
    QVERIFY(std::abs(ImageCompositor::originalPhotoScale({m_bigPhoto}, two) - 4000.0 * 900 / 1100 / 900) < 1e-9);
    const QVariantList one{Fixtures::slot(0, 0, 800, 1200)};
    // The 800x1200 slot is narrower than the 1.5 photo, so the usable width is 4000 * 800 / 1200 =
    // 2666.7, and over 800 that gives 3.333.
    QVERIFY(std::abs(ImageCompositor::originalPhotoScale({m_bigPhoto}, one) - 3.3333) < 1e-3);
    // With the small 600x400 photo listed first, the scale is 1.0.
    QCOMPARE(ImageCompositor::originalPhotoScale({m_green, m_bigPhoto}, one), 1.0);
    // The empty and missing paths are skipped and the big photo still sets the scale.
    QVERIFY(ImageCompositor::originalPhotoScale({"", m_dir.filePath("none.jpg"), m_bigPhoto}, one) > 3.3);
    // A slot with zero width gives 1.0.
    QCOMPARE(ImageCompositor::originalPhotoScale({m_bigPhoto}, {Fixtures::slot(0, 0, 0, 100)}), 1.0);
}

void tst_ImageCompositor::backgroundColour()
{
    QImage clear(100, 60, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    // A wholly transparent image falls back to white.
    QCOMPARE(ImageCompositor::sampleBackgroundColor(clear), QColor(Qt::white));
    clear.setPixel(50, 0, qRgba(10, 20, 30, 127));
    clear.setPixel(50, 59, qRgba(40, 50, 60, 128));
    // The pixel with alpha 127 is ignored and the one with alpha 128 is used, returned fully
    // opaque.
    QCOMPARE(ImageCompositor::sampleBackgroundColor(clear), QColor(40, 50, 60, 255));
    QCOMPARE(ImageCompositor::sampleBackgroundColor(QImage()), QColor(Qt::white));
}

void tst_ImageCompositor::loadAtSlotSize_data()
{
    QTest::addColumn<QSize>("slotSize");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QSize>("decoded");
    QTest::addColumn<double>("factor");
    // Covering 600x900 needs height 900 from 4000, a factor of 0.225, which decodes to 1350x900;
    // zoom 2 doubles it to 0.45.
    QTest::newRow("zoom 1") << QSize(600, 900) << 1.0 << QSize(1350, 900) << 0.225;
    QTest::newRow("zoom 2") << QSize(600, 900) << 2.0 << QSize(2700, 1800) << 0.45;
    QTest::newRow("zoom below 1 counts as 1") << QSize(600, 900) << 0.5 << QSize(1350, 900) << 0.225;
    // The photo is never enlarged at load: a larger slot or no slot size keeps the native
    // 6000x4000 with factor 1.
    QTest::newRow("slot larger than photo") << QSize(7000, 5000) << 1.0 << QSize(6000, 4000) << 1.0;
    QTest::newRow("no slot size") << QSize(0, 0) << 1.0 << QSize(6000, 4000) << 1.0;
}

void tst_ImageCompositor::loadAtSlotSize()
{
    QFETCH(QSize, slotSize);
    QFETCH(double, zoom);
    QFETCH(QSize, decoded);
    QFETCH(double, factor);
    double loadFactor = -1;
    const QImage image = ImageCompositor::loadImageScaled(m_bigPhoto, slotSize, zoom, &loadFactor);
    QCOMPARE(image.size(), decoded);
    QCOMPARE(loadFactor, factor);
    // A missing file gives a null image.
    QVERIFY(ImageCompositor::loadImageScaled(m_dir.filePath("none.jpg"), slotSize, 1, &loadFactor).isNull());
}

void tst_ImageCompositor::crops()
{
    const QImage photo = Fixtures::gradient({1350, 900});
    const auto redAt = [](const QImage &img, int x, int y) { return qRed(img.pixel(x, y)); };
    const auto column = [](int x) { return x * 255 / 1349; };
    double factor = 0;

    // Centred cover of 1350 columns into 600 starts the window at (1350 - 600) / 2 = 375, with
    // factor 1.
    QImage out = ImageCompositor::coverCrop(photo, {600, 900}, &factor);
    QCOMPARE(out.size(), QSize(600, 900));
    QCOMPARE(factor, 1.0);
    QVERIFY(std::abs(redAt(out, 0, 450) - column(375)) <= 1);

    // tx = 0.5 moves the photo right by half the slot: the window starts at column 75.
    out = ImageCompositor::applyPhotoTransform(photo, {600, 900}, 1.0, 0.5, 0, &factor);
    QCOMPARE(out.size(), QSize(600, 900));
    QVERIFY(std::abs(redAt(out, 0, 450) - column(75)) <= 1);

    // tx = -1: window from column 975, only 375 columns left, height cut to 563, enlarged.
    out = ImageCompositor::applyPhotoTransform(photo, {600, 900}, 1.0, -1.0, 0, &factor);
    QCOMPARE(out.size(), QSize(600, 900));
    QCOMPARE(factor, 600.0 / 375.0);
    QVERIFY(std::abs(redAt(out, 0, 0) - column(975)) <= 2);
    QVERIFY(std::abs(qGreen(out.pixel(0, 899)) - 562 * 255 / 899) <= 3);

    // Zoom 2 on the same photo shows the middle half.
    out = ImageCompositor::applyPhotoTransform(photo, {600, 900}, 2.0, 0, 0, &factor);
    QCOMPARE(factor, 2.0);
    QVERIFY(std::abs(redAt(out, 0, 450) - column(525)) <= 2);

    // A null photo gives a null result, and a zero-width slot returns the photo at its own size.
    QVERIFY(ImageCompositor::coverCrop(QImage(), {10, 10}).isNull());
    QCOMPARE(ImageCompositor::applyPhotoTransform(photo, {0, 10}, 1, 0, 0).size(), photo.size());
}

void tst_ImageCompositor::collageByMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<bool>("bigFirst");
    QTest::addColumn<QSize>("output");
    QTest::newRow("mode 0: 4x6 at 300 dpi resampled to 2480x3688") << 0 << QSize(1205, 1795) << false << QSize(2480, 3688);
    QTest::newRow("mode 1: twice the canvas") << 1 << QSize(1205, 1795) << false << QSize(4818, 7177);
    // The first photo sets the scale: 4017 / 1205 and 5983 / 1795 are both 3.333, the
    // originalPhotoScale of the 6000x4000 photo in an 800x1200 slot.
    QTest::newRow("mode 2: first photo's native size") << 2 << QSize(1205, 1795) << true << QSize(4017, 5983);
    // Mode 0 keeps a square frame square instead of stretching it to the 2480x3688 portrait.
    QTest::newRow("mode 0: square keeps its aspect") << 0 << QSize(2000, 2000) << false << QSize(2409, 2409);
}

void tst_ImageCompositor::collageByMode()
{
    QFETCH(int, mode);
    QFETCH(QSize, frame);
    QFETCH(bool, bigFirst);
    QFETCH(QSize, output);
    ImageCompositor::setResolutionMode(mode);
    const QRect a(100, 100, 800, 1200), b(100, 1350, 1000, 400);
    const QString overlay = framePath(frame, {a, b}, "collage.png");
    const QVariantList slotList{Fixtures::slot(100, 100, 800, 1200), Fixtures::slot(100, 1350, 1000, 400)};
    const QString out = m_dir.filePath("out/collage.jpg");
    CompositionReport report;
    QVERIFY(ImageCompositor::compose({bigFirst ? m_bigPhoto : m_green, m_blue}, overlay, slotList, out, {}, "DS-RX1",
                                     {}, &report));
    QVERIFY(report.isComplete());
    const QImage result(out);
    QCOMPARE(result.size(), output);
    const auto at = [&](int x, int y) {
        // Maps a frame coordinate onto the output, whatever size the mode produced.
        return result.pixel(x * result.width() / frame.width(), y * result.height() / frame.height());
    };
    // The big photo is a gradient with no single colour to check.
    if (!bigFirst)
        QVERIFY(Fixtures::near(at(500, 700), m_greenColour, 8));
    QVERIFY(Fixtures::near(at(600, 1550), m_blueColour, 8));
    QVERIFY(Fixtures::near(at(50, 50), m_frameColour, 8));
}

void tst_ImageCompositor::qw410Collage()
{
    // Portrait: shrunk by 0.975 to 1170x1755 and centred at 15, 22 on the frame's colour.
    const QString overlay = framePath({1200, 1800}, {{0, 0, 1200, 900}}, "qw.png");
    const QString out = m_dir.filePath("qw.jpg");
    ImageCompositor::setResolutionMode(1);  // no effect on QW410
    // Worked numbers: 1200 * 0.975 = 1170 and 1800 * 0.975 = 1755; centring leaves (1200 - 1170) /
    // 2 = 15 and (1800 - 1755) / 2 = 22.5, which becomes 22.
    QVERIFY(ImageCompositor::compose({m_blue}, overlay, {Fixtures::slot(0, 0, 1200, 900)}, out, {}, "dnp qw-410"));
    QImage result(out);
    QCOMPARE(result.size(), QSize(1200, 1800));
    QVERIFY(Fixtures::near(result.pixel(600, 5), m_frameColour, 10));    // border above the shrunk collage
    QVERIFY(Fixtures::near(result.pixel(6, 400), m_frameColour, 10));    // border at the left
    QVERIFY(Fixtures::near(result.pixel(600, 40), m_blueColour, 10));    // the photo starts at 22
    QVERIFY(Fixtures::near(result.pixel(30, 400), m_blueColour, 10));

    // Landscape is not shrunk: the photo reaches the edge.
    const QString wide = framePath({1800, 1200}, {{0, 0, 900, 1200}}, "qwwide.png");
    QVERIFY(ImageCompositor::compose({m_blue}, wide, {Fixtures::slot(0, 0, 900, 1200)}, out, {}, "QW410"));
    result = QImage(out);
    QCOMPARE(result.size(), QSize(1800, 1200));
    QVERIFY(Fixtures::near(result.pixel(2, 2), m_blueColour, 10));
}

void tst_ImageCompositor::missingAndBrokenPhotosLeaveBlankSlots()
{
    const QString overlay = framePath({1205, 1795}, {{100, 100, 400, 400}, {600, 100, 400, 400}, {100, 600, 400, 400}},
                                      "three.png");
    const QVariantList slotList{Fixtures::slot(100, 100, 400, 400), Fixtures::slot(600, 100, 400, 400),
                                Fixtures::slot(100, 600, 400, 400)};
    QFile broken(m_dir.filePath("broken.jpg"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // A file that fails to decode, so it appears in failedPhotos.
    broken.write("\xff\xd8\xff\xe0 not really a jpeg");
    broken.close();

    CompositionReport report;
    const QString out = m_dir.filePath("three.jpg");
    QVERIFY(ImageCompositor::compose({broken.fileName(), m_green}, overlay, slotList, out, {}, "", {}, &report));
    // Slot 0 held the broken photo, and slot 2 had no photo because two paths were given for three
    // slots.
    QCOMPARE(report.emptySlots, (QList<int>{0, 2}));
    QCOMPARE(report.failedPhotos, QStringList{broken.fileName()});
    const QImage result(out);
    // The frame maps onto the 2480x3688 mode-0 output.
    const auto at = [&](int x, int y) { return result.pixel(x * 2480 / 1205, y * 3688 / 1795); };
    QVERIFY(Fixtures::near(at(300, 300), Qt::white));
    QVERIFY(Fixtures::near(at(800, 300), m_greenColour, 8));
    QVERIFY(Fixtures::near(at(300, 800), Qt::white));
}

void tst_ImageCompositor::processorSeesSlotSizedPhotos()
{
    const QString overlay = framePath({1200, 1800}, {{0, 0, 600, 900}, {600, 900, 600, 900}}, "proc.png");
    QList<QSize> seen;
    const PhotoProcessor paintYellow = [&seen](QImage &photo) {
        seen.append(photo.size());
        photo.fill(QColor(250, 240, 10));
    };
    const QString out = m_dir.filePath("proc.jpg");
    QVERIFY(ImageCompositor::compose({m_green, m_blue}, overlay,
                                     {Fixtures::slot(0, 0, 600, 900), Fixtures::slot(600, 900, 600, 900)}, out,
                                     {QVariantMap{{"scale", 1.5}, {"tx", 0.1}}}, "QW410", paintYellow));
    QCOMPARE(seen, (QList<QSize>{{600, 900}, {600, 900}}));
    QVERIFY(Fixtures::near(QImage(out).pixel(300, 450), QColor(250, 240, 10), 10));
}

void tst_ImageCompositor::rawStripUsesBackgroundAndRamCeiling()
{
    SystemMemory::setQuery([] { return quint64(500000000); });  // ceiling 40 MP
    const QString overlay = framePath({1205, 1795}, {{100, 100, 400, 400}, {600, 100, 400, 400}}, "raw.png");
    const QString out = m_dir.filePath("raw/strip.jpg");
    CompositionReport report;
    QVERIFY(ImageCompositor::composeRaw({m_green}, overlay,
                                        {Fixtures::slot(100, 100, 400, 400), Fixtures::slot(600, 100, 400, 400)}, out,
                                        {}, &report));
    QCOMPARE(report.emptySlots, QList<int>{1});
    // e is min(5.9975, 6.0017) = 5.9975, and the canvas is 1205 * 1795 * e^2 = 77.8 MP.
    const double e = std::min(3.0 * 2409 / 1205, 3.0 * 3591 / 1795);
    const double mp = 1205.0 * 1795.0 * e * e / 1e6;
    // Over the 40 MP ceiling, so e is scaled by sqrt(40 / 77.8) = 0.717, giving 4.30.
    const double m = e * std::sqrt(40.0 / mp);
    QVERIFY(std::abs(m - 4.30) < 0.01);
    const QImage result(out);
    QCOMPARE(result.size(), QSize(int(std::lround(1205 * m)), int(std::lround(1795 * m))));
    // The slot without a photo shows the frame's colour, not white.
    QVERIFY(Fixtures::near(result.pixel(int(800 * m), int(300 * m)), m_frameColour, 8));
    QVERIFY(Fixtures::near(result.pixel(int(300 * m), int(300 * m)), m_greenColour, 8));
}

void tst_ImageCompositor::refusals()
{
    const QString overlay = framePath({600, 1800}, {{0, 0, 600, 900}}, "ref.png");
    const QVariantList slotList{Fixtures::slot(0, 0, 600, 900)};
    const QString out = m_dir.filePath("ref.jpg");
    // Refused for an empty overlay path, an empty slot list or a missing overlay; no output file
    // is written.
    QVERIFY(!ImageCompositor::compose({m_green}, "", slotList, out));
    QVERIFY(!ImageCompositor::compose({m_green}, overlay, {}, out));
    QVERIFY(!ImageCompositor::compose({m_green}, m_dir.filePath("none.png"), slotList, out));
    QVERIFY(!ImageCompositor::composeRaw({m_green}, m_dir.filePath("none.png"), slotList, out));
    QVERIFY(!QFileInfo::exists(out));
    // An output folder that cannot be made: a file stands where the folder should be.
    QVERIFY(!ImageCompositor::compose({m_green}, overlay, slotList, m_dir.filePath("ref.png/x.jpg"), {}, "QW410"));
}

// Photos are decoded on free threads of the global pool. A composition that itself runs on the
// pool's last free thread, with every other thread busy, must still finish on its own.
void tst_ImageCompositor::composesWhileGlobalPoolIsBusy()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    QSemaphore release, started, done;
    // Leaves exactly one free thread in the global pool for the composition.
    const int blockers = pool->maxThreadCount() - 1;
    for (int i = 0; i < blockers; ++i)
        pool->start([&] {
            started.release();
            release.acquire();
        });
    // Waits until every blocker is running, so the pool really is busy.
    started.acquire(blockers);
    const QString overlay = framePath({1200, 1800}, {{0, 0, 600, 900}, {600, 900, 600, 900}}, "busy.png");
    std::atomic<bool> ok = false;
    pool->start([&] {
        ok = ImageCompositor::compose({m_green, m_blue}, overlay,
                                      {Fixtures::slot(0, 0, 600, 900), Fixtures::slot(600, 900, 600, 900)},
                                      m_dir.filePath("busy.jpg"), {}, "QW410");
        done.release();
    });
    // A bounded wait, so a deadlocked composition fails the test instead of hanging it.
    const bool finished = done.tryAcquire(1, TestWaits::kLongMs);
    // The blockers are released before any check; an early return from QVERIFY would otherwise
    // leave waitForDone stuck on them.
    release.release(blockers);
    pool->waitForDone();
    QVERIFY(finished);
    QVERIFY(ok);
    QVERIFY(Fixtures::near(QImage(m_dir.filePath("busy.jpg")).pixel(900, 1300), m_blueColour, 10));
}

void tst_ImageCompositor::overlayDrawnOnlyWhereItShowsGivesTheSamePixels_data()
{
    QTest::addColumn<double>("scale");
    QTest::newRow("native photo resolution") << 4.94;
    QTest::newRow("twice") << 2.0;
    QTest::newRow("frame's own size") << 1.0;
}

// The frame is drawn over the canvas only where it has visible pixels; the canvas must come out
// as one whole draw leaves it, with a translucent logo inside a slot, soft slot edges and
// a slot right at the frame's border.
void tst_ImageCompositor::overlayDrawnOnlyWhereItShowsGivesTheSamePixels()
{
    QFETCH(double, scale);
    // The overlay has a soft rounded slot, a slot open to the right edge, and a big slot under a
    // translucent ellipse.
    QImage overlay(300, 450, QImage::Format_ARGB32);
    overlay.fill(QColor(240, 230, 215));
    {
        QPainter p(&overlay);
        p.setRenderHint(QPainter::Antialiasing);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setBrush(Qt::transparent);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(20.5, 20.5, 120, 180), 17, 17);
        p.fillRect(QRect(160, 20, 140, 180), Qt::transparent); // open to the right edge
        p.fillRect(QRect(20, 230, 260, 200), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setBrush(QColor(200, 20, 90, 120));
        p.drawEllipse(QPointF(150, 330), 33.3, 21.7); // a logo over the big slot
    }
    // At scale 4.94 the canvas is 1482x2223.
    const int W = int(std::lround(300 * scale));
    const int H = int(std::lround(450 * scale));
    // A busy, position-dependent pattern, so any pixel the overlay draw touches by mistake shows
    // up.
    QImage base(W, H, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < H; ++y) {
        auto *line = reinterpret_cast<QRgb *>(base.scanLine(y));
        for (int x = 0; x < W; ++x)
            line[x] = qRgb((x * 7) & 255, (y * 3) & 255, (x + y) & 255);
    }
    QImage whole = base.copy();
    QImage reached = base.copy();
    {
        QPainter p(&whole);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(0, 0, W, H), overlay);
    }
    // The reach is computed once and used as the clip for drawOverlay.
    const QRegion reach = ImageCompositor::overlayReach(overlay, W, H);
    {
        QPainter p(&reached);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        ImageCompositor::drawOverlay(p, overlay, W, H, reach);
    }
    // Exact where the scale is a power of two; elsewhere Qt's filter starts each clipped span
    // afresh in fixed point, which moves a few edge pixels by a level or two.
    int worst = 0;
    for (int y = 0; y < H; ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(reached.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(whole.constScanLine(y));
        for (int x = 0; x < W; ++x)
            worst = std::max({worst, std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                              std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
    }
    // Whole-number scales (1 and 2) must match exactly, and 4.94 may differ by 2 levels.
    QVERIFY2(worst <= (scale == std::round(scale) ? 0 : 2), qPrintable(QString::number(worst)));
    // And it is worth it: the slots' insides are left alone.
    qint64 area = 0;
    for (const QRect &r : reach)
        area += qint64(r.width()) * r.height(); // the region's rectangles do not overlap
    // The reach must cover under 70 % of the canvas.
    QVERIFY2(area < qint64(W) * H * 7 / 10, qPrintable(QString::number(double(area) / (qint64(W) * H))));
}

QTEST_MAIN(tst_ImageCompositor)
#include "tst_imagecompositor.moc"

// In resolution mode 2 with small slots the strip's canvas equals the collage's. When every slot
// holds an opaque photo the two are one picture, and the strip is written from the collage's
// pixels: byte for byte the file a strip composed afresh gives. A photo with transparency lets the
// collage's white slot backdrop show where the strip shows the frame's colour: then the strip is
// composed itself.
void tst_ImageCompositor::stripOfTheCollagesCanvasIsTheCollagesPicture()
{
    SystemMemory::setQuery([] { return quint64(500000000); }); // ceiling 40 MP: both canvases capped alike
    // A 1 GiB budget keeps the collage's picture cached for the strip; it is restored to -1 at the
    // end.
    RecentImages::setBudgetForTesting(qint64(1) << 30);
    ImageCompositor::setResolutionMode(2);
    QList<QRect> holes;
    QVariantList slotList;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 2; ++c) {
            // Eight 200x150 slots in two columns (x 100 and 620) and four rows (y 100 to 1300).
            holes << QRect(100 + c * 520, 100 + r * 400, 200, 150);
            slotList << Fixtures::slot(100 + c * 520, 100 + r * 400, 200, 150);
        }
    }
    const QString overlay = framePath({1200, 1800}, holes, "eight.png");
    QStringList photos;
    for (int i = 0; i < 8; ++i) {
        QImage photo = Fixtures::gradient({1500, 1000});
        photo.setPixel(i, i, qRgb(255, 255, 255)); // each photo its own
        photos << Fixtures::save(photo, m_dir.filePath(QStringLiteral("eight_%1.jpg").arg(i)), "jpg", 90);
    }
    QStringList translucent = photos;
    // A translucent photo in slot 3 lets the collage's white backdrop show through.
    QImage glass = Fixtures::solid({1500, 1000}, QColor(20, 200, 40, 120));
    translucent[3] = Fixtures::save(glass, m_dir.filePath("glass.png"));

    for (const QStringList &set : {photos, translucent}) {
        const bool opaque = set == photos;
        const QString tag = opaque ? "opaque" : "glass";
        // Emptied before each set, so the collage is composed afresh.
        RecentImages::clear();
        QVERIFY(ImageCompositor::compose(set, overlay, slotList, m_dir.filePath(tag + "-collage.jpg"), {}, "DS-RX1"));
        if (opaque) // taken from the collage, not composed again
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression("Saved raw strip:.*the collage's picture"));
        QVERIFY(ImageCompositor::composeRaw(set, overlay, slotList, m_dir.filePath(tag + "-strip.jpg")));
        // Emptied again, so the fresh strip cannot reuse the collage.
        RecentImages::clear();
        QVERIFY(ImageCompositor::composeRaw(set, overlay, slotList, m_dir.filePath(tag + "-fresh.jpg")));

        const QByteArray collage = Fixtures::bytes(m_dir.filePath(tag + "-collage.jpg"));
        const QByteArray strip = Fixtures::bytes(m_dir.filePath(tag + "-strip.jpg"));
        const QByteArray fresh = Fixtures::bytes(m_dir.filePath(tag + "-fresh.jpg"));
        QVERIFY(!strip.isEmpty());
        QCOMPARE(QImageReader(m_dir.filePath(tag + "-strip.jpg")).size(), QImageReader(m_dir.filePath(tag + "-collage.jpg")).size());
        QVERIFY2(strip == fresh, qPrintable(tag));
        // Only the opaque set gives a strip identical to the collage; the glass strip shows the
        // frame colour where the collage shows white.
        QCOMPARE(strip == collage, opaque);
    }
    // Restores the budget, the cache and the memory query for later tests.
    RecentImages::setBudgetForTesting(-1);
    RecentImages::clear();
    SystemMemory::setQuery([] { return quint64(0); });
}
