// Collages, previews, strip finishing and cut sheets of a session, through the event manager.

#include "mediafixture.h"

#include "imaging/imagecompositor.h"
#include "media/cutsheetmaker.h"
#include "printing/printerconfig.h"
#include "tests/common/testwaits.h"

class TestCollageMedia : public QObject
{
    Q_OBJECT

private:
    // Reset in init, so each test gets fresh manager state and a new generation number.
    MediaFixture fx;
    EventManager* em() { return fx.manager.get(); }
    // The event created in init. It has the generated frame selected and its final folder set.
    int event = 0;
    QString dir;

    // The colour at a point of the frame's coordinates, on an output scaled from the 600-wide frame.
    static QColor at(const QImage& img, double fx_, double fy)
    {
        // Maps frame coordinates to output pixels by proportion, assuming the output keeps the
        // 600x400 aspect. For example, on a 1200x800 output, (160, 80) reads pixel (320, 160).
        return img.pixelColor(int(fx_ * img.width() / 600.0), int(fy * img.height() / 400.0));
    }

private slots:
    // The limit is in megabytes, so the tests decode images under the same cap as the application.
    void initTestCase() { QImageReader::setAllocationLimit(1024); }  // as start-up does

    void init()
    {
        fx.reset();
        // The generation number keeps the event names and temporary folders distinct between
        // tests.
        event = fx.createEvent(QStringLiteral("Media %1").arg(fx.generation));
        dir = fx.tempPath(QStringLiteral("m%1").arg(fx.generation));
        QVERIFY(event > 0);
        QVERIFY(fx.selectFrame(event, dir + "/frames"));
        // Auto-cut is off, and finished images go to the Final folder under this test's directory.
        QVERIFY(MediaFixture::setEventColumns(event, false, dir + "/Final"));
    }

    void exifOrientedPhotoIsPlacedUpright()
    {
        const QString photo = MediaFixture::writeExif6(dir + "/exif6.jpg");
        QVERIFY(!photo.isEmpty());
        // The same photo fills both slots, with no transforms, and session s1 tags the database
        // row.
        const QString url = em()->processCollageWithTransforms(event, {photo, photo}, {}, "s1");
        QVERIFY(url.startsWith("file:///"));
        const QImage out(MediaFixture::local(url));
        QVERIFY(!out.isNull());
        // Slot 1 spans y 40..360: upright means red above, blue below (sideways would be red left, blue right).
        QVERIFY(MediaFixture::near(at(out, 160, 80), Qt::red));
        QVERIFY(MediaFixture::near(at(out, 160, 320), Qt::blue));
        // Exactly one collage row is recorded for this session.
        QCOMPARE(MediaFixture::rows(QStringLiteral("type='collage' AND session_id='s1'")), 1);
    }

    void unreadablePhotoIsReportedAsEmptySlot()
    {
        const QString good = MediaFixture::writeSolid(dir + "/g.jpg", 300, 400, Qt::green);
        QFile bad(dir + "/broken.jpg");
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a jpeg");
        bad.close();
        QSignalSpy ready(em(), &EventManager::collageReady);
        QSignalSpy empty(em(), &EventManager::collageSlotsEmpty);
        em()->processCollageWithTransformsAsync(event, {good, bad.fileName()}, {}, "s2", true);
        QVERIFY(ready.wait(TestWaits::kLongMs));
        const QString url = ready.first().first().toString();
        QVERIFY(!url.isEmpty());
        // One collageSlotsEmpty emission carries the output url and the 0-based index 1 of the
        // unreadable photo, and the collage is still produced.
        QCOMPARE(empty.size(), 1);
        QCOMPARE(empty.first().at(0).toString(), url);
        QCOMPARE(empty.first().at(1).toList(), QVariantList{1});
    }

