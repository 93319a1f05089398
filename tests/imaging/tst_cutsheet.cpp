/*
 * Checks ImageCompositor's cut-sheet geometry by sampling single pixels. markedStrip paints strips
 * whose colours tell background, edge and body apart, the layout functions are probed at computed
 * coordinates, and the compose functions run end to end on files in m_dir. initTestCase changes
 * two process-wide settings before any test runs.
 */
#include "imagingfixtures.h"

#include "imaging/imagecompositor.h"
#include "imaging/systemmemory.h"

#include <QImageReader>
#include <QtTest>

// Cut-sheet layouts and the strip compositions built on them.
class tst_CutSheet : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cutPosition_data();
    void cutPosition();
    void fourBySixWithShift();
    void kerfLeavesBand_data();
    void kerfLeavesBand();
    void landscapeSheet();
    void fitOrPad();
    void duplicateSideBySide();
    void tripleRotated();
    void stripCompositions_data();
    void stripCompositions();
    void sheetFromFinishedStrip_data();
    void sheetFromFinishedStrip();

private:
    QImage markedStrip(const QSize &size) const;
    QTemporaryDir m_dir;
    // Painted as the strip's top row; the tests expect it wherever a sheet shows background.
    const QColor m_top{255, 0, 255};
    const QColor m_edge{0, 0, 255};
    const QColor m_body{0, 200, 0};
};

void tst_CutSheet::initTestCase()
{
    // Both settings stay for every test in this run; the memory query reports zero throughout.
    QImageReader::setAllocationLimit(1024);
    SystemMemory::setQuery([] { return quint64(0); });
}

// The top row decides the background colour; the ten leftmost columns mark the strip's edge.
QImage tst_CutSheet::markedStrip(const QSize &size) const
{
    // Order matters: the edge is drawn over the body, and the top row is drawn last, so pixel
    // (0,0) is m_top and the edge colour starts at row 1.
    QImage strip = Fixtures::solid(size, m_body);
    QPainter p(&strip);
    p.fillRect(0, 0, 10, size.height(), m_edge);
    p.fillRect(0, 0, size.width(), 1, m_top);
    return strip;
}

void tst_CutSheet::cutPosition_data()
{
    QTest::addColumn<int>("shift");
    QTest::addColumn<int>("cut");
    // The rows fit half of 2480 minus the shift, held between a quarter and three quarters of the
    // width: -6 gives 1246, 700 would give 540 and is raised to 620, and -700 would give 1940 and
    // is lowered to 1860.
    QTest::newRow("printer offset") << -6 << 1246;
    QTest::newRow("clamped left") << 700 << 620;
    QTest::newRow("clamped right") << -700 << 1860;
}

void tst_CutSheet::cutPosition()
{
    QFETCH(int, shift);
    QFETCH(int, cut);
    QCOMPARE(ImageCompositor::cutPosition(2480, shift), cut);
}

void tst_CutSheet::fourBySixWithShift()
{
    // Row 1800 is sampled, well below the strip's top row, so each pixel there is background, edge
    // or body.
    const QImage sheet = ImageCompositor::buildCutCanvas(markedStrip({1240, 3688}), 2480, 3688, false, -6, true, 0);
    QCOMPARE(sheet.size(), QSize(2480, 3688));
    const int y = 1800;
    for (int x : {0, 1, 2})
        QVERIFY(Fixtures::near(sheet.pixel(x, y), m_top, 0));  // columns 0..2 background
    QVERIFY(Fixtures::near(sheet.pixel(3, y), m_edge, 0));     // left piece starts at 3
    QVERIFY(Fixtures::near(sheet.pixel(1242, y), m_body, 0));  // left piece ends at 1242
    QVERIFY(Fixtures::near(sheet.pixel(1245, y), m_top, 0));
    QVERIFY(Fixtures::near(sheet.pixel(1246, y), m_edge, 0));  // right piece at 1243, clipped at 1246
    QVERIFY(Fixtures::near(sheet.pixel(1252, y), m_edge, 0));
    QVERIFY(Fixtures::near(sheet.pixel(1253, y), m_body, 0));
}

