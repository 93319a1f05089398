/*
 * Exercises `VideoCreator` and the static helpers of the slideshow, process and timelapse encode
 * jobs. The ffmpeg probe is the stateful part. Availability is -1 while unknown, 0 when missing
 * and 1 when present, and it is announced through `ffmpegProbed`. A 0 or 1 answer is kept until
 * `setFfmpegPath` changes the path. Probes run on the global thread pool, so checks drain the pool
 * with `waitForDone` before counting probes or reading the result. Fake encoders are shell scripts
 * written into sandboxes, and a change to PATH is put back before the function ends.
 */
#include "video/processvideoencodejob.h"
#include "video/slideshowencodejob.h"
#include "video/timelapseencodejob.h"
#include "video/videocreator.h"

#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"
#include "videotestinputs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QThreadPool>

// The encoder front's settings, path search, runner and request checks, and the size, sampling
// and layout rules of the three kinds of video.
class TestVideoCreator : public QObject
{
    Q_OBJECT
private slots:
    void settings()
    {
        VideoCreator creator;
        // The default CRF is 23. Quality is clamped into 0..51, so 70 gives 51 and -5 gives 0.
        QCOMPARE(creator.crf(), 23);
        creator.setVideoQuality(70);
        QCOMPARE(creator.crf(), 51);
        creator.setVideoQuality(-5);
        QCOMPARE(creator.crf(), 0);
        // The resolution is stored as given: -1 is kept, not corrected.
        creator.setVideoResolution(1080, -1);
        QCOMPARE(creator.videoWidth(), 1080);
        QCOMPARE(creator.videoHeight(), -1);
    }

    void pathResolution()
    {
        VideoCreator creator;
        creator.setFfmpegPath("/no/such/ffmpeg");
        // `getFfmpegPath` returns the stored text, even for a file that does not exist.
        QCOMPARE(creator.getFfmpegPath(), QStringLiteral("/no/such/ffmpeg"));
        // Nothing beside the test executable: the encoder on the search path, by absolute path.
        const QString system = QStandardPaths::findExecutable(VideoCreator::ffmpegProgramName());
        QVERIFY2(!system.isEmpty(), "the real ffmpeg is needed (scripts/setup)");
        // A configured path with no file behind it falls back to the search path.
        QCOMPARE(creator.resolveFfmpegPath(), system);
        QCOMPARE(VideoCreator::findFfmpegExecutable(), system);
        TestSandbox sandbox;
        const QString fake = sandbox.filePath("my-ffmpeg");
        QFile f(fake);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        creator.setFfmpegPath(fake);
        // An existing file is used as configured, even when it is empty and not executable.
        QCOMPARE(creator.resolveFfmpegPath(), fake);
        // With an empty search path nothing is found: the bare name, never an empty text.
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", "");
        // With nothing found, the bare program name comes back, so the caller always has something
        // to start.
        QCOMPARE(VideoCreator::findFfmpegExecutable(), VideoCreator::ffmpegProgramName());
        qputenv("PATH", savedPath);
    }

    void probeIsCachedUntilPathChanges()
    {
        VideoCreator creator;
        // The first question probes the real ffmpeg and caches the answer.
        QVERIFY(creator.isFfmpegAvailable());
        TestSandbox sandbox;
        const QString broken = sandbox.filePath("ffmpeg-broken");
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 1\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The path has not changed, so the broken script written above is never run and the cached
        // answer stands.
        QVERIFY(creator.isFfmpegAvailable()); // cached
        creator.setFfmpegPath(broken);
        // Changing the path drops the cache, and the new probe sees the script exit with 1.
        QVERIFY(!creator.isFfmpegAvailable());
    }

    // The probe runs by itself in the background once the path is known; asking afterwards starts
    // no process on the caller's (the GUI) thread.
    void probeRunsInTheBackground()
    {
        TestSandbox sandbox;
        const QString log = sandbox.filePath("probes.log");
        const QString fake = sandbox.filePath("ffmpeg-counting");
        QFile f(fake);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The fake appends its arguments to the log, so counting "-version" counts the probes that
        // ran.
        f.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\nexit 0\n").arg(log).toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        VideoCreator creator;
        creator.setFfmpegPath(fake);
        auto probes = [&log] {
            QFile l(log);
            return l.open(QIODevice::ReadOnly) ? QString::fromUtf8(l.readAll()).count(QStringLiteral("-version")) : 0;
        };
        // Setting the path alone triggers exactly one probe, before anyone asks.
        QTRY_COMPARE_WITH_TIMEOUT(probes(), 1, TestWaits::kLongMs); // nobody asked yet
        // Lets the background probe store its answer before the questions. Both calls are then
        // answered from the cache, and the count stays 1.
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(creator.isFfmpegAvailable());
        QVERIFY(creator.isFfmpegAvailable());
        QCOMPARE(probes(), 1);
    }

