/*
 * Tests LayoutAnalyzer through data-driven QtTest slots: each _data slot fills a table of named
 * rows, and its partner fetches one row at a time and compares a single analyzer call with the
 * expected value. The rows cover paper-size choice from a frame's aspect, dpi text and printer
 * name, and standard canvas sizes. They also cover printer-name matching, the alpha cutoff, and
 * slot detection in frames built by Fixtures::frame. The minimum slot size is checked against
 * image size, and exclusion areas are given as fractions of the image.
 */
#include "imagingfixtures.h"

#include "imaging/layoutanalyzer.h"

#include <QtTest>

class tst_LayoutAnalyzer : public QObject
{
    Q_OBJECT
private slots:
    void paperSize_data();
    void paperSize();
    void standardCanvas_data();
    void standardCanvas();
    void qw410Family_data();
    void qw410Family();
    void alphaThreshold_data();
    void alphaThreshold();
    void detection_data();
    void detection();
    void minimumSizeScalesWithImage();
    void exclusion_data();
    void exclusion();
};

void tst_LayoutAnalyzer::paperSize_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QString>("dpi");
    QTest::addColumn<QString>("printer");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("4x6 600") << QSize(1200, 1800) << "600dpi" << "DS-RX1" << QSize(2409, 3591);
    QTest::newRow("4x6 300") << QSize(1200, 1800) << "300dpi" << "DS-RX1" << QSize(1205, 1795);
    // The dpi text is matched exactly, so "600DPI" falls back to the 300dpi sizes.
    QTest::newRow("capital DPI is 300") << QSize(1200, 1800) << "600DPI" << "DS-RX1" << QSize(1205, 1795);
    // Aspect is width over height: 1800/900 is exactly 2.0 and still gives 6x4, while 1801/900
    // just above 2 switches to the 15x5 size.
    QTest::newRow("a=2.0 is 6x4") << QSize(1800, 900) << "600dpi" << "" << QSize(3591, 2409);
    QTest::newRow("a>2 is 15x5") << QSize(1801, 900) << "600dpi" << "" << QSize(3591, 1205);
    QTest::newRow("a=0.45 is strip") << QSize(900, 2000) << "600dpi" << "" << QSize(1205, 3591);
    QTest::newRow("strip 300") << QSize(600, 1800) << "300dpi" << "" << QSize(602, 1795);
    QTest::newRow("a=1.1 portrait") << QSize(1100, 1000) << "300dpi" << "" << QSize(1205, 1795);
    QTest::newRow("square other") << QSize(1000, 1000) << "600dpi" << "" << QSize(2409, 3591);
    // A zero height cannot give a ratio, so it is taken as aspect 1, the same as the square row.
    QTest::newRow("no height is aspect 1") << QSize(1000, 0) << "600dpi" << "" << QSize(2409, 3591);
    // For a printer name containing 410, the size depends on aspect only, so the 300dpi row below
    // still gets 600x1800.
    QTest::newRow("qw410 5x15") << QSize(600, 1800) << "600dpi" << "QW410" << QSize(600, 1800);
    QTest::newRow("digits 410 anywhere") << QSize(600, 1800) << "300dpi" << "DNP 410x" << QSize(600, 1800);
    QTest::newRow("qw-410 lower case") << QSize(380, 1000) << "600dpi" << "dnp qw-410" << QSize(600, 1800);
    // Aspect 0.38 gives 600x1800 and 0.58 gives 600x1200; 1.0 is portrait 1200x1800, and just
    // above 1.0 flips to landscape.
    QTest::newRow("qw410 5x10 at 0.58") << QSize(580, 1000) << "600dpi" << "QW410" << QSize(600, 1200);
    QTest::newRow("qw410 square portrait") << QSize(1000, 1000) << "600dpi" << "QW410" << QSize(1200, 1800);
    QTest::newRow("qw410 landscape") << QSize(1001, 1000) << "600dpi" << "QW410" << QSize(1800, 1200);
}

void tst_LayoutAnalyzer::paperSize()
{
    QFETCH(QSize, frame);
    QFETCH(QString, dpi);
    QFETCH(QString, printer);
    QFETCH(QSize, expected);
    QCOMPARE(LayoutAnalyzer().detectPaperSize(frame, dpi, printer), expected);
}

