/*
 * Tests CapturedPhotoFinisher, which takes a captured photo, gives it a session name, mirrors it
 * on request and writes a 480-pixel-wide thumbnail into a thumbs folder beside it. Each test
 * writes a source image into a TestSandbox and calls process with the source path, session id,
 * photo number and mirror flag. It then checks the result's path, thumbnail, mirrored flag and
 * ffmpeg time and decodes the files written. The ffmpeg path, the Qt fallback and the lossless
 * block mirror of camera JPEGs are chosen by the ffmpeg path a test passes and by the source's
 * size and format. fsync and fdatasync are replaced in this process so a test can see which paths
 * were flushed.
 */
#include "camera/capturedphotofinisher.h"
#include "imaging/jpegcodec.h"

#include "tests/common/testsandbox.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <QTest>
#include <QtEndian>

#include <sys/syscall.h>
#include <unistd.h>

// Every file and folder this process flushed to the disk, by path: fsync and fdatasync are taken
// over here (the libraries' calls land on these) and go on to the kernel.
static QMutex s_syncedLock;
// Filled by noteSynced, read under s_syncedLock, and cleared by the test before each process call
// it checks.
static QStringList s_synced;

// Turns the descriptor into a path through its /proc/self/fd link. readlink adds no terminator, so
// the returned length n bounds the string, and a failed or empty read records nothing.
static void noteSynced(int fd)
{
    char buffer[4096];
    const ssize_t n = ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), buffer, sizeof buffer);
    if (n <= 0)
        return;
    QMutexLocker lock(&s_syncedLock);
    s_synced << QFile::decodeName(QByteArray(buffer, int(n)));
}

// With C linkage this definition is the fsync this program links against; calling the raw syscall
// does the real flush without landing here again.
extern "C" int fsync(int fd)
{
    noteSynced(fd);
    return int(::syscall(SYS_fsync, fd));
}

// The same takeover for fdatasync, which also records the path.
extern "C" int fdatasync(int fd)
{
    noteSynced(fd);
    return int(::syscall(SYS_fdatasync, fd));
}

// A 600 x 400 photo: left half red, right half blue, so mirroring is visible in every copy.
static QString writePhoto(const QString &path, const char *format = "JPG")
{
    QImage image(600, 400, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // Paints the left 300 columns red over the blue fill, leaving the right half blue.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width() / 2; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A failed save gives an empty string, which callers check with isEmpty.
    if (!image.save(path, format, 95))
        return {};
    return path;
}

// Samples one pixel an eighth in from each side at mid-height, for 600 x 400 at x 75 and x 525 on
// row 200. The 200 and 60 thresholds leave room for JPEG colour drift.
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
    // The opposite test: blue on the left and red on the right, as a horizontal mirror of
    // writePhoto's picture gives.
    return left.blue() > 200 && left.red() < 60 && right.red() > 200 && right.blue() < 60;
}

// A JPEG whose width and height are whole MCUs, as camera files are, with an EXIF block that
// carries `orientation` and a camera name. Four coloured quarters and a black mark near the stored
// top-left corner show every turn and flip.
static QByteArray cameraJpeg(int orientation, QSize size = QSize(640, 480))
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    const int w = size.width(), h = size.height();
    // The four quarters are red, green, blue and yellow, so any quarter-turn or flip moves the
    // colours to different corners.
    p.fillRect(0, 0, w / 2, h / 2, QColor(220, 30, 30));
    p.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(30, 200, 30));
    p.fillRect(0, h / 2, w / 2, h - h / 2, QColor(30, 30, 220));
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(230, 220, 40));
    // For 640 x 480 the mark is 80 x 60 at (40, 30), inside the red quarter, so a flip and a turn
    // that share corner colours still differ.
    p.fillRect(w / 16, h / 16, w / 8, h / 8, Qt::black);
    p.end();
    QByteArray plain;
    QBuffer buffer(&plain);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    // TIFF, little-endian: IFD0 with the orientation and a Make tag pointing at "TestCam".
    QByteArray tiff("II*\0", 4);
    const auto u16 = [&tiff](quint16 v) { tiff.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto u32 = [&tiff](quint32 v) { for (int i = 0; i < 4; ++i) tiff.append(char((v >> (8 * i)) & 0xFF)); };
    // The offset 8 points at IFD0 right after the 8-byte header, and the entry count 2 follows.
    u32(8);
    u16(2);
    // The Make value is 8 ASCII bytes at offset 38: 8 header bytes, 2 count bytes, two 12-byte
    // entries and the 4-byte next-IFD offset, so the string starts right after the IFD.
    u16(0x010F); u16(2); u32(8); u32(8 + 2 + 2 * 12 + 4); // Make, ASCII, 8 bytes at the end
    // A SHORT with count 1 sits inside the entry's 4-byte value field, so the trailing zero fills
    // the other two bytes.
    u16(0x0112); u16(3); u32(1); u16(quint16(orientation)); u16(0);
    // A next-IFD offset of 0 ends the chain after IFD0.
    u32(0);
    // The 8 bytes include the terminating zero, matching the count of 8 in the Make entry.
    tiff.append("TestCam", 8);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    // The APP1 length is big-endian and counts its own two length bytes, hence the +2.
    app1.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF)).append(payload);
    // The segment goes right after the SOI marker, the first two bytes, so it comes before every
    // segment Qt wrote.
    return plain.left(2) + app1 + plain.mid(2);
}

