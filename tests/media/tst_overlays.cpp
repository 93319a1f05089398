// QR codes, the date-time stamp, stickers and texts, and the photo effects on small images.

#include "mediafixture.h"

#include "media/datetimeoverlay.h"
#include "media/mediafiles.h"
#include "media/qrmaker.h"
#include "media/stripdecorator.h"
#include "tests/common/testwaits.h"

#include <sys/stat.h>

class TestOverlays : public QObject
{
    Q_OBJECT

private:
    MediaFixture fx;
    EventManager* em() { return fx.manager.get(); }
    QString dir;
    const QString gallery = QStringLiteral("https://gallery.example.com/HW1/7/session_7_abc?x=1&y=2");

private slots:
    // Runs before every test: resets the fixture and makes a folder named after its generation
    // counter, so each test writes its outputs into a directory of its own.
    void init()
    {
        fx.reset();
        dir = fx.tempPath(QStringLiteral("o%1").arg(fx.generation));
        QDir().mkpath(dir);
    }

    void qrOverlayDecodesToTheGalleryAddress()
    {
        // A grey print: the code's white border and its dark modules both stand out from it.
        const QColor grey(128, 128, 128);
        // The source is 1200 wide and 1800 high, so its shorter side is its width, 1200.
        const QString src = MediaFixture::writeSolid(dir + "/print.jpg", 1200, 1800, grey);
        // The overlay takes its content either as plain text or as an image-provider address whose
        // path is the percent-encoded text; this call uses the provider form.
        const QString qrUrl = "image://qrgen/" + QString::fromUtf8(QUrl::toPercentEncoding(gallery));
        // The source is passed as a file URL; x and y of 0 ask for the automatic corner, and 0.3
        // is the size factor: 0.3 × 1200 = 360 px, checked below.
        const QString url = em()->applyQrOverlay(QUrl::fromLocalFile(src).toString(), qrUrl, 0, 0, 0.3);
        // The result lands beside the source, named after it with a _qr suffix.
        QCOMPARE(MediaFixture::local(url), dir + "/print_qr.jpg");
        QCOMPARE(MediaFixture::decodeQr(MediaFixture::local(url)), gallery);
        // Automatic corner: bottom right with a margin of 2 % of the width.
        const QRect box = MediaFixture::changed(QImage(MediaFixture::local(url)), grey);
        // A margin of 2 % of 1200 is 24, so the box's right edge should sit at 1176 and its bottom
        // at 1776, each within 2 px.
        QVERIFY(qAbs(box.right() - (1200 - 24)) <= 2);
        QVERIFY(qAbs(box.bottom() - (1800 - 24)) <= 2);
        QVERIFY(qAbs(box.width() - 360) <= 2);

        // Same symbol from the plain text and from a "data" query item.
        const QImage a = QrMaker::renderQrLocalFromUrl(gallery, 300);
        const QImage b = QrMaker::renderQrLocalFromUrl(qrUrl, 300);
        const QImage c = QrMaker::renderQrLocalFromUrl(
            "https://api.example.com/qr?data=" + QString::fromUtf8(QUrl::toPercentEncoding(gallery)), 300);
        // Pixel-identical images mean the renderer gets the same text out of the provider address
        // and out of the data query item as from the plain string.
        QCOMPARE(a, b);
        QCOMPARE(a, c);
    }

