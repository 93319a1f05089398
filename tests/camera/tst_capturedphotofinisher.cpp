#include "camera/capturedphotofinisher.h"

#include "tests/common/testsandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTest>

// A 600 x 400 photo: left half red, right half blue, so mirroring is visible in every copy.
static QString writePhoto(const QString &path, const char *format = "JPG")
{
    QImage image(600, 400, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width() / 2; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path, format, 95))
        return {};
    return path;
}

static bool leftIsRed(const QImage &image)
{
    const QColor left = image.pixelColor(image.width() / 8, image.height() / 2);
    const QColor right = image.pixelColor(image.width() * 7 / 8, image.height() / 2);
    return left.red() > 200 && left.blue() < 60 && right.blue() > 200 && right.red() < 60;
}

static bool leftIsBlue(const QImage &image)
{
    const QColor left = image.pixelColor(image.width() / 8, image.height() / 2);
    const QColor right = image.pixelColor(image.width() * 7 / 8, image.height() / 2);
    return left.blue() > 200 && left.red() < 60 && right.red() > 200 && right.blue() < 60;
}

class TestCapturedPhotoFinisher : public QObject
{
    Q_OBJECT

private slots:
    void sessionPhotoName_data()
    {
        QTest::addColumn<QString>("sessionId");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("expected");
        QTest::newRow("third photo") << "S" << 3 << "JPG" << "S_photo_003.jpg";
        QTest::newRow("seven") << "abc" << 7 << "jpeg" << "abc_photo_007.jpeg";
        QTest::newRow("four digits") << "S" << 1234 << "jpg" << "S_photo_1234.jpg";
        QTest::newRow("no extension") << "S" << 1 << "" << "S_photo_001.jpg";
        QTest::newRow("id with folders") << "../../etc/x" << 1 << "jpg" << "etcx_photo_001.jpg";
        QTest::newRow("id with backslash") << "a\\..\\b" << 2 << "jpg" << "a..b_photo_002.jpg";
    }

    void sessionPhotoName()
    {
        QFETCH(QString, sessionId);
        QFETCH(int, number);
        QFETCH(QString, suffix);
        QFETCH(QString, expected);
        const QString name = CapturedPhotoFinisher::sessionPhotoName(sessionId, number, suffix);
        QCOMPARE(name, expected);
        QVERIFY(!name.contains(QLatin1Char('/')));
    }

    // The same shot finished through ffmpeg and through Qt's image functions.
    void mirroredShot_data()
    {
        QTest::addColumn<bool>("useFfmpeg");
        QTest::newRow("ffmpeg") << true;
        QTest::newRow("qt fallback") << false;
    }

    void mirroredShot()
    {
        QFETCH(bool, useFfmpeg);
        TestSandbox sandbox;
        const QString ffmpeg = useFfmpeg ? CapturedPhotoFinisher::findFfmpeg() : QString();
        if (useFfmpeg)
            QVERIFY2(QFileInfo(ffmpeg).isAbsolute() && QFileInfo(ffmpeg).isExecutable(), "ffmpeg must be installed");
        const QString raw = writePhoto(sandbox.filePath(QStringLiteral("session/IMG_0042.JPG")));
        QVERIFY(!raw.isEmpty());

        const auto result = CapturedPhotoFinisher(ffmpeg).process({raw, QStringLiteral("S"), 3, true});

        const QString photo = sandbox.filePath(QStringLiteral("session/S_photo_003.jpg"));
        QCOMPARE(result.path, photo);
        QVERIFY(!QFileInfo::exists(raw));
        QVERIFY(result.mirrored);
        const QImage finished(photo);
        QCOMPARE(finished.size(), QSize(600, 400));
        QVERIFY(leftIsBlue(finished));
        const QString thumb = sandbox.filePath(QStringLiteral("session/thumbs/S_photo_003.tmb"));
        QCOMPARE(result.thumbnail, thumb);
        QImage thumbnail;
        QVERIFY(thumbnail.load(thumb, "JPG"));
        QCOMPARE(thumbnail.width(), 480);
        QCOMPARE(thumbnail.height(), 320);
        QVERIFY(leftIsBlue(thumbnail));
        QVERIFY(!QFileInfo::exists(photo + QStringLiteral(".fliptmp")));
        QVERIFY(!QFileInfo::exists(photo + QStringLiteral(".origtmp")));
    }