static QString writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // Returns an empty string if the file cannot be opened or the write is short.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

static QImage readUpright(const QString &path)
{
    QImageReader reader(path);
    // Auto-transform applies the EXIF orientation, so the image comes out as a viewer shows it;
    // RGB32 makes the pixel comparisons uniform.
    reader.setAutoTransform(true);
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

// Same picture within JPEG tolerance: an 8 x 8 grid of block means.
static bool samePicture(const QImage &a, const QImage &b)
{
    // Aspect ratios must agree within 0.02, so 640 x 480 (1.33) against its quarter-turn 480 x 640
    // (0.75) fails before any colour is compared.
    if (a.isNull() || b.isNull() || qAbs(double(a.width()) / a.height() - double(b.width()) / b.height()) > 0.02)
        return false;
    const QImage sa = a.scaled(8, 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage sb = b.scaled(8, 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const QRgb p = sa.pixel(x, y), q = sb.pixel(x, y);
            // Each channel of each block mean may differ by at most 24.
            if (qAbs(qRed(p) - qRed(q)) > 24 || qAbs(qGreen(p) - qGreen(q)) > 24 || qAbs(qBlue(p) - qBlue(q)) > 24)
                return false;
        }
    return true;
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
        // The number is padded to three digits and 1234 keeps all four; the suffix is lowercased,
        // and an empty one becomes jpg.
        QTest::newRow("third photo") << "S" << 3 << "JPG" << "S_photo_003.jpg";
        QTest::newRow("seven") << "abc" << 7 << "jpeg" << "abc_photo_007.jpeg";
        QTest::newRow("four digits") << "S" << 1234 << "jpg" << "S_photo_1234.jpg";
        QTest::newRow("no extension") << "S" << 1 << "" << "S_photo_001.jpg";
        // Path separators in the id are dropped so the name stays in the photo's folder: this row
        // also loses its dots, while the backslash row keeps its inner two.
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
        // Only the ffmpeg row needs an installed ffmpeg; the other passes an empty path, which
        // selects the Qt functions.
        const QString ffmpeg = useFfmpeg ? CapturedPhotoFinisher::findFfmpeg() : QString();
        if (useFfmpeg)
            QVERIFY2(QFileInfo(ffmpeg).isAbsolute() && QFileInfo(ffmpeg).isExecutable(), "ffmpeg must be installed");
        const QString raw = writePhoto(sandbox.filePath(QStringLiteral("session/IMG_0042.JPG")));
        QVERIFY(!raw.isEmpty());

        const auto result = CapturedPhotoFinisher(ffmpeg).process({raw, QStringLiteral("S"), 3, true});

        const QString photo = sandbox.filePath(QStringLiteral("session/S_photo_003.jpg"));
        QCOMPARE(result.path, photo);
        // The camera's file is gone once the finished photo has taken its new name.
        QVERIFY(!QFileInfo::exists(raw));
        QVERIFY(result.mirrored);
        const QImage finished(photo);
        QCOMPARE(finished.size(), QSize(600, 400));
        QVERIFY(leftIsBlue(finished));
        const QString thumb = sandbox.filePath(QStringLiteral("session/thumbs/S_photo_003.tmb"));
        QCOMPARE(result.thumbnail, thumb);
        QImage thumbnail;
        QVERIFY(thumbnail.load(thumb, "JPG"));
        // 480 x 320 keeps the 3:2 shape of the 600 x 400 photo.
        QCOMPARE(thumbnail.width(), 480);
        QCOMPARE(thumbnail.height(), 320);
        QVERIFY(leftIsBlue(thumbnail));
        // Neither working file from the mirror step may be left beside the photo.
        QVERIFY(!QFileInfo::exists(photo + QStringLiteral(".fliptmp")));
        QVERIFY(!QFileInfo::exists(photo + QStringLiteral(".origtmp")));
    }

    // Camera JPEGs are mirrored in their DCT blocks without ffmpeg (none is given here), whatever
    // way the camera was turned: the photo comes out as the guest saw it, mirrored, upright, with
    // the camera's metadata kept and nothing re-encoded; the thumbnail shows the same picture.
    void cameraJpegIsMirroredLosslesslyUpright_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("mirror");
        // All eight EXIF orientations are mirrored, with two unmirrored rows, one turned and one
        // upright, as controls.
        for (int o = 1; o <= 8; ++o)
            QTest::addRow("orientation %d, mirrored", o) << o << true;
        QTest::newRow("orientation 6, not mirrored") << 6 << false;
        QTest::newRow("orientation 1, not mirrored") << 1 << false;
    }

    void cameraJpegIsMirroredLosslesslyUpright()
    {
        QFETCH(int, orientation);
        QFETCH(bool, mirror);
        TestSandbox sandbox;
        const QByteArray original = cameraJpeg(orientation);
        const QString raw = writeBytes(sandbox.filePath(QStringLiteral("IMG_0001.JPG")), original);
        // What a viewer shows for the original; the finished photo is compared with this, or with
        // its mirror.
        const QImage seen = readUpright(raw);

        const auto result = CapturedPhotoFinisher(QString()).process({raw, QStringLiteral("S"), 4, mirror});

        QCOMPARE(QFileInfo(result.path).fileName(), QStringLiteral("S_photo_004.jpg"));
        QCOMPARE(result.mirrored, mirror);
        const QImage finished = readUpright(result.path);
        const QImage expected = mirror ? seen.mirrored(true, false) : seen;
        QCOMPARE(finished.size(), expected.size());
        QVERIFY(samePicture(finished, expected));
        QFile out(result.path);
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QByteArray bytes = out.readAll();
        // The camera name is still in the bytes, so the EXIF block was kept.
        QVERIFY(bytes.contains("TestCam"));
        if (mirror) {
            // The pixels are now stored upright, so the orientation must be 1 or viewers would
            // turn them a second time.
            QCOMPARE(JpegCodec::exifOrientation(bytes), 1);
            // Lossless: pixel for pixel the mirror of the decoded original, up to the decoder's
            // rounding (a second encode would move the sharp edges further).
            const QImage flippedBack = JpegCodec::transformed(finished, JpegCodec::Transform::HFlip);
            // Largest channel difference over every pixel between the decoded original and the
            // finished photo flipped back.
            int worst = 0;
            for (int y = 0; y < seen.height(); ++y)
                for (int x = 0; x < seen.width(); ++x) {
                    const QRgb a = seen.pixel(x, y), b = flippedBack.pixel(x, y);
                    worst = std::max({worst, qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))});
                }
            QVERIFY2(worst <= 3, qPrintable(QString::number(worst)));
        } else {
            // Without a mirror the photo keeps its bytes exactly, only its name changes.
            QCOMPARE(bytes, original);
        }
        QVERIFY(!QFileInfo::exists(result.path + QStringLiteral(".fliptmp")));
        QVERIFY(!QFileInfo::exists(result.path + QStringLiteral(".origtmp")));

        QCOMPARE(result.thumbnail, sandbox.filePath(QStringLiteral("thumbs/S_photo_004.tmb")));
        QImage thumbnail;
        QVERIFY(thumbnail.load(result.thumbnail, "JPG"));
        QCOMPARE(thumbnail.width(), 480);
        // Both shapes give even heights at 480 wide: 360 for landscape, 640 for a quarter-turned
        // portrait.
        QCOMPARE(thumbnail.height() % 2, 0);
        QVERIFY(samePicture(thumbnail, expected));
    }

    // A JPEG's thumbnail is made in the process; anything else still goes through ffmpeg.
    void unmirroredShotGetsThumbnail_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("jpeg") << QByteArray("JPG");
        // PNG data under a .jpg name has no JPEG inside, so its thumbnail can only come from
        // ffmpeg.
        QTest::newRow("png named .jpg, through ffmpeg") << QByteArray("PNG");
    }

    void unmirroredShotGetsThumbnail()
    {
        QFETCH(QByteArray, format);
        TestSandbox sandbox;
        const QString raw = writePhoto(sandbox.filePath(QStringLiteral("IMG_1.jpg")), format.constData());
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
        // /bin/false exits non-zero at once, so every ffmpeg run here fails.
        const QString failing = QStringLiteral("/bin/false");
        // Not a JPEG inside: only ffmpeg could make its thumbnail.
        const QString plain = writePhoto(sandbox.filePath(QStringLiteral("a/IMG_1.jpg")), "PNG");
        auto result = CapturedPhotoFinisher(failing).process({plain, QStringLiteral("S"), 1, false});
        QVERIFY(QFileInfo::exists(result.path));
        // A failed thumbnail leaves an empty thumbnail path and no file in thumbs.
        QVERIFY(result.thumbnail.isEmpty());
        QVERIFY(!QFileInfo::exists(sandbox.filePath(QStringLiteral("a/thumbs/S_photo_001.tmb"))));

        // 600 pixels are not whole blocks: no lossless mirror, ffmpeg fails, Qt mirrors.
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
        // PNG data and no ffmpeg, so the photo only needs its new name, and that name is already
        // taken.
        const QString raw = writePhoto(sandbox.filePath(QStringLiteral("IMG_9.jpg")), "PNG");
        const auto result = CapturedPhotoFinisher(QString()).process({raw, QStringLiteral("S"), 1, false});
        QVERIFY2(QFileInfo(result.path).fileName().startsWith(QStringLiteral("S_photo_001_")), qPrintable(result.path));
        QVERIFY(result.path.endsWith(QStringLiteral(".jpg")));
        // The result gets a further suffix after S_photo_001_, and the earlier photo keeps its
        // size.
        QCOMPARE(QFileInfo(earlier).size(), earlierSize);
    }

    void withoutSessionTheCameraNameStays()
    {
        TestSandbox sandbox;
        const QString raw = writePhoto(sandbox.filePath(QStringLiteral("IMG_7.JPG")));
        // With an empty session id and number 0 the photo keeps the camera's name and is mirrored
        // in place; its thumbnail takes that name with .tmb.
        const auto result = CapturedPhotoFinisher(CapturedPhotoFinisher::findFfmpeg()).process({raw, QString(), 0, true});
        QCOMPARE(result.path, raw);
        QVERIFY(leftIsBlue(QImage(raw)));
        QVERIFY(QFileInfo::exists(sandbox.filePath(QStringLiteral("thumbs/IMG_7.tmb"))));
    }

    // The photo and its folder entry are on the disk itself when the finished photo is handed on
    // (a power cut then leaves the guest's photo, not an empty file), whichever way it went.
    void finishedPhotoIsOnTheDisk_data()
    {
        QTest::addColumn<bool>("mirror");
        QTest::addColumn<bool>("useFfmpeg");
        QTest::newRow("as shot") << false << true;
        QTest::newRow("mirrored by ffmpeg") << true << true;
        QTest::newRow("mirrored by Qt") << true << false;
    }

    void finishedPhotoIsOnTheDisk()
    {
        QFETCH(bool, mirror);
        QFETCH(bool, useFfmpeg);
        TestSandbox sandbox;
        const QString raw = writePhoto(sandbox.filePath(QStringLiteral("session/IMG_0042.JPG")));
        QVERIFY(!raw.isEmpty());
        {
            QMutexLocker lock(&s_syncedLock);
            s_synced.clear();
        }
        const QString ffmpeg = useFfmpeg ? CapturedPhotoFinisher::findFfmpeg() : QString();
        const auto result = CapturedPhotoFinisher(ffmpeg).process({raw, QStringLiteral("S"), 3, mirror});
        QCOMPARE(result.path, sandbox.filePath(QStringLiteral("session/S_photo_003.jpg")));
        QMutexLocker lock(&s_syncedLock);
        QVERIFY2(s_synced.contains(result.path), qPrintable(s_synced.join(QLatin1Char(' '))));
        // The folder itself must be flushed too, so the new directory entry is on the disk with
        // the photo.
        QVERIFY2(s_synced.contains(sandbox.filePath(QStringLiteral("session"))), qPrintable(s_synced.join(QLatin1Char(' '))));
    }

    void missingOrBrokenFileIsNotMadeUp()
    {
        TestSandbox sandbox;
        const QString missing = sandbox.filePath(QStringLiteral("IMG_404.jpg"));
        auto result = CapturedPhotoFinisher(CapturedPhotoFinisher::findFfmpeg()).process({missing, QStringLiteral("S"), 1, true});
        // A missing source is returned as given: no file is created and nothing counts as
        // mirrored.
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
        // A file that does not decode keeps its bytes, even where it gets a new name.
        QCOMPARE(out.readAll(), QByteArray("not a jpeg"));
    }
};

QTEST_GUILESS_MAIN(TestCapturedPhotoFinisher)
#include "tst_capturedphotofinisher.moc"
