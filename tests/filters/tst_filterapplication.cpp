/*
 * Drives FilterManager's asynchronous filter requests against real files: each test gets its own
 * library holding one inverting table, a session folder of grey shots and a two-slot frame, all
 * under one temporary folder. Outcomes arrive through filterApplyComplete as a success flag and an
 * output path. Results are judged by one pixel inside the first slot and one on the frame between
 * the slots, within a small tolerance. cleanup drains the worker pools before the manager is
 * destroyed.
 */
#include "filters/filtermanager.h"
#include "imaging/imagecompositor.h"
#include "tests/common/testwaits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

// A two-slot strip frame (opaque blue, transparent slots), two grey shots and an
// inverting table: filtered photo areas turn light, the frame shows what was kept.
class TestFilterApplication : public QObject
{
    Q_OBJECT
private slots:
    // Strips are composed at print resolution; the program allows reading them back.
    void initTestCase() { QImageReader::setAllocationLimit(1024); }

    // The temporary folder outlives each test, so m_round gives every test fresh library, session
    // and frame paths. Import is asynchronous, so the id is read only after filtersChanged
    // arrives; the lone table is the first entry.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_lib = m_dir.filePath(QStringLiteral("lib_%1").arg(++m_round));
        m_filters = std::make_unique<FilterManager>(m_lib);
        QSignalSpy changed(m_filters.get(), &FilterManager::filtersChanged);
        QVERIFY(m_filters->importFilters({write("invert.cube", invertCube())}));
        QVERIFY(changed.wait(TestWaits::kLongMs));
        m_invert = m_filters->getFilters().first().toMap().value("id").toString();
        m_session = m_dir.filePath(QStringLiteral("session_%1").arg(m_round));
        QDir().mkpath(m_session);
        // Grey 100 in shots the size of one slot, 80 x 130; inverted, grey 100 becomes 155.
        m_photos = {shot("a.jpg", QColor(100, 100, 100)), shot("b.jpg", QColor(100, 100, 100))};
        m_frame = frame(m_dir.filePath(QStringLiteral("frame_%1.png").arg(m_round)));
    }
    // Drains the pools and delivers queued signals first, so no background job of this test is
    // still running when the manager is destroyed.
    void cleanup()
    {
        waitForWorkers();
        m_filters.reset();
    }

    // Each row asks for no real work: a beauty intensity or brightness this near zero counts as
    // off, brightening needs skin colours, the filter id must name a table inside the library, the
    // frame needs a slot file, and there must be photos.
    void requestsWithNothingToDoFailAtOnce_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("beauty");
        QTest::addColumn<float>("beautyIntensity");
        QTest::addColumn<float>("brightness");
        QTest::addColumn<QStringList>("skin");
        QTest::addColumn<float>("brighten");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("noPhotos");
        QTest::newRow("nothing") << "" << false << 0.7f << 0.f << QStringList{} << 0.f << "frame" << false;
        QTest::newRow("beauty at the floor") << "" << true << 0.005f << 0.f << QStringList{} << 0.f << "frame" << false;
        QTest::newRow("brightness at the floor") << "" << false << 0.7f << -0.005f << QStringList{} << 0.f << "frame" << false;
        QTest::newRow("brighten without skin") << "" << false << 0.7f << 0.f << QStringList{} << 0.5f << "frame" << false;
        QTest::newRow("unknown filter") << "deadbeef" << false << 0.7f << 0.f << QStringList{} << 0.f << "frame" << false;
        QTest::newRow("filter id out of the library") << "../x" << false << 0.7f << 0.f << QStringList{} << 0.f << "frame" << false;
        QTest::newRow("frame without slots") << "invert" << false << 0.7f << 0.f << QStringList{} << 0.f << "bare" << false;
        QTest::newRow("no photos") << "invert" << false << 0.7f << 0.f << QStringList{} << 0.f << "frame" << true;
    }
    void requestsWithNothingToDoFailAtOnce()
    {
        QFETCH(QString, filter);
        QFETCH(bool, beauty);
        QFETCH(float, beautyIntensity);
        QFETCH(float, brightness);
        QFETCH(QStringList, skin);
        QFETCH(float, brighten);
        QFETCH(QString, layout);
        QFETCH(bool, noPhotos);
        // No .json lies beside bare.png, so it is a frame without slots.
        const QString bare = m_dir.filePath("bare.png");
        QImage(10, 10, QImage::Format_ARGB32).save(bare);
        // An older request still running ends silently.
        m_filters->applyFilterToCompositionAsync(m_photos, m_invert, m_frame, {}, true, {});
        QSignalSpy done(m_filters.get(), &FilterManager::filterApplyComplete);
        m_filters->applyFilterToCompositionAsync(noPhotos ? QStringList{} : m_photos,
                                                 filter == "invert" ? m_invert : filter,
                                                 layout == "bare" ? bare : m_frame, {}, true, {}, 1.f, beauty,
                                                 beautyIntensity, brightness, skin, brighten, 0.f, 0.5f);
        // The refusal is emitted inside the call, before any event loop runs, and carries an empty
        // path.
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first(), (QVariantList{false, QString()}));
        // Still one after every worker ends, so the overtaken older request never reported.
        waitForWorkers();
        QCOMPARE(done.count(), 1);
        // No filtered picture from either request. The older one may have got as far as the
        // session's base strip before it was overtaken (a starved machine starts it late): that
        // is a cache of the unfiltered strip for later requests, and it must be whole.
        QVERIFY(QDir(m_session).entryList({"filtered*"}).isEmpty());
        const QString strip = QDir(m_session).filePath("filter_base_strip.jpg");
        if (QFileInfo::exists(strip))
            QVERIFY2(!QImage(strip).isNull(), "the base strip left behind is not a whole picture");
    }

    // Grey 100 inverts to 155 and the blue frame to (255, 255, 0). The second request, at strength
    // 0.5, gives about 128, halfway from 100 to 155, although the shots are now 250: the cached
    // base strip was reused. Removing that strip forces a rebuild from the new shots, and 250
    // inverts to 5.
    void compositionIsFilteredAndItsBaseStripCached()
    {
        QSignalSpy done(m_filters.get(), &FilterManager::filterApplyComplete);
        m_filters->applyFilterToCompositionAsync(m_photos, m_invert, "file://" + m_frame, {}, true, {});
        QVERIFY(done.wait(TestWaits::kLongMs));
        QCOMPARE(done.last().at(0).toBool(), true);
        const QString first = done.last().at(1).toString();
        QVERIFY(QFileInfo(first).fileName().startsWith("filtered_"));
        QCOMPARE(QFileInfo(first).absolutePath(), m_session);
        QVERIFY(near(slotPixel(first), QColor(155, 155, 155)));
        QVERIFY(near(framePixel(first), QColor(255, 255, 0)));  // the whole strip: frame inverted too

        // New shots on disk show whether the strip was rebuilt.
        shot("a.jpg", QColor(250, 250, 250));
        shot("b.jpg", QColor(250, 250, 250));
        QTest::qWait(5);  // another time stamp, another file
        m_filters->applyFilterToCompositionAsync(m_photos, m_invert, m_frame, {}, true, {}, 0.5f);
        QVERIFY(done.wait(TestWaits::kLongMs));
        const QString second = done.last().at(1).toString();
        // Each request writes a differently named result.
        QVERIFY(second != first);
        QVERIFY(near(slotPixel(second), QColor(128, 128, 128)));  // old grey half inverted: cache hit

        QFile::remove(m_session + "/filter_base_strip.jpg");
        m_filters->applyFilterToCompositionAsync(m_photos, m_invert, m_frame, {}, true, {});
        QVERIFY(done.wait(TestWaits::kLongMs));
        QVERIFY(near(slotPixel(done.last().at(1).toString()), QColor(5, 5, 5)));  // rebuilt from the new shots
    }

    // The two requests differ only in beauty intensity, and a.jpg turns white in between, so a
    // white slot shows a rebuild and grey shows a cache hit. A value 0.0004 away reuses the strip;
    // one 0.002 away rebuilds it.
    void cacheKeyTolerance_data()
    {
        QTest::addColumn<float>("second");
        QTest::addColumn<bool>("rebuilt");
        QTest::newRow("0.7004 hits") << 0.7004f << false;
        QTest::newRow("0.702 misses") << 0.702f << true;
    }
    void cacheKeyTolerance()
    {
        QFETCH(float, second);
        QFETCH(bool, rebuilt);
        QSignalSpy done(m_filters.get(), &FilterManager::filterApplyComplete);
        // A colour name that is not one still counts in the key.
        const QStringList skin{"#d7a587", "not a colour"};
        // With no filter, the result is the base strip itself.
        m_filters->applyFilterToCompositionAsync(m_photos, {}, m_frame, {}, true, {}, 1.f, true, 0.7f, 0.f, skin);
        QVERIFY(done.wait(TestWaits::kLongMs));
        QCOMPARE(done.last().at(0).toBool(), true);
        QCOMPARE(done.last().at(1).toString(), m_session + "/filter_base_strip.jpg");
        shot("a.jpg", QColor(250, 250, 250));
        m_filters->applyFilterToCompositionAsync(m_photos, {}, m_frame, {}, true, {}, 1.f, true, second, 0.f, skin);
        QVERIFY(done.wait(TestWaits::kLongMs));
        QCOMPARE(near(slotPixel(done.last().at(1).toString()), QColor(250, 250, 250)), rebuilt);
    }

    // The expected values fit a shift of brightness × 255, clamped: 100 + 0.2 × 255 = 151, while 1
    // and -1 give white and black. The frame stays blue with and without autoCut.
    void brightnessChangesPhotosOnly_data()
    {
        QTest::addColumn<float>("brightness");
        QTest::addColumn<bool>("autoCut");
        QTest::addColumn<QColor>("photo");
        QTest::newRow("white, strip") << 1.f << true << QColor(255, 255, 255);
        QTest::newRow("black, strip") << -1.f << true << QColor(0, 0, 0);
        QTest::newRow("lighter, print sheet") << 0.2f << false << QColor(151, 151, 151);
    }
    void brightnessChangesPhotosOnly()
    {
        QFETCH(float, brightness);
        QFETCH(bool, autoCut);
        QFETCH(QColor, photo);
        QSignalSpy done(m_filters.get(), &FilterManager::filterApplyComplete);
        m_filters->applyFilterToCompositionAsync(m_photos, {}, m_frame, {}, autoCut, {}, 1.f, false, 0.7f, brightness);
        QVERIFY(done.wait(TestWaits::kLongMs));
        QCOMPARE(done.last().at(0).toBool(), true);
        const QString strip = done.last().at(1).toString();
        QVERIFY2(near(slotPixel(strip), photo), qPrintable(QColor(slotPixel(strip)).name()));
        QVERIFY(near(framePixel(strip), QColor(0, 0, 255)));
    }

    // Only the later of two back-to-back requests reports, and its strength 0 keeps grey 100. A
    // composition request and a single-image request, each cancelled at once, never report, even
    // after the pools drain.
    void onlyTheNewestRequestReports()
    {
        QSignalSpy done(m_filters.get(), &FilterManager::filterApplyComplete);
        m_filters->applyFilterToCompositionAsync(m_photos, m_invert, m_frame, {}, true, {}, 1.f);
        m_filters->applyFilterToCompositionAsync(m_photos, m_invert, m_frame, {}, true, {}, 0.f);
        QVERIFY(done.wait(TestWaits::kLongMs));
        QVERIFY(near(slotPixel(done.last().at(1).toString()), QColor(100, 100, 100)));  // strength 0
        m_filters->applyFilterToCompositionAsync(m_photos, m_invert, m_frame, {}, true, {});
        m_filters->cancelPendingFilter();
        const QString image = shot("single.png", QColor(10, 20, 30));
        m_filters->applyFilterAsync(image, m_invert, {});
        m_filters->cancelPendingFilter();
        QVERIFY(!done.wait(1500));
        waitForWorkers();
        QCOMPARE(done.count(), 1);
    }

    // An unknown id is refused inside the call and reports the input path. The input strip.v1.png
    // comes out as strip_filtered.png in the session folder. Without a frame the whole picture
    // inverts; with one, the frame's opaque parts keep the original 100 and stay opaque.
    void singleImage()
    {
        QSignalSpy done(m_filters.get(), &FilterManager::filterApplyComplete);
        const QString image = shot("strip.v1.png", QColor(100, 100, 100), QSize(100, 300));
        m_filters->applyFilterAsync(image, "deadbeef", {});
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first(), (QVariantList{false, image}));

        m_filters->applyFilterAsync("file://" + image, m_invert, {});
        QVERIFY(done.wait(TestWaits::kLongMs));
        QCOMPARE(done.last(), (QVariantList{true, m_session + "/strip_filtered.png"}));
        QVERIFY(near(slotPixel(m_session + "/strip_filtered.png"), QColor(155, 155, 155)));
        QVERIFY(near(framePixel(m_session + "/strip_filtered.png"), QColor(155, 155, 155)));

        // With the frame the frame's opaque parts keep the unfiltered colour.
        m_filters->applyFilterAsync(image, m_invert, m_frame);
        QVERIFY(done.wait(TestWaits::kLongMs));
        const QImage out(m_session + "/strip_filtered.png");
        QVERIFY(near(slotPixel(out), QColor(155, 155, 155)));
        QVERIFY(near(framePixel(out), QColor(100, 100, 100)));
        QCOMPARE(qAlpha(out.pixel(0, 0)), 255);

        m_filters->applyFilterAsync(m_dir.filePath("missing.png"), m_invert, {});
        QVERIFY(done.wait(TestWaits::kLongMs));
        QCOMPARE(done.last(), (QVariantList{false, m_dir.filePath("missing.png")}));
    }

