/*
 * Drives VideoCreator end to end for its three kinds of video: slideshows from photos,
 * print-layout process videos and time-lapses. The real ffmpeg encodes them from images and
 * recordings generated under a fresh TestSandbox for each test, and the results are checked with
 * probe, frame grabs and PSNR. Failure paths run a shell script copied into the sandbox as the
 * encoder path, and each test picks its behaviour through FAKE_FFMPEG_MODE and related variables.
 * Each test issues a request and then collects the result with await, which watches the finished,
 * error and progress signals of that kind. init builds the sandbox and script before every test,
 * and cleanup fails the test if any working folder is left behind.
 */
#include "video/slideshowencodejob.h"
#include "video/videocreator.h"

#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"
#include "videotestinputs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <memory>

using namespace VideoTestInputs;

namespace {

// Picks both the inputs that request writes and the signals that await watches: Timelapse has its
// own finished, error and progress signals, while Slideshow and Process share the video ones.
enum Kind { Slideshow, Process, Timelapse };

// What one request ended with, as gathered by await.
struct Outcome
{
    // True only when the finished signal arrived within the wait; an error or a timeout leaves it
    // false.
    bool finished = false;
    QString text; // the finished path or the error
    // Every progress percentage in the order it was emitted, including those that arrived before
    // the result.
    QList<int> progress;
};

} // namespace

// Every kind of session video made by the real ffmpeg from generated input, and every failure
// path through a stand-in encoder: the error text, and nothing left behind.
class TestVideoEncodes : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSandbox> m_sandbox;
    // Executable copy of fake-ffmpeg.sh inside the sandbox, rebuilt by init for each test; tests
    // that want failures pass it to setFfmpegPath.
    QString m_fakeFfmpeg;

    // Resolves against the current sandbox, so it is valid only between init and cleanup.
    QString path(const QString &relative) const { return m_sandbox->filePath(relative); }

    // Working folders left under the application data folder or the temp fallback.
    QStringList leftoverWorkDirs() const
    {
        QStringList found;
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        // Both locations are scanned, so a working folder left in the temp fallback fails cleanup
        // just as one under the data folder does; only folders count, not files that match the
        // patterns.
        for (const QString &dir : {data, QDir::tempPath()}) {
            const QStringList names = QDir(dir).entryList({QStringLiteral("tmp_*video_*"), QStringLiteral("tmp_timelapse_*"),
                                                           QStringLiteral("mq_*"), QStringLiteral("mqp_*"),
                                                           QStringLiteral("mqt_*")},
                                                          QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString &name : names)
                found << dir + QLatin1Char('/') + name;
        }
        return found;
    }

    // Inputs for each kind under `root`; returns the output path that the request writes.
    void request(VideoCreator &creator, Kind kind, const QString &root, const QString &output)
    {
        // Each case writes its inputs first. A failing QVERIFY here returns from this helper
        // before the request is made, so the caller's await then sees no result.
        switch (kind) {
        case Slideshow: {
            QStringList photos;
            // Three 640×480 photos with hues 0, 100 and 200 and a space in each name.
            for (int i = 0; i < 3; ++i) {
                photos << root + QStringLiteral("/photo %1.jpg").arg(i);
                QVERIFY(writeImage(photos.last(), {640, 480}, QColor::fromHsv(i * 100, 200, 220)));
            }
            creator.createVideoFromImages(photos, output, 10, 0);
            break;
        }
        case Process: {
            // A 16-frame recording at 100 ms intervals in rec/slot_0 gives the first slot its
            // clip.
            QVERIFY(writeRecording(root + QStringLiteral("/rec/slot_0"), 16, {320, 240}, 100));
            const QString still = root + QStringLiteral("/still.jpg");
            QVERIFY(writeImage(still, {600, 400}, Qt::blue));
            const QString frame = root + QStringLiteral("/frame.png");
            QVERIFY(writeOverlay(frame, {1200, 1800}, 60, Qt::red));
            // Three areas on a 1200×1800 canvas: one wide area on top and two side by side below.
            // Only slot 0 has a recording and only slot 1 a photo, so slot 2 has neither.
            const QVariantList areas = {QVariantMap{{"x", 100}, {"y", 100}, {"w", 1000}, {"h", 700}},
                                        QVariantMap{{"x", 100}, {"y", 900}, {"w", 480}, {"h", 700}},
                                        QVariantMap{{"x", 620}, {"y", 900}, {"w", 480}, {"h", 700}}};
            // 30 fps with 720 as the long-edge limit, which processVideoInPrintLayout checks as
            // 480×720.
            creator.createProcessVideo(areas, 1200, 1800, {QString(), still}, frame, root + QStringLiteral("/rec"), output,
                                       30, 720);
            break;
        }
        case Timelapse:
            // 40 frames 250 ms apart, asked to last 1.5 s with no overlay; the last two arguments
            // are 10 fps and 1920.
            QVERIFY(writeRecording(root + QStringLiteral("/tl"), 40, {320, 240}, 250));
            creator.createTimelapseVideo(root + QStringLiteral("/tl"), root + QStringLiteral("/tl/manifest.txt"), output,
                                         1.5, QString(), 10, 1920);
            break;
        }
    }

    // Polls every 50 ms until the kind's finished or error signal arrives or timeoutMs runs out,
    // then waits 50 ms more so that late progress is counted. The spies are created after the
    // request is issued, so this relies on the creator's signals reaching this thread through the
    // event loop that qWait spins. If both signals were seen, finished wins; with neither, the
    // text is "(no result)".
    Outcome await(VideoCreator &creator, Kind kind, int timeoutMs = TestWaits::kLongMs)
    {
        Outcome outcome;
        const bool timelapse = kind == Timelapse;
        QSignalSpy finished(&creator, timelapse ? &VideoCreator::timelapseCreationFinished : &VideoCreator::videoCreationFinished);
        QSignalSpy error(&creator, timelapse ? &VideoCreator::timelapseCreationError : &VideoCreator::videoCreationError);
        QSignalSpy progress(&creator, timelapse ? &VideoCreator::timelapseCreationProgress : &VideoCreator::videoCreationProgress);
        QElapsedTimer clock;
        clock.start();
        while (finished.isEmpty() && error.isEmpty() && clock.elapsed() < timeoutMs)
            QTest::qWait(50);
        QTest::qWait(50); // progress posted before the result has been delivered; nothing after it
        for (const QList<QVariant> &args : std::as_const(progress))
            outcome.progress << args.at(0).toInt();
        outcome.finished = !finished.isEmpty();
        // A finished signal carries the output path as its first argument, and an error signal
        // carries the message.
        outcome.text = outcome.finished ? finished.first().at(0).toString()
                                        : (error.isEmpty() ? QStringLiteral("(no result)") : error.first().at(0).toString());
        return outcome;
    }

