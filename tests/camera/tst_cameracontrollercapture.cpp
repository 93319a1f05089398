// The camera front end to end for a webcam (synthetic source) and a tethered Canon body (simulated
// SDK): live view into the "live" mailbox, captures, finished photos and live-view recordings.
#include "camera/cameracontroller.h"
#include "camera/capturedphotofinisher.h"
#include "camera/liveviewrecorder.h"
#include "imaging/imagemailbox.h"
#include "platform/edsdk/edsdk.h"
#include "platform/edsdk/sim/edssimulator.h"
#include "platform/webcam/sim/syntheticwebcamsource.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QDir>
#include <QRegularExpression>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

class TestCameraControllerCapture : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSandbox> m_sandbox;

    static QStringList manifestLines(const QString &folder)
    {
        QFile f(QDir(folder).filePath(QStringLiteral("manifest.txt")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase()
    {
        m_sandbox = std::make_unique<TestSandbox>(); // before the first QSettings
    }

    void webcamShowsFramesAndCapturesOne()
    {
        QSettings().setValue(QStringLiteral("camera_type"), QStringLiteral("Webcam"));
        setWebcamSourceFactory([] {
            auto source = std::make_unique<SyntheticWebcamSource>();
            source->setFrameInterval(15);
            return source;
        });
        {
            ImageMailbox mailbox;
            CameraController camera;
            camera.setLiveViewImageProvider(&mailbox);
            QSignalSpy errors(&camera, &CameraController::error);
            QSignalSpy captured(&camera, &CameraController::imageCaptured);
            QSignalSpy arrived(&camera, &CameraController::captureFileArrived);
            QSignalSpy frames(&camera, &CameraController::frameReady);

            camera.takePicture(); // not running yet
            QCOMPARE(errors.count(), 1);
            QCOMPARE(errors.last().first().toString(), QStringLiteral("Webcam chưa kết nối. Vui lòng thử lại."));

            QVERIFY(camera.startLiveView());
            QVERIFY(camera.isConnected());
            QVERIFY(camera.isLiveViewActive());
            QCOMPARE(camera.webcamCaptureIndex(), 0);
            QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 3, TestWaits::kLongMs);
            QVERIFY(SyntheticWebcamSource::stampOf(mailbox.image()) > 0);
            QCOMPARE(mailbox.image().width(), 960);

            const QString session = m_sandbox->filePath(QStringLiteral("session_w"));
            camera.setSessionStoragePath(session);
            QVERIFY(camera.takePicture());
            QVERIFY(captured.wait(TestWaits::kLongMs));
            const QString path = captured.first().first().toString();
            QCOMPARE(QFileInfo(path).absolutePath(), session);
            QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("WEBCAM_")));
            QCOMPARE(QImage(path).size(), QSize(1280, 720));
            QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), 1, TestWaits::kLongMs);
            QCOMPARE(errors.count(), 1);

            QVERIFY(camera.stopLiveView());
            QVERIFY(!camera.isConnected());
            camera.takePicture();
            QCOMPARE(errors.count(), 2);
        }
        // No webcam at all and none chosen before: the operator is told, nothing runs.
        QSettings().remove(QStringLiteral("webcam_device_index"));
        setWebcamSourceFactory([] {
            auto source = std::make_unique<SyntheticWebcamSource>();
            source->setDevices({});
            return source;
        });
        {
            CameraController camera;
            QSignalSpy errors(&camera, &CameraController::error);
            QVERIFY(!camera.startLiveView());
            QCOMPARE(camera.lastError(), QStringLiteral("Không tìm thấy webcam nào. Vui lòng kiểm tra kết nối."));
            QCOMPARE(errors.count(), 1);
        }
        setWebcamSourceFactory({});
        QSettings().setValue(QStringLiteral("camera_type"), QStringLiteral("Canon"));
    }

    // The webcam as camera: the shown rate is the webcam's, and the watchdog reopens a webcam that
    // went away, backing off while none can be opened.
    void webcamRateAndWatchdog()
    {
        QSettings().setValue(QStringLiteral("camera_type"), QStringLiteral("Webcam"));
        SyntheticWebcamSource *source = nullptr;
        setWebcamSourceFactory([&source] {
            auto made = std::make_unique<SyntheticWebcamSource>();
            made->setFrameInterval(15);
            source = made.get();
            return made;
        });
        {
            ImageMailbox mailbox;
            CameraController camera;
            camera.setLiveViewImageProvider(&mailbox);
            QTimer *watchdog = camera.findChild<QTimer *>(QStringLiteral("connectionWatchdog"));
            watchdog->stop(); // ticked by hand
            QVERIFY(camera.startLiveView());
            QSignalSpy rate(&camera, &CameraController::liveViewFpsChanged);
            QVERIFY(rate.wait(TestWaits::kLongMs));
            QVERIFY2(camera.liveViewFps() > 5, qPrintable(QString::number(camera.liveViewFps())));

            // The webcam is lost and cannot be opened: each tick tries again, a failed connect
            // that backs the next try off; the operator is told once, not at every tick.
            QVERIFY(camera.stopLiveView());
            source->setDevices({});
            QSignalSpy finished(&camera, &CameraController::connectFinished);
            QSignalSpy errors(&camera, &CameraController::error);
            for (int tick = 1; tick <= 2; ++tick) {
                QMetaObject::invokeMethod(&camera, "onWatchdogTimeout");
                QVERIFY(finished.wait(TestWaits::kLongMs));
                QVERIFY(!finished.last().first().toBool());
                QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, TestWaits::kLongMs);
                QCOMPARE(errors.last().first().toString(), QStringLiteral("Không thể mở webcam. Vui lòng kiểm tra kết nối."));
            }
            QVERIFY(!camera.isLiveViewActive());
            QCOMPARE(watchdog->interval(), 10000);

            // Back: the next tick opens it, and a tick that finds it running returns to 5 s.
            source->setDevices({{QStringLiteral("Synthetic webcam"), {QSize(1280, 720)}}});
            QMetaObject::invokeMethod(&camera, "onWatchdogTimeout");
            QVERIFY(finished.wait(TestWaits::kLongMs));
            QTRY_VERIFY_WITH_TIMEOUT(camera.isLiveViewActive(), TestWaits::kLongMs);
            QVERIFY(camera.isConnected());
            QCOMPARE(watchdog->interval(), 5000);
            // Running: a tick leaves it alone.
            QMetaObject::invokeMethod(&camera, "onWatchdogTimeout");
            QVERIFY(!finished.wait(300));
        }
        setWebcamSourceFactory({});
        QSettings().setValue(QStringLiteral("camera_type"), QStringLiteral("Canon"));
    }

    // The shown rate of a Canon stream: measured on the decode thread, announced on the front's
    // own thread (where the console's bindings and every other reader live), and back to "not
    // measured" when live view starts again.
    void canonRateIsAnnouncedOnTheFrontsThread()
    {
        QSettings().setValue(QStringLiteral("camera_type"), QStringLiteral("Canon"));
        auto sim = std::make_shared<EdsSimulator>();
        EdsSimulator::CameraSpec spec;
        spec.evfFps = 30;
        sim->addCamera(spec);
        setEdsApi(sim);

        ImageMailbox mailbox;
        CameraController camera;
        camera.setLiveViewImageProvider(&mailbox);
        QSignalSpy connected(&camera, &CameraController::connectFinished);
        camera.connectAsync();
        QVERIFY(connected.wait(TestWaits::kLongMs));
        QCOMPARE(connected.first().first().toBool(), true);
        QTRY_VERIFY_WITH_TIMEOUT(camera.isLiveViewActive(), TestWaits::kLongMs);

        QList<QThread *> threads;
        QList<int> rates;
        connect(&camera, &CameraController::liveViewFpsChanged, &camera, [&] {
            threads.append(QThread::currentThread());
            rates.append(camera.liveViewFps());
        }, Qt::DirectConnection);
        camera.addLiveViewViewer();
        QTRY_VERIFY_WITH_TIMEOUT(!rates.isEmpty() && rates.last() > 0, TestWaits::kLongMs);
        QVERIFY2(rates.last() >= 5, qPrintable(QString::number(rates.last())));
        for (QThread *thread : std::as_const(threads))
            QCOMPARE(thread, camera.thread());

        // A new run: the old figure is not shown as this run's.
        threads.clear();
        rates.clear();
        QVERIFY(camera.stopLiveView());
        QVERIFY(camera.startLiveView());
        QTRY_VERIFY_WITH_TIMEOUT(!rates.isEmpty(), TestWaits::kLongMs);
        QCOMPARE(rates.first(), 0);
        QCOMPARE(threads.first(), camera.thread());
        camera.removeLiveViewViewer();
        camera.stopLiveView();
    }

    void canonLiveViewCaptureAndRecordings()
    {
        QSettings().setValue(QStringLiteral("camera_type"), QStringLiteral("Canon"));
        auto sim = std::make_shared<EdsSimulator>();
        EdsSimulator::CameraSpec spec;
        spec.captureWidth = 1200;
        spec.captureHeight = 800;
        spec.evfFps = 30;
        sim->addCamera(spec);
        setEdsApi(sim);

        ImageMailbox mailbox;
        CameraController camera;
        camera.setLiveViewImageProvider(&mailbox);
        QSignalSpy connected(&camera, &CameraController::connectFinished);
        QSignalSpy frames(&camera, &CameraController::frameReady);
        camera.connectAsync();
        QVERIFY(connected.wait(TestWaits::kLongMs));
        QCOMPARE(connected.first().first().toBool(), true);
        QTRY_VERIFY_WITH_TIMEOUT(camera.isLiveViewActive(), TestWaits::kLongMs);

        // No viewer, no recording: nothing is decoded. This checks that something does not
        // happen, so it can only watch for a while (the simulator sends 30 frames a second).
        QTest::qWait(300);
        QCOMPARE(frames.count(), 0);
        camera.addLiveViewViewer();
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 5, TestWaits::kLongMs);
        QCOMPARE(mailbox.image().size(), QSize(960, 640));
        camera.removeLiveViewViewer();

        // Recordings run without a viewer. A slot that recorded is reported with what it took,
        // and starting the first slot reports no earlier recording.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("slot vừa quay chỉ được")));
        const QString recordings = m_sandbox->filePath(QStringLiteral("data/marquelan/session_recordings/S"));
        const QString timelapse = camera.timelapseRecorder()->root() + QStringLiteral("/S");
        camera.startTimelapseRecording(timelapse);
        camera.startSlotRecording(1, recordings);
        const QString slotFolder = recordings + QStringLiteral("/slot_1");
        QTRY_VERIFY_WITH_TIMEOUT(manifestLines(slotFolder).size() >= 4 && manifestLines(timelapse).size() >= 2,
            TestWaits::kLongMs);
        camera.stopSlotRecording();
        camera.stopTimelapseRecording();
        QVERIFY(camera.slotRecorder()->waitUntilWritten(TestWaits::kLongMs));
        QVERIFY(camera.timelapseRecorder()->waitUntilWritten(TestWaits::kLongMs));
        const QStringList slotLines = manifestLines(slotFolder);
        QVERIFY2(slotLines.size() >= 4, qPrintable(slotLines.join(QLatin1Char('|'))));
        for (const QString &line : slotLines)
            QVERIFY(QFileInfo::exists(slotFolder + QLatin1Char('/') + line.section(QLatin1Char(' '), 0, 0)));
        // The time-lapse keeps one picture per 250 ms however fast the live view runs.
        const QStringList tlLines = manifestLines(timelapse);
        QVERIFY2(tlLines.size() >= 2, qPrintable(tlLines.join(QLatin1Char('|'))));
        for (qsizetype i = 1; i < tlLines.size(); ++i) {
            const qint64 gap = tlLines.at(i).section(QLatin1Char(' '), 1, 1).toLongLong()
                - tlLines.at(i - 1).section(QLatin1Char(' '), 1, 1).toLongLong();
            QVERIFY2(gap >= 250, qPrintable(tlLines.join(QLatin1Char('|'))));
        }
        QVERIFY(QFileInfo::exists(timelapse + QStringLiteral("/frame_00000.jpg")));

        // A mirrored shot: renamed after the session, mirrored, with its thumbnail.
        const QString session = m_sandbox->filePath(QStringLiteral("session_c"));
        camera.setSessionStoragePath(session);
        camera.setCurrentSessionId(QStringLiteral("S"));
        camera.setMirrorMode(true);
        QSignalSpy captured(&camera, &CameraController::imageCaptured);
        QSignalSpy arrived(&camera, &CameraController::captureFileArrived);
        QSignalSpy errors(&camera, &CameraController::error);
        QVERIFY(camera.takePicture());
        QVERIFY(captured.wait(TestWaits::kLongMs));
        QCOMPARE(arrived.count(), 1);
        const QString photo = captured.first().first().toString();
        QCOMPARE(photo, QDir(session).filePath(QStringLiteral("S_photo_001.jpg")));
        QVERIFY(QFileInfo::exists(QDir(session).filePath(QStringLiteral("thumbs/S_photo_001.tmb"))));
        const auto raw = EdsSimulator::captureJpeg(1200, 800);
        const QImage original = QImage::fromData(raw->data(), static_cast<int>(raw->size())).mirrored(true, false);
        const QImage finished(photo);
        QCOMPARE(finished.size(), original.size());
        for (const QPoint p : {QPoint(50, 50), QPoint(1100, 100), QPoint(600, 700)}) {
            const QColor a = finished.pixelColor(p), b = original.pixelColor(p);
            QVERIFY2(qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40,
                     qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
        }
        QCOMPARE(errors.count(), 0);

        camera.stopLiveView();
        QVERIFY(!camera.isLiveViewActive());
    }
};

QTEST_MAIN(TestCameraControllerCapture)
#include "tst_cameracontrollercapture.moc"