private:
    // Drains the compositor's heavy pool and the global pool, then delivers the signals the
    // workers queued to this thread, so spy counts read afterwards are final.
    static void waitForWorkers()
    {
        ImageCompositor::heavyComposePool()->waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    // Builds a two-point .cube table listed with red changing fastest, then green, then blue.
    // Entry (r, g, b) holds (1 - r, 1 - g, 1 - b), which the tests expect to turn grey 100 into
    // about 155.
    static QByteArray invertCube()
    {
        QByteArray out = "TITLE \"invert\"\nLUT_3D_SIZE 2\n";
        for (int b = 0; b < 2; ++b)
            for (int g = 0; g < 2; ++g)
                for (int r = 0; r < 2; ++r)
                    out += QByteArray::number(1 - r) + ' ' + QByteArray::number(1 - g) + ' ' + QByteArray::number(1 - b) + '\n';
        return out;
    }
    // Allows up to 4 levels of difference per channel, which leaves room for JPEG and table-lookup
    // rounding; alpha is not compared.
    static bool near(QRgb got, const QColor &want)
    {
        return std::abs(qRed(got) - want.red()) <= 4 && std::abs(qGreen(got) - want.green()) <= 4
            && std::abs(qBlue(got) - want.blue()) <= 4;
    }
    // Centre of the first slot and a point of the frame between the slots, as fractions of the image.
    static QRgb slotPixel(const QImage &img) { return img.pixel(img.width() / 2, img.height() * 75 / 300); }
    // On a 300-high image the slot pixel is row 75, inside rows 10-139, and the frame pixel is row
    // 150, in the gap at rows 140-159; both sit at column 50.
    static QRgb slotPixel(const QString &path) { return slotPixel(QImage(path)); }
    static QRgb framePixel(const QImage &img) { return img.pixel(img.width() / 2, img.height() * 150 / 300); }
    static QRgb framePixel(const QString &path) { return framePixel(QImage(path)); }

    // Saves at quality 100 in the format its suffix names. Rewriting a name replaces the file, so
    // m_photos keeps pointing at the newest shot.
    QString shot(const QString &name, const QColor &color, const QSize &size = QSize(80, 130))
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(color);
        const QString path = m_session + "/" + name;
        img.save(path, nullptr, 100);
        return path;
    }
    // A 100 x 300 strip, opaque blue with two transparent 80 x 130 slots, and its slot file.
    static QString frame(const QString &path)
    {
        QImage img(100, 300, QImage::Format_ARGB32);
        img.fill(QColor(0, 0, 255));
        QJsonArray slotArray;
        // Slots start at y 10 and y 160, both at x 10; pixel value 0 is transparent black.
        for (const int y : {10, 160}) {
            for (int j = y; j < y + 130; ++j)
                for (int x = 10; x < 90; ++x)
                    img.setPixel(x, j, 0);
            slotArray.append(QJsonObject{{"x", 10}, {"y", y}, {"width", 80}, {"height", 130}});
        }
        img.save(path);
        // The slot file shares the frame's name, with .json in place of .png.
        QFile json(QString(path).replace(".png", ".json"));
        json.open(QIODevice::WriteOnly);
        json.write(QJsonDocument(QJsonObject{{"slots", slotArray}}).toJson());
        return path;
    }
    QString write(const QString &name, const QByteArray &content)
    {
        QFile f(m_dir.filePath(name));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        return f.fileName();
    }

    QTemporaryDir m_dir;
    // Raised in each init to number that test's folders.
    int m_round = 0;
    QString m_lib, m_invert, m_session, m_frame;
    QStringList m_photos;
    // Created in init and destroyed in cleanup once the workers are done.
    std::unique_ptr<FilterManager> m_filters;
};

QTEST_MAIN(TestFilterApplication)
#include "tst_filterapplication.moc"