    void collageWithAndWithoutCut()
    {
        const QString p = MediaFixture::writeSolid(dir + "/p.jpg", 300, 400, Qt::green);
        // Without a printer configuration the event's cut switch is ignored: plain collage.
        QVERIFY(MediaFixture::setEventColumns(event, true, dir + "/Final"));
        QImage plain(MediaFixture::local(em()->processCollageWithTransforms(event, {p, p}, {})));
        QVERIFY(!plain.isNull());
        // Two portrait slots side by side in the 600x400 frame keep the output landscape.
        QVERIFY(plain.width() > plain.height());

        PrinterConfig config;
        config.setSelectedPrinter("DS-RX1");
        config.setCutMode(true);
        config.setCutShift(12);
        em()->setPrinterConfig(&config);
        const QString url = em()->processCollageWithTransforms(event, {p, p}, {});
        const QImage cut(MediaFixture::local(url));
        // With cut mode on, the collage is laid out on a 2480x3688 sheet and saved under Final.
        QCOMPARE(cut.size(), QSize(2480, 3688));
        QVERIFY(url.contains("/Final/collage_"));
        // Detached before the local config goes out of scope.
        em()->setPrinterConfig(nullptr);

        // The no-cut preview is one strip whatever the settings, and writes no row.
        const int before = MediaFixture::rows("1");
        QSignalSpy preview(em(), &EventManager::previewReady);
        em()->processCollageNoCutAsync(event, {p, p}, {});
        QVERIFY(preview.wait(TestWaits::kLongMs));
        const QString purl = preview.first().first().toString();
        QVERIFY(purl.contains("preview_"));
        QVERIFY(!QImage(MediaFixture::local(purl)).isNull());
        QCOMPARE(MediaFixture::rows("1"), before);
    }

    void collageFailures_data()
    {
        QTest::addColumn<bool>("noPhotos");
        QTest::addColumn<bool>("unknownEvent");
        QTest::addColumn<bool>("removeSidecar");
        QTest::newRow("empty list") << true << false << false;
        QTest::newRow("unknown event") << false << true << false;
        QTest::newRow("sidecar missing") << false << false << true;
    }
    void collageFailures()
    {
        QFETCH(bool, noPhotos);
        QFETCH(bool, unknownEvent);
        QFETCH(bool, removeSidecar);
        const QString p = MediaFixture::writeSolid(dir + "/p.jpg", 300, 400, Qt::green);
        if (removeSidecar)
            QVERIFY(QFile::remove(dir + "/frames/frame.json"));
        // Each row breaks one input: no photos, an event id of 999 that was never created, or a
        // frame whose JSON sidecar was deleted.
        const QStringList photos = noPhotos ? QStringList() : QStringList{p, p};
        const int id = unknownEvent ? 999 : event;
        // The synchronous call returns an empty string on failure.
        QCOMPARE(em()->processCollage(id, photos), QString());
        QSignalSpy ready(em(), &EventManager::collageReady);
        em()->processCollageWithTransformsAsync(id, photos, {}, QString(), true);
        QCOMPARE(ready.size(), 1);  // answered inside the call
        QCOMPARE(ready.first().first().toString(), QString());
        // No collage row is written on any of the failure paths.
        QCOMPARE(MediaFixture::rows("type='collage'"), 0);
    }

