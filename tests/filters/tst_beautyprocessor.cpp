/*
 * Tests BeautyProcessor's skin filters on synthetic images: a seeded half-skin, half-cloth
 * portrait, a flat green image and checkerboards. The helpers build the portrait, measure
 * grey-level mean and variance over a rectangle, and compare alpha channels. With them the tests
 * check that skin gets smoother and brighter while non-skin pixels and alpha stay exactly as they
 * were. Further tests fix the no-op thresholds, the large-image path, how the blur mixes, the skin
 * weight and the L*a*b* conversions. The combined brighten/whiten pass is checked pixel for pixel
 * against a formula rebuilt from the public helpers.
 */
#include "filters/beautyprocessor.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>

namespace {
// Left half: noisy skin tone; right half: noisy blue cloth. Alpha varies by row.
QImage portrait(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    // A fixed seed makes the noise, and so every statistic, the same on each run.
    QRandomGenerator rng(11);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // bounded(17) gives 0..16, so n runs from -8 to 8. The skin base 215,165,135 is the
            // #d7a587 tone the tests pass as reference.
            const int n = int(rng.bounded(17)) - 8;
            // Alpha cycles 128..255 down the rows, so the alpha checks see many values.
            const int alpha = 128 + (y % 128);
            img.setPixel(x, y, x < w / 2 ? qRgba(215 + n, 165 + n, 135 + n, alpha) : qRgba(40 + n, 60 + n, 170 + n, alpha));
        }
    return img;
}

struct Stats {
    double mean = 0, var = 0;
};

// Mean and population variance (divided by n, not n-1) of qGray over the inclusive rectangle.
Stats lumaStats(const QImage &img, QRect r)
{
    Stats s;
    QVector<double> v;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            v.append(qGray(img.pixel(x, y)));
    for (double d : v)
        s.mean += d;
    s.mean /= v.size();
    for (double d : v)
        s.var += (d - s.mean) * (d - s.mean);
    s.var /= v.size();
    return s;
}

// Compares only alpha, pixel by pixel, over a's size.
bool sameAlpha(const QImage &a, const QImage &b)
{
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (qAlpha(a.pixel(x, y)) != qAlpha(b.pixel(x, y)))
                return false;
    return true;
}
} // namespace

class TestBeautyProcessor : public QObject
{
    Q_OBJECT
private slots:
    void skinIsSmoothedAndBrightenedTheRestUntouched()
    {
        const QImage src = portrait(240, 160);
        QImage img = src;
        const QList<QColor> skin{QColor("#d7a587")};
        // Smoothing, brightening and whitening are applied in turn, all with the portrait's own
        // skin tone as reference.
        BeautyProcessor::applySkinFilter(img, 1.f, skin, 0.5f);
        BeautyProcessor::brightenSkin(img, 0.5f, skin, 0.35f);
        BeautyProcessor::whitenSkin(img, 0.3f, skin, 0.35f);

        // Away from the border between the two areas, where the blurs reach across.
        const QRect skinArea(20, 20, 60, 120), cloth(160, 20, 60, 120);
        const Stats before = lumaStats(src, skinArea), after = lumaStats(img, skinArea);
        // The skin must lose at least 40% of its grey-level variance and gain more than 5 in mean
        // grey.
        QVERIFY2(after.var < before.var * 0.6, qPrintable(QStringLiteral("%1 -> %2").arg(before.var).arg(after.var)));
        QVERIFY2(after.mean > before.mean + 5, qPrintable(QStringLiteral("%1 -> %2").arg(before.mean).arg(after.mean)));
        // Cloth pixels must match exactly, not roughly.
        for (int y = cloth.top(); y <= cloth.bottom(); ++y)
            for (int x = cloth.left(); x <= cloth.right(); ++x)
                QCOMPARE(img.pixel(x, y), src.pixel(x, y));
        QVERIFY(sameAlpha(img, src));
        QCOMPARE(img.format(), QImage::Format_ARGB32);
    }

