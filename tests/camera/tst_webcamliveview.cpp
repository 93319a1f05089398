/*
 * Exercises WebcamLiveView against a SyntheticWebcamSource whose frames and failures the test
 * triggers by hand. Each Rig builds a source with a device list and hands it to a new
 * WebcamLiveView. The Rig keeps a raw pointer so it can still drive the source, and sends previews
 * into an ImageMailbox. Frame tests push frames synchronously, then check the frameReady signal,
 * the mailbox image and the source's conversion count. Colour and throttle tests call the static
 * helpers directly. Log output is caught by swapping in a message handler around the calls that
 * print.
 */
#include "camera/webcamliveview.h"

#include "imaging/imagemailbox.h"
#include "platform/webcam/sim/syntheticwebcamsource.h"
#include "tests/common/testsandbox.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

class TestWebcamLiveView : public QObject
{
    Q_OBJECT

    struct Rig
    {
        // Taken before the unique_ptr is moved into the view, so the test can still push frames
        // and faults into the source afterwards.
        SyntheticWebcamSource *source = nullptr;
        std::unique_ptr<WebcamLiveView> webcam;
        ImageMailbox mailbox;
        // Default is one device with two formats; the view is expected to open the larger
        // 1920x1080 one.
        explicit Rig(const QList<SyntheticWebcamSource::Device> &devices = {
                         {QStringLiteral("Cam A"), {QSize(640, 480), QSize(1920, 1080)}}})
        {
            auto s = std::make_unique<SyntheticWebcamSource>();
            s->setDevices(devices);
            source = s.get();
            webcam = std::make_unique<WebcamLiveView>(std::move(s));
            webcam->setLiveProvider(&mailbox);
            webcam->setMaxFps(0); // frames come on request; no throttle
        }
    };

    // qInstallMessageHandler takes a plain function pointer, so collect cannot capture state and
    // appends to this function-local static list instead.
    static QStringList &logLines()
    {
        static QStringList lines;
        return lines;
    }
    static void collect(QtMsgType, const QMessageLogContext &, const QString &text) { logLines() << text; }

private slots:
    // First of the frame tests: the diagnostic lines belong to the process's first five frames.
    void firstFramesAreDescribedInTheLog()
    {
        Rig rig;
        logLines().clear();
        // The previous handler is kept so it can be restored straight after the frames are pushed,
        // before any check runs.
        const QtMessageHandler previous = qInstallMessageHandler(collect);
        QVERIFY(rig.webcam->startDevice(0));
        rig.source->pushInvalidFrame();
        const int counter = rig.source->pushFrame();
        qInstallMessageHandler(previous);

        QVERIFY2(logLines().contains(QStringLiteral("WebcamLiveView: found 1 device(s) (Qt Multimedia)")),
                 qPrintable(logLines().join('\n')));
        const QStringList diag = logLines().filter(QStringLiteral("[WebcamDiag "));
        // One diagnostic line per pushed frame.
        QCOMPARE(diag.size(), 2);
        QCOMPARE(diag.at(0), QStringLiteral("[WebcamDiag 1] valid=false size=QSize(-1, -1) pixfmt=0 handleType=0 "
                                            "toImage null=true imgFmt=-1 centerPixel=0"));
        // Rebuilds the same synthetic frame from its counter to predict the format and the centre
        // pixel (960, 540 of 1920x1080), which the log prints in hex.
        const QImage frame = SyntheticWebcamSource::makeFrame(QSize(1920, 1080), counter);
        QCOMPARE(diag.at(1), QStringLiteral("[WebcamDiag 2] valid=true size=QSize(1920, 1080) pixfmt=0 handleType=0 "
                                            "toImage null=false imgFmt=%1 centerPixel=%2")
                                 .arg(int(frame.format()))
                                 .arg(frame.pixel(960, 540), 0, 16));
    }