void tst_LayoutAnalyzer::standardCanvas_data()
{
    QTest::addColumn<QString>("orientation");
    QTest::addColumn<QString>("dpi");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("portrait 600") << "portrait" << "600dpi" << QSize(1181, 3543);
    QTest::newRow("landscape 300") << "landscape" << "300dpi" << QSize(1772, 1181);
    QTest::newRow("anything 300") << "sideways" << "300dpi" << QSize(1772, 1181);
    // An unrecognised dpi still returns a size, 591x1772, whatever the orientation.
    QTest::newRow("unknown dpi") << "landscape" << "1200dpi" << QSize(591, 1772);
}

void tst_LayoutAnalyzer::standardCanvas()
{
    QFETCH(QString, orientation);
    QFETCH(QString, dpi);
    QFETCH(QSize, expected);
    // The expected warning must be declared before the call; the test fails if the call does not
    // emit it.
    if (dpi == "1200dpi")
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unknown DPI"));
    QCOMPARE(LayoutAnalyzer().standardCanvasSize(orientation, dpi), expected);
    // These two checks do not depend on the row: a square counts as landscape, and one pixel
    // narrower is portrait.
    QCOMPARE(LayoutAnalyzer::orientationOf(QSize(1000, 1000)), QString("landscape"));
    QCOMPARE(LayoutAnalyzer::orientationOf(QSize(999, 1000)), QString("portrait"));
}

void tst_LayoutAnalyzer::qw410Family_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("member");
    QTest::newRow("QW410") << "DNP QW410" << true;
    QTest::newRow("qw-410") << "dnp qw-410" << true;
    // Any "410" in the name counts, even inside "4100".
    QTest::newRow("410 alone") << "Printer 4100" << true;
    QTest::newRow("RX1") << "DS-RX1HS" << false;
    QTest::newRow("empty") << "" << false;
}

void tst_LayoutAnalyzer::qw410Family()
{
    QFETCH(QString, name);
    QFETCH(bool, member);
    QCOMPARE(LayoutAnalyzer::isQw410Printer(name), member);
}

void tst_LayoutAnalyzer::alphaThreshold_data()
{
    QTest::addColumn<QRgb>("pixel");
    QTest::addColumn<bool>("transparent");
    // Alpha 9 is transparent and alpha 10 is not, whatever the colour, so the cutoff lies between
    // them.
    QTest::newRow("white alpha 9") << qRgba(255, 255, 255, 9) << true;
    QTest::newRow("black alpha 10") << qRgba(0, 0, 0, 10) << false;
    QTest::newRow("alpha 0") << qRgba(10, 20, 30, 0) << true;
    QTest::newRow("opaque") << qRgba(0, 0, 0, 255) << false;
}

void tst_LayoutAnalyzer::alphaThreshold()
{
    QFETCH(QRgb, pixel);
    QFETCH(bool, transparent);
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(qRgba(0, 0, 0, 255));
    // One 100x100 area of the pixel under test, whole image: a slot exactly when transparent.
    image.fill(pixel);
    LayoutAnalyzer analyzer;
    QCOMPARE(analyzer.hasTransparency(image), transparent);
    // A fully transparent image yields exactly one slot covering all of it; an opaque one yields
    // none.
    QCOMPARE(analyzer.detectSlots(image).size(), transparent ? 1 : 0);
    if (transparent)
        QCOMPARE(analyzer.detectSlots(image).first(), QRect(0, 0, 100, 100));
    // A format without alpha is opaque everywhere.
    QVERIFY(!analyzer.hasTransparency(image.convertToFormat(QImage::Format_RGB32)));
    // A null image reports no transparency.
    QVERIFY(!analyzer.hasTransparency(QImage()));
}