    void thresholdsLeaveTheImageAlone()
    {
        const QImage src = portrait(64, 48).convertToFormat(QImage::Format_RGB888);
        QImage img = src;
        // Amounts up to 0.005 change nothing and keep the RGB888 format. An empty tone list also
        // leaves brightenSkin without effect.
        BeautyProcessor::applySkinFilter(img, 0.005f, {}, 0.5f);
        BeautyProcessor::brightenSkin(img, 0.004f, {QColor("#d7a587")}, 0.35f);
        BeautyProcessor::brightenSkin(img, 0.8f, {}, 0.35f);
        BeautyProcessor::skinBlur(img, 0.005f);
        QCOMPARE(img.format(), QImage::Format_RGB888);
        QCOMPARE(img, src);
        // Just above the threshold the filter runs and returns ARGB32, even on an RGB888 input.
        BeautyProcessor::applySkinFilter(img, 0.006f, {}, 0.5f);
        QCOMPARE(img.format(), QImage::Format_ARGB32);
    }

    void noSkinToneMeansNoChange()
    {
        QImage img(80, 60, QImage::Format_ARGB32);
        // A saturated green fill that the skin weight does not accept as skin.
        img.fill(qRgba(30, 200, 60, 200));
        const QImage src = img;
        BeautyProcessor::smoothSkin(img, 1.f, {}, 0.5f);
        QCOMPARE(img, src);
    }

