// The camera front driven through the multiplexer, the Nikon service and adapter and the Nikon
// layer into the simulated control library next to this program: connection, lists, a setting, a
// capture finished into the session folder, live view, and an unplugged body coming back.
#include "camera/cameracontroller.h"
#include "camera/dualsdkcontroller.h"
#include "platform/nikon/maid.h"
#include "platform/nikon/sim/maidsimcontrol.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QtTest>

#include <array>
#include <memory>

class TestCameraFrontNikon : public QObject
{
    Q_OBJECT
private slots:
    // Load the simulated control library, clear any state it kept, then set up one body with id 21
    // and its capability tables. The brand setting is written before the controller is created,
    // and cleanup writes "Canon" back so the shared settings store is not left on Nikon.
    void initTestCase();
    void cleanupTestCase();

    // In this order: they share one camera front and one simulated body.
    void connectFillsTheLists();
    void settingReachesTheCamera();
    void captureProducesAFile();
    void liveViewDeliversFrames();
    void unplugThenHotplugReconnects();

private:
    // Calls the private slot onWatchdogTimeout by name, as the stopped watchdog would, then waits
    // for connectFinished. It returns true only if the signal arrives within kLongMs and its first
    // argument is true.
    bool connectOnce()
    {
        QSignalSpy finished(m_camera.get(), &CameraController::connectFinished);
        QMetaObject::invokeMethod(m_camera.get(), "onWatchdogTimeout");
        return finished.wait(TestWaits::kLongMs) && finished.first().first().toBool();
    }
    // Looks the timer up by object name among the controller's children. It returns null if there
    // is none, and initTestCase dereferences the result straight away.
    QTimer *watchdog() const { return m_camera->findChild<QTimer *>(QStringLiteral("connectionWatchdog")); }

    TestSandbox m_dir;
    MaidSimControl m_sim;
    // Declared last, so it is destroyed before the simulator control and the sandbox folder;
    // cleanupTestCase resets it earlier anyway.
    std::unique_ptr<CameraController> m_camera;
};

void TestCameraFrontNikon::initTestCase()
{
    QVERIFY2(m_sim.bind(), "libControlServiceLayer.so must sit next to the test");
    m_sim.reset();
    m_sim.addCamera(21, "Nikon Z 6II", 1);
    // The last argument picks the current entry: index 3 of {100, 200, 400, 800} is 800, which
    // connectFillsTheLists expects as iso().
    m_sim.setEnumNumbers(Maid::Cap_Sensitivity, 4, std::array{100, 200, 400, 800}.data(), 4, 3);
    // Apertures are given in tenths: 56 appears in the front's list as "5.6", and index 2 makes it
    // the current value.
    m_sim.setEnumNumbers(Maid::Cap_Aperture, 2, std::array{28, 40, 56, 80}.data(), 4, 2);
    m_sim.setEnumNumbers(Maid::Cap_ShutterSpeed, 4, std::array{30, 60, 125, 250}.data(), 4, 2);
    m_sim.setRange(Maid::Cap_ExposureBias, 0, -3, 3, 19, 9);
    m_sim.setEnumNumbers(Maid::Cap_WhiteBalance, 1, std::array{0, 1, 3, 13}.data(), 4, 0);
    m_sim.setRange(Maid::Cap_ColorTempRange, 0, 2500, 10000, 76, 27);
    m_sim.setIntCap(Maid::Cap_ShootingMode, Maid::Type_Unsigned2, 0);
    m_sim.setIntCap(Maid::Cap_LiveViewSelector, Maid::Type_Unsigned2, 0);
    QSettings().setValue("camera_type", "Nikon");
    m_camera = std::make_unique<CameraController>();
    watchdog()->stop(); // the test ticks it by hand
    m_camera->setSessionStoragePath(m_dir.filePath("session"));
}

void TestCameraFrontNikon::cleanupTestCase()
{
    m_camera.reset();
    QSettings().setValue("camera_type", "Canon");
}

