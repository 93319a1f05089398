/*
 * Exercises the application's three image providers. The live-view and hole-punch providers each
 * hold one image set by `setImage` and return it as it is, with a 1×1 ARGB32 placeholder while
 * they hold none. The QR provider percent-decodes the request id, encodes it at medium error
 * correction and scales the modules to fit the requested size. For the QR provider, the checks
 * cover how the scale is chosen, how the text is decoded, and the 1×1 answer when the text is
 * empty or too long.
 */
#include "app/providers/holepunchimageprovider.h"
#include "app/providers/liveviewimageprovider.h"
#include "app/providers/qrimageprovider.h"

#include <QtTest>

#include <qrcodegen.hpp>

class TestImageProviders : public QObject
{
    Q_OBJECT
private slots:
    void mailboxBeforeFirstWrite_data();
    void mailboxBeforeFirstWrite();
    void mailboxReturnsStoredImageUnscaled();
    void mailboxSharesPixelsWithWriter();
    void qrSizes_data();
    void qrSizes();
    void qrEmptyText();
    void qrDecodesPercentEncoding();
    void qrTooLongText();
    void qrModulesAreBlackOnWhite();
};

void TestImageProviders::mailboxBeforeFirstWrite_data()
{
    QTest::addColumn<bool>("live");
    QTest::newRow("live") << true;
    QTest::newRow("holepunch") << false;
}

void TestImageProviders::mailboxBeforeFirstWrite()
{
    QFETCH(bool, live);
    LiveViewImageProvider liveProvider;
    HolePunchImageProvider holeProvider;
    // Starts negative so the check below proves the provider writes the size back rather than
    // leaving the caller's value.
    QSize size(-5, -5);
    const QImage image = live ? liveProvider.requestImage("frame_7", &size, QSize())
                              : holeProvider.requestImage("preview_3", &size, QSize());
    // Both kinds answer the same way before any image: a 1×1 placeholder, reported through `size`
    // as well.
    QCOMPARE(size, QSize(1, 1));
    QCOMPARE(image.size(), QSize(1, 1));
    QCOMPARE(image.format(), QImage::Format_ARGB32);
}

void TestImageProviders::mailboxReturnsStoredImageUnscaled()
{
    LiveViewImageProvider provider;
    QImage frame(1920, 1280, QImage::Format_RGB32);
    frame.fill(Qt::red);
    provider.setImage(frame);
    QSize size;
    // The requested 200×100 is ignored, and a null size pointer on the next call is accepted.
    const QImage a = provider.requestImage("frame_1", &size, QSize(200, 100));
    const QImage b = provider.requestImage("frame_2", nullptr, QSize());
    QCOMPARE(size, QSize(1920, 1280));
    QCOMPARE(a.size(), QSize(1920, 1280));
    QCOMPARE(a, b);

    HolePunchImageProvider hole;
    hole.setImage(frame);
    // An empty image clears the slot, so the next request gets the placeholder again.
    hole.setImage(QImage());
    QCOMPARE(hole.requestImage("preview_9", &size, QSize()).size(), QSize(1, 1));
}

void TestImageProviders::mailboxSharesPixelsWithWriter()
{
    LiveViewImageProvider provider;
    QImage frame(64, 32, QImage::Format_RGB32);
    frame.fill(Qt::blue);
    provider.setImage(frame);
    const QImage copy = provider.requestImage("frame_1", nullptr, QSize());
    // Equal pixel addresses hold only if no deep copy happened between `setImage` and
    // `requestImage`.
    QCOMPARE(copy.constBits(), frame.constBits()); // implicitly shared, no pixel copy
}

void TestImageProviders::qrSizes_data()
{
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<int>("scale");
    // The scale is the whole number of times the 29 modules fit the requested side. For 300,
    // 300/29 = 10.3 gives 10; for 145 with width 0, 145/29 = 5 and the zero width is ignored. For
    // 20, fewer pixels than modules, the scale stays at 1; with no size the provider's default
    // side gives 17.
    QTest::newRow("300x300") << QSize(300, 300) << 10;
    QTest::newRow("no size") << QSize() << 17;
    QTest::newRow("20x20") << QSize(20, 20) << 1;
    QTest::newRow("height only") << QSize(0, 145) << 5;
}

