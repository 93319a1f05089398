/*
 * Exercises the live-view recorder against a sandbox folder. Each test builds a recorder from a
 * kind, an interval in milliseconds and a root folder, then calls start on a target folder, feeds
 * pictures through offer and calls stop. Writing can still be running after stop returns, so tests
 * that inspect files first call waitUntilWritten. The results are read back from manifest.txt,
 * whose lines pair a frame name with a time in milliseconds. Further tests cover how start empties
 * the target folder, depending on whether it lies under the root, and show that an unwritable
 * folder leaves the recorder usable for the next recording.
 */
#include "camera/liveviewrecorder.h"

#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QThread>

// Builds a 64×48 frame whose red level is the given shade, so pictures offered in a row differ;
// the first test checks that saved frames keep this size.
static QImage picture(int shade)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(shade, 0, 0));
    return image;
}

// Returns the non-empty lines of manifest.txt in the folder; a missing or unreadable manifest
// gives an empty list, which the count checks then catch.
static QStringList manifest(const QString &folder)
{
    QFile f(QDir(folder).filePath(QStringLiteral("manifest.txt")));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Offers n pictures, each after the interval has passed.
static void offer(LiveViewRecorder &recorder, int n, int spacingMs)
{
    for (int i = 0; i < n; ++i) {
        recorder.offer(picture(10 * i));
        // The sleep after every offer is what carries the next picture past the recorder's
        // interval; with a spacing of 0, all pictures arrive within one interval.
        QThread::msleep(spacingMs);
    }
}

class TestLiveViewRecorder : public QObject
{
    Q_OBJECT

private slots:
    void slotRecordingWritesFramesAndManifest()
    {
        TestSandbox sandbox;
        const QString root = sandbox.filePath(QStringLiteral("session_recordings"));
        // The interval is 5 ms and offers come 8 ms apart, so all four pictures pass the interval
        // and stop reports 4.
        LiveViewRecorder recorder(LiveViewRecorder::Kind::Slot, 5, 90, root);
        const QString folder = root + QStringLiteral("/S1/slot_2");
        recorder.start(folder);
        offer(recorder, 4, 8);
        QCOMPARE(recorder.stop(), 4);
        recorder.offer(picture(1)); // after the stop: not taken
        // The checks below need the writer to have finished, not only stop to have returned.
        QVERIFY(recorder.waitUntilWritten(TestWaits::kLongMs));

        const QStringList lines = manifest(folder);
        QCOMPARE(lines.size(), 4);
        qint64 previous = -1;
        for (int i = 0; i < lines.size(); ++i) {
            const QString name = lines[i].section(QLatin1Char(' '), 0, 0);
            const qint64 ms = lines[i].section(QLatin1Char(' '), 1).toLongLong();
            // Frames are numbered in the order taken, from 0, as five zero-padded digits:
            // frame_00000.jpg, frame_00001.jpg, and so on.
            QCOMPARE(name, QStringLiteral("frame_%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
            QCOMPARE(QImage(QDir(folder).filePath(name)).size(), QSize(64, 48));
            // Each time must be at least the 5 ms interval after the one before; the first line
            // has nothing before it.
            QVERIFY(ms >= previous + 5 || i == 0);
            previous = ms;
        }
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files).size(), 4);
        // No .new or ~ files, hidden ones included, may remain once writing is done.
        QVERIFY(QDir(folder).entryList({QStringLiteral("*.new"), QStringLiteral("*~")}, QDir::Files | QDir::Hidden).isEmpty());
    }

    void intervalKeepsOnePicturePerInterval()
    {
        TestSandbox sandbox;
        // A 10000 ms interval with no sleep between offers: of five pictures, stop counts only
        // one.
        LiveViewRecorder recorder(LiveViewRecorder::Kind::Timelapse, 10000, 120, sandbox.path());
        recorder.start(sandbox.filePath(QStringLiteral("tl")));
        offer(recorder, 5, 0);
        QCOMPARE(recorder.stop(), 1); // the first is always taken, the rest fall inside the interval
    }

    void retakeEmptiesTheSlotFolder()
    {
        TestSandbox sandbox;
        const QString root = sandbox.filePath(QStringLiteral("session_recordings"));
        LiveViewRecorder recorder(LiveViewRecorder::Kind::Slot, 1, 90, root);
        const QString folder = root + QStringLiteral("/S/slot_0");
        recorder.start(folder);
        offer(recorder, 5, 3);
        recorder.stop();
        QVERIFY(recorder.waitUntilWritten(TestWaits::kLongMs));
        QCOMPARE(manifest(folder).size(), 5);

        // Starting again on the same slot folder replaces the earlier take: five frames become
        // two, and numbering restarts at frame_00000.
        recorder.start(folder);
        offer(recorder, 2, 3);
        recorder.stop();
        QVERIFY(recorder.waitUntilWritten(TestWaits::kLongMs));
        const QStringList lines = manifest(folder);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.first().startsWith(QStringLiteral("frame_00000.jpg ")));
        QCOMPARE(QDir(folder).entryList({QStringLiteral("frame_*.jpg")}, QDir::Files).size(), 2);
    }

    void timelapseStartEmptiesOnlyWhatIsItsOwn_data()
    {
        QTest::addColumn<bool>("underRoot");
        QTest::newRow("under its root: emptied") << true;
        QTest::newRow("elsewhere: only frames and manifest removed") << false;
    }

    // The checks right after start run without waiting, so the clearing happens inside start.
    // Under the root, the whole folder is emptied, including the unrelated keep.txt and the sub
    // folder. Elsewhere, only frame files and the manifest go. The recording that follows writes
    // its three frames in either case.
    void timelapseStartEmptiesOnlyWhatIsItsOwn()
    {
        QFETCH(bool, underRoot);
        TestSandbox sandbox;
        const QString root = sandbox.filePath(QStringLiteral("session_timelapse"));
        const QString folder = underRoot ? root + QStringLiteral("/S") : sandbox.filePath(QStringLiteral("Pictures"));
        QDir().mkpath(folder + QStringLiteral("/sub"));
        for (const QString &name : {QStringLiteral("frame_00007.jpg"), QStringLiteral("manifest.txt"), QStringLiteral("keep.txt"),
                                    QStringLiteral("sub/keep.jpg")}) {
            QFile f(QDir(folder).filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        LiveViewRecorder recorder(LiveViewRecorder::Kind::Timelapse, 1, 120, root);
        recorder.start(folder);
        QVERIFY(!QFile::exists(QDir(folder).filePath(QStringLiteral("frame_00007.jpg"))));
        QVERIFY(!QFile::exists(QDir(folder).filePath(QStringLiteral("manifest.txt"))));
        QCOMPARE(QFile::exists(QDir(folder).filePath(QStringLiteral("keep.txt"))), !underRoot);
        QCOMPARE(QFile::exists(QDir(folder).filePath(QStringLiteral("sub/keep.jpg"))), !underRoot);

        offer(recorder, 3, 3);
        recorder.stop();
        QVERIFY(recorder.waitUntilWritten(TestWaits::kLongMs));
        QCOMPARE(manifest(folder).size(), 3);
    }

    void rootReachedThroughALinkIsNotTrusted()
    {
        TestSandbox sandbox;
        const QString root = sandbox.filePath(QStringLiteral("session_timelapse"));
        const QString outside = sandbox.filePath(QStringLiteral("precious"));
        QDir().mkpath(root);
        QDir().mkpath(outside);
        QFile keep(outside + QStringLiteral("/keep.txt"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        // root/S is a symbolic link to a folder outside the root; starting through it must leave
        // keep.txt in place, so a path that resolves outside the root is not emptied as if it were
        // under it.
        QVERIFY(QFile::link(outside, root + QStringLiteral("/S")));
        LiveViewRecorder recorder(LiveViewRecorder::Kind::Timelapse, 1, 120, root);
        recorder.start(root + QStringLiteral("/S"));
        QVERIFY(QFile::exists(outside + QStringLiteral("/keep.txt")));
    }

    void unwritableFolderWritesNothingAndGoesOn()
    {
        TestSandbox sandbox;
        const QString root = sandbox.filePath(QStringLiteral("r"));
        LiveViewRecorder recorder(LiveViewRecorder::Kind::Slot, 1, 90, root);
        // A file where the slot folder should be: nothing can be written.
        QDir().mkpath(root);
        // A plain file named slot_0 means no slot_0 folder can be made; stop and waitUntilWritten
        // must still return, and the next recording into slot_1 writes both frames.
        QFile blocker(root + QStringLiteral("/slot_0"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        recorder.start(root + QStringLiteral("/slot_0"));
        offer(recorder, 2, 3);
        recorder.stop();
        QVERIFY(recorder.waitUntilWritten(TestWaits::kLongMs));
        recorder.start(root + QStringLiteral("/slot_1"));
        offer(recorder, 2, 3);
        recorder.stop();
        QVERIFY(recorder.waitUntilWritten(TestWaits::kLongMs));
        QCOMPARE(manifest(root + QStringLiteral("/slot_1")).size(), 2);
    }
};

// Runs on a core application without a GUI; QImage fills, saves and loads need none.
QTEST_GUILESS_MAIN(TestLiveViewRecorder)
#include "tst_liveviewrecorder.moc"
