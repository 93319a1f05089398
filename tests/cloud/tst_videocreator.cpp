/*
 * Checks VideoCreator's quality and size settings, how it finds its ffmpeg program, that its
 * availability check is cached until the path changes, and what runFfmpeg returns when a command
 * succeeds, cannot start, exits non-zero or runs too long. Each slot builds its own creator and
 * uses /bin/sh scripts in place of ffmpeg. The caching case is skipped when no ffmpeg is on the
 * search path.
 */
#include "cloud/videocreator.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestVideoCreator : public QObject
{
    Q_OBJECT
private slots:
    void settings()
    {
        VideoCreator creator;
        QCOMPARE(creator.crf(), 23);
        // Qualities outside the range land on its ends: 70 gives a crf of 51 and -5 gives 0.
        creator.setVideoQuality(70);
        QCOMPARE(creator.crf(), 51);
        creator.setVideoQuality(-5);
        QCOMPARE(creator.crf(), 0);
        // A height of -1 is kept as given.
        creator.setVideoResolution(1080, -1);
        QCOMPARE(creator.videoWidth(), 1080);
        QCOMPARE(creator.videoHeight(), -1);
    }

    void pathResolution()
    {
        VideoCreator creator;
        creator.setFfmpegPath("/no/such/ffmpeg");
        QCOMPARE(creator.getFfmpegPath(), QStringLiteral("/no/such/ffmpeg"));
        // Nothing beside the test executable: the bare name, left to the search path.
        QCOMPARE(creator.resolveFfmpegPath(), VideoCreator::ffmpegProgramName());
        QCOMPARE(VideoCreator::findFfmpegExecutable(), VideoCreator::ffmpegProgramName());
        QTemporaryDir dir;
        const QString fake = dir.filePath("my-ffmpeg");
        QFile f(fake);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        creator.setFfmpegPath(fake);
        // A file that exists at the set path is returned as set, even though it was never made
        // executable.
        QCOMPARE(creator.resolveFfmpegPath(), fake);
    }

    void probeIsCachedUntilPathChanges()
    {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            QSKIP("ffmpeg is not installed");
        VideoCreator creator;
        QVERIFY(creator.isFfmpegAvailable());
        QTemporaryDir dir;
        const QString broken = dir.filePath("ffmpeg-broken");
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 1\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The first answer is reused while the path is unchanged; only after setFfmpegPath does
        // the check run the script, which exits 1.
        QVERIFY(creator.isFfmpegAvailable()); // cached
        creator.setFfmpegPath(broken);
        QVERIFY(!creator.isFfmpegAvailable());
    }

    void runnerResults()
    {
        QCOMPARE(VideoCreator::runFfmpeg("/bin/sh", {"-c", "exit 0"}), QString());
        QVERIFY(VideoCreator::runFfmpeg("/no/such/program", {}).startsWith("Failed to start ffmpeg: "));
        // The script prints 400 'a's, then 600 'b's, and exits with 3; only the 600 'b's follow
        // the header.
        const QString failed = VideoCreator::runFfmpeg("/bin/sh", {"-c", "printf 'a%.0s' $(seq 1 400); printf 'b%.0s' $(seq 1 600); exit 3"});
        QVERIFY(failed.startsWith("ffmpeg failed (exit 3):\n"));
        QCOMPARE(failed.mid(QStringLiteral("ffmpeg failed (exit 3):\n").size()), QString(600, QLatin1Char('b')));
        // With a 200 ms limit, a 5 s sleep gives the timeout message.
        QCOMPARE(VideoCreator::runFfmpeg("/bin/sh", {"-c", "sleep 5"}, 200), QStringLiteral("ffmpeg timed out"));
    }
};

QTEST_GUILESS_MAIN(TestVideoCreator)
#include "tst_videocreator.moc"