void TestImageProviders::qrSizes()
{
    QFETCH(QSize, requested);
    QFETCH(int, scale);
    // 30 bytes need version 3 (29 modules) at level medium.
    const QByteArray text(30, 'a');
    // Guards the premise of the table: if this text stopped needing 29 modules, every expected
    // size would be wrong.
    QCOMPARE(qrcodegen::QrCode::encodeText(text.constData(), qrcodegen::QrCode::Ecc::MEDIUM).getSize(), 29);
    QrImageProvider provider;
    QSize size;
    const QImage image = provider.requestImage(QString::fromLatin1(text), &size, requested);
    // The image is square and a whole multiple of the module count, with no border added.
    QCOMPARE(image.size(), QSize(29 * scale, 29 * scale));
    QCOMPARE(size, image.size());
}

void TestImageProviders::qrEmptyText()
{
    QrImageProvider provider;
    QSize size;
    const QImage image = provider.requestImage(QString(), &size, QSize(300, 300));
    QCOMPARE(size, QSize(1, 1));
    QCOMPARE(image.format(), QImage::Format_ARGB32);
}

void TestImageProviders::qrDecodesPercentEncoding()
{
    QrImageProvider provider;
    // The requested side equals the module count of "a b", so the scale is 1 and the width equals
    // that count.
    const QImage encoded = provider.requestImage("a%20b", nullptr, QSize(21, 21));
    const QImage plain = provider.requestImage("a b", nullptr, QSize(21, 21));
    const qrcodegen::QrCode qr = qrcodegen::QrCode::encodeText("a b", qrcodegen::QrCode::Ecc::MEDIUM);
    QCOMPARE(encoded.width(), qr.getSize());
    QCOMPARE(encoded, plain);
    // "%25" decodes to "%", so this id becomes the text "a%20b" and must not match "a b".
    const QImage literal = provider.requestImage("a%2520b", nullptr, QSize(21, 21));
    QVERIFY(literal != plain); // decoded once only: the text is "a%20b"
    // A NUL does not cut the text short.
    QByteArray bytes("a");
    bytes.append('\0');
    bytes.append(QByteArray(60, 'z'));
    const int n = qrcodegen::QrCode::encodeBinary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                                                  qrcodegen::QrCode::Ecc::MEDIUM).getSize();
    QVERIFY(n > 21);
    // The width equals `n` only if all 62 bytes after decoding are encoded. Text cut at the NUL
    // would be the single "a", giving fewer modules and a smaller image.
    const QImage withNul = provider.requestImage("a%00" + QString(60, QLatin1Char('z')), nullptr, QSize(n, n));
    QCOMPARE(withNul.width(), n);
}

void TestImageProviders::qrTooLongText()
{
    QrImageProvider provider;
    // A failed encode is reported as a warning with this prefix, and the caller gets the 1×1
    // placeholder.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[QrImageProvider\\] encode failed: "));
    QSize size;
    const QImage image = provider.requestImage(QString(4000, QLatin1Char('a')), &size, QSize());
    QCOMPARE(size, QSize(1, 1));
    QCOMPARE(image.size(), QSize(1, 1));
}

void TestImageProviders::qrModulesAreBlackOnWhite()
{
    const QString text = QStringLiteral("https://example.invalid/session_20250101_101010_ABCD");
    const QByteArray utf8 = text.toUtf8();
    const qrcodegen::QrCode qr = qrcodegen::QrCode::encodeText(utf8.constData(), qrcodegen::QrCode::Ecc::MEDIUM);
    const int n = qr.getSize();
    QrImageProvider provider;
    // The id is sent percent-encoded, as a URL would be. A width of `n * 4` with height 0 asks for
    // a scale of exactly 4.
    const QImage image = provider.requestImage(QString::fromLatin1(QUrl::toPercentEncoding(text)), nullptr, QSize(n * 4, 0));
    QCOMPARE(image.width(), n * 4);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const QRgb expected = qr.getModule(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
            // Checks both the last and the first pixel of each 4×4 block, so module edges line up.
            // Module (0, 0) also starts at pixel (0, 0), which shows there is no margin.
            QCOMPARE(image.pixel(x * 4 + 3, y * 4 + 3), expected);
            QCOMPARE(image.pixel(x * 4, y * 4), expected);
        }
    }
}

QTEST_GUILESS_MAIN(TestImageProviders)
#include "tst_imageproviders.moc"
