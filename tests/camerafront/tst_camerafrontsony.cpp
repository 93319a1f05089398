// The camera front with the Sony brand: through the multiplexer, the Sony service and adapter and
// the Sony layer into the simulated Cr_Core next to this program. Nothing in between is scripted.
#include "app/providers/liveviewimageprovider.h"
#include "camera/cameracontroller.h"
#include "camera/dualsdkcontroller.h"
#include "platform/sony/sim/crsimcontrol.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QtTest>

#include <memory>

class TestCameraFrontSony : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    // In this order: they share one camera front and one simulated body.
    void connectFillsTheListsFromTheSonyTables();
    void liveViewReachesTheScreen();
    void changeAtTheCameraArrivesAsItsLabel();
    void settingFromTheFrontReachesTheCamera();
    void captureProducesAFile();
    void unplugThenReplugReconnects();

private:
    // Runs one connect attempt as a watchdog tick would, and returns true only if connectFinished
    // reports success within kLongMs.
    bool connectOnce()
    {
        QSignalSpy finished(m_camera.get(), &CameraController::connectFinished);
        QMetaObject::invokeMethod(m_camera.get(), "onWatchdogTimeout");
        return finished.wait(TestWaits::kLongMs) && finished.first().first().toBool();
    }

    TestSandbox m_dir;
    CrSimControl m_sim;
    // Created before the controller and destroyed after it, so the controller never outlives the
    // provider it draws into.
    std::unique_ptr<LiveViewImageProvider> m_live;
    std::unique_ptr<CameraController> m_camera;
};

void TestCameraFrontSony::initTestCase()
{
    QVERIFY2(m_sim.bind(), "libCr_Core.so must sit next to the test");
    m_sim.reset();
    m_sim.addCamera("ILCE-7M4");
    // The first entry does not appear in the front's list, which becomes {"100", "400", "800"}.
    const long long isos[] = {0xFFFFFF, 100, 400, 800};
    // The fourth argument is the current value: 400 makes iso() return "400".
    // changeAtTheCameraArrivesAsItsLabel moves this same property to 800.
    m_sim.setProperty(0x104, 0x2003, 1, 400, isos, 4);
    const long long apertures[] = {280, 400, 560};
    // Values in hundredths appear as labels: 280 as "f/2.8", 560 as "f/5.6", which is also the
    // current one.
    m_sim.setProperty(0x100, 0x2002, 1, 560, apertures, 3);
    // High half 1, low half 250 gives 65786, which is listed as "1/250"; 0 is listed as "BULB".
    // The labels keep the table's order, which is not sorted.
    const long long shutters[] = {(1 << 16) | 250, (1 << 16) | 125, 0};
    m_sim.setProperty(0x103, 0x2003, 1, (1 << 16) | 125, shutters, 3);

    QSettings().setValue("camera_type", "Sony");
    m_live = std::make_unique<LiveViewImageProvider>();
    m_camera = std::make_unique<CameraController>();
    // Checks that the controller took its brand from the setting written just above.
    QCOMPARE(m_camera->cameraType(), QStringLiteral("Sony"));
    // Dereferenced without a check: the test crashes if the controller has no child by this name.
    m_camera->findChild<QTimer *>(QStringLiteral("connectionWatchdog"))->stop(); // ticked by hand
    m_camera->setLiveViewImageProvider(m_live.get());
    m_camera->setSessionStoragePath(m_dir.filePath("session"));
}

void TestCameraFrontSony::cleanupTestCase()
{
    m_camera.reset();
    m_live.reset();
}

void TestCameraFrontSony::connectFillsTheListsFromTheSonyTables()
{
    QVERIFY(connectOnce());
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isConnected(), TestWaits::kLongMs);
    QCOMPARE(m_camera->cameraModel(), QStringLiteral("ILCE-7M4"));
    // Confirms that the multiplexer routed the connect to the Sony side.
    QCOMPARE(QString::fromStdString(DualSDKController::instance().brandName()), QStringLiteral("Sony"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_camera->isoList().isEmpty(), TestWaits::kLongMs);
    QCOMPARE(m_camera->isoList(), QStringList({"100", "400", "800"})); // "Auto" is not offered
    QCOMPARE(m_camera->iso(), QStringLiteral("400"));
    QCOMPARE(m_camera->apertureList(), QStringList({"f/2.8", "f/4.0", "f/5.6"}));
    QCOMPARE(m_camera->aperture(), QStringLiteral("f/5.6"));
    QCOMPARE(m_camera->shutterSpeedList(), QStringList({"1/250", "1/125", "BULB"}));
}

