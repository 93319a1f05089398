/*
 * Checks the image side of printing in PrinterManager: the target long side taken from a paper
 * name, and loading, reducing, sharpening, grey and gamma conversion in prepareImageForPrint. It
 * also covers the canvas, page-fit, margin and horizontal-shift helpers that place a picture on
 * the printer page. Test images are written into a TestSandbox folder, by writeImage or by direct
 * saves, then read back through the code under test. Reductions are checked pixel-exactly against
 * a reference built from QImage scaling plus ImageCompositor::sharpenAfterDownscale, or with the
 * psnr helper where exact agreement is not expected. Only the sandbox is shared between tests, and
 * initTestCase stops the run if it could not be created.
 */
#include "imaging/imagecompositor.h"
#include "printing/printermanager.h"
#include "tests/common/testsandbox.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <cmath>

// Peak signal-to-noise ratio of two images of one size over their colour channels, in dB.
static double psnr(const QImage &a, const QImage &b)
{
    // Converting both images to RGB32 drops alpha and gives one 32-bit pixel per column, so the
    // scan lines below can be read as QRgb arrays.
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    // A size mismatch returns 0 dB, which fails any threshold a caller checks against.
    if (x.size() != y.size())
        return 0;
    double sum = 0;
    for (int r = 0; r < x.height(); ++r) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(r));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c) {
            const int dr = qRed(p[c]) - qRed(q[c]), dg = qGreen(p[c]) - qGreen(q[c]), db = qBlue(p[c]) - qBlue(q[c]);
            sum += dr * dr + dg * dg + db * db;
        }
    }
    // Mean of squared differences over three channels per pixel. Example: an error of 4 in every
    // channel gives mse 16, and 10 × log10(65025 / 16) ≈ 36.1 dB.
    const double mse = sum / (3.0 * x.width() * x.height());
    // Identical images return a fixed 99 instead of dividing by a zero mse.
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

class TestPrintImage : public QObject
{
    Q_OBJECT

private:
    TestSandbox m_dir;

    // The save format follows the file suffix. A failed save aborts the whole run rather than
    // letting a test read a file that is not there.
    QString writeImage(const QString &name, const QImage &image)
    {
        const QString path = m_dir.filePath(name);
        if (!image.save(path))
            qFatal("cannot write test image");
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
    }

    // The expected values fit the longer side times 3688/6 px per unit: 8 → 4917, 7 → 4303, 15 →
    // 9220. Every name that is not two positive numbers around an x (empty, A4, three parts, a
    // zero or a non-number) is expected to give the 6x4 value, 3688.
    void targetLongSide_data()
    {
        QTest::addColumn<QString>("paper");
        QTest::addColumn<int>("target");
        QTest::newRow("6x4") << "6x4" << 3688;
        QTest::newRow("4x6") << "4x6" << 3688;
        // Whitespace and an upper-case X must be accepted around and as the separator.
        QTest::newRow("spaces and capitals") << "4 X 6" << 3688;
        // Only the longer side counts, so 2x6 shares the 6x4 target.
        QTest::newRow("2x6") << "2x6" << 3688;
        QTest::newRow("6x8") << "6x8" << 4917;
        QTest::newRow("5x7") << "5x7" << 4303;
        QTest::newRow("10x15") << "10x15" << 9220;
        QTest::newRow("empty") << "" << 3688;
        QTest::newRow("A4") << "A4" << 3688;
        QTest::newRow("three parts") << "6x4x2" << 3688;
        QTest::newRow("zero side") << "0x6" << 3688;
        QTest::newRow("not a number") << "6xabc" << 3688;
    }
    void targetLongSide()
    {
        QFETCH(QString, paper);
        QFETCH(int, target);
        QCOMPARE(PrinterManager::targetLongSide(paper), target);
    }