    void colourTables_data()
    {
        QTest::addColumn<int>("brightness");
        QTest::addColumn<int>("contrast");
        QTest::addColumn<int>("warmth");
        QTest::addColumn<QColor>("in");
        QTest::addColumn<QColor>("out");
        // Brightness 50 adds 64 to each channel: 100 becomes 164, 10 becomes 74, and 200 becomes
        // 264, which is clamped to 255.
        QTest::newRow("brightness 50") << 50 << 0 << 0 << QColor(100, 10, 200) << QColor(164, 74, 255);
        // Warmth 100 raises red by 60 and lowers blue by 60, so 40 clamps to 0; green is
        // untouched.
        QTest::newRow("warmth 100") << 0 << 0 << 100 << QColor(100, 100, 40) << QColor(160, 100, 0);
        // Full contrast pushes values away from 128: 127 becomes 0, 129 becomes 255, and 128
        // stays.
        QTest::newRow("contrast 100 low") << 0 << 100 << 0 << QColor(127, 128, 129) << QColor(0, 128, 255);
        // Contrast -100 flattens every channel to 128.
        QTest::newRow("contrast -100") << 0 << -100 << 0 << QColor(128, 200, 255) << QColor(128, 128, 128);
        // Brightness -100 subtracts 128: 200 gives 72, 255 gives 127, and 100 clamps to 0.
        QTest::newRow("brightness -100") << -100 << 0 << 0 << QColor(100, 200, 255) << QColor(0, 72, 127);
    }

    void colourTables()
    {
        QFETCH(int, brightness);
        QFETCH(int, contrast);
        QFETCH(int, warmth);
        QFETCH(QColor, in);
        QFETCH(QColor, out);
        QImage image(4, 2, QImage::Format_RGB32);
        image.fill(in);
        WebcamLiveView::applyColorAdjustments(image, brightness, contrast, warmth);
        // Checks the bottom-right pixel, the last one in memory order.
        QCOMPARE(image.pixelColor(3, 1), out);
    }

    void zeroSettingsLeaveTheImageAlone()
    {
        // RGB888 rather than RGB32 shows that all-zero settings neither convert the format nor
        // touch the pixels.
        QImage image(4, 4, QImage::Format_RGB888);
        image.fill(QColor(1, 2, 3));
        const QImage before = image;
        WebcamLiveView::applyColorAdjustments(image, 0, 0, 0);
        QCOMPARE(image.format(), QImage::Format_RGB888);
        QCOMPARE(image, before);
    }

    void throttleAt30FpsTakesEveryFourthOfTenMsFrames()
    {
        qint64 last = 0;
        QList<qint64> accepted;
        // At 30 fps frames need about 33 ms between them: 1010 to 1030 are too close to 1000, 1040
        // passes, and the pattern repeats across the 13 timestamps.
        for (qint64 t = 1000; t <= 1120; t += 10) {
            if (WebcamLiveView::throttleAccepts(last, t, 30)) {
                accepted << t;
                last = t;
            }
        }
        QCOMPARE(accepted, (QList<qint64>{1000, 1040, 1080, 1120}));
        // A limit of 0 accepts frames even 1 ms apart.
        QVERIFY(WebcamLiveView::throttleAccepts(1000, 1001, 0));
    }

    void largestFormatScaledPreviewAndMirror()
    {
        Rig rig;
        rig.webcam->setMirror(true);
        QSignalSpy ready(rig.webcam.get(), &WebcamLiveView::frameReady);
        QVERIFY(rig.webcam->startDevice(0));
        QVERIFY(rig.webcam->isRunning());
        // The larger of the two listed formats is opened.
        QCOMPARE(rig.source->openResolution(), QSize(1920, 1080));
        rig.source->pushInvalidFrame();
        // The invalid frame emits nothing.
        QCOMPARE(ready.count(), 0);
        const int counter = rig.source->pushFrame();
        QCOMPARE(ready.count(), 1);
        const QImage shown = rig.mailbox.image();
        // The preview is half of 1920x1080 in each dimension.
        QCOMPARE(shown.size(), QSize(960, 540));
        // The stamp ties the shown preview to the frame just pushed.
        QCOMPARE(SyntheticWebcamSource::stampOf(shown), counter);
        // The red strip of the left quarter now sits on the right.
        QVERIFY(shown.pixelColor(shown.width() - 10, 10).red() > 180);
        QVERIFY(shown.pixelColor(10, 10).red() < 100);
    }

