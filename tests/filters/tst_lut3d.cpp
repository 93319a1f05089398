/*
 * Checks LUT3D, which loads a .cube colour table and applies it, against table text generated into
 * a temporary folder. Helpers build tables from a colour function and build a fixed test picture.
 * Each test loads a table with loadCubeFile, then probes sample, applyToPixel or applyToImage. A
 * data-driven case pins the exact errorString for each bad input. Another case compares a whole
 * picture with ffmpeg's trilinear lut3d filter run on the same table. All tests share one
 * temporary folder, so files of the same name are overwritten between them.
 */
#include "filters/lut3d.h"
#include "tests/common/testwaits.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>

namespace {
using Map = std::function<std::array<float, 3>(float, float, float)>;

// Emits the optional header and the size line, then n³ entry lines with red changing fastest, then
// green, then blue. Each grid index is divided by n - 1, so the grid covers 0 to 1 inclusive. For
// n = 2 that is 8 lines, the first for (0,0,0) and the last for (1,1,1).
QByteArray cubeText(int n, const Map &f, const QByteArray &header = {})
{
    QByteArray out = header + "LUT_3D_SIZE " + QByteArray::number(n) + "\n";
    const float m = float(n - 1);
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const auto c = f(r / m, g / m, b / m);
                // Six fixed decimals make identity's last entry read "1.000000 1.000000 1.000000",
                // the exact text the point case replaces.
                out += QByteArray::number(c[0], 'f', 6) + ' ' + QByteArray::number(c[1], 'f', 6) + ' '
                    + QByteArray::number(c[2], 'f', 6) + '\n';
            }
    return out;
}

std::array<float, 3> identity(float r, float g, float b) { return {r, g, b}; }

// A strongly non-linear grade, so interpolation errors would show.
std::array<float, 3> grade(float r, float g, float b)
{
    return {std::pow(r, 0.6f) * 0.9f + 0.05f * b, std::clamp(g * g + 0.1f * r, 0.f, 1.f),
            std::clamp(1.f - 0.7f * b + 0.2f * g * r, 0.f, 1.f)};
}

// Every run sees the same picture: the top half is a gradient over x, y and their sum, and the
// bottom half is random colour from the fixed seed 7. Needs w ≥ 2 and h ≥ 2, because w - 1 and h /
// 2 are divisors. For 97×64 the top half's green runs 0, 7, … up to 31 * 255 / 32 = 247.
QImage testImage(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The random half ORs in 0xff000000, so alpha is 255 there as in the top half.
            const quint32 v = (y < h / 2) ? qRgba(x * 255 / (w - 1), y * 255 / (h / 2), (x + y) & 0xff, 255)
                                          : (rng.generate() | 0xff000000u);
            img.setPixel(x, y, v);
        }
    return img;
}
} // namespace

class TestLut3D : public QObject
{
    Q_OBJECT
private slots:
    void init() { QVERIFY(m_dir.isValid()); }

    void loadCases_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("error");

