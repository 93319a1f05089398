/*
 * Checks the mask morphology helpers of HolePunchTool on 8-bit alpha masks: dilation, erosion and
 * closing, the one-dimensional sliding max and min, and the closing radius chosen for an image
 * size. The helpers in the anonymous namespace build a uniform Format_Alpha8 mask and read or
 * write single bytes through its scan lines. The sliding filters are compared with a brute-force
 * window, and closing with hand-counted shapes. Closing is expected to treat everything outside
 * the image as background.
 */
#include "imaging/holepunchtool.h"

#include <QRandomGenerator>
#include <QtTest>

class tst_MaskMorphology : public QObject
{
    Q_OBJECT
private slots:
    void radiusZeroIsIdentity();
    void uniformMasksStay();
    void slidingMatchesBruteForce_data();
    void slidingMatchesBruteForce();
    void singlePixel();
    void gapsUpToTwoRadiiClose_data();
    void gapsUpToTwoRadiiClose();
    void edgeBehavesAsZeroBackground();
    void narrowMask();
    void closeRadius_data();
    void closeRadius();
};

namespace {
// Returns a mask of the given size filled with one alpha value: 0 means unset and 255 means set.
QImage mask(const QSize &size, uchar value = 0)
{
    QImage m(size, QImage::Format_Alpha8);
    m.fill(QColor(0, 0, 0, value));
    return m;
}

// Format_Alpha8 stores one byte per pixel, so x indexes the scan line directly. There is no bounds
// check.
uchar at(const QImage &m, int x, int y)
{
    return m.constScanLine(y)[x];
}

void set(QImage &m, int x, int y, uchar v = 255)
{
    m.scanLine(y)[x] = v;
}
} // namespace

void tst_MaskMorphology::radiusZeroIsIdentity()
{
    QImage m = mask({20, 10});
    set(m, 3, 3);
    // Zero and negative radii must both leave the mask unchanged in all three operations.
    for (int r : {0, -2}) {
        QCOMPARE(HolePunchTool::dilateMask(m, r), m);
        QCOMPARE(HolePunchTool::erodeMask(m, r), m);
        QCOMPARE(HolePunchTool::closeMask(m, r), m);
    }
}

void tst_MaskMorphology::uniformMasksStay()
{
    // Closing leaves an all-unset mask and an all-set mask exactly as they were.
    QCOMPARE(HolePunchTool::closeMask(mask({50, 30}, 0), 5), mask({50, 30}, 0));
    QCOMPARE(HolePunchTool::closeMask(mask({50, 30}, 255), 5), mask({50, 30}, 255));
}

void tst_MaskMorphology::slidingMatchesBruteForce_data()
{
    QTest::addColumn<int>("radius");
    QTest::addColumn<bool>("horizontal");
    QTest::newRow("r1 rows") << 1 << true;
    QTest::newRow("r3 columns") << 3 << false;
    QTest::newRow("r7 rows") << 7 << true;
    QTest::newRow("r40 columns") << 40 << false;
}

void tst_MaskMorphology::slidingMatchesBruteForce()
{
    QFETCH(int, radius);
    QFETCH(bool, horizontal);
    QImage m = mask({67, 45});
    // The generator is seeded with the radius, so each row rebuilds the same random mask on every
    // run.
    QRandomGenerator rng(radius);
    for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x)
            set(m, x, y, uchar(rng.bounded(256)));
    const QImage mx = HolePunchTool::slidingMax(m, radius, horizontal);
    const QImage mn = HolePunchTool::slidingMin(m, radius, horizontal);
    for (int y = 0; y < m.height(); ++y) {
        for (int x = 0; x < m.width(); ++x) {
            int hi = 0, lo = 255;
            const int n = horizontal ? m.width() : m.height();
            const int i = horizontal ? x : y;
            // The reference window covers the 2r+1 neighbours along the axis, clipped to the
            // image. For example, x 0 with r 3 looks at 0..3.
            for (int j = std::max(0, i - radius); j <= std::min(n - 1, i + radius); ++j) {
                const uchar v = horizontal ? at(m, j, y) : at(m, x, j);
                hi = std::max<int>(hi, v);
                lo = std::min<int>(lo, v);
            }
            QCOMPARE(int(at(mx, x, y)), hi);
            QCOMPARE(int(at(mn, x, y)), lo);
        }
    }
}