void tst_LayoutAnalyzer::detection_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<QRect>>("holes");
    QTest::addColumn<QList<QRect>>("expected");
    // Every row draws its holes into the same 1200x1800 frame.
    const QSize big(1200, 1800);
    // The squares meet only diagonally at (299,299) and (300,300), and they stay two slots.
    QTest::newRow("squares touching at a corner")
        << big << QList<QRect>{{100, 100, 200, 200}, {300, 300, 200, 200}}
        << QList<QRect>{{100, 100, 200, 200}, {300, 300, 200, 200}};
    // A one-pixel bridge joins both squares into one region whose bounding box is mostly opaque,
    // so nothing is kept.
    QTest::newRow("squares bridged along an edge become one low-fill area")
        << big << QList<QRect>{{100, 100, 150, 150}, {250, 200, 750, 1}, {1000, 200, 150, 150}}
        << QList<QRect>{};
    QTest::newRow("thin border around the frame")
        << big << QList<QRect>{{0, 0, 1200, 5}, {0, 1795, 1200, 5}, {0, 0, 5, 1800}, {1195, 0, 5, 1800}}
        << QList<QRect>{};
    // 100/700 is about 0.143 and is too thin; 105/700 is 0.15 and passes.
    QTest::newRow("bar at aspect 0.143 rejected")
        << big << QList<QRect>{{100, 100, 100, 700}} << QList<QRect>{};
    QTest::newRow("bar at aspect 0.15 kept")
        << big << QList<QRect>{{100, 100, 105, 700}} << QList<QRect>{{100, 100, 105, 700}};
    // In a 1200-wide frame, 59 pixels is too narrow and 60 is enough; the 5x5 speck is dropped
    // too.
    QTest::newRow("speck and 59-wide hole rejected, 60 kept")
        << big << QList<QRect>{{10, 10, 5, 5}, {100, 100, 59, 400}, {400, 100, 60, 400}}
        << QList<QRect>{{400, 100, 60, 400}};
    // Slots come out sorted by top edge (y 100, 500, 520), not by x and not by drawing order.
    QTest::newRow("discovery order by topmost row")
        << big << QList<QRect>{{700, 500, 300, 300}, {100, 520, 300, 300}, {100, 100, 300, 300}}
        << QList<QRect>{{100, 100, 300, 300}, {700, 500, 300, 300}, {100, 520, 300, 300}};
}

void tst_LayoutAnalyzer::detection()
{
    QFETCH(QSize, size);
    QFETCH(QList<QRect>, holes);
    QFETCH(QList<QRect>, expected);
    QCOMPARE(LayoutAnalyzer().detectSlots(Fixtures::frame(size, holes)), expected);
}

void tst_LayoutAnalyzer::minimumSizeScalesWithImage()
{
    // 4000x6000: minimum 120 x 180.
    LayoutAnalyzer analyzer;
    const QSize size(4000, 6000);
    // Width 119 fails even with height 1000, height 179 fails even with width 1000, and height 180
    // passes.
    QCOMPARE(analyzer.detectSlots(Fixtures::frame(size, {{0, 0, 119, 1000}})).size(), 0);
    QCOMPARE(analyzer.detectSlots(Fixtures::frame(size, {{0, 0, 1000, 179}})).size(), 0);
    QCOMPARE(analyzer.detectSlots(Fixtures::frame(size, {{0, 0, 1000, 180}})).size(), 1);
    // Area ratio: 600x300 in 4000x6000 is 0.0075 (kept); 200x400 is 0.0033 (rejected).
    QCOMPARE(analyzer.detectSlots(Fixtures::frame(size, {{0, 0, 200, 400}})).size(), 0);
    QCOMPARE(analyzer.detectSlots(Fixtures::frame(size, {{0, 0, 600, 300}})).size(), 1);
}

void tst_LayoutAnalyzer::exclusion_data()
{
    QTest::addColumn<QRect>("slotRect");
    QTest::addColumn<QList<QRectF>>("areas");
    QTest::addColumn<bool>("excluded");
    // The slot's centre (50,50) in a 1000x1000 image is at fraction 0.05, exactly on the area's
    // far corner, and counts as inside; width 102 moves the centre x to 0.051, outside.
    QTest::newRow("centre on the corner") << QRect(0, 0, 100, 100) << QList<QRectF>{{0, 0, 0.05, 0.05}} << true;
    QTest::newRow("centre just outside") << QRect(0, 0, 102, 100) << QList<QRectF>{{0, 0, 0.05, 0.05}} << false;
    QTest::newRow("second area") << QRect(500, 500, 100, 100)
                                 << QList<QRectF>{{0, 0, 0.1, 0.1}, {0.5, 0.5, 0.2, 0.2}} << true;
    // An area of zero size never excludes, even with the centre on it.
    QTest::newRow("zero-size area") << QRect(0, 0, 100, 100) << QList<QRectF>{{0.05, 0.05, 0, 0}} << false;
    QTest::newRow("no areas") << QRect(0, 0, 100, 100) << QList<QRectF>{} << false;
}

void tst_LayoutAnalyzer::exclusion()
{
    QFETCH(QRect, slotRect);
    QFETCH(QList<QRectF>, areas);
    QFETCH(bool, excluded);
    LayoutAnalyzer analyzer;
    QCOMPARE(analyzer.isExcludedRegion(slotRect, areas, QSize(1000, 1000)), excluded);
    // A zero-width image excludes nothing, even for an area covering the whole image.
    QVERIFY(!analyzer.isExcludedRegion(slotRect, {{0, 0, 1, 1}}, QSize(0, 1000)));
}

QTEST_MAIN(tst_LayoutAnalyzer)
#include "tst_layoutanalyzer.moc"