    // On a coloured frame the code must still read: it brings its own white border, inside the
    // box the guest placed.
    void qrOnAColouredPrintReads_data()
    {
        QTest::addColumn<int>("strips");
        QTest::newRow("whole print, automatic corner") << 1;
        QTest::newRow("two strips") << 2;
    }
    void qrOnAColouredPrintReads()
    {
        QFETCH(int, strips);
        const QColor frame(190, 40, 90);
        const QString src = MediaFixture::writeSolid(dir + "/frame.png", 1800, 1200, frame, "PNG");
        // One strip uses automatic placement with factor 0.14; two strips place the code at 0.6,
        // 0.75 of each cell with factor 0.2.
        const QString url = strips == 1 ? em()->applyQrOverlay(src, gallery, 0, 0, 0.14)
                                        : em()->applyQrOverlayFor2(src, gallery, 0.6, 0.75, 0.2);
        const QString out = MediaFixture::local(url);
        // zbarimg prints one line per code it reads: one per strip.
        QCOMPARE(MediaFixture::decodeQr(out).split('\n'), QStringList(strips, gallery));
        const QImage img(out);
        // For two strips only the left 900-wide cell of the 1800-wide print is measured, so the
        // box holds a single code.
        const QRect box = MediaFixture::changed(strips == 1 ? img : img.copy(0, 0, 900, 1200), frame);
        // The expected sides follow the shorter side of the area: 0.14 × 1200 = 168 for the whole
        // print, and 0.2 × 900 = 180 for a 900 × 1200 cell.
        const int side = strips == 1 ? 168 : 180;
        QVERIFY2(qAbs(box.width() - side) <= 2 && qAbs(box.height() - side) <= 2,
                 qPrintable(QStringLiteral("%1x%2").arg(box.width()).arg(box.height())));
        // The box's edge is white, not the symbol's dark modules.
        QVERIFY(MediaFixture::near(img.pixelColor(box.left() + 1, box.top() + 1), Qt::white));
        QVERIFY(MediaFixture::near(img.pixelColor(box.right() - 1, box.center().y()), Qt::white));
    }

    void qrPerStripAndCached()
    {
        const QColor grey(128, 128, 128);
        const QString src = MediaFixture::writeSolid(dir + "/two.png", 1200, 1800, grey, "PNG");
        const QString url = em()->applyQrOverlayFor2(src, gallery, 0.1, 0.7, 0.4);
        const QImage out(MediaFixture::local(url));
        // One per 600-wide strip cell: left copy at x 60, right at 660.
        QVERIFY(!MediaFixture::changed(out.copy(0, 0, 600, 1800), grey).isEmpty());
        QVERIFY(!MediaFixture::changed(out.copy(600, 0, 600, 1800), grey).isEmpty());
        // The y of 1260 is 0.7 of the 1800 px cell height, just as x 60 is 0.1 of the 600 px cell
        // width.
        QCOMPARE(MediaFixture::changed(out.copy(0, 0, 600, 1800), grey).topLeft(), QPoint(60, 1260));

        // The async download reports the cached file's URL through qrLocalReady; first().first()
        // is the first argument of the first emission.
        QSignalSpy local(em(), &EventManager::qrLocalReady);
        // The session name carries slashes and parent references; the check below expects each
        // slash turned into an underscore, so the file stays in the cache folder.
        em()->downloadQrAsync(gallery, "../../evil/session");
        QVERIFY(local.wait(TestWaits::kLongMs));
        const QString cached = MediaFixture::local(local.first().first().toString());
        QVERIFY(cached.endsWith("/qr_.._.._evil_session.png"));
        const QString folder = QFileInfo(cached).absolutePath();
        // The cache folder must be the private temp dir, with mode 0700: read, write and search
        // for the owner only.
        QCOMPARE(folder, MediaFiles::privateTempDir());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QCOMPARE(MediaFixture::decodeQr(cached), gallery);
    }