    // Frames the throttle drops, and empty ones, are never turned into images (past the process's
    // first five, which the diagnostic line converts once).
    void onlyAcceptedFramesAreConverted()
    {
        Rig rig({{QStringLiteral("Cam A"), {QSize(320, 240)}}});
        // At one frame per second, six frames pushed back to back should give at least one
        // accepted frame but not all six.
        rig.webcam->setMaxFps(1);
        QSignalSpy ready(rig.webcam.get(), &WebcamLiveView::frameReady);
        QVERIFY(rig.webcam->startDevice(0));
        // Five empty frames go first so that none of the valid frames below falls among the
        // process's first five.
        for (int i = 0; i < 5; ++i)
            rig.source->pushInvalidFrame();
        for (int i = 0; i < 6; ++i)
            rig.source->pushFrame();
        QVERIFY(ready.count() >= 1);
        QVERIFY(ready.count() < 6);
        // Each conversion matches an emitted frame, so dropped frames cost no conversion.
        QCOMPARE(rig.source->framesConverted(), ready.count());
    }

    void stillIsTheNewestFullFrame()
    {
        TestSandbox sandbox;
        Rig rig;
        QString path;
        QVERIFY(rig.webcam->startDevice(0));
        // Fails before any frame has arrived.
        QVERIFY(!rig.webcam->captureStill(sandbox.filePath(QStringLiteral("s")), &path)); // no frame yet
        rig.source->pushFrame();
        // Two frames are pushed so the still must come from the later one.
        const int newest = rig.source->pushFrame();
        // s/deeper does not exist yet, so success shows that captureStill creates nested folders.
        QVERIFY(rig.webcam->captureStill(sandbox.filePath(QStringLiteral("s/deeper")), &path));
        QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("WEBCAM_")));
        QCOMPARE(QFileInfo(path).absolutePath(), sandbox.filePath(QStringLiteral("s/deeper")));
        const QImage still(path);
        // Full capture size, not the 960x540 preview.
        QCOMPARE(still.size(), QSize(1920, 1080));
        QCOMPARE(SyntheticWebcamSource::stampOf(still), newest);

        // A folder that cannot be made: false, nothing written.
        QFile blocker(sandbox.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // A plain file named file sits where a folder is needed.
        QVERIFY(!rig.webcam->captureStill(sandbox.filePath(QStringLiteral("file/sub")), &path));
    }

    void badIndexFailedOpenAndCameraError()
    {
        Rig rig;
        // With one device, index 1 is out of range, and so is -1.
        QVERIFY(!rig.webcam->startDevice(1));
        QVERIFY(!rig.webcam->startDevice(-1));
        QVERIFY(!rig.webcam->isRunning());
        rig.source->setOpenFails(true);
        QVERIFY(!rig.webcam->startDevice(0));
        QVERIFY(!rig.webcam->isRunning());
        // A failed open leaves the source closed.
        QVERIFY(!rig.source->isOpen());
        rig.source->setOpenFails(false);
        QVERIFY(rig.webcam->startDevice(0));
        // An error reported by the source stops the view.
        rig.source->raiseError(QStringLiteral("unplugged"));
        QVERIFY(!rig.webcam->isRunning());
        rig.webcam->stop();
        // stop() after the error still closes the source.
        QVERIFY(!rig.source->isOpen());
    }
};

QTEST_MAIN(TestWebcamLiveView)
#include "tst_webcamliveview.moc"