void TestCameraFrontNikon::connectFillsTheLists()
{
    QVERIFY(connectOnce());
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isConnected(), TestWaits::kLongMs);
    QCOMPARE(m_camera->cameraModel(), QStringLiteral("Nikon Z 6II"));
    // The id passed to addCamera, so the front opened the body that initTestCase defined.
    QCOMPARE(m_sim.connectedId(), 21);
    QTRY_VERIFY_WITH_TIMEOUT(!m_camera->isoList().isEmpty(), TestWaits::kLongMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_camera->shutterSpeedList().isEmpty(), TestWaits::kLongMs);
    // Same entries in the same order as the sensitivity table.
    QCOMPARE(m_camera->isoList(), (QStringList{"100", "200", "400", "800"}));
    QTRY_COMPARE_WITH_TIMEOUT(m_camera->iso(), QStringLiteral("800"), TestWaits::kLongMs);
    QVERIFY(m_camera->apertureList().contains("5.6"));
    QVERIFY(m_camera->shutterSpeedList().contains("1/125"));
    // The SDK's own folder beside the photos: the layer moves each picture out under a free name.
    QCOMPARE(QString::fromStdString(m_sim.appliedSavePath()), m_dir.filePath("session") + "/.incoming");
}

void TestCameraFrontNikon::settingReachesTheCamera()
{
    int index = -1;
    QVERIFY(m_camera->setIso(QStringLiteral("200")));
    // writes() returns how many writes reached the capability and fills in the index of the last
    // one. "200" is entry 1 of {100, 200, 400, 800}. The retry allows for the write landing after
    // setIso returns.
    QTRY_COMPARE_WITH_TIMEOUT(m_sim.writes(Maid::Cap_Sensitivity, nullptr, &index, nullptr), 1, TestWaits::kLongMs);
    QCOMPARE(index, 1);
}

void TestCameraFrontNikon::captureProducesAFile()
{
    QSignalSpy captured(m_camera.get(), &CameraController::imageCaptured);
    QSignalSpy errors(m_camera.get(), &CameraController::error);
    QVERIFY(m_camera->takePicture());
    QVERIFY(captured.wait(TestWaits::kLongMs));
    const QFileInfo file(captured.first().first().toString());
    QVERIFY(file.exists());
    QCOMPARE(file.absolutePath(), QDir(m_dir.filePath("session")).absolutePath());
    // Decoding the picture shows that a real image was finished into the session folder, not just
    // a non-empty file.
    QCOMPARE(QImage(file.filePath()).size(), QSize(320, 240));
    // One shot, because this is the first capture in the shared sequence.
    QCOMPARE(m_sim.shots(nullptr, nullptr, 0), 1);
    QCOMPARE(errors.size(), 0);
}

void TestCameraFrontNikon::liveViewDeliversFrames()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isLiveViewActive(), TestWaits::kLongMs);
    QSignalSpy frames(m_camera.get(), &CameraController::frameReady);
    m_camera->addLiveViewViewer();
    // Five frames show a running stream rather than a single frame. Removing the viewer afterwards
    // keeps the viewer count balanced for later slots.
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 5, TestWaits::kLongMs);
    m_camera->removeLiveViewViewer();
}

void TestCameraFrontNikon::unplugThenHotplugReconnects()
{
    m_sim.event(Maid::Event_DeviceRemoved);
    QTRY_VERIFY_WITH_TIMEOUT(!m_camera->isConnected(), TestWaits::kLongMs);
    // The body comes back: the SDK's arrival notice makes the front connect again by itself.
    QSignalSpy finished(m_camera.get(), &CameraController::connectFinished);
    m_sim.event(Maid::Event_DeviceAdded);
    QVERIFY(finished.wait(TestWaits::kLongMs));
    QVERIFY(finished.first().first().toBool());
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isConnected(), TestWaits::kLongMs);
    QCOMPARE(m_sim.connectedId(), 21);
}

QTEST_MAIN(TestCameraFrontNikon)
#include "tst_camerafrontnikon.moc"