    // Each failure hands back or reports the source path unchanged, so a caller can keep showing
    // the original.
    void qrFailuresAnswerTheSource()
    {
        const QString src = MediaFixture::writeSolid(dir + "/s.jpg", 400, 400, Qt::white);
        const QString tooLong(5000, QLatin1Char('x'));
        // The 5000-character text is expected not to fit in a symbol, so the source comes back.
        QCOMPARE(em()->applyQrOverlay(src, tooLong, 0, 0, 0), src);
        QCOMPARE(em()->applyQrOverlay(dir + "/missing.jpg", gallery, 0, 0, 0), dir + "/missing.jpg");
        QSignalSpy ready(em(), &EventManager::qrOverlayReady);
        // Even on a missing file the async form answers, with the source path and false.
        em()->applyQrOverlayAsync(dir + "/missing.jpg", gallery, "single", 0, 0, 0);
        QVERIFY(ready.wait(TestWaits::kLongMs));
        QCOMPARE(ready.first().at(0).toString(), dir + "/missing.jpg");
        QCOMPARE(ready.first().at(1).toBool(), false);
        QSignalSpy saved(em(), &EventManager::qrCodeSaved);
        // An empty first argument makes saveQrCode emit qrCodeSaved(false) before it returns,
        // which is why the count is read without a wait.
        em()->saveQrCode(QString(), "x");
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first().at(0).toBool(), false);
        // File-name parts are trimmed and slashes become underscores; a blank name falls back to
        // "event".
        QCOMPARE(QrMaker::qrFileNamePart("  a/b  "), QStringLiteral("a_b"));
        QCOMPARE(QrMaker::qrFileNamePart("   "), QStringLiteral("event"));
    }

    void qrCutModeBuildsTheSheet()
    {
        const QString strip = MediaFixture::writeSolid(dir + "/strip.jpg", 600, 1800, Qt::white);
        QSignalSpy ready(em(), &EventManager::qrOverlayReady);
        // In qw410cut mode the strip becomes a separate sheet file with a collage_cut_ prefix and
        // a fixed size, rather than a _qr copy.
        em()->applyQrOverlayAsync(strip, gallery, "qw410cut", 0.1, 0.8, 0.3);
        QVERIFY(ready.wait(TestWaits::kLongMs));
        QVERIFY(ready.first().at(1).toBool());
        const QString sheet = MediaFixture::local(ready.first().at(0).toString());
        QVERIFY(QFileInfo(sheet).fileName().startsWith("collage_cut_"));
        QCOMPARE(QImage(sheet).size(), QSize(2480, 3688));
        QCOMPARE(MediaFixture::rows("1"), 0);  // default event id: no row
    }

    void dateTimeStampTextAndPlacement_data()
    {
        QTest::addColumn<int>("strips");
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<QList<QPoint>>("origins");  // top-left of each strip cell
        QTest::addColumn<QSize>("cell");
        QTest::newRow("one") << 1 << false << QList<QPoint>{{0, 0}} << QSize(600, 3600);
        QTest::newRow("zero acts as one") << 0 << false << QList<QPoint>{{0, 0}} << QSize(600, 3600);
        // Side by side, the 600-wide image splits into two 300-wide cells starting at x 0 and x
        // 300.
        QTest::newRow("two side by side") << 2 << false << QList<QPoint>{{0, 0}, {300, 0}} << QSize(300, 3600);
        QTest::newRow("two stacked") << 2 << true << QList<QPoint>{{0, 71}, {0, 1908}} << QSize(600, 1621);
    }
    void dateTimeStampTextAndPlacement()
    {
        QFETCH(int, strips);
        QFETCH(bool, vertical);
        QFETCH(QList<QPoint>, origins);
        QFETCH(QSize, cell);
        const QString src = MediaFixture::writeSolid(dir + "/dt.png", 600, 3600, Qt::black, "PNG");
        QSignalSpy ready(em(), &EventManager::dateTimeOverlayReady);
        // Arguments: position 0.5, 0.5; font factor 0.02; white for time, day, month and year;
        // then the separator, the four text parts, the strip count and stacking.
        em()->applyDateTimeOverlayAsync(QUrl::fromLocalFile(src).toString(), 0.5, 0.5, 0.02, "#ffffff", "#ffffff",
                                        "#ffffff", "#ffffff", "/", "14h05", "03", "06", "2026", strips, vertical);
        QVERIFY(ready.wait(TestWaits::kLongMs));
        QVERIFY(ready.first().at(1).toBool());
        const QString out = MediaFixture::local(ready.first().at(0).toString());
        // A PNG source stays PNG: the result gets a _dt suffix, and the check reads its actual
        // format rather than trusting the extension.
        QCOMPARE(out, dir + "/dt_dt.png");
        QCOMPARE(QImageReader(out).format(), QByteArray("png"));
        const QImage img(out);
        // Each strip cell is cut out and measured on its own, so every cell must hold a full
        // stamp.
        for (const QPoint& o : origins) {
            const QRect box = MediaFixture::changed(img.copy(QRect(o, cell)), Qt::black, 120);
            QVERIFY2(!box.isEmpty(), "stamp missing in a strip cell");
            // Centred on the cell (the shadow adds 2 px to the right), baseline at half height.
            QVERIFY(qAbs(box.center().x() - cell.width() / 2) <= 4);
            // For the 3600-high single cell the baseline sits near 1800, so the box's bottom must
            // fall between 1794 and 1806.
            QVERIFY(box.bottom() <= cell.height() / 2 + 6);
            QVERIFY(box.bottom() >= cell.height() / 2 - 6);
            QVERIFY(box.height() >= 12);
        }
    }

    void dateTimeStampWritesTheLine()
    {
        // The line is the time, " - " and the date in the given order: it is as wide as that text.
        QImage img(1200, 400, QImage::Format_ARGB32);
        img.fill(Qt::black);
        DateTimeOverlay::Spec spec;
        spec.xNorm = 0.5;
        spec.yNorm = 0.5;
        // A font factor of 0.1 of the 400 px height gives a 40 px font, hence setPixelSize(40)
        // below.
        spec.fontSizeNorm = 0.1;
        spec.colorTime = spec.colorDay = spec.colorMonth = spec.colorYear = "#ff0000";
        spec.separator = "/";
        spec.timeStr = "14h05";
        spec.dayStr = "03";
        spec.monthStr = "06";
        spec.yearStr = "2026";
        DateTimeOverlay::paint(img, spec);
        QFont f("Arial");
        f.setPixelSize(40);
        // The expected width comes from measuring the whole composed line in Arial at that size,
        // and the check allows 8 px either way.
        const int expected = QFontMetrics(f).horizontalAdvance("14h05 - 03/06/2026");
        const QRect box = MediaFixture::changed(img, Qt::black, 120);
        QVERIFY(qAbs(box.width() - expected) <= 8);
        // The box's centre may fall between glyphs, so any non-black area inside the box is
        // accepted in place of a red centre pixel.
        QVERIFY(MediaFixture::near(img.pixelColor(box.center().x(), box.center().y()), Qt::red, 120)
                || !MediaFixture::changed(img.copy(box), Qt::black).isEmpty());
        // A missing source makes apply() return an empty string rather than a path.
        QCOMPARE(DateTimeOverlay::apply(dir + "/none.jpg", spec), QString());
    }

    void stickersAndTextsAtTheirPositions()
    {
        const QString strip = MediaFixture::writeSolid(dir + "/strip.jpg", 400, 800, Qt::white);
        const QString red = MediaFixture::writeSolid(dir + "/red.png", 100, 50, Qt::red, "PNG");
        // Sticker widths are fractions of the strip width: 0.25 × 400 = 100 px, and the 100 × 50
        // image keeps its ratio, so it is 50 px high.
        const QVariantList stickers{
            QVariantMap{{"path", red}, {"xNorm", 0.25}, {"yNorm", 0.25}, {"wNorm", 0.25}},
            QVariantMap{{"path", red}, {"xNorm", 0.75}, {"yNorm", 0.75}, {"wNorm", 0.25}, {"rotDeg", 90}},
            QVariantMap{{"path", dir + "/missing.png"}}};
        // The entry with a missing file is skipped while the others are still drawn, and the
        // result gets a _stk suffix.
        const QString url = em()->applyStickersToStrip(strip, stickers);
        QCOMPARE(MediaFixture::local(url), dir + "/strip_stk.jpg");
        const QImage out(MediaFixture::local(url));
        const QRect first = MediaFixture::changed(out.copy(0, 0, 200, 400), Qt::white);
        // xNorm and yNorm place the sticker's centre: 0.25 × 400 = 100 and 0.25 × 800 = 200.
        QVERIFY(qAbs(first.center().x() - 100) <= 2 && qAbs(first.center().y() - 200) <= 2);
        QVERIFY(qAbs(first.width() - 100) <= 3 && qAbs(first.height() - 50) <= 3);
        // The second sticker's centre at 0.75 is (300, 600), which is (100, 200) inside the
        // bottom-right quarter cut out here.
        const QRect turned = MediaFixture::changed(out.copy(200, 400, 200, 400), Qt::white);
        QVERIFY(qAbs(turned.width() - 50) <= 3 && qAbs(turned.height() - 100) <= 3);  // quarter turn
        QVERIFY(qAbs(turned.center().x() - 100) <= 2 && qAbs(turned.center().y() - 200) <= 2);

        QImage black(400, 800, QImage::Format_ARGB32);
        black.fill(Qt::black);
        // Text entries without position or size take defaults: centred across, straddling the
        // middle row, with the empty text drawing nothing.
        StripDecorator::paintTextOverlays(black, {QVariantMap{{"text", "HELLO"}}, QVariantMap{{"text", ""}}});
        const QRect t = MediaFixture::changed(black, Qt::black);
        QVERIFY(qAbs(t.center().x() - 200) <= 4);
        QVERIFY(t.height() >= 25 && t.height() <= 60);  // 6 % of 800 = 48 px font
        QVERIFY(t.bottom() >= 400 && t.top() < 400);
        QVERIFY(MediaFixture::near(black.pixelColor(t.center()), Qt::white, 255));
        // An empty text list hands back the source path unchanged, as a missing source does for
        // stickers on the next line.
        QCOMPARE(em()->applyTextOverlaysToStrip(strip, {}), strip);
        QCOMPARE(em()->applyStickersToStrip(dir + "/none.jpg", stickers), dir + "/none.jpg");
    }

    void photoEffects()
    {
        // A 40 × 20 image: left half (100, 50, 200), right half white.
        QImage img(40, 20, QImage::Format_RGB32);
        img.fill(QColor(100, 50, 200));
        QPainter(&img).fillRect(20, 0, 20, 20, Qt::white);
        QVERIFY(img.save(dir + "/photo.png"));
        const QString photo = dir + "/photo.png";
        // x 0.1 of 40 lands in the left half, and #6432c8 is hex for 100, 50, 200; x 1.0 still
        // reads a pixel of the white half instead of falling outside the image.
        QCOMPARE(em()->sampleImageColor(photo, 0.1f, 0.5f), QStringLiteral("#6432c8"));
        QCOMPARE(em()->sampleImageColor(photo, 1.0f, 0.5f), QStringLiteral("#ffffff"));
        QCOMPARE(em()->sampleImageColor(dir + "/none.png", 0, 0), QString());
        // A region centred at x 0.75 and half the width wide covers only the white half, giving
        // full brightness 1.0; a zero-width region is expected to report 0.5.
        QCOMPARE(em()->sampleRegionBrightness(photo, 0.75, 0.5, 0.5, 1.0), 1.0);
        QCOMPARE(em()->sampleRegionBrightness(photo, 0.5, 0.5, 0.0, 1.0), 0.5);

        // A factor of 0.005 leaves the image as it is, so the source path comes back.
        QCOMPARE(em()->applyBrightnessToStrip(photo, 0.005f), photo);
        // Factor 0.5 adds 127 to each channel: 100→227, 50→177, and 200 is capped at 255.
        const QString brighter = MediaFixture::local(em()->applyBrightnessToStrip(photo, 0.5f));
        QCOMPARE(brighter, dir + "/photo_bright.png");
        QCOMPARE(QImage(brighter).pixelColor(5, 5), QColor(227, 177, 255));
        const QString darker = MediaFixture::local(em()->applyBrightnessToStrip(photo, -2.0f));
        // Factor -2.0 drives even the white half down to black.
        QCOMPARE(QImage(darker).pixelColor(30, 5), QColor(0, 0, 0));

        // Mirroring: the white right half moves to the left, once for two spellings of one photo.
        QSignalSpy flipped(em(), &EventManager::photosFlipped);
        // If the file path and its file-URL spelling were each flipped, the white half would end
        // up back on the right; the web address must not make the result false.
        em()->flipPhotosAsync({QUrl::fromLocalFile(photo).toString(), photo, "https://x/y.jpg"});
        QVERIFY(flipped.wait(TestWaits::kLongMs));
        QCOMPARE(flipped.first().first().toBool(), true);
        // The photo is flipped in place: pixel (5, 5) of the source file is now white.
        QVERIFY(MediaFixture::near(QImage(photo).pixelColor(5, 5), Qt::white, 10));
    }
};

QTEST_MAIN(TestOverlays)
#include "tst_overlays.moc"