    void largePhotosGoThroughAReducedCopy()
    {
        // Short side above 2100: the change is made on a small copy and carried up,
        // so the skin changes, the cloth stays exactly as it was and fine detail survives.
        QImage img = portrait(2200, 2400);
        const QImage src = img;
        BeautyProcessor::applySkinFilter(img, 1.f, {}, 0.5f);
        int changed = 0;
        // A 13-pixel grid: about 62 x 170 = 10540 skin samples on the left and the same on the
        // cloth side.
        for (int y = 100; y < 2300; y += 13) {
            for (int x = 100; x < 900; x += 13)
                changed += img.pixel(x, y) != src.pixel(x, y);
            for (int x = 1300; x < 2100; x += 13)
                QCOMPARE(img.pixel(x, y), src.pixel(x, y));
        }
        // Most sampled skin points change (about 45 % of all of them), and the skin is smoother.
        QVERIFY2(changed > 3000, qPrintable(QString::number(changed)));
        const double before = lumaStats(src, QRect(100, 100, 400, 400)).var;
        const double after = lumaStats(img, QRect(100, 100, 400, 400)).var;
        // Variance must drop by at least 10% but stay above 1, so the texture is softened, not
        // flattened.
        QVERIFY2(after < 0.9 * before && after > 1.0, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
        QVERIFY(sameAlpha(img, src));
    }

    void skinBlurMixesByIntensity()
    {
        QImage src(120, 90, QImage::Format_ARGB32);
        for (int y = 0; y < src.height(); ++y)
            for (int x = 0; x < src.width(); ++x)
                src.setPixel(x, y, ((x / 4 + y / 4) % 2) ? qRgba(250, 250, 250, 90) : qRgba(10, 10, 10, 255));
        QImage full = src, half = src;
        BeautyProcessor::skinBlur(full, 1.f);
        BeautyProcessor::skinBlur(half, 0.5f);
        QVERIFY(sameAlpha(full, src));
        // Fully blurred checkerboard sits near its mean; half keeps half the contrast.
        const QRgb f = full.pixel(60, 45), h = half.pixel(60, 45), s = src.pixel(60, 45);
        QVERIFY(std::abs(qRed(f) - 130) < 20);
        // Half intensity is checked as the midpoint of the source and full-blur values, to within
        // 1, so the mix is linear in intensity.
        QVERIFY(std::abs(qRed(h) - (qRed(f) + qRed(s)) / 2) <= 1);
    }

    void weightsAndLab_data()
    {
        QTest::addColumn<QRgb>("pixel");
        QTest::addColumn<QColor>("reference");
        QTest::addColumn<bool>("skin");
        // The weight is tested only for being positive or zero.
        QTest::newRow("same hue") << qRgb(220, 170, 140) << QColor("#d7a587") << true;
        QTest::newRow("blue is not skin") << qRgb(40, 60, 170) << QColor("#d7a587") << false;
        QTest::newRow("grey reference matches reddish") << qRgb(200, 90, 80) << QColor("#808080") << true;
        QTest::newRow("grey pixel below saturation floor") << qRgb(128, 128, 128) << QColor("#d7a587") << false;
    }
    void weightsAndLab()
    {
        QFETCH(QRgb, pixel);
        QFETCH(QColor, reference);
        QFETCH(bool, skin);
        QCOMPARE(BeautyProcessor::skinWeight(pixel, {reference}, 0.35f) > 0.f, skin);
        float L, a, b;
        BeautyProcessor::rgbToLab(pixel, L, a, b);
        // The alpha passed to labToRgb is used as given, and each channel must round-trip to
        // within 1.
        const QRgb back = BeautyProcessor::labToRgb(L, a, b, 77);
        QCOMPARE(qAlpha(back), 77);
        QVERIFY(std::abs(qRed(back) - qRed(pixel)) <= 1 && std::abs(qGreen(back) - qGreen(pixel)) <= 1
                && std::abs(qBlue(back) - qBlue(pixel)) <= 1);
    }

    // Brighten and whiten remember the result per colour and can run in one pass; every pixel must
    // still be what the per-pixel definition gives (the weight, then a L*a*b* round trip), for
    // either step alone and for both, on a photo with many colours, repeated ones and varying alpha.
    void brightenAndWhitenMatchThePerPixelDefinition_data()
    {
        QTest::addColumn<float>("brighten");
        QTest::addColumn<float>("whiten");
        QTest::newRow("brighten") << 0.4f << 0.f;
        QTest::newRow("whiten") << 0.f << 0.35f;
        QTest::newRow("both") << 0.3f << 0.2f;
        QTest::newRow("whiten below its threshold") << 0.5f << 0.004f;
    }

    void brightenAndWhitenMatchThePerPixelDefinition()
    {
        QFETCH(float, brighten);
        QFETCH(float, whiten);
        const QList<QColor> skin{QColor("#d7a587"), QColor("#8d5524")};
        // Half the tolerance given to the filters, which is the threshold the per-pixel definition
        // uses.
        const float t = 0.35f * 0.5f;
        QImage src(320, 240, QImage::Format_ARGB32);
        QRandomGenerator rng(5);
        for (int y = 0; y < src.height(); ++y)
            for (int x = 0; x < src.width(); ++x) {
                // Half the picture in a few repeated tones, half spread over the whole cube.
                const QRgb rgb = x < 160 ? qRgb(200 + int(rng.bounded(4)) * 10, 150 + (y % 3) * 20, 120 + (x % 2) * 15)
                                         : (rng.generate() & 0xffffffu);
                // Alpha repeats 255, 195, 135, 75 down the rows.
                src.setPixel(x, y, (quint32(255 - (y % 4) * 60) << 24) | (rgb & 0xffffffu));
            }
        // Reference result for one pixel. Each step runs on the previous step's output, is skipped
        // when its amount is below 0.005 or the weight below 0.001, and converts back through
        // labToRgb. Example with w = 1 and L = 60: brighten 0.4 gives 60 + 0.4 * 40 = 76. Whiten
        // 0.35 gives 60 + 0.35 * 0.05 * 40 = 60.7 and scales a and b by 0.65.
        auto expectedPixel = [&](QRgb p) {
            const float amounts[2] = {brighten, whiten};
            for (int step = 0; step < 2; ++step) {
                if (amounts[step] < 0.005f)
                    continue;
                const float w = BeautyProcessor::skinWeight(p, skin, t);
                if (w < 0.001f)
                    continue;
                float L, a, b;
                BeautyProcessor::rgbToLab(p, L, a, b);
                const float k = w * amounts[step];
                if (step == 0) {
                    L = L + k * (100.f - L);
                } else {
                    L = L + k * 0.05f * (100.f - L);
                    a *= 1.f - k;
                    b *= 1.f - k;
                }
                p = BeautyProcessor::labToRgb(L, a, b, qAlpha(p));
            }
            return p;
        };
        QImage onePass = src, twoCalls = src;
        BeautyProcessor::brightenAndWhitenSkin(onePass, brighten, whiten, skin, 0.35f);
        BeautyProcessor::brightenSkin(twoCalls, brighten, skin, 0.35f);
        BeautyProcessor::whitenSkin(twoCalls, whiten, skin, 0.35f);
        int changed = 0;
        for (int y = 0; y < src.height(); ++y)
            for (int x = 0; x < src.width(); ++x) {
                const QRgb want = expectedPixel(src.pixel(x, y));
                changed += want != src.pixel(x, y);
                // Exact equality: the per-colour cache and the single pass must reproduce the
                // two-step definition bit for bit.
                QVERIFY2(onePass.pixel(x, y) == want && twoCalls.pixel(x, y) == want,
                         qPrintable(QStringLiteral("at %1,%2: %3 %4 want %5").arg(x).arg(y)
                                        .arg(onePass.pixel(x, y), 8, 16).arg(twoCalls.pixel(x, y), 8, 16).arg(want, 8, 16)));
            }
        // Enough pixels must actually change, so the test cannot pass on an untouched image.
        QVERIFY(changed > 1000);
    }

    // The table-driven conversions against the textbook values (D65), and a lossless round trip
    // over a grid of the RGB cube; the hue matches QColor's.
    void labConversionsAreExact()
    {
        const struct { QRgb rgb; float L, a, b; } known[] = {
            {qRgb(255, 255, 255), 100.f, 0.f, 0.f},
            {qRgb(255, 0, 0), 53.24f, 80.09f, 67.20f},
            {qRgb(0, 0, 255), 32.30f, 79.19f, -107.86f},
            {qRgb(119, 119, 119), 50.03f, 0.f, 0.f},
        };
        for (const auto &k : known) {
            float L, a, b;
            BeautyProcessor::rgbToLab(k.rgb, L, a, b);
            QVERIFY2(std::abs(L - k.L) < 0.1f && std::abs(a - k.a) < 0.2f && std::abs(b - k.b) < 0.2f,
                     qPrintable(QStringLiteral("%1 %2 %3").arg(L).arg(a).arg(b)));
        }
        // Steps of 5 cover 0..255 with 52 values per channel, 140608 colours in all, each
        // round-tripped exactly at alpha 200.
        for (int r = 0; r < 256; r += 5)
            for (int g = 0; g < 256; g += 5)
                for (int b = 0; b < 256; b += 5) {
                    float L, A, B;
                    BeautyProcessor::rgbToLab(qRgb(r, g, b), L, A, B);
                    QCOMPARE(BeautyProcessor::labToRgb(L, A, B, 200), qRgba(r, g, b, 200));
                    const QColor c(r, g, b);
                    // A colour compared with itself must get a weight above 0.99, unless it is too
                    // grey to count as skin.
                    const float w = BeautyProcessor::skinWeight(qRgb(r, g, b), {c}, 0.05f);
                    QVERIFY2(c.hsvSaturationF() < 0.05f || w > 0.99f, qPrintable(c.name()));
                }
    }
};

QTEST_GUILESS_MAIN(TestBeautyProcessor)
#include "tst_beautyprocessor.moc"