void tst_CutSheet::kerfLeavesBand_data()
{
    QTest::addColumn<int>("kerf");
    QTest::addColumn<int>("bandStart");
    QTest::addColumn<int>("bandEnd");
    // With the cut at 1246, a 20 px band runs from 1246 - 10 = 1236 to 1236 + 20 - 1 = 1255. The
    // -1 pair only marks the no-band row.
    QTest::newRow("kerf 20") << 20 << 1236 << 1255;
    QTest::newRow("negative kerf is none") << -20 << -1 << -1;
}

void tst_CutSheet::kerfLeavesBand()
{
    QFETCH(int, kerf);
    QFETCH(int, bandStart);
    QFETCH(int, bandEnd);
    const QImage sheet = ImageCompositor::buildCutCanvas(markedStrip({1240, 3688}), 2480, 3688, false, -6, true, kerf);
    const int y = 2000;
    // A negative kerf must draw the same as kerf 0, so the check repeats fourBySixWithShift's
    // background at 1245 and edge at 1246.
    if (bandStart < 0) {
        QVERIFY(Fixtures::near(sheet.pixel(1245, y), m_top, 0));
        QVERIFY(Fixtures::near(sheet.pixel(1246, y), m_edge, 0));
        return;
    }
    for (int x = bandStart; x <= bandEnd; ++x)
        QVERIFY2(Fixtures::near(sheet.pixel(x, y), m_top, 0), qPrintable(QString::number(x)));
    QVERIFY(Fixtures::near(sheet.pixel(bandStart - 10, y), m_body, 4));
    QVERIFY(Fixtures::near(sheet.pixel(bandEnd + 1, y), m_edge, 4));  // right piece (1230 wide) at 1253
}

void tst_CutSheet::landscapeSheet()
{
    // 3591x1205 strip: cut at 1121; top part cover-cropped by 42 rows, bottom part padded by 42.
    const QImage strip = Fixtures::gradient({3591, 1205});
    // An expected message that never arrives fails the test, so this also asserts the aspect
    // warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("aspect lệch quá 5%"));
    // Worked numbers: the top part has 1205 - 84 = 1121 rows showing strip rows 42..1162. The
    // bottom part has 2410 - 1121 = 1289 rows: 42 of background, the 1205 strip rows, then 42
    // more.
    const QImage sheet = ImageCompositor::buildCutCanvas(strip, 3591, 2410, true, 84, false, 0);
    QCOMPARE(sheet.size(), QSize(3591, 2410));
    const auto rowGreen = [](int row) { return row * 255 / 1204; };
    QVERIFY(std::abs(qGreen(sheet.pixel(100, 0)) - rowGreen(42)) <= 1);
    QVERIFY(std::abs(qGreen(sheet.pixel(100, 1120)) - rowGreen(1162)) <= 1);
    // Taken from the same strip, so the test follows whatever colour the compositor picks.
    const QColor background = ImageCompositor::sampleBackgroundColor(strip);
    QVERIFY(Fixtures::near(sheet.pixel(100, 1121 + 20), background, 0));
    QVERIFY(std::abs(qGreen(sheet.pixel(100, 1121 + 42 + 600)) - rowGreen(600)) <= 1);
    QVERIFY(Fixtures::near(sheet.pixel(100, 2409), background, 0));
}