void tst_MaskMorphology::singlePixel()
{
    QImage m = mask({30, 30});
    set(m, 1, 15);
    // A lone pixel survives closing: dilation grows it and erosion shrinks it back to one pixel.
    QCOMPARE(HolePunchTool::closeMask(m, 4), m);
    const QImage d = HolePunchTool::dilateMask(m, 4);
    int count = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            count += at(d, x, y) == 255;
    QCOMPARE(count, 6 * 9);  // the 9x9 square clipped at the left edge: columns 0..5
    // (5, 19) is the bottom-right corner of the square, at x 1+4 and y 15+4.
    QCOMPARE(at(d, 5, 19), uchar(255));
    // x 6 lies one pixel beyond the reach of radius 4 from x 1.
    QCOMPARE(at(d, 6, 15), uchar(0));
}

void tst_MaskMorphology::gapsUpToTwoRadiiClose_data()
{
    QTest::addColumn<int>("gap");
    QTest::addColumn<bool>("closed");
    // With radius 3, dilation bridges a 6-pixel gap from both ends. A 7-pixel gap leaves its
    // middle pixel unset, and erosion then shrinks both ends back to the original points, so the
    // whole gap stays open.
    QTest::newRow("gap 2r") << 6 << true;
    QTest::newRow("gap 2r+1") << 7 << false;
}

void tst_MaskMorphology::gapsUpToTwoRadiiClose()
{
    QFETCH(int, gap);
    QFETCH(bool, closed);
    QImage m = mask({40, 20});
    set(m, 10, 10);
    set(m, 11 + gap, 10);
    const QImage c = HolePunchTool::closeMask(m, 3);
    for (int x = 11; x < 11 + gap; ++x)
        QCOMPARE(at(c, x, 10) == 255, closed);
    QCOMPARE(at(c, 10, 11), uchar(0));  // nothing grows off the line
}

void tst_MaskMorphology::edgeBehavesAsZeroBackground()
{
    // Column 0 unset, the rest set: clipped windows would fill column 0; the padded closing
    // treats the outside as zeros and leaves it unset.
    QImage m = mask({12, 12}, 255);
    for (int y = 0; y < 12; ++y)
        set(m, 0, y, 0);
    const QImage c = HolePunchTool::closeMask(m, 2);
    for (int y = 0; y < 12; ++y) {
        QCOMPARE(at(c, 0, y), uchar(0));
        QCOMPARE(at(c, 1, y), uchar(255));
    }
}

void tst_MaskMorphology::narrowMask()
{
    // The mask is narrower than the radius: the size must stay 2x9, and the column between the set
    // pixels at y 0 and 8 fills in.
    QImage m = mask({2, 9});
    set(m, 0, 0);
    set(m, 0, 8);
    const QImage c = HolePunchTool::closeMask(m, 5);
    QCOMPARE(c.size(), QSize(2, 9));
    for (int y = 0; y < 9; ++y)
        QCOMPARE(at(c, 0, y), uchar(255));
}

void tst_MaskMorphology::closeRadius_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("radius");
    // The expected radii all equal the shorter side divided by 50 and rounded, up to 40. The rows
    // bracket the steps: 174 to 175 goes from 3 to 4, 1974 to 1975 goes from 39 to 40, and the
    // 2480-wide sheet still gets 40.
    QTest::newRow("149") << QSize(149, 900) << 3;
    QTest::newRow("174") << QSize(174, 900) << 3;
    QTest::newRow("175") << QSize(900, 175) << 4;
    QTest::newRow("1974") << QSize(1974, 3000) << 39;
    QTest::newRow("1975") << QSize(1975, 3000) << 40;
    QTest::newRow("6x4 frame") << QSize(1800, 1200) << 24;
    QTest::newRow("strip") << QSize(600, 1800) << 12;
    QTest::newRow("sheet") << QSize(2480, 3688) << 40;
}

void tst_MaskMorphology::closeRadius()
{
    QFETCH(QSize, size);
    QFETCH(int, radius);
    QCOMPARE(HolePunchTool::closeRadiusFor(size), radius);
}

QTEST_MAIN(tst_MaskMorphology)
#include "tst_maskmorphology.moc"