    void prepareKeepsSmallAndReducesLarge()
    {
        QImage small(2400, 1600, QImage::Format_RGB32);
        small.fill(QColor(10, 120, 200));
        // 2400 px is below the 3688 target, so the image must come back at its own size.
        QCOMPARE(PrinterManager::prepareImageForPrint(writeImage("small.png", small), false, 1.0, "6x4").size(),
                 QSize(2400, 1600));

        // A 7 by 5 pixel check pattern gives hard edges, so any difference in scaling or
        // sharpening shows up in the exact comparison.
        QImage large(5000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < large.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(large.scanLine(y));
            for (int x = 0; x < large.width(); ++x)
                line[x] = ((x / 7 + y / 5) % 2) ? qRgb(230, 200, 40) : qRgb(20, 60, 150);
        }
        const QString path = m_dir.filePath("large.jpg");
        QVERIFY(large.save(path, "JPG", 90));
        const QImage out = PrinterManager::prepareImageForPrint(path, false, 1.0, "6x4");
        // 3000 × 3688 / 5000 = 2212.8, which rounds to 2213.
        QCOMPARE(out.size(), QSize(3688, 2213));
        // Reduced, then sharpened with the reduction factor, as the compositor's sharpener does it.
        QImage expected = QImage(path).scaled(3688, 2213, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        ImageCompositor::sharpenAfterDownscale(expected, 3688.0 / 5000.0);
        // Both sides go to ARGB32, so only the pixels are compared, not the formats the two paths
        // produce.
        QCOMPARE(out.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));

        // Twice the target and more: the decoder halves first. On a photograph the print agrees
        // with reducing the whole decode within what one more JPEG generation would change.
        QImage wide(8000, 1200, QImage::Format_RGB32);
        // Each step is a 32-bit linear congruential update. n is its top four bits, 0 to 15, and
        // adds small noise over smooth gradients so the JPEG behaves like a photograph.
        quint32 seed = 3;
        for (int y = 0; y < wide.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(wide.scanLine(y));
            for (int x = 0; x < wide.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int n = int(seed >> 28);
                line[x] = qRgb((x / 40 + n) & 255, (y / 6 + 2 * n) & 255, (128 + (x + y) / 80 + n) & 255);
            }
        }
        {
            // Antialiased ellipses add curved edges. The painter is scoped so that it ends before
            // the image is saved.
            QPainter p(&wide);
            p.setRenderHint(QPainter::Antialiasing);
            for (int i = 0; i < 24; ++i) {
                p.setBrush(QColor::fromHsv(i * 29 % 360, 180, 220));
                p.drawEllipse(QPointF(330.0 * i + 90, 200.0 + 35 * (i % 20)), 140, 90);
            }
        }
        const QString widePath = m_dir.filePath("wide.jpg");
        QVERIFY(wide.save(widePath, "JPG", 90));
        const QImage wideOut = PrinterManager::prepareImageForPrint(widePath, false, 1.0, "6x4");
        // 1200 × 3688 / 8000 = 553.2, which rounds to 553. 8000 is at least twice 3688, so this is
        // the halving case.
        QCOMPARE(wideOut.size(), QSize(3688, 553));
        QImage wideExpected = QImage(widePath).scaled(3688, 553, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        ImageCompositor::sharpenAfterDownscale(wideExpected, 3688.0 / 8000.0);
        const double db = psnr(wideOut, wideExpected);
        // 37 dB allows a mean squared error of about 13 per channel (65025 / 10^3.7).
        QVERIFY2(db > 37.0, qPrintable(QStringLiteral("PSNR %1 dB").arg(db)));
    }

    void prepareUnreadableFileGivesNull()
    {
        const QString path = m_dir.filePath("broken.jpg");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not an image at all");
        f.close();
        // Bytes that no image reader accepts must give a null image.
        QVERIFY(PrinterManager::prepareImageForPrint(path, false, 1.0, "6x4").isNull());
    }

    void blackAndWhiteHasEqualChannels()
    {
        QImage img(64, 32, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, qRgb(x * 4, 255 - y * 8, (x * y) % 256));
        // Every pixel has a different colour, so equal channels everywhere show that each pixel
        // was converted. The format must stay RGB32 rather than become a grey format.
        const QImage out = PrinterManager::prepareImageForPrint(writeImage("colour.png", img), true, 1.0, "6x4");
        QCOMPARE(out.format(), QImage::Format_RGB32);
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const QRgb p = out.pixel(x, y);
                QVERIFY(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p));
            }
    }

    void gamma()
    {
        // 128 maps to 166, which fits 255 × (128/255)^(1/1.6) ≈ 165.7 rounded. The ends, 0 and
        // 255, stay fixed.
        const QList<int> table = PrinterManager::gammaTable(1.6);
        QCOMPARE(table.at(0), 0);
        QCOMPARE(table.at(128), 166);
        QCOMPARE(table.at(255), 255);

        QImage img(4, 1, QImage::Format_RGB32);
        img.setPixel(0, 0, qRgb(0, 0, 0));
        img.setPixel(1, 0, qRgb(128, 128, 128));
        img.setPixel(2, 0, qRgb(255, 255, 255));
        img.setPixel(3, 0, qRgb(128, 64, 200));
        const QString path = writeImage("gamma.png", img);
        // Gamma 1.0, and a value barely above it, must leave a mixed-colour pixel exactly as it
        // was.
        for (double neutral : {1.0, 1.001})
            QCOMPARE(PrinterManager::prepareImageForPrint(path, false, neutral, "6x4").pixel(3, 0), qRgb(128, 64, 200));
        // Gamma 1.6 applied per channel must follow the same values as gammaTable.
        const QImage out = PrinterManager::prepareImageForPrint(path, false, 1.6, "6x4");
        QCOMPARE(out.pixel(0, 0), qRgb(0, 0, 0));
        QCOMPARE(out.pixel(1, 0), qRgb(166, 166, 166));
        QCOMPARE(out.pixel(2, 0), qRgb(255, 255, 255));
    }

    void canvasWithoutMarginsCoversEverything_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QList<int>>("margins");
        QTest::newRow("same aspect") << QSize(200, 300) << QList<int>{0, 0, 0, 0};
        QTest::newRow("other aspect") << QSize(300, 120) << QList<int>{0, 0, 0, 0};
        // Left 120 and right 100 leave 20 of the 240 px. The row still expects red at the corners,
        // so margins that large must not reach the canvas.
        QTest::newRow("margins wider than image") << QSize(200, 300) << QList<int>{120, 100, 0, 0};
        // An 800 × 1200 source is reduced to 240 × 360, which takes the path with sharpening.
        QTest::newRow("reduction with sharpening") << QSize(800, 1200) << QList<int>{0, 0, 0, 0};
    }
    void canvasWithoutMarginsCoversEverything()
    {
        QFETCH(QSize, image);
        QFETCH(QList<int>, margins);
        // The source is BGR888, and the canvas must keep that format.
        QImage src(image, QImage::Format_BGR888);
        src.fill(QColor(200, 30, 40));
        // The trailing 0 is the horizontal offset.
        const QImage canvas =
            PrinterManager::renderPrintCanvas(src, 240, 360, margins[0], margins[1], margins[2], margins[3], 0);
        QCOMPARE(canvas.size(), QSize(240, 360));
        QCOMPARE(canvas.format(), QImage::Format_BGR888);
        // The corners and the centre are red only if the picture fills the whole canvas, cropping
        // where the aspect differs.
        for (const QPoint p : {QPoint(0, 0), QPoint(239, 0), QPoint(0, 359), QPoint(239, 359), QPoint(120, 180)})
            QCOMPARE(QColor(canvas.pixel(p)).red() > 150, true);
    }

    void canvasMarginsLeaveWhiteFrame()
    {
        QImage src(1200, 1800, QImage::Format_RGB32);
        src.fill(QColor(20, 40, 180));
        // Margins are passed as left, right, top, bottom (40, 35, 43, 38), as the checks below
        // bear out.
        const QImage canvas = PrinterManager::renderPrintCanvas(src, 1200, 1800, 40, 35, 43, 38, 0);
        QCOMPARE(canvas.size(), QSize(1200, 1800));
        const auto isWhite = [&](int x, int y) { return canvas.pixel(x, y) == qRgb(255, 255, 255); };
        const auto isBlue = [&](int x, int y) { return qBlue(canvas.pixel(x, y)) > 150 && qRed(canvas.pixel(x, y)) < 60; };
        // Each edge checks the last white pixel of its margin and a pixel three further in, inside
        // the picture. On the right, 1200 − 35 = 1165 is the first white column.
        QVERIFY(isWhite(39, 900) && isBlue(42, 900));
        QVERIFY(isWhite(1200 - 35, 900) && isBlue(1200 - 38, 900));
        QVERIFY(isWhite(600, 42) && isBlue(600, 45));
        QVERIFY(isWhite(600, 1800 - 38) && isBlue(600, 1800 - 41));
    }

    // A page of another shape gets the picture at its own shape, centred; a page within 1 % of
    // it (a photo printer's page with its bleed) is filled.
    void pictureRectOnPage_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("page");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("same shape") << QSize(2459, 3688) << QSize(1200, 1800) << QRect(0, 0, 1200, 1800);
        // 1240/1844 ≈ 0.6725 against 2459/3688 ≈ 0.6668, less than 1 % apart, so the page is
        // filled.
        QTest::newRow("DNP page 0.9 % wider") << QSize(2459, 3688) << QSize(1240, 1844) << QRect(0, 0, 1240, 1844);
        // Height-limited: 3508 × 2459 / 3688 ≈ 2339 wide, centred at (2480 − 2339) / 2 = 70.
        QTest::newRow("A4 portrait: bands at the sides") << QSize(2459, 3688) << QSize(2480, 3508)
                                                        << QRect(70, 0, 2339, 3508);
        // Width-limited: 2480 × 2459 / 3688 ≈ 1654 high, centred at (3508 − 1654) / 2 = 927.
        QTest::newRow("landscape on A4 portrait: bands above and below") << QSize(3688, 2459) << QSize(2480, 3508)
                                                                        << QRect(0, 927, 2480, 1654);
        QTest::newRow("square on 4x6") << QSize(1000, 1000) << QSize(1200, 1800) << QRect(0, 300, 1200, 1200);
        // An empty picture gets the whole page.
        QTest::newRow("empty picture") << QSize() << QSize(1200, 1800) << QRect(0, 0, 1200, 1800);
    }
    void pictureRectOnPage()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, page);
        QFETCH(QRect, expected);
        QCOMPARE(PrinterManager::pictureRectOnPage(picture, page), expected);
    }

    // The page around a fitted picture is white and the picture keeps its quarters where they
    // were; on a page of the picture's shape the result is the canvas as before.
    void printPageFitsOtherPaper()
    {
        QImage src(400, 600, QImage::Format_BGR888);
        {
            QPainter p(&src);
            p.fillRect(0, 0, 200, 300, QColor(220, 0, 0));
            p.fillRect(200, 0, 200, 300, QColor(0, 200, 0));
            p.fillRect(0, 300, 200, 300, QColor(0, 0, 220));
            p.fillRect(200, 300, 200, 300, QColor(230, 230, 0));
        }
        // A 400 × 600 picture fitted to 600 × 600 is 400 wide at x = 100. So columns 99 and 500
        // are page white, and each quarter is probed just inside its corner.
        const QImage page = PrinterManager::renderPrintPage(src, 600, 600, 0, 0, 0, 0, 0);
        QCOMPARE(page.size(), QSize(600, 600));
        QCOMPARE(page.format(), QImage::Format_BGR888);
        const auto colour = [&](int x, int y) { return page.pixelColor(x, y); };
        QCOMPARE(colour(99, 300), QColor(Qt::white));
        QCOMPARE(colour(500, 300), QColor(Qt::white));
        QCOMPARE(colour(101, 2), QColor(220, 0, 0));
        QCOMPARE(colour(498, 2), QColor(0, 200, 0));
        QCOMPARE(colour(101, 597), QColor(0, 0, 220));
        QCOMPARE(colour(498, 597), QColor(230, 230, 0));
        // The offset moves the whole page, the picture with it.
        const QImage shifted = PrinterManager::renderPrintPage(src, 600, 600, 0, 0, 0, 0, -6);
        // Moved 6 px left, red from column 101 lands at 95. The picture now ends at column 493,
        // which leaves 494 white.
        QCOMPARE(shifted.pixelColor(95, 2), QColor(220, 0, 0));
        QCOMPARE(shifted.pixelColor(494, 2), QColor(Qt::white));

        // 240 × 360 has the picture's 2:3 shape, so the page must equal the canvas pixel for
        // pixel.
        QCOMPARE(PrinterManager::renderPrintPage(src, 240, 360, 4, 4, 6, 6, 3),
                 PrinterManager::renderPrintCanvas(src, 240, 360, 4, 4, 6, 6, 3));
    }

    void shift_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QImage::Format>("format");
        // Row names carry the numeric value of the format enum.
        for (auto format : {QImage::Format_RGB32, QImage::Format_BGR888, QImage::Format_Grayscale8}) {
            const QByteArray f = QByteArray::number(int(format));
            QTest::newRow("left " + f) << -6 << format;
            QTest::newRow("right " + f) << 6 << format;
            QTest::newRow("none " + f) << 0 << format;
            // −60 is more than the 40 px image width.
            QTest::newRow("wider than image " + f) << -60 << format;
        }
    }
    void shift()
    {
        QFETCH(int, offset);
        QFETCH(QImage::Format, format);
        // Red grows by 5 per column and green by 50 per row, so each pixel shows where it came
        // from.
        QImage img(40, 3, QImage::Format_RGB32);
        for (int x = 0; x < img.width(); ++x)
            for (int y = 0; y < img.height(); ++y)
                img.setPixel(x, y, qRgb(x * 5, y * 50, 7));
        img.convertTo(format);
        const QImage out = PrinterManager::shiftImageHorizontally(img, offset);
        QCOMPARE(out.format(), format);
        QCOMPARE(out.size(), img.size());
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 40; ++x) {
                // The expected source column is x − offset clamped to the image, so edge columns
                // repeat into the side left empty instead of leaving it blank. With −60, every
                // column reads column 39.
                const int from = qBound(0, x - offset, 39);
                QCOMPARE(out.pixel(x, y), img.pixel(from, y));
            }
    }

    void zeroCanvasReturnsCopy()
    {
        QImage img(10, 10, QImage::Format_RGB32);
        img.fill(Qt::green);
        // A zero width or height returns the input unchanged, and the margins are ignored.
        QCOMPARE(PrinterManager::renderPrintCanvas(img, 0, 100, 1, 1, 1, 1, 0), img);
        QCOMPARE(PrinterManager::renderPrintCanvas(img, 100, 0, 1, 1, 1, 1, 0), img);
    }
};

QTEST_GUILESS_MAIN(TestPrintImage)
#include "tst_printimage.moc"