void tst_CutSheet::fitOrPad()
{
    // Within 2 %: stretched to fit.
    QImage out = ImageCompositor::fitOrPad(markedStrip({600, 1800}), {1240, 3688}, false, true);
    QCOMPARE(out.size(), QSize(1240, 3688));
    QVERIFY(Fixtures::near(out.pixel(5, 1800), m_edge, 4));

    // 65 % off: scaled to 2049x3688 and centred, cut off at both sides.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("lệch tỉ lệ"));
    // 1000/1800 ≈ 0.556 is about 1.65 times 1240/3688 ≈ 0.336. Scaled to height 3688, the width is
    // 1000 × 3688 / 1800 ≈ 2049, and centring cuts about 404 columns per side, so the scaled edge
    // is gone and column 0 shows body.
    out = ImageCompositor::fitOrPad(markedStrip({1000, 1800}), {1240, 3688}, false, true);
    QCOMPARE(out.size(), QSize(1240, 3688));
    QVERIFY(Fixtures::near(out.pixel(0, 1800), m_body, 4));

    // Thinner than the target and far off in aspect: kept at its own size on the background.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("không phóng to"));
    // Centred unscaled: (1240 - 300) / 2 = 470 across and (1000 - 900) / 2 = 50 down, so (100,
    // 500) is background.
    out = ImageCompositor::fitOrPad(markedStrip({300, 900}), {1240, 1000}, false, false);
    QCOMPARE(out.size(), QSize(1240, 1000));
    QVERIFY(Fixtures::near(out.pixel(100, 500), m_top, 0));
    QVERIFY(Fixtures::near(out.pixel(470 + 2, 500), m_edge, 0));

    // Thinner but within 5 %: cover-cropped and enlarged.
    out = ImageCompositor::fitOrPad(markedStrip({300, 900}), {600, 1800}, false, false);
    QCOMPARE(out.size(), QSize(600, 1800));
    QVERIFY(Fixtures::near(out.pixel(5, 900), m_edge, 4));
}

void tst_CutSheet::duplicateSideBySide()
{
    // Each copy is 600 - 30 = 570 wide, so the strip scales to 570x1710 and is centred at (1800 -
    // 1710) / 2 = 45. The copies fill 30..599 and 600..1169.
    const QImage sheet = ImageCompositor::duplicateStripSideBySide(markedStrip({600, 1800}), Qt::white, 30, 0, 0);
    QCOMPARE(sheet.size(), QSize(1200, 1800));
    QVERIFY(Fixtures::near(sheet.pixel(15, 900), Qt::white, 0));
    QVERIFY(Fixtures::near(sheet.pixel(32, 900), m_edge, 8));      // left copy at x 30
    QVERIFY(Fixtures::near(sheet.pixel(602, 900), m_edge, 8));     // right copy at x 600
    QVERIFY(Fixtures::near(sheet.pixel(1185, 900), Qt::white, 0)); // 30 px outer margin
    QVERIFY(Fixtures::near(sheet.pixel(300, 40), Qt::white, 0));   // copies start at y 45
    QVERIFY(Fixtures::near(sheet.pixel(300, 1760), Qt::white, 0)); // and end at 1755
}

void tst_CutSheet::tripleRotated()
{
    // Copies of 580x1160 at x 21, 609, 1198 on 1800x1200, then turned clockwise to 1200x1800.
    const QImage sheet = ImageCompositor::tripleStripRotated(markedStrip({600, 1200}));
    QCOMPARE(sheet.size(), QSize(1200, 1800));
    QVERIFY(Fixtures::near(sheet.pixel(600, 10), m_top, 0));
    QVERIFY(Fixtures::near(sheet.pixel(600, 300), m_body, 8));
    QVERIFY(Fixtures::near(sheet.pixel(600, 604), m_top, 0));  // gap between the first two copies
    QVERIFY(Fixtures::near(sheet.pixel(600, 612), m_edge, 8)); // second copy's left edge, now on top
    QVERIFY(Fixtures::near(sheet.pixel(10, 300), m_top, 0));
}

void tst_CutSheet::stripCompositions_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QString>("printer");
    QTest::addColumn<QSize>("sheet");
    QTest::newRow("2x6 on 4x6 cut sheet") << "cut" << QSize(602, 1795) << "DS-RX1" << QSize(2480, 3688);
    QTest::newRow("QW410 side by side") << "cut" << QSize(600, 1800) << "QW410" << QSize(1200, 1800);
    QTest::newRow("QW410 15x10 of three") << "qw410" << QSize(600, 1200) << "" << QSize(1200, 1800);
    QTest::newRow("landscape strip twice") << "horizontal" << QSize(3591, 1205) << "" << QSize(3591, 2410);
}