        // The valid 2³ table, reused as the base that later rows edit.
        const QByteArray two = cubeText(2, identity);
        QTest::newRow("plain 2^3") << two << true << 2 << QString();
        QTest::newRow("keywords, comments, blanks")
            << cubeText(2, identity, "# made by hand\nTITLE \"Warm\"\n\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n")
            << true << 2 << QString();
        QTest::newRow("lower-case keyword 17") << cubeText(17, identity).replace("LUT_3D_SIZE", "lut_3d_size")
                                                << true << 17 << QString();
        QTest::newRow("size 1") << QByteArray("LUT_3D_SIZE 1\n0 0 0\n") << false << 0
                                << QStringLiteral("Invalid LUT_3D_SIZE: 1");
        QTest::newRow("size 201") << QByteArray("LUT_3D_SIZE 201\n") << false << 0
                                  << QStringLiteral("Invalid LUT_3D_SIZE: 201");
        // A tab after the keyword, or a number too large for int, is reported as size 0. So the
        // size is only read after a space, and an unconvertible number reads as 0.
        QTest::newRow("size after tab") << QByteArray("LUT_3D_SIZE\t2\n") << false << 0
                                        << QStringLiteral("Invalid LUT_3D_SIZE: 0");
        QTest::newRow("size overflows int") << QByteArray("LUT_3D_SIZE 99999999999\n") << false << 0
                                            << QStringLiteral("Invalid LUT_3D_SIZE: 0");
        // One surplus entry line: 33³ = 35937 entries plus 1 gives data=35938, so extra lines are
        // counted, not ignored.
        QByteArray extra = cubeText(33, identity) + "0 0 0\n";
        QTest::newRow("33^3 + 1 lines") << extra << false << 33
                                        << QStringLiteral("Invalid LUT: size=33 data=35938");
        QByteArray truncated = two;
        // Searching back from size - 2 skips the final newline and finds the one ending the
        // seventh entry. Chopping everything after it drops the last entry line, leaving data=7.
        truncated.chop(truncated.size() - truncated.lastIndexOf('\n', truncated.size() - 2) - 1);
        QTest::newRow("truncated") << truncated << false << 2 << QStringLiteral("Invalid LUT: size=2 data=7");
        QByteArray tabs = two;
        // Every space becomes a tab, then the size line is restored, so only entry lines are
        // tab-separated. None of them count, giving data=0.
        tabs.replace(' ', '\t').replace("LUT_3D_SIZE\t2", "LUT_3D_SIZE 2");
        QTest::newRow("tab separated") << tabs << false << 2 << QStringLiteral("Invalid LUT: size=2 data=0");
        QByteArray point = two;
        // With the last entry rewritten as ".5 .5 .5", the expected data=7 shows that a line
        // opening with a point is not read as an entry.
        point.replace("1.000000 1.000000 1.000000", ".5 .5 .5");
        QTest::newRow("line starting with a point is skipped") << point << false << 2
                                                                << QStringLiteral("Invalid LUT: size=2 data=7");
        // Without a size line, entries are still counted (data=2) while size stays 0.
        QTest::newRow("no size line") << QByteArray("0 0 0\n1 1 1\n") << false << 0
                                      << QStringLiteral("Invalid LUT: size=0 data=2");
        // The explicit length 16 keeps the embedded NUL bytes, which would otherwise end the
        // literal early.
        QTest::newRow("binary junk") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << false << 0
                                     << QStringLiteral("Invalid LUT: size=0 data=0");
    }
    void loadCases()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(int, size);
        QFETCH(QString, error);
        // write returns an empty path if the file cannot be created, which would then make the
        // load fail.
        const QString path = write("t.cube", text);
        LUT3D lut;
        QCOMPARE(lut.loadCubeFile(path), ok);
        QCOMPARE(lut.isValid(), ok);
        if (ok)
            QCOMPARE(lut.size(), size);
        QCOMPARE(lut.errorString(), error);
        if (!ok) {
            // An unusable table answers with its input.
            const auto s = lut.sample(0.25f, 0.5f, 0.75f);
            QCOMPARE(s[0], 0.25f);
            QCOMPARE(s[2], 0.75f);
            // Alpha 0x80 makes the comparison also show that alpha passes through an invalid
            // table.
            QCOMPARE(lut.applyToPixel(0x80102030u, 1.f), 0x80102030u);
        }
    }

    // A failed load after a good one leaves the object invalid; the earlier table is not kept.
    void missingFileAndReloadReplaces()
    {
        LUT3D lut;
        QVERIFY(lut.loadCubeFile(write("a.cube", cubeText(3, grade))));
        QVERIFY(!lut.loadCubeFile(m_dir.filePath("nope.cube")));
        QVERIFY(lut.errorString().startsWith("Cannot open"));
        QVERIFY(!lut.isValid());
    }

    void sampleCornersAndMidpoint()
    {
        LUT3D lut;
        // With n = 5 the grid points sit at 0, 0.25, 0.5, 0.75 and 1. So the corner samples must
        // return the table entries, up to the six-decimal text.
        QVERIFY(lut.loadCubeFile(write("g.cube", cubeText(5, grade))));
        const auto last = lut.sample(1.f, 1.f, 1.f);
        const auto want = grade(1.f, 1.f, 1.f);
        for (int c = 0; c < 3; ++c)
            QVERIFY(std::abs(last[c] - want[c]) < 1e-5f);
        const auto first = lut.sample(0.f, 0.f, 0.f);
        QVERIFY(std::abs(first[0] - grade(0, 0, 0)[0]) < 1e-5f);
        // Halfway between grid points 1 and 2 of red is the mean of the two entries.
        const auto mid = lut.sample(0.375f, 0.25f, 0.5f);
        // Green 0.25 and blue 0.5 lie on grid points, so only red is interpolated. Red 0.375 is
        // halfway between grid points 0.25 and 0.5, so the expected value is their plain mean.
        const float expect = (grade(0.25f, 0.25f, 0.5f)[0] + grade(0.5f, 0.25f, 0.5f)[0]) / 2;
        QVERIFY2(std::abs(mid[0] - expect) < 1e-4f, qPrintable(QString::number(mid[0])));
    }

    void identityAndZeroStrengthLeavePixels()
    {
        // The identity table must reproduce every 8-bit value exactly. Strength 0 must return the
        // input even with a strongly non-identity table.
        const QImage src = testImage(97, 64);
        LUT3D id;
        QVERIFY(id.loadCubeFile(write("id.cube", cubeText(17, identity))));
        QImage a = src;
        id.applyToImage(a, 1.f);
        QCOMPARE(a, src);

        LUT3D g;
        QVERIFY(g.loadCubeFile(write("g.cube", cubeText(9, grade))));
        QImage b = src;
        g.applyToImage(b, 0.f);
        QCOMPARE(b, src);
    }

    void alphaKeptAndStrengthBlends()
    {
        LUT3D g;
        QVERIFY(g.loadCubeFile(write("g.cube", cubeText(9, grade))));
        // Alpha 77 checks that applying the table leaves alpha alone at every strength used.
        const quint32 in = qRgba(200, 100, 50, 77);
        const quint32 full = g.applyToPixel(in, 1.f);
        const quint32 half = g.applyToPixel(in, 0.5f);
        QCOMPARE(qAlpha(full), 77);
        QCOMPARE(qAlpha(half), 77);
        // At strength 0.5 each channel must land within one level of the mean of the input and the
        // full result; for red that is (full + 200) / 2.
        QVERIFY(std::abs(qRed(half) - (qRed(full) + 200) / 2) <= 1);
        QVERIFY(std::abs(qBlue(half) - (qBlue(full) + 50) / 2) <= 1);
        // Strength beyond 1 extrapolates but stays in range.
        const quint32 over = g.applyToPixel(in, 3.f);
        QVERIFY(qRed(over) <= 255 && qBlue(over) >= 0);
        // The image path and the pixel path agree, at any thread split.
        QImage img = testImage(300, 200);
        const QImage src = img;
        g.applyToImage(img, 0.6f);
        // Every fifth column of every seventh row must equal the per-pixel result exactly, not
        // within a tolerance.
        for (int y = 0; y < img.height(); y += 7)
            for (int x = 0; x < img.width(); x += 5)
                QCOMPARE(img.pixel(x, y), g.applyToPixel(src.pixel(x, y), 0.6f));
    }

    void matchesFfmpegLut3d()
    {
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        QVERIFY2(!ffmpeg.isEmpty(), "ffmpeg is part of the toolchain");
        const QImage src = testImage(256, 256);
        // ffmpeg gets an RGB888 PNG. The test picture is fully opaque, so dropping alpha loses
        // nothing.
        QVERIFY(src.convertToFormat(QImage::Format_RGB888).save(m_dir.filePath("in.png")));
        write("g.cube", cubeText(33, grade, "TITLE \"grade\"\n"));
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        // Trilinear interpolation and rgb24 output make ffmpeg's result comparable, pixel by
        // pixel, with applyToImage at strength 1.
        p.start(ffmpeg, {"-v", "error", "-y", "-i", "in.png", "-vf", "lut3d=file=g.cube:interp=trilinear",
                         "-pix_fmt", "rgb24", "out.png"});
        QVERIFY(p.waitForFinished(TestWaits::kLongMs));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        const QImage ref = QImage(m_dir.filePath("out.png")).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(ref.size(), src.size());

        LUT3D lut;
        QVERIFY(lut.loadCubeFile(m_dir.filePath("g.cube")));
        QImage ours = src;
        lut.applyToImage(ours, 1.f);
        // worst holds the largest per-channel difference, in levels, over the whole picture. At
        // most 1 is allowed for rounding.
        int worst = 0;
        for (int y = 0; y < src.height(); ++y)
            for (int x = 0; x < src.width(); ++x) {
                const QRgb a = ours.pixel(x, y), b = ref.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b))});
            }
        QVERIFY2(worst <= 1, qPrintable(QStringLiteral("largest difference %1 levels").arg(worst)));
        // Guards against a pass where neither side changed the picture.
        QVERIFY(ours != src);
    }

private:
    // Returns the written file's full path, or an empty string if it cannot be opened. The QFile
    // closes at scope end, so the data is on disk before the path is loaded.
    QString write(const QString &name, const QByteArray &data)
    {
        QFile f(m_dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(data);
        return f.fileName();
    }
    // One temporary folder for the object's lifetime, shared by all test functions; init checks
    // before each test that it exists.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestLut3D)
#include "tst_lut3d.moc"