    // Construction starts no process: the encoder found on the search path is probed a few
    // seconds later, by itself, out of the way of start-up.
    void probeWaitsUntilStartUpHasSettled()
    {
        TestSandbox sandbox;
        const QString log = sandbox.filePath("probes.log");
        QDir().mkpath(sandbox.filePath("bin"));
        QFile f(sandbox.filePath("bin/" + VideoCreator::ffmpegProgramName()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\nexit 0\n").arg(log).toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QByteArray savedPath = qgetenv("PATH");
        // Puts the sandbox's bin first, so the fake is the encoder found on the search path.
        qputenv("PATH", QFile::encodeName(sandbox.filePath("bin")) + ':' + savedPath);
        auto probes = [&log] {
            QFile l(log);
            return l.open(QIODevice::ReadOnly) ? QString::fromUtf8(l.readAll()).count(QStringLiteral("-version")) : 0;
        };
        {
            VideoCreator creator;
            QElapsedTimer since;
            since.start();
            QTest::qWait(VideoCreator::kProbeDelayMs / 5);
            // The zero check runs only if the wait did not overshoot to within 500 ms of the
            // delay. A stalled machine therefore cannot make the check fail falsely.
            if (since.elapsed() < VideoCreator::kProbeDelayMs - 500)
                QCOMPARE(probes(), 0);
            // The probe arrives later by itself, with no call made to ask for it.
            QTRY_COMPARE_WITH_TIMEOUT(probes(), 1, TestWaits::kLongMs);
            QThreadPool::globalInstance()->waitForDone();
            QVERIFY(creator.isFfmpegAvailable());
            QCOMPARE(probes(), 1);
        }
        qputenv("PATH", savedPath);
    }

    // Only an encoder that cannot start or fails is missing, kept so until the path changes.
    void probeOutcomes_data()
    {
        QTest::addColumn<QByteArray>("body"); // empty: a file that cannot be run
        QTest::addColumn<int>("availability");
        // Only an exit of 0 counts as available. A failing exit, a crash by SIGSEGV and a file
        // that cannot start all give 0.
        QTest::newRow("answers") << QByteArray("exit 0") << 1;
        QTest::newRow("fails") << QByteArray("exit 1") << 0;
        QTest::newRow("crashes") << QByteArray("kill -SEGV $$") << 0;
        QTest::newRow("cannot start") << QByteArray() << 0;
    }
    void probeOutcomes()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, availability);
        TestSandbox sandbox;
        const QString path = sandbox.filePath("ffmpeg-probed");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body + "\n");
        f.close();
        // The empty body leaves the file without execute permission, which makes it the "cannot
        // start" case.
        if (!body.isEmpty())
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        VideoCreator creator;
        // The spy is attached before the path changes, so the probe that `setFfmpegPath` starts
        // cannot be missed.
        QSignalSpy probed(&creator, &VideoCreator::ffmpegProbed);
        creator.setFfmpegPath(path);
        QVERIFY(probed.wait(TestWaits::kLongMs));
        // The signal carries the same availability value the getter then reports.
        QCOMPARE(probed.first().first().toInt(), availability);
        QCOMPARE(creator.ffmpegAvailability(), availability);
        QCOMPARE(creator.isFfmpegAvailable(), availability == 1);
    }

    // An encoder slow to answer (busy or cold-booting machine): the probe that runs out of time is
    // no answer, neither cached nor taken as missing, and nobody waits for it on the caller's
    // thread; asked again, it waits twice as long and hears the answer. A creator that goes
    // meanwhile does not keep the application waiting for its probe's bound.
    void probeWithoutAnswerInTimeIsAskedAgain()
    {
        TestSandbox sandbox;
        const QString slow = sandbox.filePath("ffmpeg-slow");
        QFile f(slow);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The sleep is a whole number of seconds. After the integer division it still exceeds
        // `kProbeFinishMs` by more than a second, so the first probe runs out of time. The second
        // probe's doubled bound must be longer than this sleep to hear the answer.
        f.write(QStringLiteral("#!/bin/sh\nsleep %1\nexit 0\n").arg((VideoCreator::kProbeFinishMs + 2000) / 1000).toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        {
            VideoCreator creator;
            QSignalSpy probed(&creator, &VideoCreator::ffmpegProbed);
            creator.setFfmpegPath(slow);
            // The probe started by `setFfmpegPath` is still running, so this call starts none, and
            // only one signal arrives.
            creator.probeFfmpeg(); // one probe at a time
            QCOMPARE(creator.ffmpegAvailability(), -1);
            QVERIFY(probed.wait(TestWaits::kLongMs));
            QCOMPARE(probed.size(), 1);
            // A probe that ran out of time reports -1 and stores -1, not 0, so the encoder is not
            // marked missing.
            QCOMPARE(probed.first().first().toInt(), -1);
            QCOMPARE(creator.ffmpegAvailability(), -1);
            // Asked again, the probe waits twice as long, which outlasts the sleep and hears the
            // exit of 0.
            creator.probeFfmpeg();
            QVERIFY(probed.wait(TestWaits::kLongMs));
            QCOMPARE(probed.last().first().toInt(), 1);
            QCOMPARE(creator.ffmpegAvailability(), 1);
            QVERIFY(creator.isFfmpegAvailable());
        }
        // Drains the pool first, so the timing below measures only the second creator's probe.
        QThreadPool::globalInstance()->waitForDone();
        {
            VideoCreator creator;
            creator.setFfmpegPath(slow);
        }
        QElapsedTimer shutdown;
        shutdown.start();
        QThreadPool::globalInstance()->waitForDone();
        // The pool drains in less than the probe's bound, which shows that destroying the creator
        // cuts its probe short instead of waiting it out.
        QVERIFY2(shutdown.elapsed() < VideoCreator::kProbeFinishMs, qPrintable(QString::number(shutdown.elapsed())));
    }

    void runnerResults()
    {
        // Success is an empty string. A program that cannot start gives a message with this
        // prefix.
        QCOMPARE(VideoCreator::runFfmpeg("/bin/sh", {"-c", "exit 0"}), QString());
        QVERIFY(VideoCreator::runFfmpeg("/no/such/program", {}).startsWith("Failed to start ffmpeg: "));
        // The output is 400 a's, then 600 b's, then exit code 3. The message keeps only the end of
        // the output: all the b's and none of the a's.
        const QString failed = VideoCreator::runFfmpeg("/bin/sh", {"-c", "printf 'a%.0s' $(seq 1 400); printf 'b%.0s' $(seq 1 600); exit 3"});
        QVERIFY(failed.startsWith("ffmpeg failed (exit 3):\n"));
        QCOMPARE(failed.mid(QStringLiteral("ffmpeg failed (exit 3):\n").size()), QString(600, QLatin1Char('b')));
        // The third argument is the time limit in ms. `exec` makes sleep replace the shell, so
        // stopping the process ends the sleep itself.
        QCOMPARE(VideoCreator::runFfmpeg("/bin/sh", {"-c", "exec sleep 5"}, 200), QStringLiteral("ffmpeg timed out"));
        // A stop flag already set wins over the 60 s limit and is reported as a stop at shutdown,
        // not as a time-out.
        const std::atomic<bool> stop{true};
        QCOMPARE(VideoCreator::runFfmpeg("/bin/sh", {"-c", "exec sleep 5"}, 60000, &stop),
                 QStringLiteral("ffmpeg stopped at shutdown"));
    }

    void rejectedRequests()
    {
        VideoCreator creator;
        QSignalSpy videoStarted(&creator, &VideoCreator::videoCreationStarted);
        QSignalSpy videoError(&creator, &VideoCreator::videoCreationError);
        QSignalSpy timelapseStarted(&creator, &VideoCreator::timelapseCreationStarted);
        QSignalSpy timelapseError(&creator, &VideoCreator::timelapseCreationError);
        // Four invalid requests. Each emits its kind's error signal in call order, and none emits
        // a started signal.
        creator.createVideoFromImages({}, "/tmp/x.mp4");
        creator.createProcessVideo({}, 100, 100, {}, {}, {}, "/tmp/x.mp4");
        creator.createTimelapseVideo({}, "/tmp/manifest.txt", "/tmp/x.mp4");
        creator.createTimelapseVideo("/tmp", {}, "/tmp/x.mp4");
        QCOMPARE(videoStarted.size(), 0);
        QCOMPARE(timelapseStarted.size(), 0);
        QCOMPARE(videoError.size(), 2);
        QCOMPARE(videoError.at(0).at(0).toString(), QStringLiteral("No images provided"));
        QCOMPARE(videoError.at(1).at(0).toString(), QStringLiteral("No slots provided for process video"));
        QCOMPARE(timelapseError.size(), 2);
        QCOMPARE(timelapseError.at(0).at(0).toString(), QStringLiteral("Missing timelapse frames directory or manifest"));
    }

    void longEdgeClamps_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("slideshow");
        QTest::addColumn<int>("process");
        QTest::addColumn<int>("timelapse");
        // Zero and negative values mean no limit, giving 0. Small values are raised to each kind's
        // minimum: 1080, 720 or 480, so timelapse keeps 500. Every kind caps 9000 at 4320.
        QTest::newRow("none") << 0 << 0 << 0 << 0;
        QTest::newRow("negative") << -3 << 0 << 0 << 0;
        QTest::newRow("small") << 300 << 1080 << 720 << 480;
        QTest::newRow("500") << 500 << 1080 << 720 << 500;
        QTest::newRow("within") << 4000 << 4000 << 4000 << 4000;
        QTest::newRow("huge") << 9000 << 4320 << 4320 << 4320;
    }

    void longEdgeClamps()
    {
        QFETCH(int, asked);
        QTEST(SlideshowEncodeJob::clampLongEdge(asked), "slideshow");
        QTEST(ProcessVideoEncodeJob::clampLongEdge(asked), "process");
        QTEST(TimelapseEncodeJob::clampLongEdge(asked), "timelapse");
    }

    void timelapseClamps()
    {
        // Duration is clamped to 3..60 s, and NaN takes the minimum, 3. Frame rate is clamped to
        // 1..60.
        QCOMPARE(TimelapseEncodeJob::clampDuration(1.5), 3.0);
        QCOMPARE(TimelapseEncodeJob::clampDuration(90), 60.0);
        QCOMPARE(TimelapseEncodeJob::clampDuration(12), 12.0);
        QCOMPARE(TimelapseEncodeJob::clampDuration(std::nan("")), 3.0);
        QCOMPARE(TimelapseEncodeJob::clampFps(0), 1);
        QCOMPARE(TimelapseEncodeJob::clampFps(120), 60);
    }

    void slideshowFrameSize_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("forced");
        QTest::addColumn<int>("longEdge");
        QTest::addColumn<QSize>("frame");
        // The long edge is fitted to the limit and each side is rounded down to an even number.
        // For portrait 1080×1920 at 1080, 1080·1080/1920 = 607.5 becomes 606. With no limit,
        // 641×479 becomes 640×478.
        QTest::newRow("6000x4000 to 1920") << QSize(6000, 4000) << QSize() << 1920 << QSize(1920, 1280);
        QTest::newRow("portrait to 1080, made even") << QSize(1080, 1920) << QSize() << 1080 << QSize(606, 1080);
        QTest::newRow("no limit, odd") << QSize(641, 479) << QSize() << 0 << QSize(640, 478);
        // A forced size overrides both the image's shape and the long-edge limit.
        QTest::newRow("forced size") << QSize(6000, 4000) << QSize(1000, 1000) << 1920 << QSize(1000, 1000);
    }

    void slideshowFrameSize()
    {
        QFETCH(QSize, image);
        QFETCH(QSize, forced);
        QFETCH(int, longEdge);
        QTEST(SlideshowEncodeJob::frameSize(image, forced.width(), forced.height(), longEdge), "frame");
    }

    void slideshowProgress()
    {
        // Only the first "frame=" counter is read.
        QCOMPARE(SlideshowEncodeJob::progressFromOutput("frame=   45 fps=0.0 q=28.0", 72), 72);
        QCOMPARE(SlideshowEncodeJob::progressFromOutput("frame=0 frame=70", 72), 35); // the first counter
        // A counter too large to read gives the same 35 as a counter of 0, and a line without a
        // counter gives -1.
        QCOMPARE(SlideshowEncodeJob::progressFromOutput("frame=99999999999 fps", 72), 35);
        QCOMPARE(SlideshowEncodeJob::progressFromOutput("no counter here", 72), -1);
    }

    void timelapseSampling_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("duration");
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("used");
        QTest::addColumn<int>("second");
        // The number of frames used is duration × fps, rounded with halves away from zero and at
        // most `count`. So 10 s × 30 = 300 of 1200, 300 of 200 keeps all 200, 3.4 gives 3 and 3.5
        // gives 4.
        QTest::newRow("1200 frames to 10 s at 30") << 1200 << 10.0 << 30 << 300 << 4;
        QTest::newRow("200 frames, all used") << 200 << 10.0 << 30 << 200 << 1;
        QTest::newRow("3 s at 1 fps") << 10 << 3.0 << 1 << 3 << 3;
        QTest::newRow("3.4 s at 1 fps") << 10 << 3.4 << 1 << 3 << 3;
        QTest::newRow("3.5 s at 1 fps, halves away from zero") << 10 << 3.5 << 1 << 4 << 2;
    }

    void timelapseSampling()
    {
        QFETCH(int, count);
        QFETCH(double, duration);
        QFETCH(int, fps);
        const QList<int> indices = TimelapseEncodeJob::sampleIndices(count, duration, fps);
        QTEST(int(indices.size()), "used");
        // Whatever the sampling, the first and last frames are always kept, and indices never go
        // backwards.
        QCOMPARE(indices.first(), 0);
        QTEST(indices.at(1), "second");
        QCOMPARE(indices.last(), count - 1);
        QVERIFY(std::is_sorted(indices.begin(), indices.end()));
    }

    void timelapseCanvas_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("overlay");
        QTest::addColumn<int>("longEdge");
        QTest::addColumn<QSize>("canvas");
        // An overlay larger than the frames is scaled to its own shape with its long side at the
        // frames' long side. For 1200×1800, 1024·1200/1800 = 682.7 becomes the even 682.
        QTest::newRow("overlay shape at the frames' long side") << QSize(1024, 680) << QSize(1200, 1800) << 1920 << QSize(682, 1024);
        QTest::newRow("small overlay as it is") << QSize(1024, 680) << QSize(400, 600) << 1920 << QSize(400, 600);
        QTest::newRow("no overlay") << QSize(1024, 680) << QSize() << 1920 << QSize(1024, 680);
        // Without an overlay the frame size is used and then limited: 800 wide, and 680·800/1024 =
        // 531.25 becomes the even 530.
        QTest::newRow("no overlay, limited") << QSize(1024, 680) << QSize() << 800 << QSize(800, 530);
        // The smallest canvas is 2×2, so a 1×1 frame grows.
        QTest::newRow("tiny") << QSize(1, 1) << QSize() << 0 << QSize(2, 2);
    }

    void timelapseCanvas()
    {
        QFETCH(QSize, frame);
        QFETCH(QSize, overlay);
        QFETCH(int, longEdge);
        QTEST(TimelapseEncodeJob::canvasSize(frame, overlay, longEdge), "canvas");
    }

    void processScaling_data()
    {
        QTest::addColumn<int>("longEdge");
        QTest::addColumn<QRect>("slot");
        QTest::addColumn<QRect>("scaled");
        QTest::addColumn<QSize>("canvas");
        // Canvas 2400×3600.
        QTest::newRow("to 1920") << 1920 << QRect(120, 240, 1000, 1500) << QRect(64, 128, 532, 800) << QSize(1280, 1920);
        // With s = 1, odd values drop to the even number below. A 0 comes back as 2, so no scaled
        // value is below 2.
        QTest::newRow("no limit, odd values") << 0 << QRect(101, 0, 599, 401) << QRect(100, 2, 598, 400) << QSize(2400, 3600);
    }

    void processScaling()
    {
        QFETCH(int, longEdge);
        QFETCH(QRect, slot);
        const double s = ProcessVideoEncodeJob::scaleFactor(2400, 3600, longEdge);
        const QRect scaled(ProcessVideoEncodeJob::scaleEven(slot.x(), s), ProcessVideoEncodeJob::scaleEven(slot.y(), s),
                           ProcessVideoEncodeJob::scaleEven(slot.width(), s), ProcessVideoEncodeJob::scaleEven(slot.height(), s));
        QTEST(scaled, "scaled");
        QTEST(QSize(ProcessVideoEncodeJob::scaleEven(2400, s), ProcessVideoEncodeJob::scaleEven(3600, s)), "canvas");
    }

    void processFilterGraph()
    {
        const QList<QRect> areas = {QRect(100, 200, 400, 600), QRect(700, 200, 400, 600)};
        // Stream 0 takes each slot stream in turn, overlaid at its area's top-left and chained
        // through t0, t1. With the last argument true, the next input is scaled to the canvas and
        // laid over at 0:0. The final label is always vout.
        QCOMPARE(ProcessVideoEncodeJob::filterGraph(areas, 1200, 1800, true),
                 QStringLiteral("[0:v][1:v]overlay=100:200[t0];[t0][2:v]overlay=700:200[t1];"
                                "[3:v]scale=1200:1800[fr];[t1][fr]overlay=0:0[vout]"));
        QCOMPARE(ProcessVideoEncodeJob::filterGraph(areas, 1200, 1800, false),
                 QStringLiteral("[0:v][1:v]overlay=100:200[t0];[t0][2:v]overlay=700:200[vout]"));
    }

    void processSlotRecordings()
    {
        TestSandbox sandbox;
        const QString slot0 = sandbox.filePath("rec/slot_0");
        // Frames land at 0, 2600 and 5200 ms. The appended lines add a missing file, a line with
        // no time and an empty line.
        QVERIFY(VideoTestInputs::writeRecording(slot0, 3, {32, 24}, 2600)); // 0, 2600, 5200 ms
        QFile manifest(slot0 + "/manifest.txt");
        QVERIFY(manifest.open(QIODevice::Append));
        manifest.write("gone.jpg 9000\nno-time-line\n\n");
        manifest.close();
        const QString slot1 = sandbox.filePath("rec/slot_1");
        QVERIFY(VideoTestInputs::writeRecording(slot1, 2, {32, 24}, 3000));
        const auto r0 = ProcessVideoEncodeJob::readSlotRecording(slot0);
        const auto r1 = ProcessVideoEncodeJob::readSlotRecording(slot1);
        // A directory that does not exist yields an empty recording rather than an error.
        const auto r2 = ProcessVideoEncodeJob::readSlotRecording(sandbox.filePath("rec/slot_2"));
        // All three appended lines are skipped. The frames stay at 3, and the duration is 5.2 s
        // from the last real frame, not 9 s from the missing one.
        QCOMPARE(r0.frames.size(), 3);
        QCOMPARE(r0.duration, 5.2);
        QCOMPARE(r1.duration, 3.0);
        QVERIFY(r2.frames.isEmpty());
        // The video is as long as its longest slot. With only empty recordings it falls back to 4
        // s.
        QCOMPARE(ProcessVideoEncodeJob::videoLength({r0, r1, r2}), 5.2);
        QCOMPARE(ProcessVideoEncodeJob::videoLength({r2}), 4.0);
    }

    void concatLines_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("line");
        // Every path gets a "file:" prefix, so a leading dash or a protocol-like colon is still
        // read as a local file. A single quote is written as '\'' inside the quoted path.
        QTest::newRow("plain") << "/a/b.jpg" << "file 'file:/a/b.jpg'";
        QTest::newRow("quote") << "/a/it's.jpg" << "file 'file:/a/it'\\''s.jpg'";
        QTest::newRow("leading dash and spaces") << "/a/-x y.jpg" << "file 'file:/a/-x y.jpg'";
        QTest::newRow("looks like a protocol") << "/a/http:x.jpg" << "file 'file:/a/http:x.jpg'";
    }

    void concatLines()
    {
        QFETCH(QString, path);
        QTEST(VideoEncodeJob::concatFileLine(path), "line");
    }
};

QTEST_GUILESS_MAIN(TestVideoCreator)
#include "tst_videocreator.moc"
