/*
 * Tests the ColorManager singleton with profiles that IccTestProfiles builds. It covers load and
 * probe errors, profile descriptions, the ICC transform on several image formats, and when the
 * transform is rebuilt. initTestCase writes one RGB printer profile into the sandbox, and most
 * tests load it. Because the manager is shared, cleanup unloads it after every test so that no
 * profile carries over. A temporary message handler collects log output so that transform builds
 * can be counted.
 */
#include "icctestprofiles.h"
#include "printing/colormanager.h"
#include "tests/common/testsandbox.h"

#include <QtTest>

using IccTestProfiles::Kind;

namespace {
// Messages seen while capture is installed; intentChangeRebuildsOnce clears it first.
QStringList g_messages;
QtMessageHandler g_previous = nullptr;
void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_messages << message;
    // Passing each message on to the handler that was there before keeps normal log output.
    if (g_previous)
        g_previous(type, context, message);
}
}

class TestColorManager : public QObject
{
    Q_OBJECT

private:
    TestSandbox m_dir;
    QString m_printer;

    // Red rises and blue falls by 8 per column, so x = 31 gives red 248 and blue 7. Rows 0 to 3
    // are opaque and rows 4 to 7 have alpha 100, so alpha formats carry translucent pixels.
    static QImage sample(QImage::Format format)
    {
        QImage img(32, 8, format);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixelColor(x, y, QColor(x * 8, 128, 255 - x * 8, y < 4 ? 255 : 100));
        return img;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_printer = IccTestProfiles::write(m_dir.filePath("printer.icc"), IccTestProfiles::make(Kind::RgbPrinter));
    }

    // Unloading after each test means the next one starts with no profile.
    void cleanup() { ColorManager::instance().unload(); }