void TestCameraFrontSony::liveViewReachesTheScreen()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isLiveViewActive(), TestWaits::kLongMs);
    QSignalSpy frames(m_camera.get(), &CameraController::frameReady);
    m_camera->addLiveViewViewer();
    QVERIFY(frames.wait(TestWaits::kLongMs));
    QSize size;
    // Asking the provider for a frame shows that a frame reached it, and the size it fills in
    // shows the image is not empty.
    QVERIFY(!m_live->requestImage("frame_1", &size, QSize()).isNull());
    QVERIFY(size.width() > 0);
    // The rate shown is that of the frames on screen (the body streams about 25 a second), not
    // diluted by the time before anyone watched.
    QSignalSpy rate(m_camera.get(), &CameraController::liveViewFpsChanged);
    // Waits for a rate report made after a viewer joined. The lower bound of 10 leaves room below
    // the body's rate of about 25 frames a second.
    QVERIFY(rate.wait(TestWaits::kLongMs));
    QVERIFY2(m_camera->liveViewFps() >= 10, qPrintable(QString::number(m_camera->liveViewFps())));
    m_camera->removeLiveViewViewer();
}

void TestCameraFrontSony::changeAtTheCameraArrivesAsItsLabel()
{
    QSignalSpy iso(m_camera.get(), &CameraController::currentIsoChanged);
    m_sim.changeProperty(0x104, 800, 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_camera->iso(), QStringLiteral("800"), TestWaits::kLongMs);
    // Checks that the signal itself carried the label, not only the getter.
    QCOMPARE(iso.last().first().toString(), QStringLiteral("800"));
}

void TestCameraFrontSony::settingFromTheFrontReachesTheCamera()
{
    QVERIFY(m_camera->setAperture("f/4.0"));
    // The raw value written, 400, is the table entry behind "f/4.0".
    QCOMPARE(m_sim.propertyValue(0x100), 400ULL);
    QCOMPARE(m_camera->aperture(), QStringLiteral("f/4.0"));
    // The write's own change report makes the front read the camera again; the value holds.
    QTest::qWait(600);
    QCOMPARE(m_camera->aperture(), QStringLiteral("f/4.0"));
    // "N/A" is not among the shutter labels, so the front refuses it.
    QVERIFY(!m_camera->setShutterSpeed("N/A"));
}

void TestCameraFrontSony::captureProducesAFile()
{
    QSignalSpy captured(m_camera.get(), &CameraController::imageCaptured);
    QSignalSpy errors(m_camera.get(), &CameraController::error);
    QVERIFY(m_camera->takePicture());
    QVERIFY(captured.wait(TestWaits::kLongMs));
    const QFileInfo file(captured.first().first().toString());
    QVERIFY(file.size() > 0);
    QCOMPARE(file.absolutePath(), QDir(m_dir.filePath("session")).absolutePath());
    QCOMPARE(errors.size(), 0);
}

void TestCameraFrontSony::unplugThenReplugReconnects()
{
    // Unplugging alone ends the connection. Removing the cameras then makes the next tick find
    // none, so connectOnce fails until a body is added again.
    m_sim.unplug(0x8201);
    QTRY_VERIFY_WITH_TIMEOUT(!m_camera->isConnected(), TestWaits::kLongMs);
    m_sim.removeCameras();
    QVERIFY(!connectOnce());
    m_sim.addCamera("ILCE-7M4");
    QVERIFY(connectOnce());
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isConnected(), TestWaits::kLongMs);
    // Live view restarts by itself after the reconnect, and frames still flow once a viewer joins.
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isLiveViewActive(), TestWaits::kLongMs);
    QSignalSpy frames(m_camera.get(), &CameraController::frameReady);
    m_camera->addLiveViewViewer();
    QVERIFY(frames.wait(TestWaits::kLongMs));
    m_camera->removeLiveViewViewer();
}

QTEST_MAIN(TestCameraFrontSony)
#include "tst_camerafrontsony.moc"
