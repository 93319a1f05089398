/*
 * Tests the sharpening that follows a downscale. sharpenAmount maps a scale factor to a strength,
 * boxBlur is a box filter that repeats edge pixels, and sharpenAfterDownscale pushes each pixel
 * away from a twice-blurred copy by that strength. The rows of amount_data fix the strength curve.
 * The other tests cover the inputs left untouched, a per-channel noise floor, clamping and alpha,
 * format conversion, and agreement between the banded multithreaded path and a direct
 * recomputation.
 */
#include "imaging/imagecompositor.h"

#include <QRandomGenerator>
#include <QtTest>

class tst_Sharpening : public QObject
{
    Q_OBJECT
private slots:
    void amount_data();
    void amount();
    void leavesSmallAndFlatImagesAlone();
    void noiseFloorAndChannels();
    void clampsAndKeepsAlpha();
    void formats();
    void boxBlurClampsAtEdges();
    void matchesTwoBoxBlurs_data();
    void matchesTwoBoxBlurs();
};

namespace {
QImage flat(const QSize &size, QRgb colour, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(size, format);
    image.fill(colour);
    return image;
}
} // namespace

void tst_Sharpening::amount_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("amount");
    // A factor of 0.87 shrinks by only 13 %, below 15 %, so there is no sharpening.
    QTest::newRow("0.87 is under 15 %") << 0.87 << 0.0;
    QTest::newRow("0.8") << 0.8 << 0.35;
    QTest::newRow("0.5") << 0.5 << 0.40;
    // The amount rises as the factor falls, 0.35 at 0.8 and 0.40 at 0.5, and levels off at 0.6
    // from 0.25 downward.
    QTest::newRow("0.25") << 0.25 << 0.6;
    QTest::newRow("0.1") << 0.1 << 0.6;
    QTest::newRow("1") << 1.0 << 0.0;
    QTest::newRow("enlargement") << 1.5 << 0.0;
    // Zero and negative factors give 0, the same as no downscale.
    QTest::newRow("zero") << 0.0 << 0.0;
    QTest::newRow("negative") << -0.5 << 0.0;
}

void tst_Sharpening::amount()
{
    QFETCH(double, factor);
    QFETCH(double, amount);
    // Compared with a tolerance because the amount is computed in floating point.
    QVERIFY(std::abs(ImageCompositor::sharpenAmount(factor) - amount) < 1e-9);
}

void tst_Sharpening::leavesSmallAndFlatImagesAlone()
{
    // Images only 7 pixels thin on either axis are returned untouched, even with a strong factor.
    for (const QSize size : {QSize(7, 500), QSize(500, 7)}) {
        QImage edge = flat(size, qRgb(0, 0, 0));
        edge.setPixel(3, 3, qRgb(255, 255, 255));
        const QImage before = edge;
        ImageCompositor::sharpenAfterDownscale(edge, 0.25);
        QCOMPARE(edge, before);
    }
    // 8x8 is large enough to be sharpened, so a bright dot on black must change.
    QImage small = flat({8, 8}, qRgb(0, 0, 0));
    small.setPixel(4, 4, qRgb(200, 200, 200));
    const QImage before = small;
    ImageCompositor::sharpenAfterDownscale(small, 0.25);
    QVERIFY(small != before);

    // A flat colour equals its own blur everywhere, so every difference is 0 and no pixel moves.
    QImage plain = flat({64, 48}, qRgb(90, 120, 200));
    const QImage plainBefore = plain;
    ImageCompositor::sharpenAfterDownscale(plain, 0.1);
    QCOMPARE(plain, plainBefore);
}

void tst_Sharpening::noiseFloorAndChannels()
{
    // Red differs by 3 from its surroundings, green and blue not at all: red is pushed further,
    // green and blue stay. A difference of 2 is under the noise floor.
    QImage image = flat({16, 16}, qRgb(100, 100, 100));
    image.setPixel(8, 8, qRgb(103, 100, 100));
    image.setPixel(2, 2, qRgb(102, 100, 100));
    ImageCompositor::sharpenAfterDownscale(image, 0.5);
    const QRgb edge = image.pixel(8, 8);
    QVERIFY(qRed(edge) > 103);
    QCOMPARE(qGreen(edge), 100);
    QCOMPARE(qBlue(edge), 100);
    QCOMPARE(image.pixel(2, 2), qRgb(102, 100, 100));
}

