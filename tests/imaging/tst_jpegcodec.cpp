#include "imaging/jpegcodec.h"
#include "imaging/recentimages.h"

#include "tests/common/testsandbox.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

namespace {

// A photograph-like picture: gradients, shapes and noise, so every DCT block has work in it.
QImage photo(QSize size, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator rng(5);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int n = int(rng.bounded(20));
            line[x] = qRgb((x / 9 + n) & 255, (y / 7 + 2 * n) & 255, ((x + y) / 13 + n) & 255);
        }
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 12; ++i) {
        p.setBrush(QColor::fromHsv(i * 31 % 360, 200, 230));
        p.drawEllipse(QPointF(size.width() * (i % 4 + 0.5) / 4, size.height() * (i / 4 + 0.5) / 3), size.width() / 10,
                      size.height() / 9);
    }
    p.end();
    return image.convertToFormat(format);
}

QImage decodeWithQt(const QByteArray &bytes)
{
    QImage image;
    image.loadFromData(bytes, "JPG");
    return image.convertToFormat(QImage::Format_RGB32);
}

QByteArray encodeWithQt(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", quality);
    return bytes;
}

QByteArray withExif(const QByteArray &jpeg, const QByteArray &tiff)
{
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    app1.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF)).append(payload);
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

} // namespace