void tst_CutSheet::stripCompositions()
{
    QFETCH(QString, operation);
    QFETCH(QSize, frame);
    QFETCH(QString, printer);
    QFETCH(QSize, sheet);
    // The hole is inset by 10 % and covers 80 % of the width and 40 % of the height: (60, 180,
    // 480, 720) for 600x1800. The one slot matches it exactly.
    const QRect hole(frame.width() / 10, frame.height() / 10, frame.width() * 8 / 10, frame.height() * 4 / 10);
    const QString overlay = Fixtures::save(Fixtures::frame(frame, {hole}), m_dir.filePath("strip.png"));
    const QString photo = Fixtures::save(Fixtures::solid({800, 600}, m_edge), m_dir.filePath("photo.jpg"), "jpg", 95);
    const QVariantList slotList{Fixtures::slot(hole.x(), hole.y(), hole.width(), hole.height())};
    const QString out = m_dir.filePath("sheets/" + operation + ".jpg");
    CompositionReport report;
    bool ok = false;
    // Only "cut" gets a second photo, which names a file that does not exist; there is one slot,
    // so that photo is never needed.
    if (operation == "cut")
        ok = ImageCompositor::composeWithCut({photo, "missing.jpg"}, overlay, slotList, out, {}, printer, 2480, 3688,
                                             -6, 0, &report);
    else if (operation == "qw410")
        ok = ImageCompositor::composeWithCutQW410({photo}, overlay, slotList, out, {}, &report);
    else
        ok = ImageCompositor::composeWithCutHorizontal({photo}, overlay, slotList, out, {}, &report);
    QVERIFY(ok);
    QVERIFY(report.isComplete());  // photos beyond the slots are ignored
    const QImage result(out);
    QCOMPARE(result.size(), sheet);
    QCOMPARE(QImage(out).format() == QImage::Format_Invalid, false);

    // Failures on the same output path, one with no slots and one with an overlay file that does
    // not exist; they run after the result has been read.
    QVERIFY(!ImageCompositor::composeWithCutQW410({photo}, overlay, {}, out));
    QVERIFY(!ImageCompositor::composeWithCutHorizontal({photo}, m_dir.filePath("none.png"), slotList, out));
}

void tst_CutSheet::sheetFromFinishedStrip_data()
{
    QTest::addColumn<QSize>("strip");
    QTest::addColumn<bool>("qw410");
    QTest::addColumn<QSize>("sheet");
    // Every row passes shift -6 and kerf 0. The 1800x600 landscape strip keeps its width rather
    // than being enlarged to 3591.
    QTest::newRow("tall strip on 4x6") << QSize(1240, 3688) << false << QSize(2480, 3688);
    QTest::newRow("landscape shrunk to 600 dpi") << QSize(7200, 2410) << false << QSize(3591, 2410);
    QTest::newRow("small landscape never enlarged") << QSize(1800, 600) << false << QSize(1800, 1200);
    QTest::newRow("QW410 shrunk and tripled") << QSize(1800, 3600) << true << QSize(1200, 1800);
}

void tst_CutSheet::sheetFromFinishedStrip()
{
    QFETCH(QSize, strip);
    QFETCH(bool, qw410);
    QFETCH(QSize, sheet);
    const QImage input = markedStrip(strip);
    // Compared after the call, to show the function leaves the image it was given unchanged.
    const QImage copy = input;
    QCOMPARE(ImageCompositor::composeCutCanvasFromStrip(input, qw410, -6, 0).size(), sheet);
    QCOMPARE(input, copy);
    // A null input gives a null sheet for either layout.
    QVERIFY(ImageCompositor::composeCutCanvasFromStrip(QImage(), qw410, 0, 0).isNull());
}

QTEST_MAIN(tst_CutSheet)
#include "tst_cutsheet.moc"