    void loadAndProbeErrors_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("error");
        // %1 is later filled with the full path of the missing file.
        QTest::newRow("missing") << "missing.icc" << "Không mở được tệp màu:\n%1";
        QTest::newRow("100 bytes") << "tiny.icc" << "Tệp màu hỏng hoặc quá nhỏ.";
        QTest::newRow("text file") << "text.icc" << "Tệp không phải profile ICC hợp lệ.";
        QTest::newRow("display profile")
            << "display.icc"
            << "Đây không phải profile của máy in.\nHãy chọn tệp ICC do nhà sản xuất máy in cung cấp, hoặc tệp đo từ máy đo màu.";
        QTest::newRow("cmyk printer") << "cmyk.icc"
                                      << "Profile này không dùng hệ màu RGB nên máy in nhiệt không dùng được.";
        QTest::newRow("huge file") << "huge.icc" << "Tệp màu quá lớn (trên 50 MB), không phải profile ICC hợp lệ.";
    }
    void loadAndProbeErrors()
    {
        QFETCH(QString, file);
        QFETCH(QString, error);
        const QString path = m_dir.filePath(file);
        // Each row writes its own bad file, except the missing one, which is never created.
        if (file == "tiny.icc")
            IccTestProfiles::write(path, QByteArray(100, 'x'));
        else if (file == "text.icc")
            IccTestProfiles::write(path, QByteArray(2000, 'a'));
        else if (file == "display.icc")
            IccTestProfiles::write(path, IccTestProfiles::make(Kind::SrgbDisplay));
        else if (file == "cmyk.icc")
            IccTestProfiles::write(path, IccTestProfiles::make(Kind::CmykPrinter));
        else if (file == "huge.icc") {
            // Sparse: the size is what counts, not the bytes on disk.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // One byte over MaxProfileBytes is enough to be refused for size.
            QVERIFY(f.resize(ColorManager::MaxProfileBytes + 1));
        }
        const QString expected = error.contains("%1") ? error.arg(path) : error;

        ColorManager &cm = ColorManager::instance();
        // A good profile is loaded first so the test can check that a failed load leaves it in
        // place.
        QVERIFY(cm.loadProfile(m_printer));
        QString loadError;
        QVERIFY(!cm.loadProfile(path, &loadError));
        QCOMPARE(loadError, expected);
        // A failed load keeps the profile that was there.
        QCOMPARE(cm.profileDescription(), QStringLiteral("Test RGB printer"));
        QCOMPARE(cm.profilePath(), m_printer);

        QString probeError;
        // A failed probe returns an empty description and the same message as the failed load.
        QCOMPARE(cm.probeProfile(path, &probeError), QString());
        QCOMPARE(probeError, expected);
    }

    void loadsDescriptionOrNone()
    {
        ColorManager &cm = ColorManager::instance();
        QString error;
        QCOMPARE(cm.probeProfile(m_printer, &error), QStringLiteral("Test RGB printer"));
        QVERIFY(error.isEmpty());
        const QString bare = IccTestProfiles::write(m_dir.filePath("bare.icc"),
                                                    IccTestProfiles::make(Kind::RgbPrinterNoDescription));
        QVERIFY(cm.loadProfile(bare, &error));
        // A profile without a description tag loads, with an empty description.
        QCOMPARE(cm.profileDescription(), QString());
        cm.unload();
        QCOMPARE(cm.profilePath(), QString());
    }

    void transformWithoutProfileIsIdentity()
    {
        const QImage img = sample(QImage::Format_RGB32);
        QString error;
        // With no profile loaded, the image comes back unchanged and no error is set. A null image
        // gives a null result.
        QCOMPARE(ColorManager::instance().applyIccTransform(img, &error), img);
        QVERIFY(error.isEmpty());
        QVERIFY(ColorManager::instance().applyIccTransform(QImage()).isNull());
    }

    void transformKeepsFormatAndDropsAlpha()
    {
        ColorManager &cm = ColorManager::instance();
        QVERIFY(cm.loadProfile(m_printer));

        const QImage rgb = sample(QImage::Format_RGB888);
        QString error;
        const QImage outRgb = cm.applyIccTransform(rgb, &error);
        QVERIFY(error.isEmpty());
        QCOMPARE(outRgb.format(), QImage::Format_RGB888);
        QVERIFY(outRgb != rgb); // the wide-gamut profile changes colours

        // Same result as Little CMS itself gives for the same pixels.
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        const QByteArray bytes = IccTestProfiles::make(Kind::RgbPrinter);
        cmsHPROFILE printer = cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size()));
        cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, printer, TYPE_RGB_8, 0,
                                             cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_BLACKPOINTCOMPENSATION);
        QImage expected(rgb.size(), QImage::Format_RGB888);
        for (int y = 0; y < rgb.height(); ++y)
            cmsDoTransform(t, rgb.constScanLine(y), expected.scanLine(y), cmsUInt32Number(rgb.width()));
        cmsDeleteTransform(t);
        cmsCloseProfile(printer);
        cmsCloseProfile(srgb);
        QCOMPARE(outRgb, expected);

        const QImage argb = sample(QImage::Format_ARGB32);
        // A deep copy, so that comparing it afterwards shows the input was not written.
        const QImage argbBefore = argb.copy();
        const QImage outArgb = cm.applyIccTransform(argb);
        QCOMPARE(argb, argbBefore); // the caller's image is never written
        QImage inPlace = sample(QImage::Format_RGB32);
        // The out-of-place result on the same pixels is the reference for the in-place call.
        const QImage expectedInPlace = cm.applyIccTransform(inPlace);
        cm.applyIccTransformInPlace(inPlace);
        QCOMPARE(inPlace, expectedInPlace);
        QCOMPARE(outArgb.format(), QImage::Format_ARGB32);
        // Row 7 had alpha 100 in the input, so 255 in the output shows alpha is dropped.
        for (int x = 0; x < outArgb.width(); ++x)
            QCOMPARE(qAlpha(outArgb.pixel(x, 7)), 255);
    }

    // A print-sized 32-bit image is converted where it lies, in bands on several threads: every
    // pixel must still be what Little CMS gives for the same colour packed as RGB.
    void largeThirtyTwoBitImageMatchesPackedConversion_data()
    {
        QTest::addColumn<QImage::Format>("format");
        QTest::newRow("RGB32") << QImage::Format_RGB32;
        QTest::newRow("ARGB32 with alpha") << QImage::Format_ARGB32;
    }

    void largeThirtyTwoBitImageMatchesPackedConversion()
    {
        QFETCH(QImage::Format, format);
        ColorManager &cm = ColorManager::instance();
        QVERIFY(cm.loadProfile(m_printer));
        QImage image(1500, 1001, format);
        quint32 seed = 7;
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // A linear congruential sequence from seed 7 gives the same pseudo-random pixels
                // each run. RGB32 forces the top byte to 0xFF, while ARGB32 keeps random alpha.
                seed = seed * 1664525u + 1013904223u;
                line[x] = format == QImage::Format_RGB32 ? (seed | 0xFF000000u) : seed;
            }
        }
        // The colour channels as stored; alpha plays no part in the conversion.
        QImage packed(image.size(), QImage::Format_RGB888);
        for (int y = 0; y < image.height(); ++y) {
            const auto *in = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            uchar *out = packed.scanLine(y);
            for (int x = 0; x < image.width(); ++x) {
                out[3 * x] = uchar(qRed(in[x]));
                out[3 * x + 1] = uchar(qGreen(in[x]));
                out[3 * x + 2] = uchar(qBlue(in[x]));
            }
        }
        // The expected result comes from the out-of-place path on packed RGB, compared as RGB32.
        const QImage expected = cm.applyIccTransform(packed).convertToFormat(QImage::Format_RGB32);

        QImage converted = image.copy();
        QString error;
        cm.applyIccTransformInPlace(converted, &error);
        QVERIFY(error.isEmpty());
        QCOMPARE(converted.format(), format);
        QCOMPARE(converted.convertToFormat(QImage::Format_RGB32), expected);
        // Every 97th row is sampled, at column y % width, so the checks move across the image.
        for (int y = 0; y < converted.height(); y += 97)
            QCOMPARE(qAlpha(converted.pixel(y % converted.width(), y)), 255);
    }

    void intentChangeRebuildsOnce()
    {
        ColorManager &cm = ColorManager::instance();
        QVERIFY(cm.loadProfile(m_printer));
        const QImage img = sample(QImage::Format_RGB888);
        g_messages.clear();
        // The previous handler is saved so it can be put back after the three conversions.
        g_previous = qInstallMessageHandler(capture);
        cm.applyIccTransform(img);
        // The first conversion builds at intent 0 and the change to 1 forces one rebuild. Setting
        // 1 again changes nothing, so two builds are expected.
        cm.setIntent(1);
        cm.applyIccTransform(img);
        cm.setIntent(1);
        cm.applyIccTransform(img);
        qInstallMessageHandler(g_previous);
        const QStringList builds = g_messages.filter("Dựng transform xong");
        QCOMPARE(builds.size(), 2);
        QVERIFY(builds.at(0).contains("(intent=0"));
        QVERIFY(builds.at(1).contains("(intent=1"));
        // Intent goes back to 0 because the singleton outlives this test.
        cm.setIntent(0);
    }
};

QTEST_GUILESS_MAIN(TestColorManager)
#include "tst_colormanager.moc"