    void stripFinishingPaintsAndCuts()
    {
        const QString strip = MediaFixture::writeSolid(dir + "/strip.png", 600, 1800, Qt::white, "PNG");
        const QString sticker = MediaFixture::writeSolid(dir + "/st.png", 50, 50, Qt::red, "PNG");
        QSignalSpy done(em(), &EventManager::stripFinalized);
        // The sticker is placed by fractions of the 600x1800 strip: left edge at 0.25 × 600 = 150,
        // top at 0.1 × 1800 = 180, width 0.2 × 600 = 120 px.
        const QVariantList stickers{QVariantMap{{"path", QUrl::fromLocalFile(sticker).toString()},
                                                {"xNorm", 0.25}, {"yNorm", 0.1}, {"wNorm", 0.2}}};
        em()->finalizeStripAsync("r1", QUrl::fromLocalFile(strip).toString(), stickers, {}, 0.f, true, event);
        QVERIFY(done.wait(TestWaits::kLongMs));
        QCOMPARE(done.first().at(0).toString(), QStringLiteral("r1"));
        const QString filtered = MediaFixture::local(done.first().at(2).toString());
        // The finished strip is saved next to the input with a _fin suffix.
        QCOMPARE(filtered, dir + "/strip_fin.png");
        const QImage fin(filtered);
        // (150, 180) is the sticker's top-left corner, so it must be red, while the middle of the
        // strip stays white.
        QVERIFY(MediaFixture::near(fin.pixelColor(150, 180), Qt::red));
        QVERIFY(MediaFixture::near(fin.pixelColor(450, 900), Qt::white));
        const QString sheet = MediaFixture::local(done.first().at(1).toString());
        // The stripFinalized arguments are the request id, the cut sheet url and then the finished
        // strip url.
        QVERIFY(sheet.startsWith(dir + "/Final/collage_cut_"));
        QCOMPARE(QImage(sheet).size(), QSize(2480, 3688));
        QCOMPARE(MediaFixture::rows("type='collage' AND file_path LIKE '%collage_cut_%'"), 1);

        // Nothing asked: the input stands for the finished strip and nothing is written.
        done.clear();
        // Neither stickers nor a cut are requested, so both urls point at the input, which is
        // passed here as a plain path.
        em()->finalizeStripAsync("r2", strip, {}, {}, 0.f, false, event);
        QVERIFY(done.wait(TestWaits::kLongMs));
        QCOMPARE(MediaFixture::local(done.first().at(1).toString()), strip);
        QCOMPARE(done.first().at(1).toString(), done.first().at(2).toString());

        // An unreadable strip: no printable image.
        done.clear();
        em()->finalizeStripAsync("r3", dir + "/missing.png", stickers, {}, 0.f, true, event);
        QVERIFY(done.wait(TestWaits::kLongMs));
        // An unreadable strip gives an empty url for both the sheet and the finished strip.
        QCOMPARE(done.first().at(1).toString(), QString());
        QCOMPARE(done.first().at(2).toString(), QString());
    }

    void cutSheetGeometry()
    {
        // Portrait strip: two copies either side of a vertical cut on the 4x6 sheet.
        const QString strip = MediaFixture::writeSolid(dir + "/a b/strip.jpg", 600, 1800, Qt::darkGreen);
        const QString url = em()->composeCutFromStrip(QUrl::fromLocalFile(strip).toString(), event);
        const QImage sheet(MediaFixture::local(url));
        QCOMPARE(sheet.size(), QSize(2480, 3688));
        // x 620 and 1860 are the centres of the sheet's left and right halves, and 1844 is
        // mid-height. Both points must show the strip.
        QVERIFY(MediaFixture::near(sheet.pixelColor(620, 1844), Qt::darkGreen));
        QVERIFY(MediaFixture::near(sheet.pixelColor(1860, 1844), Qt::darkGreen));
        QCOMPARE(MediaFixture::rows("type='collage'"), 1);

        // Unknown event: beside the strip, no row. QW410: three turned copies (landscape sheet).
        const QString q = EventManager::composeCutCanvas(strip, QString(), true, 0, 0);
        QVERIFY(q.startsWith(dir + "/a b/collage_cut_"));
        // Three copies side by side (3 x 600 wide), the sheet turned a quarter.
        const QImage qw(q);
        // Three 600-wide copies give 1800 across, and 1800 tall matches the strip's length.
        QCOMPARE(qw.size(), QSize(1800, 1800));
        QVERIFY(MediaFixture::near(qw.pixelColor(900, 300), Qt::darkGreen));
        QVERIFY(MediaFixture::near(qw.pixelColor(900, 1500), Qt::darkGreen));
        QSignalSpy ready(em(), &EventManager::cutComposeReady);
        // A missing file with an unknown event yields an empty url and adds no row.
        em()->composeCutFromStripAsync(dir + "/nothing.jpg", 999);
        QVERIFY(ready.wait(TestWaits::kLongMs));
        QCOMPARE(ready.first().first().toString(), QString());
        QCOMPARE(MediaFixture::rows("type='collage'"), 1);
    }