private slots:
    void initTestCase()
    {
        // A missing tool fails the whole run at once instead of making every test fail on its own.
        QVERIFY2(!QStandardPaths::findExecutable("ffmpeg").isEmpty(), "the real ffmpeg is needed (scripts/setup)");
        QVERIFY2(!QStandardPaths::findExecutable("ffprobe").isEmpty(), "ffprobe is needed (scripts/setup)");
    }

    void init()
    {
        // A fresh sandbox per test keeps one test's files from meeting another's.
        m_sandbox = std::make_unique<TestSandbox>();
        // The stand-in must be executable whatever the checkout kept of its mode.
        m_fakeFfmpeg = path("bin/fake-ffmpeg");
        QDir().mkpath(path("bin"));
        // QFile::copy does not overwrite an existing file, so this depends on the sandbox being
        // new.
        QVERIFY(QFile::copy(QStringLiteral(MQ_TEST_DATA_DIR "/fake-ffmpeg.sh"), m_fakeFfmpeg));
        // Owner read and execute only: a script must be readable as well as executable to run.
        QFile::setPermissions(m_fakeFfmpeg, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // A mode left by the previous test would otherwise change how the script behaves in this
        // one; tests that need a mode set it after init.
        qunsetenv("FAKE_FFMPEG_MODE");
    }

    void cleanup()
    {
        // Runs after every test, passed or failed; the list is built a second time only to name
        // the leftovers in the failure message.
        QVERIFY2(leftoverWorkDirs().isEmpty(), qPrintable(leftoverWorkDirs().join(", ")));
        m_sandbox.reset();
    }

    void slideshowFromPhotos()
    {
        VideoCreator creator;
        QStringList photos;
        for (int i = 0; i < 3; ++i)
            photos << path(QStringLiteral("photo_%1.jpg").arg(i));
        // The second file is not an image, so the video holds only the first and third photos.
        QVERIFY(writeImage(photos[0], {800, 600}, Qt::darkGreen));
        QFile corrupt(photos[1]);
        QVERIFY(corrupt.open(QIODevice::WriteOnly));
        corrupt.write("not a jpeg at all");
        corrupt.close();
        QVERIFY(writeImage(photos[2], {600, 800}, Qt::darkBlue)); // cropped to the first photo's shape
        // The folder name has a space, and the test does not create the folder itself.
        const QString output = path("media/session 1/video_s1.mp4");

        creator.createVideoFromImages(photos, output, 10, 0);
        const Outcome outcome = await(creator, Slideshow);
        QVERIFY2(outcome.finished, qPrintable(outcome.text));
        QCOMPARE(outcome.text, output);
        // n = 3 with the second skipped: 25·1/3+5 and 25·3/3+5, never 25·2/3+5.
        QVERIFY(outcome.progress.contains(13));
        QVERIFY(outcome.progress.contains(30));
        QVERIFY(!outcome.progress.contains(21));
        // Progress opens at 5 before any photo counts and ends at 100.
        QCOMPARE(outcome.progress.first(), 5);
        QCOMPARE(outcome.progress.last(), 100);

        const Probe p = probe(output);
        QCOMPARE(p.codec, QStringLiteral("h264"));
        // The output keeps the 800×600 shape of the first readable photo.
        QCOMPARE(QSize(p.width, p.height), QSize(800, 600));
        QCOMPARE(p.frameRate, QStringLiteral("10/1"));
        // Two readable photos, 0.4 s each, played twice.
        QVERIFY2(qAbs(p.duration - 1.6) < 0.25, qPrintable(QString::number(p.duration)));
    }

    // The slideshow's frames reach the encoder as raw pixels now. Its pictures are those of the
    // way it was made before (each frame written as a JPEG at quality 92 and read back through a
    // concat list, the frame-rate filter before the pixel-format conversion), frame for frame,
    // within what the old frames' own JPEG step changed; each photo shows 0.4 s, twice over.
    void slideshowKeepsThePicturesOfTheFramesItUsedToWrite()
    {
        // The size that the old pipeline's frames are prepared at; allFrames also reads both
        // videos at this size.
        const QSize size(1080, 720);
        const int fps = 10;
        QStringList photos;
        const QList<QSize> shapes{{1800, 1200}, {1200, 1800}, {2400, 1500}}; // as the frame, cropped, scaled
        for (int i = 0; i < shapes.size(); ++i) {
            photos << path(QStringLiteral("photo_%1.jpg").arg(i));
            QVERIFY(cameraLikePhoto(shapes[i], i).save(photos.last(), "JPEG", 92));
        }
        VideoCreator creator;
        const QString output = path("now.mp4");
        creator.createVideoFromImages(photos, output, fps, 1080);
        const Outcome outcome = await(creator, Slideshow);
        QVERIFY2(outcome.finished, qPrintable(outcome.text));

        // Before: the frames as files, listed twice, the last once more.
        QString list;
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < photos.size(); ++i) {
                const QString frame = path(QStringLiteral("frame_%1.jpg").arg(i));
                // Frame files are written on the first pass only and listed again on the second.
                if (pass == 0)
                    QVERIFY(SlideshowEncodeJob::prepareFrame(photos[i], size).save(frame, "JPEG", 92));
                list += QStringLiteral("file '%1'\nduration 0.4\n").arg(frame);
            }
        }
        // The last frame is listed once more without a duration so that its 0.4 s is kept at the
        // end.
        list += QStringLiteral("file '%1'\n").arg(path(QStringLiteral("frame_%1.jpg").arg(photos.size() - 1)));
        QFile listFile(path("before.txt"));
        QVERIFY(listFile.open(QIODevice::WriteOnly));
        listFile.write(list.toUtf8());
        listFile.close();
        QProcess before;
        // Old pipeline: the fps filter, then yuv420p, with the same codec, quality and preset
        // settings.
        before.start(QStandardPaths::findExecutable("ffmpeg"),
                     {"-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", path("before.txt"), "-vf",
                      QStringLiteral("fps=%1").arg(fps), "-vcodec", "libx264", "-crf", "23", "-preset", "fast", "-pix_fmt",
                      "yuv420p", "-movflags", "+faststart", path("before.mp4")});
        QVERIFY(before.waitForFinished(TestWaits::kLongMs) && before.exitCode() == 0);

        const QList<QImage> now = allFrames(output, size);
        const QList<QImage> old = allFrames(path("before.mp4"), size);
        // 2 passes × 3 photos × 0.4 s × 10 fps = 24 frames.
        const int expected = int(2 * photos.size() * 0.4 * fps);
        QCOMPARE(now.size(), expected);
        // The old video may hold extra frames at its end, so only its first 24 are compared.
        QVERIFY2(old.size() >= expected, qPrintable(QString::number(old.size())));
        // Frame for frame the same picture as before, within the encoder's own loss on a camera-like
        // picture (about 37-40 dB here), and never further from the photo's frame than the old
        // video was: that one also carried the frame files' JPEG loss.
        double worst = 99.0;
        for (int f = 0; f < expected; ++f) {
            // 0.4 s at 10 fps is 4 frames per photo, so f / 4 counts photo showings and % 3 wraps
            // into the second pass; frame 13 is showing 3, which is photo 0.
            const QImage shown = SlideshowEncodeJob::prepareFrame(photos[(f / 4) % photos.size()], size);
            const double nowToOld = psnr(now[f], old[f]);
            const double nowToShown = psnr(now[f], shown);
            const double oldToShown = psnr(old[f], shown);
            worst = std::min(worst, nowToOld);
            // The last term allows the new frame to come out up to 0.25 dB worse than the old one
            // against the prepared picture.
            QVERIFY2(nowToOld > 35.0 && nowToShown > 30.0 && nowToShown >= oldToShown - 0.25,
                     qPrintable(QStringLiteral("frame %1: %2 dB to the old video; to the photo %3 dB now, %4 dB before")
                                    .arg(f).arg(nowToOld).arg(nowToShown).arg(oldToShown)));
        }
        qInfo("worst frame PSNR against the old pipeline: %.1f dB", worst);
    }

    void processVideoInPrintLayout()
    {
        VideoCreator creator;
        const QString output = path("media/video_s2.mp4");
        // Inputs go straight into the sandbox root, with the recording under rec.
        request(creator, Process, m_sandbox->path(), output);
        const Outcome outcome = await(creator, Process);
        QVERIFY2(outcome.finished, qPrintable(outcome.text));
        // Progress starts at 3, passes 70 and ends at 100.
        QCOMPARE(outcome.progress.first(), 3);
        QVERIFY(outcome.progress.contains(70));
        QCOMPARE(outcome.progress.last(), 100);

        const Probe p = probe(output);
        QCOMPARE(p.codec, QStringLiteral("h264"));
        // 1200×1800 limited to a long edge of 720.
        QCOMPARE(QSize(p.width, p.height), QSize(480, 720));
        QCOMPARE(p.frameRate, QStringLiteral("30/1"));
        // Slot 0 recorded 16 frames 100 ms apart: 1.5 s, which every slot then lasts.
        QVERIFY2(qAbs(p.duration - 1.5) < 0.2, qPrintable(QString::number(p.duration)));

        // Grabs the frame at 0.5 s, well inside the 1.5 s clip.
        const QImage frame = frameAt(output, 0.5, path("check.png"));
        QVERIFY(!frame.isNull());
        // Each channel must be within 60 of the wanted colour, which allows for compression loss.
        const auto near = [](QColor c, QColor want) {
            return qAbs(c.red() - want.red()) < 60 && qAbs(c.green() - want.green()) < 60 && qAbs(c.blue() - want.blue()) < 60;
        };
        // The frame image's opaque border on top, the third slot black (no recording, no photo),
        // the second slot the still photo.
        QVERIFY(near(frame.pixelColor(5, 300), Qt::red));
        // At the 0.4 scale, the second slot spans x 40–232 and y 360–640, and the third spans x
        // 248–440 over the same rows. So (344, 500) lies in the third slot, (136, 540) lies in the
        // second, and x = 5 is left of every slot, on the border.
        QVERIFY(near(frame.pixelColor(344, 500), Qt::black));
        QVERIFY(near(frame.pixelColor(136, 540), Qt::blue));
    }

    void timelapse_data()
    {
        QTest::addColumn<bool>("withOverlay");
        QTest::addColumn<QSize>("size");
        // Without an overlay the 320×240 frames keep their shape; with one, 320·300/450 ≈ 213.3,
        // and the test expects a width of 212.
        QTest::newRow("frames as recorded") << false << QSize(320, 240);
        // Overlay 300×450 on frames whose long side is 320: the overlay's shape at 320 high.
        QTest::newRow("cropped to the frame image") << true << QSize(212, 320);
    }

    void timelapse()
    {
        QFETCH(bool, withOverlay);
        QFETCH(QSize, size);
        VideoCreator creator;
        // Names that would break an unquoted list or a command: quotes, spaces, a leading dash, a colon.
        const QString dir = path("it's a -dir:x");
        QVERIFY(writeRecording(dir, 40, {320, 240}, 250,
                               [](int i) { return QStringLiteral("-frame '%1' x:.jpg").arg(i, 3, 10, QLatin1Char('0')); }));
        QString overlay;
        if (withOverlay) {
            overlay = path("tl frame.png");
            QVERIFY(writeOverlay(overlay, {300, 450}, 20, Qt::yellow));
        }
        const QString output = path("media/timelapse_s3.mp4");
        // Asks for 1.5 s at 10 fps, with 1920 as the final argument.
        creator.createTimelapseVideo(dir, dir + "/manifest.txt", output, 1.5, overlay, 10, 1920);
        const Outcome outcome = await(creator, Timelapse);
        QVERIFY2(outcome.finished, qPrintable(outcome.text));
        // Time-lapse progress is exactly these three steps, in this order.
        QCOMPARE(outcome.progress, QList<int>({10, 30, 100}));

        const Probe p = probe(output);
        QCOMPARE(p.codec, QStringLiteral("h264"));
        QCOMPARE(QSize(p.width, p.height), size);
        QCOMPARE(p.frameRate, QStringLiteral("10/1"));
        // 1.5 s asked, 3 s is the shortest time-lapse.
        QVERIFY2(qAbs(p.duration - 3.0) < 0.2, qPrintable(QString::number(p.duration)));
    }

    void concatListQuotesEveryPath()
    {
        VideoCreator creator;
        // The test later reads concat_list.txt and mode back from the log folder that
        // FAKE_FFMPEG_LOG names.
        creator.setFfmpegPath(m_fakeFfmpeg);
        qputenv("FAKE_FFMPEG_MODE", "record");
        QDir().mkpath(path("log"));
        m_sandbox->setEnv("FAKE_FFMPEG_LOG", path("log"));
        const QString dir = path("it's -dir");
        // Two frames: the first name holds quotes and a semicolon that would end a quoted entry
        // and begin another directive if copied raw, and the second name has a space.
        QVERIFY(writeRecording(dir, 2, {64, 48}, 100, [](int i) {
            return i == 0 ? QStringLiteral("-x' ; file 'passwd.jpg") : QStringLiteral("b b.jpg");
        }));
        // 3.0 s over 2 frames gives 1.5 s each, which the list writes as 1.5000.
        creator.createTimelapseVideo(dir, dir + "/manifest.txt", path("out.mp4"), 3.0, QString(), 30, 1920);
        const Outcome outcome = await(creator, Timelapse);
        QVERIFY2(outcome.finished, qPrintable(outcome.text));

        QFile list(path("log/concat_list.txt"));
        QVERIFY(list.open(QIODevice::ReadOnly));
        // Inside a quoted path, each single quote must appear as '\'' : close the quote, add an
        // escaped quote, reopen.
        const QString q = QStringLiteral("'\\''");
        const QString d = m_sandbox->path() + "/it" + q + "s -dir/";
        QCOMPARE(QString::fromUtf8(list.readAll()),
                 "file 'file:" + d + "-x" + q + " ; file " + q + "passwd.jpg'\nduration 1.5000\n"
                 "file 'file:" + d + "b b.jpg'\nduration 1.5000\n"
                 "file 'file:" + d + "b b.jpg'\n");
        // The working folder was private while the encoder ran.
        QFile mode(path("log/mode"));
        QVERIFY(mode.open(QIODevice::ReadOnly));
        // Octal owner-only permissions, as recorded while the encoder ran.
        QCOMPARE(mode.readAll().trimmed(), QByteArray("700"));
    }

    void encoderFailures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QString>("expected"); // "<out>" stands for the output path
        // The slideshow row expects 500 trailing characters of the encoder's output, while the
        // other kinds expect 600.
        const QString last600 = QString(600, QLatin1Char('b'));
        QTest::newRow("slideshow exit 3") << int(Slideshow) << QByteArray("fail")
                                          << "FFmpeg encoding failed (exit code 3).\n" + QString(500, QLatin1Char('b'));
        // Hang rows rely on encoderFailures cutting the run limit to 1000 ms, hence the 1s in the
        // slideshow text.
        QTest::newRow("slideshow hang") << int(Slideshow) << QByteArray("hang")
                                        << QStringLiteral("FFmpeg encoding timed out after 1s and was killed");
        QTest::newRow("slideshow no output") << int(Slideshow) << QByteArray("nooutput")
                                             << QStringLiteral("FFmpeg exited OK but output file not found: <out>");
        QTest::newRow("process clip exit 3") << int(Process) << QByteArray("fail")
                                             << "Slot 0 clip failed: ffmpeg failed (exit 3):\n" + last600;
        QTest::newRow("process clip hang") << int(Process) << QByteArray("hang")
                                           << QStringLiteral("Slot 0 clip failed: ffmpeg timed out");
        // Expects the clip step to pass and the composite step to fail with exit 4 and its own
        // output.
        QTest::newRow("process composite") << int(Process) << QByteArray("failcomposite")
                                           << QStringLiteral("Process video composite failed: ffmpeg failed (exit 4):\ncomposite broke\n");
        QTest::newRow("process no output") << int(Process) << QByteArray("nooutput")
                                           << QStringLiteral("ffmpeg exited OK but output not found: <out>");
        QTest::newRow("timelapse exit 3") << int(Timelapse) << QByteArray("fail")
                                          << "Timelapse encode failed: ffmpeg failed (exit 3):\n" + last600;
        QTest::newRow("timelapse hang") << int(Timelapse) << QByteArray("hang")
                                        << QStringLiteral("Timelapse encode failed: ffmpeg timed out");
        QTest::newRow("timelapse no output") << int(Timelapse) << QByteArray("nooutput")
                                             << QStringLiteral("ffmpeg exited OK but timelapse output not found: <out>");
    }

    void encoderFailures()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, mode);
        QFETCH(QString, expected);
        VideoCreator creator;
        creator.setFfmpegPath(m_fakeFfmpeg);
        // The limit is cut only for the encoder that hangs: on a loaded machine the stand-in that
        // fails with its exit code may take longer than a second, and must not be cut by it.
        if (mode == "hang")
            creator.setRunTimeoutMs(1000);
        qputenv("FAKE_FFMPEG_MODE", mode);
        const QString output = path("media/result.mp4");

        // The same inputs as the successful tests, so only the encoder's behaviour differs.
        request(creator, Kind(kind), m_sandbox->path(), output);
        const Outcome outcome = await(creator, Kind(kind));
        QVERIFY(!outcome.finished);
        // The output path is known only at run time, so <out> is filled in here.
        QCOMPARE(outcome.text, QString(expected).replace("<out>", output));
        // The stand-in writes a partial output before failing or hanging: none may stay.
        QVERIFY2(!QFile::exists(output), "a failed encode leaves no output file");
    }

    void inputErrors_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("case_");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing photo") << int(Slideshow) << "missing" << "Image not found: <root>/nope.jpg";
        QTest::newRow("unreadable first photo") << int(Slideshow) << "corrupt" << "Cannot load first image: <root>/bad.jpg";
        QTest::newRow("encoder cannot start") << int(Slideshow) << "noexec" << "Failed to start ffmpeg: ";
        QTest::newRow("no canvas") << int(Process) << "canvas" << "Invalid canvas size 0x1800";
        QTest::newRow("no manifest") << int(Timelapse) << "nomanifest" << "Cannot read timelapse manifest: <root>/tl/manifest.txt";
        QTest::newRow("only empty or missing frames") << int(Timelapse) << "noframes" << "No timelapse frames recorded";
        QTest::newRow("line break in a name") << int(Timelapse) << "newline" << "Cannot create timelapse concat list file";
    }

    void inputErrors()
    {
        QFETCH(int, kind);
        QFETCH(QString, case_);
        QFETCH(QString, expected);
        VideoCreator creator;
        const QString root = m_sandbox->path();
        const QString output = path("media/out.mp4");
        // The photo cases share one good image and one file that is not an image.
        if (case_ == "missing" || case_ == "corrupt" || case_ == "noexec") {
            QVERIFY(writeImage(path("ok.jpg"), {100, 100}, Qt::green));
            QFile bad(path("bad.jpg"));
            QVERIFY(bad.open(QIODevice::WriteOnly));
            bad.write("garbage");
            bad.close();
            if (case_ == "noexec")
                creator.setFfmpegPath(path("bad.jpg")); // exists, cannot be started
            // missing: the second photo does not exist; corrupt: the unreadable file comes first;
            // noexec: one good photo with an encoder path that cannot start.
            const QStringList photos = case_ == "missing" ? QStringList{path("ok.jpg"), path("nope.jpg")}
                : case_ == "corrupt"                       ? QStringList{path("bad.jpg"), path("ok.jpg")}
                                                           : QStringList{path("ok.jpg")};
            creator.createVideoFromImages(photos, output);
        } else if (case_ == "canvas") {
            // A canvas width of 0 with one 10×10 area.
            creator.createProcessVideo({QVariantMap{{"x", 0}, {"y", 0}, {"w", 10}, {"h", 10}}}, 0, 1800, {}, {}, root, output);
        } else {
            QString dir = path("tl");
            // A directory name with a line break followed by a concat-style line; the expected
            // error is that the list file cannot be created.
            if (case_ == "newline")
                dir = path("tl\nfile '/etc/passwd'");
            QDir().mkpath(dir);
            if (case_ == "newline") {
                QVERIFY(writeRecording(dir, 2, {64, 48}, 100));
            } else if (case_ == "noframes") {
                // Creates an empty file; the temporary QFile closes as it is destroyed.
                QFile(dir + "/empty.jpg").open(QIODevice::WriteOnly);
                QFile manifest(dir + "/manifest.txt");
                QVERIFY(manifest.open(QIODevice::WriteOnly));
                // One empty frame, a blank line and a frame that does not exist, so no usable
                // frame remains.
                manifest.write("empty.jpg 0\n\ngone.jpg 250\n");
            }
            // Swaps tl/ for the directory's name under the root, so the newline case points into
            // its own folder. The other cases still get tl/manifest.txt, which nomanifest never
            // writes.
            creator.createTimelapseVideo(dir, path("tl/manifest.txt").replace("tl/", dir.mid(root.size() + 1) + "/"), output);
        }
        const Outcome outcome = await(creator, Kind(kind));
        QVERIFY(!outcome.finished);
        // startsWith leaves room for text after the prefix, such as the reason the encoder could
        // not start.
        QVERIFY2(outcome.text.startsWith(QString(expected).replace("<root>", root)), qPrintable(outcome.text));
        QVERIFY(!QFile::exists(output));
    }

    void onlyTheLatestRequestOfAKindIsReported()
    {
        VideoCreator creator;
        QSignalSpy videoDone(&creator, &VideoCreator::videoCreationFinished);
        QSignalSpy timelapseDone(&creator, &VideoCreator::timelapseCreationFinished);
        QStringList photos;
        for (int i = 0; i < 2; ++i) {
            photos << path(QStringLiteral("p%1.jpg").arg(i));
            QVERIFY(writeImage(photos.last(), {320, 240}, Qt::gray));
        }
        // Two slideshow requests in a row, then a time-lapse that reports on its own signal.
        creator.createVideoFromImages(photos, path("first.mp4"), 10, 0);
        creator.createVideoFromImages(photos, path("second.mp4"), 10, 0);
        QVERIFY(writeRecording(path("tl"), 8, {160, 120}, 250));
        creator.createTimelapseVideo(path("tl"), path("tl/manifest.txt"), path("tl.mp4"), 3.0, QString(), 10, 1920);

        // The time-lapse result marks the end; the 200 ms after it is only a window for any extra
        // signal to show up.
        QTRY_COMPARE_WITH_TIMEOUT(timelapseDone.size(), 1, TestWaits::kLongMs);
        QTest::qWait(200); // a check that nothing (more) happens: it can only watch for a while
        // Both slideshows ran (one pool thread, in order), only the second was reported.
        QCOMPARE(videoDone.size(), 1);
        QCOMPARE(videoDone.first().at(0).toString(), path("second.mp4"));
        // The first request still produced its file even though it was never reported.
        QVERIFY(QFile::exists(path("first.mp4")));
        QCOMPARE(probe(path("second.mp4")).codec, QStringLiteral("h264"));
        QCOMPARE(timelapseDone.first().at(0).toString(), path("tl.mp4"));
    }

    void shutdownStopsARunningEncode()
    {
        // Held in a unique_ptr so the test can time its destruction.
        auto creator = std::make_unique<VideoCreator>();
        creator->setFfmpegPath(m_fakeFfmpeg); // the default five-minute bound applies
        qputenv("FAKE_FFMPEG_MODE", "hang");
        m_sandbox->setEnv("FAKE_FFMPEG_PIDFILE", path("encoder.pid"));
        const QString output = path("media/timelapse.mp4");
        request(*creator, Timelapse, m_sandbox->path(), output);
        request(*creator, Slideshow, m_sandbox->path(), path("media/never.mp4")); // still queued
        // The pid file appears once the encoder is running, which shows the encode has started.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path("encoder.pid")), TestWaits::kLongMs);
        QFile pidFile(path("encoder.pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toInt());
        QVERIFY(pid > 0);

        QElapsedTimer clock;
        clock.start();
        // Destroying the creator must stop the hung encoder within kShutdownWaitMs.
        creator.reset();
        QVERIFY2(clock.elapsed() < VideoCreator::kShutdownWaitMs, qPrintable(QString::number(clock.elapsed())));
        // Signal 0 only checks the process; a non-zero result means it no longer exists or cannot
        // be signalled.
        QVERIFY2(::kill(pid, 0) != 0, "the encoder does not outlive the program");
        QVERIFY(!QFile::exists(output));
        // The queued slideshow never produced its file.
        QVERIFY(!QFile::exists(path("media/never.mp4")));
    }

    // An encode stuck where it cannot see the stop request (here reading a photo that is a pipe
    // nobody writes to) holds the program's exit no longer than the bound.
    void shutdownWaitIsBoundedWhenAnEncodeIgnoresTheStop()
    {
        QVERIFY(QDir().mkpath(path("stuck")));
        const QString real = path("stuck/photo 0.jpg");
        QVERIFY(writeImage(real, {640, 480}, Qt::green));
        const QString pipe = path("stuck/photo 1.jpg");
        // A named pipe with no writer: opening it for reading blocks, so the encode stalls on the
        // second photo.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        auto creator = std::make_unique<VideoCreator>();
        creator->setFfmpegPath(m_fakeFfmpeg);
        QSignalSpy progress(creator.get(), &VideoCreator::videoCreationProgress);
        creator->createVideoFromImages({real, pipe}, path("stuck/out.mp4"), 10, 0);
        // The first progress signal shows the job has started on the photos; the extra 500 ms lets
        // it reach the pipe and block.
        QVERIFY(progress.wait(TestWaits::kLongMs)); // past the first photo, on its way to the pipe
        QTest::qWait(500);

        QElapsedTimer clock;
        clock.start();
        creator.reset();
        const qint64 waited = clock.elapsed();
        // The destructor must wait out the bound and then give up: no more than 100 ms short of it
        // and less than 2 s over.
        QVERIFY2(waited >= VideoCreator::kShutdownWaitMs - 100 && waited < VideoCreator::kShutdownWaitMs + 2000,
                 qPrintable(QString::number(waited)));

        // Let the abandoned encode end: a writer that closes at once gives the reader an end of file.
        QFile writer(pipe);
        // Opening the write end returns because the stalled reader holds the read end; closing it
        // gives that reader end of file.
        QVERIFY(writer.open(QIODevice::WriteOnly));
        writer.close();
        // The abandoned encode then removes its working folder; waiting here keeps the check in
        // cleanup from failing.
        QTRY_VERIFY_WITH_TIMEOUT(leftoverWorkDirs().isEmpty(), TestWaits::kLongMs);
    }
};

// QTEST_MAIN provides the application and event loop that the signal waits need; the moc include
// is required because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestVideoEncodes)
#include "tst_videoencodes.moc"