    void unmirroredShotGetsThumbnailFromFfmpeg()
    {
        TestSandbox sandbox;
        const QString raw = writePhoto(sandbox.filePath(QStringLiteral("IMG_1.jpg")));
        const auto result = CapturedPhotoFinisher(CapturedPhotoFinisher::findFfmpeg()).process({raw, QStringLiteral("S"), 1, false});
        QCOMPARE(QFileInfo(result.path).fileName(), QStringLiteral("S_photo_001.jpg"));
        QVERIFY(leftIsRed(QImage(result.path)));
        QImage thumbnail(sandbox.filePath(QStringLiteral("thumbs/S_photo_001.tmb")), "JPG");
        QCOMPARE(thumbnail.width(), 480);
        QVERIFY(leftIsRed(thumbnail));
        QCOMPARE(result.ffmpegMs, -1);
    }

    void failingFfmpegLeavesNoThumbnailAndFallsBackForMirror()
    {
        TestSandbox sandbox;
        const QString failing = QStringLiteral("/bin/false");
        const QString plain = writePhoto(sandbox.filePath(QStringLiteral("a/IMG_1.jpg")));
        auto result = CapturedPhotoFinisher(failing).process({plain, QStringLiteral("S"), 1, false});
        QVERIFY(QFileInfo::exists(result.path));
        QVERIFY(result.thumbnail.isEmpty());
        QVERIFY(!QFileInfo::exists(sandbox.filePath(QStringLiteral("a/thumbs/S_photo_001.tmb"))));

        const QString mirrored = writePhoto(sandbox.filePath(QStringLiteral("a/IMG_2.jpg")));
        result = CapturedPhotoFinisher(failing).process({mirrored, QStringLiteral("S"), 2, true});
        QVERIFY(leftIsBlue(QImage(result.path)));
        QVERIFY(QFileInfo::exists(sandbox.filePath(QStringLiteral("a/thumbs/S_photo_002.tmb"))));
    }

    void existingNameGetsTimeStampedName()
    {
        TestSandbox sandbox;
        const QString earlier = writePhoto(sandbox.filePath(QStringLiteral("S_photo_001.jpg")));
        const qint64 earlierSize = QFileInfo(earlier).size();
        const QString raw = writePhoto(sandbox.filePath(QStringLiteral("IMG_9.jpg")), "PNG");
        const auto result = CapturedPhotoFinisher(QString()).process({raw, QStringLiteral("S"), 1, false});
        QVERIFY2(QFileInfo(result.path).fileName().startsWith(QStringLiteral("S_photo_001_")), qPrintable(result.path));
        QVERIFY(result.path.endsWith(QStringLiteral(".jpg")));
        QCOMPARE(QFileInfo(earlier).size(), earlierSize);
    }

    void withoutSessionTheCameraNameStays()
    {
        TestSandbox sandbox;
        const QString raw = writePhoto(sandbox.filePath(QStringLiteral("IMG_7.JPG")));
        const auto result = CapturedPhotoFinisher(CapturedPhotoFinisher::findFfmpeg()).process({raw, QString(), 0, true});
        QCOMPARE(result.path, raw);
        QVERIFY(leftIsBlue(QImage(raw)));
        QVERIFY(QFileInfo::exists(sandbox.filePath(QStringLiteral("thumbs/IMG_7.tmb"))));
    }

    void missingOrBrokenFileIsNotMadeUp()
    {
        TestSandbox sandbox;
        const QString missing = sandbox.filePath(QStringLiteral("IMG_404.jpg"));
        auto result = CapturedPhotoFinisher(CapturedPhotoFinisher::findFfmpeg()).process({missing, QStringLiteral("S"), 1, true});
        QCOMPARE(result.path, missing);
        QVERIFY(!QFileInfo::exists(missing));
        QVERIFY(!result.mirrored);

        const QString broken = sandbox.filePath(QStringLiteral("IMG_5.jpg"));
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a jpeg");
        f.close();
        result = CapturedPhotoFinisher(CapturedPhotoFinisher::findFfmpeg()).process({broken, QStringLiteral("S"), 2, true});
        QVERIFY(!result.mirrored);
        QFile out(result.path);
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), QByteArray("not a jpeg"));
    }
};

QTEST_GUILESS_MAIN(TestCapturedPhotoFinisher)
#include "tst_capturedphotofinisher.moc"