    // A digital strip far larger than the sheet is decoded small, and the sheet comes out as the
    // full decode would make it.
    void largeStripDecodedAtSheetSize()
    {
        QImage big(3000, 4500, QImage::Format_RGB32);
        big.fill(Qt::white);
        {
            QPainter p(&big);
            p.fillRect(0, 0, 1500, 2250, Qt::red);
            p.fillRect(1500, 2250, 1500, 2250, Qt::blue);
        }
        const QString strip = dir + "/big_strip.jpg";
        QVERIFY(big.save(strip, "JPG", 95));
        // The reference composes the cut canvas from a full-size decode of the same file.
        const QImage expected = ImageCompositor::composeCutCanvasFromStrip(QImage(strip), false, 0, 0);
        const QImage sheet(EventManager::composeCutCanvas(strip, dir + "/bigcut", false, 0, 0));
        QCOMPARE(sheet.size(), expected.size());
        // Sample points spread over the sheet, including both copy centres. Each must be close to
        // the full-decode reference.
        for (const QPoint pt : {QPoint(300, 600), QPoint(900, 2800), QPoint(1500, 600), QPoint(2200, 3000),
                                QPoint(620, 1844), QPoint(1860, 1000)})
            QVERIFY2(MediaFixture::near(sheet.pixelColor(pt), expected.pixelColor(pt)),
                     qPrintable(QStringLiteral("at %1,%2").arg(pt.x()).arg(pt.y())));
    }

    void stripDecodeSize_data()
    {
        QTest::addColumn<QSize>("strip");
        QTest::addColumn<bool>("qw410");
        QTest::addColumn<QSize>("decoded");
        // A strip already within the sheet is decoded at its stored size.
        QTest::newRow("small strip kept") << QSize(600, 1800) << false << QSize(600, 1800);
        // Scaled to 3688 rows keeping the aspect ratio: 7182 × 3688 / 10773 ≈ 2458.7, which rounds
        // to 2459.
        QTest::newRow("digital 4x6 strip") << QSize(7182, 10773) << false << QSize(2459, 3688);
        QTest::newRow("invalid") << QSize() << false << QSize();
    }
    void stripDecodeSize()
    {
        QFETCH(QSize, strip);
        QFETCH(bool, qw410);
        QFETCH(QSize, decoded);
        QCOMPARE(CutSheetMaker::stripDecodeSize(strip, qw410), decoded);
    }

    // Strips brought to a printer canvas are never decoded below it.
    void stripDecodeSizeKeepsPrinterCanvas()
    {
        // A wide strip and a tall QW410 strip, both larger than a sheet.
        for (const auto& [size, qw410] : {std::pair{QSize(15000, 5000), false}, std::pair{QSize(5400, 16200), true}}) {
            const QSize standard = ImageCompositor::standardCanvasFor(size, qw410 ? "QW410" : QString());
            const QSize d = CutSheetMaker::stripDecodeSize(size, qw410);
            // The decode size never exceeds the stored size on either axis.
            QVERIFY(d.width() <= size.width() && d.height() <= size.height());
            // When a standard canvas exists, each side is at least the smaller of the stored side
            // and the canvas side.
            if (standard.isValid())
                QVERIFY2(d.width() >= std::min(size.width(), standard.width())
                             && d.height() >= std::min(size.height(), standard.height()),
                         qPrintable(QStringLiteral("%1x%2").arg(d.width()).arg(d.height())));
        }
    }
};

QTEST_MAIN(TestCollageMedia)
#include "tst_collagemedia.moc"