void tst_Sharpening::clampsAndKeepsAlpha()
{
    QImage image = flat({16, 16}, qRgba(20, 20, 20, 128));
    image.setPixel(8, 8, qRgba(250, 250, 250, 128));
    image.setPixel(3, 3, qRgba(250, 250, 250, 7));
    ImageCompositor::sharpenAfterDownscale(image, 0.1);
    // 250 plus a positive push exceeds 255 and is clamped, while alpha stays 128.
    QCOMPARE(image.pixel(8, 8), qRgba(255, 255, 255, 128));
    // Alpha is kept from the source pixel, even where it differs from the surrounding pixels.
    QCOMPARE(qAlpha(image.pixel(3, 3)), 7);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            QVERIFY(qAlpha(image.pixel(x, y)) == 128 || (x == 3 && y == 3));
}

void tst_Sharpening::formats()
{
    QImage rgb = flat({16, 16}, qRgb(0, 0, 0), QImage::Format_RGB32);
    rgb.setPixel(8, 8, qRgb(255, 255, 255));
    QImage skipped = rgb;
    // A factor of 0.9 gives no sharpening, so the RGB32 image keeps its format.
    ImageCompositor::sharpenAfterDownscale(skipped, 0.9);
    QCOMPARE(skipped.format(), QImage::Format_RGB32);
    ImageCompositor::sharpenAfterDownscale(rgb, 0.5);
    // When sharpening runs, an RGB32 image comes back as ARGB32.
    QCOMPARE(rgb.format(), QImage::Format_ARGB32);
}

void tst_Sharpening::boxBlurClampsAtEdges()
{
    QImage column(1, 5, QImage::Format_ARGB32);
    for (int y = 0; y < 5; ++y)
        column.setPixel(0, y, qRgba(y * 30, 0, 0, 200));
    QImage out(1, 5, QImage::Format_ARGB32);
    ImageCompositor::boxBlur(column, out, 1);
    QCOMPARE(qRed(out.pixel(0, 0)), 10);   // (0 + 0 + 30) / 3
    // In the middle no edge pixel is repeated: (30 + 60 + 90) / 3 = 60.
    QCOMPARE(qRed(out.pixel(0, 2)), 60);
    QCOMPARE(qRed(out.pixel(0, 4)), 110);  // (90 + 120 + 120) / 3
    QCOMPARE(qAlpha(out.pixel(0, 2)), 200);

    QImage row(5, 1, QImage::Format_ARGB32);
    for (int x = 0; x < 5; ++x)
        row.setPixel(x, 0, qRgb(0, x * 3, 0));
    QImage rowOut(5, 1, QImage::Format_ARGB32);
    // Radius 2 averages five pixels and repeats the edge pixel for positions outside the row.
    ImageCompositor::boxBlur(row, rowOut, 2);
    QCOMPARE(qGreen(rowOut.pixel(0, 0)), (0 + 0 + 0 + 3 + 6) / 5);
    QCOMPARE(qGreen(rowOut.pixel(4, 0)), (6 + 9 + 12 + 12 + 12) / 5);
}

void tst_Sharpening::matchesTwoBoxBlurs_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("small, one pass") << QSize(37, 23);
    // The size is large enough for the sharpening to split the image into bands across threads.
    QTest::newRow("print-sized, bands on several threads") << QSize(1301, 901);
}

// The sharpening streams its blurs row by row, a print-sized image in bands on several threads;
// it must give exactly what two boxBlur calls give, also on the rows where two bands meet.
void tst_Sharpening::matchesTwoBoxBlurs()
{
    QFETCH(QSize, size);
    QImage image(size, QImage::Format_ARGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(rng.bounded(256), rng.bounded(256), rng.bounded(256), rng.bounded(256)));
    // Two radius-1 box blurs in sequence give the reference blur.
    QImage first(image.size(), QImage::Format_ARGB32), second(image.size(), QImage::Format_ARGB32);
    ImageCompositor::boxBlur(image, first, 1);
    ImageCompositor::boxBlur(first, second, 1);
    QImage expected = image;
    const double amount = ImageCompositor::sharpenAmount(0.3);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y), b = second.pixel(x, y);
            const int d[3] = {qRed(p) - qRed(b), qGreen(p) - qGreen(b), qBlue(p) - qBlue(b)};
            // Pixels whose three colour channels all differ by at most 2 from the blur are left
            // alone, matching the noise floor.
            if (std::abs(d[0]) <= 2 && std::abs(d[1]) <= 2 && std::abs(d[2]) <= 2)
                continue;
            // int() truncates the push toward zero before it is added, and the sum is then clamped
            // to 0..255. Alpha is copied unchanged.
            const auto c = [amount](int v, int dd) { return std::clamp(v + int(dd * amount), 0, 255); };
            expected.setPixel(x, y, qRgba(c(qRed(p), d[0]), c(qGreen(p), d[1]), c(qBlue(p), d[2]), qAlpha(p)));
        }
    }
    ImageCompositor::sharpenAfterDownscale(image, 0.3);
    QCOMPARE(image, expected);
}

QTEST_MAIN(tst_Sharpening)
#include "tst_sharpening.moc"