class TestJpegCodec : public QObject
{
    Q_OBJECT

private slots:
    // A print-sized image is encoded in bands on several threads and joined with restart
    // markers. Decoded, it must be the very picture Qt's own one-pass encoder gives at the same
    // quality: the same coefficients, only cut into restart intervals.
    void bandedEncodeGivesQtsPixels_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QImage::Format>("format");
        QTest::newRow("print canvas, q95") << QSize(2480, 3688) << 95 << QImage::Format_RGB32;
        QTest::newRow("odd size, q100") << QSize(2411, 2003) << 100 << QImage::Format_RGB32;
        QTest::newRow("opaque premultiplied canvas, q98") << QSize(2400, 2400) << 98
                                                          << QImage::Format_ARGB32_Premultiplied;
        QTest::newRow("small, one pass") << QSize(640, 480) << 95 << QImage::Format_ARGB32;
    }

    void bandedEncodeGivesQtsPixels()
    {
        QFETCH(QSize, size);
        QFETCH(int, quality);
        QFETCH(QImage::Format, format);
        const QImage image = photo(size, format);
        const QByteArray ours = JpegCodec::encode(image, quality);
        QVERIFY(!ours.isEmpty());
        if (JpegCodec::bandCount(size.width(), size.height()) > 1)
            QVERIFY(ours.contains(QByteArray("\xFF\xDD", 2))); // the restart interval is declared
        const QImage decoded = decodeWithQt(ours);
        QCOMPARE(decoded.size(), size);
        QCOMPARE(decoded, decodeWithQt(encodeWithQt(image, quality)));
        // And our decoder reads exactly what Qt's reads.
        QCOMPARE(JpegCodec::decode(ours), decoded);
    }

    // Translucent premultiplied pixels are written as Qt writes them: unpremultiplied.
    void translucentPremultipliedPixels()
    {
        QImage image(2200, 2000, QImage::Format_ARGB32_Premultiplied);
        image.fill(qPremultiply(qRgba(200, 100, 50, 128)));
        const QImage decoded = decodeWithQt(JpegCodec::encode(image, 95));
        const QImage expected = decodeWithQt(encodeWithQt(image.convertToFormat(QImage::Format_RGB32), 95));
        QCOMPARE(decoded, expected);
    }

    void exifOrientation_data()
    {
        QTest::addColumn<QByteArray>("tiff");
        QTest::addColumn<int>("orientation");
        QTest::newRow("no EXIF") << QByteArray() << 1;
        QTest::newRow("little-endian 6")
            << QByteArray("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 26) << 6;
        QTest::newRow("big-endian 8")
            << QByteArray("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x08\0\0\0\0\0\0", 26) << 8;
        QTest::newRow("value out of range") << QByteArray("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x09\0\0\0\0\0\0\0", 26)
                                            << 1;
        QTest::newRow("entry count past the segment") << QByteArray("II*\0\x08\0\0\0\xFF\xFF\x12\x01", 12) << 1;
        QTest::newRow("IFD offset past the segment") << QByteArray("II*\0\xFF\xFF\0\0", 8) << 1;
    }

    void exifOrientation()
    {
        QFETCH(QByteArray, tiff);
        QFETCH(int, orientation);
        const QByteArray plain = encodeWithQt(photo({64, 48}), 90);
        QByteArray jpeg = tiff.isEmpty() ? plain : withExif(plain, tiff);
        QCOMPARE(JpegCodec::exifOrientation(jpeg), orientation);
        if (orientation != 1) {
            QVERIFY(JpegCodec::setExifOrientation(jpeg, 1));
            QCOMPARE(JpegCodec::exifOrientation(jpeg), 1);
            QImageReader reader;
            QBuffer buffer(&jpeg);
            reader.setDevice(&buffer);
            QCOMPARE(reader.transformation(), QImageIOHandler::TransformationNone);
        }
        QVERIFY(JpegCodec::exifOrientation(QByteArray("\xFF\xD8\xFF", 3)) == 1);
    }

    // Edges that are not whole blocks cannot be moved losslessly: refused, not trimmed.
    void transformRefusesPartialBlocks()
    {
        QString error;
        QVERIFY(JpegCodec::transform(encodeWithQt(photo({600, 400}), 90), JpegCodec::Transform::HFlip, &error)
                    .isEmpty());
        QVERIFY(!error.isEmpty());
        const QByteArray flipped = JpegCodec::transform(encodeWithQt(photo({640, 400}), 90), JpegCodec::Transform::HFlip);
        QCOMPARE(JpegCodec::storedSize(flipped), QSize(640, 400));
        QVERIFY(JpegCodec::transform(QByteArray("not a jpeg"), JpegCodec::Transform::HFlip).isEmpty());
    }

    void decodeScales()
    {
        const QByteArray jpeg = encodeWithQt(photo({1600, 1200}), 90);
        QCOMPARE(JpegCodec::decode(jpeg, QSize(480, 1)).size(), QSize(600, 450)); // 3/8: 1/4 is too small
        QCOMPARE(JpegCodec::decode(jpeg, QSize(1, 1)).size(), QSize(200, 150));
        QCOMPARE(JpegCodec::decode(jpeg, QSize(700, 1), true).size(), QSize(800, 600));
        QVERIFY(JpegCodec::decode(jpeg.left(jpeg.size() / 3)).width() == 1600); // truncated: what is there
        QVERIFY(JpegCodec::decode(QByteArray("garbage")).isNull());
    }

    // The image a step wrote is handed to the next step only while its file is unchanged.
    void keptImagesFollowTheirFiles()
    {
        TestSandbox sandbox;
        RecentImages::clear();
        const QString path = sandbox.filePath(QStringLiteral("collage.jpg"));
        const QImage red = photo({320, 240});
        QVERIFY(JpegCodec::save(red, path, 95));
        RecentImages::remember(path, red);
        QCOMPARE(RecentImages::recall(path), red);
        QCOMPARE(RecentImages::read(path), red);

        // Someone else writes the file: its new content is read from disk.
        QImage blue(320, 240, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        QTest::qWait(20);
        QVERIFY(blue.save(path, "PNG"));
        QVERIFY(RecentImages::recall(path).isNull());
        const QImage fromDisk = RecentImages::read(path);
        QCOMPARE(fromDisk.pixelColor(10, 10), QColor(Qt::blue));

        // take() hands the image over and forgets it.
        RecentImages::remember(path, blue);
        QCOMPARE(RecentImages::take(path), blue);
        QVERIFY(RecentImages::recall(path).isNull());

        // A removed file is never answered from memory.
        RecentImages::remember(path, blue);
        QVERIFY(QFile::remove(path));
        QVERIFY(RecentImages::recall(path).isNull());
    }

    void keptImagesStayWithinTheBudget()
    {
        TestSandbox sandbox;
        RecentImages::clear();
        const QImage image = photo({256, 256}); // 256 KiB
        RecentImages::setBudgetForTesting(image.sizeInBytes() * 2 + 10);
        QStringList paths;
        for (int i = 0; i < 3; ++i) {
            paths << sandbox.filePath(QStringLiteral("%1.jpg").arg(i));
            QVERIFY(JpegCodec::save(image, paths.last(), 90));
            RecentImages::remember(paths.last(), image.copy()); // pixels of its own each
        }
        QVERIFY(RecentImages::recall(paths[0]).isNull()); // the oldest made room
        QVERIFY(!RecentImages::recall(paths[1]).isNull());
        QVERIFY(!RecentImages::recall(paths[2]).isNull());

        // The same pixels under a second name (a strip that is its collage's picture) cost nothing
        // more; taking one name to paint on lets go of the other, so the painting copies nothing.
        const QString twin = sandbox.filePath(QStringLiteral("twin.jpg"));
        QVERIFY(QFile::copy(paths[2], twin));
        RecentImages::remember(twin, RecentImages::recall(paths[2]));
        QVERIFY(!RecentImages::recall(paths[1]).isNull());
        QVERIFY(!RecentImages::recall(twin).isNull());
        QImage taken = RecentImages::take(paths[2]);
        QVERIFY(RecentImages::recall(twin).isNull());
        const uchar *before = taken.constBits();
        taken.setPixel(0, 0, qRgb(1, 2, 3));
        QCOMPARE(taken.constBits(), before);

        RecentImages::setBudgetForTesting(0);
        QVERIFY(RecentImages::recall(paths[1]).isNull());
        RecentImages::setBudgetForTesting(-1);
    }
};

QTEST_GUILESS_MAIN(TestJpegCodec)
#include "tst_jpegcodec.moc"
