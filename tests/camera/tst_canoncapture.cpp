#include "canontestfixture.h"
#include "tests/common/testwaits.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QtTest>

using namespace CameraApp;
using Op = EdsSimulator::Op;

class tst_CanonCapture : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        f = std::make_unique<CanonFixture>();
        QVERIFY(f->connectOne());
    }
    void cleanup() { f.reset(); }

    void captureLandsInTheSaveFolder_data()
    {
        QTest::addColumn<bool>("autofocus");
        QTest::newRow("with AF") << true;
        QTest::newRow("without AF") << false;
    }
    void captureLandsInTheSaveFolder()
    {
        QFETCH(bool, autofocus);
        QVERIFY(autofocus ? f->controller().takePicture() : f->controller().takePictureNoAF());
        QCOMPARE(f->listener.count(ShutterFired), 1); // before the file exists
        QVERIFY(f->listener.waitFor(CaptureCompleted));
        const auto done = f->listener.events(CaptureCompleted).front();
        const QString expected = f->saveDir() + "/IMG_0001.JPG";
        QCOMPARE(QString::fromStdString(done.filePath), expected);
        QCOMPARE(done.message, "Image saved: " + done.filePath);
        QCOMPARE(f->controller().lastImagePath(), done.filePath);
        QImageReader reader(expected);
        QCOMPARE(reader.size(), QSize(600, 400));
        // Progress: the start (bare name, 0 %) before the end.
        const auto progress = f->listener.events(DownloadProgress);
        QCOMPARE(progress.size(), size_t(1));
        QCOMPARE(progress[0].filePath, std::string("IMG_0001.JPG"));
        QCOMPARE(progress[0].progress, 0);

        const auto commands = f->sim->commands();
        QCOMPARE(commands.size(), size_t(2));
        QCOMPARE(commands[0].param, EdsInt32(autofocus ? Eds::ShutterButtonCompletely : Eds::ShutterButtonCompletelyNonAF));
        QCOMPARE(commands[1].param, EdsInt32(Eds::ShutterButtonOff));
    }

    void cameraFileNameCannotLeaveTheFolder_data()
    {
        QTest::addColumn<QString>("reported");
        QTest::addColumn<QString>("saved");
        QTest::newRow("parent path") << "../../evil.jpg" << "evil.jpg";
        QTest::newRow("absolute") << "/tmp/abs.JPG" << "abs.JPG";
        QTest::newRow("windows path") << "DCIM\\100CANON\\IMG_7.JPG" << "IMG_7.JPG";
    }
    void cameraFileNameCannotLeaveTheFolder()
    {
        QFETCH(QString, reported);
        QFETCH(QString, saved);
        f->sim->setNextImageName(f->body, reported.toStdString());
        QVERIFY(f->controller().takePicture());
        QVERIFY(f->listener.waitFor(CaptureCompleted));
        QCOMPARE(QString::fromStdString(f->listener.events(CaptureCompleted).front().filePath),
                 f->saveDir() + "/" + saved);
        QVERIFY(QFile::exists(f->saveDir() + "/" + saved));
    }

    // The body's counter started again (a new card, a reset): photos kept under the names it gives
    // now stay as they were, and the new photo gets the first free name.
    void saveFolderGetsItsSeparatorAndFilesAreNeverReplaced()
    {
        QVERIFY(f->controller().takePicture());
        QVERIFY(f->listener.waitFor(CaptureCompleted));
        const QString first = QString::fromStdString(f->listener.events(CaptureCompleted).back().filePath);
        QVERIFY(first.startsWith(f->saveDir() + "/"));
        for (const char *name : {"/IMG_0002.JPG", "/IMG_0002_1.JPG"}) {
            QFile kept(f->saveDir() + name);
            QVERIFY(kept.open(QIODevice::WriteOnly));
            kept.write(QByteArray("kept ") + name);
        }
        QVERIFY(f->controller().takePicture());
        QVERIFY(f->listener.waitFor(CaptureCompleted, 2));
        const QString second = QString::fromStdString(f->listener.events(CaptureCompleted).back().filePath);
        QCOMPARE(second, f->saveDir() + "/IMG_0002_2.JPG");
        QVERIFY(QFileInfo(second).size() > 1000);
        for (const char *name : {"/IMG_0002.JPG", "/IMG_0002_1.JPG"}) {
            QFile kept(f->saveDir() + name);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), QByteArray("kept ") + name);
        }
    }

    void captureErrorReachesListeners()
    {
        f->sim->setCaptureError(f->body, 0x8D01);
        QVERIFY(f->controller().takePicture()); // the shutter itself worked
        QVERIFY(f->listener.waitFor(CaptureError));
        const auto e = f->listener.events(CaptureError).front();
        QCOMPARE(e.errorCode, 0x8D01u);
        QCOMPARE(e.message, std::string("Capture error: AF failed"));
        QCOMPARE(f->controller().lastError(), std::string("AF failed"));
        QCOMPARE(f->listener.count(CaptureCompleted), 0);
    }

    void busyShutterFailsWithoutRelease()
    {
        f->sim->scriptResults(Op::PressShutter, {0x81, 0x81, 0x81, 0x81});
        QVERIFY(!f->controller().takePicture());
        QCOMPARE(f->controller().lastErrorCode(), 0x81u);
        QCOMPARE(f->sim->callCount(Op::PressShutter), 4); // the first try and three retries, no release
        QCOMPARE(f->listener.count(ShutterFired), 0);
    }

    void hungShutterTimesOut()
    {
        f->sim->hangNext(Op::PressShutter);
        QVERIFY(!f->controller().takePicture());
        QCOMPARE(f->controller().lastErrorCode(), kTimedOut);
        // The press given up on still goes through once the body answers: its picture arrives
        // here, not in whatever the layer does next.
        f->sim->releaseHangs();
        QVERIFY(f->listener.waitFor(CaptureCompleted));
    }

    void failedDownloadsAnnounceNoFile_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("logged");
        QTest::newRow("file cannot be created") << int(Op::CreateFileStream) << "EdsCreateFileStream FAILED: 0x00000023";
        QTest::newRow("transfer breaks") << int(Op::Download) << "EdsDownload FAILED: 0x00000023";
    }
    void failedDownloadsAnnounceNoFile()
    {
        QFETCH(int, op);
        QFETCH(QString, logged);
        LogCapture log;
        f->sim->scriptResults(Op(op), {0x23});
        QVERIFY(f->controller().takePicture());
        QVERIFY(f->listener.waitFor(DownloadProgress)); // the start was announced
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("Download FAILED: "), TestWaits::kLongMs);
        QVERIFY(log.contains(logged.toStdString()));
        // The failure is logged before the transfer is cancelled, and the download goes on after.
        QTRY_COMPARE_WITH_TIMEOUT(f->sim->callCount(Op::DownloadCancel), 1, TestWaits::kLongMs);
        QCOMPARE(f->listener.count(CaptureCompleted), 0);
        // No empty or cut-off file is left for a photo that never arrived.
        QCOMPARE(QDir(f->saveDir()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void autoDownloadOffCancelsTransfers()
    {
        f->controller().setAutoDownload(false);
        QVERIFY(f->controller().takePicture());
        QTRY_COMPARE_WITH_TIMEOUT(f->sim->callCount(Op::DownloadCancel), 1, TestWaits::kLongMs);
        f->sim->waitForEventsDelivered();
        QCOMPARE(f->listener.count(DownloadProgress), 0);
        QCOMPARE(f->listener.count(CaptureCompleted), 0);
        QCOMPARE(f->sim->liveObjects(), 0); // the item was released
    }

    void abandonedDownloadOutlivesTheConnection()
    {
        // The queue gives up on a stuck download; the connection then ends while the SDK call is
        // still running. When it comes back it must find everything it uses still alive.
        LogCapture log;
        f->sim->hangNext(Op::Download);
        QVERIFY(f->controller().takePicture());
        QVERIFY(f->listener.waitFor(DownloadProgress));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("did not respond within"), TestWaits::kLongMs);
        QVERIFY(f->controller().disconnect());
        f->sim->releaseHangs();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(f->saveDir() + "/IMG_0001.JPG"), TestWaits::kLongMs);
        QTRY_COMPARE_WITH_TIMEOUT(f->sim->liveObjects(), 0, TestWaits::kLongMs);
    }

    // The queue stops waiting for a download after its call bound; the download goes on. Its
    // outcome is reported once it ends: the file when it comes, a capture error only when it fails.
    void slowDownloadIsReportedWhenItEnds_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("file comes") << false;
        QTest::newRow("transfer breaks") << true;
    }
    void slowDownloadIsReportedWhenItEnds()
    {
        QFETCH(bool, fails);
        LogCapture log;
        f->sim->hangNext(Op::Download);
        if (fails)
            f->sim->scriptResults(Op::Download, {0x23});
        QVERIFY(f->controller().takePicture());
        QVERIFY(f->listener.waitFor(DownloadProgress));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("did not respond within"), TestWaits::kLongMs);
        f->sim->waitForEventsDelivered();
        QCOMPARE(f->listener.count(CaptureError), 0);
        f->sim->releaseHangs();
        QVERIFY(f->listener.waitFor(fails ? CaptureError : CaptureCompleted));
        f->sim->waitForEventsDelivered();
        QCOMPARE(f->listener.count(CaptureError), fails ? 1 : 0);
        QCOMPARE(f->listener.count(CaptureCompleted), fails ? 0 : 1);
    }

    void transferRequestsDownloadInOrder()
    {
        f->sim->postTransferRequest(f->body);
        f->sim->postTransferRequest(f->body);
        QVERIFY(f->listener.waitFor(CaptureCompleted, 2));
        const auto done = f->listener.events(CaptureCompleted);
        QVERIFY(QString::fromStdString(done[0].filePath).endsWith("IMG_0001.JPG"));
        QVERIFY(QString::fromStdString(done[1].filePath).endsWith("IMG_0002.JPG"));
    }

private:
    std::unique_ptr<CanonFixture> f;
};

QTEST_MAIN(tst_CanonCapture)
#include "tst_canoncapture.moc"
