// The camera front under faults a booth meets, driven through the multiplexer and the Canon layer
// into the simulated body: property scans held back while a guest is photographed, one connect
// at a time whichever way it was asked for, and a connect that throws.
#include "camera/cameracontroller.h"
#include "camera/canon/layertiming.h"
#include "camera/dualsdkcontroller.h"
#include "platform/edsdk/sim/edssimulator.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

using Op = EdsSimulator::Op;

namespace {
// A body whose camera list cannot be read on the connect's own call (the second: the first is the
// detection's), as when a camera call cannot start its thread on a starved machine.
class ListThrowsOnConnect : public EdsSimulator
{
public:
    EdsError getCameraList(EdsCameraListRef *outList) override
    {
        if (++m_calls == 2)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
        return EdsSimulator::getCameraList(outList);
    }

private:
    std::atomic<int> m_calls{0};
};
} // namespace

class TestCameraFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void scansWaitForTheEndOfTheCaptureSession();
    void oneConnectAtATime();
    void aConnectThatThrowsEndsAsFailed();

private:
    bool connectNow()
    {
        QSignalSpy finished(m_camera.get(), &CameraController::connectFinished);
        m_camera->connectAsync();
        return finished.wait(TestWaits::kLongMs) && finished.first().first().toBool();
    }

    TestSandbox m_dir;
    QString m_oldCwd;
    std::shared_ptr<EdsSimulator> m_sim;
    int m_body = 0;
    std::unique_ptr<CameraController> m_camera;
};

void TestCameraFaults::initTestCase()
{
    // The Canon layer writes its own app.log into the working folder.
    m_oldCwd = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
    CameraApp::LayerTiming::setScale(0.1);
}

void TestCameraFaults::cleanupTestCase()
{
    CameraApp::LayerTiming::setScale(1.0);
    QDir::setCurrent(m_oldCwd);
}

void TestCameraFaults::init()
{
    m_sim = std::make_shared<EdsSimulator>();
    m_sim->setBusyWindowMs(25); // scaled like the layer's pauses
    setEdsApi(m_sim);
    EdsSimulator::CameraSpec spec;
    spec.captureWidth = 600;
    spec.captureHeight = 400;
    spec.evfWidth = 320;
    spec.evfHeight = 212;
    m_body = m_sim->addCamera(spec);
    m_camera = std::make_unique<CameraController>();
    m_camera->findChild<QTimer *>(QStringLiteral("connectionWatchdog"))->stop(); // ticked by hand
    m_camera->setSessionStoragePath(m_dir.filePath("session"));
}

void TestCameraFaults::cleanup()
{
    m_camera.reset();
    m_sim->releaseHangs();
    setEdsApi(nullptr);
    m_sim.reset();
}

// A scan reads every exposure list through the camera's command queue; between two shots of a
// guest it would hold up the next one. While the capture screen runs none starts, and the one the
// camera's reports asked for follows when the session ends.
void TestCameraFaults::scansWaitForTheEndOfTheCaptureSession()
{
    QVERIFY(connectNow());
    QTRY_VERIFY_WITH_TIMEOUT(!m_camera->isoList().isEmpty(), TestWaits::kLongMs);
    QTest::qWait(3000); // past the refresh a freshly connected Canon gets after its boot window
    QSignalSpy scans(m_camera.get(), &CameraController::isoListChanged);
    QSignalSpy captured(m_camera.get(), &CameraController::imageCaptured);

    m_camera->setCaptureSessionActive(true);
    QVERIFY(!m_camera->fetchCameraPropertyLists());
    QVERIFY(m_camera->takePicture());
    QVERIFY(captured.wait(TestWaits::kLongMs));
    // Turned at the camera between the shots: the value arrives on its own, without a scan.
    m_sim->setCameraProperty(m_body, 0x402, 0x50);
    QTRY_COMPARE_WITH_TIMEOUT(m_camera->iso(), QStringLiteral("200"), TestWaits::kLongMs);
    QVERIFY(m_camera->takePicture());
    QVERIFY(captured.wait(TestWaits::kLongMs));
    QTest::qWait(1500); // well past the refresh timer
    QCOMPARE(scans.size(), 0);

    m_camera->setCaptureSessionActive(false);
    QTRY_VERIFY_WITH_TIMEOUT(scans.size() >= 1, TestWaits::kLongMs);
    QCOMPARE(m_camera->iso(), QStringLiteral("200"));
}

// The start-up connect runs on a thread of its own while a slow body opens its session; a script's
// connect and the watchdog's tick in that time must not start a second sequence, which would close
// the session the first one just opened. The connect that succeeds clears the error of the failed
// one before it.
void TestCameraFaults::oneConnectAtATime()
{
    m_sim->unplugCamera(m_body);
    QVERIFY(!connectNow());
    QCOMPARE(m_camera->lastError(), QStringLiteral("No cameras found"));
    m_sim->replugCamera(m_body);
    // A body still waking up: busy twice before its session opens.
    m_sim->scriptResults(Op::OpenSession, {0x81, 0x81});

    QSignalSpy finished(m_camera.get(), &CameraController::connectFinished);
    auto done = std::make_shared<std::atomic_bool>(false);
    auto result = std::make_shared<std::atomic_bool>(false);
    std::thread startup([camera = m_camera.get(), done, result] {
        *result = camera->connectToServer();
        *done = true;
    });
    // Joined while events still run: the sequence may ask the GUI thread to start the SDK.
    const auto join = qScopeGuard([&] {
        // The join below waits for the start all the same; the wait only keeps events running.
        static_cast<void>(QTest::qWaitFor([&] { return done->load(); }, TestWaits::kLongMs));
        startup.join();
    });
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->callCount(Op::OpenSession) >= 1, TestWaits::kLongMs);
    QVERIFY(m_camera->isConnecting());
    m_camera->connectAsync();
    QMetaObject::invokeMethod(m_camera.get(), "onWatchdogTimeout");
    QTRY_VERIFY_WITH_TIMEOUT(done->load(), TestWaits::kLongMs);
    QVERIFY(result->load());
    QVERIFY(m_camera->startLiveView()); // what the start-up thread does next

    QTRY_VERIFY_WITH_TIMEOUT(!m_camera->isConnecting(), TestWaits::kLongMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isConnected(), TestWaits::kLongMs);
    QTest::qWait(500); // a second sequence, were one started, would be under way now
    QCOMPARE(m_sim->callCount(Op::OpenSession), 3); // two busy answers, then the one session
    QCOMPARE(m_sim->callCount(Op::CloseSession), 0);
    QVERIFY(m_sim->sessionOpen(m_body));
    QCOMPARE(finished.size(), 1);
    QVERIFY(finished.first().first().toBool());
    QVERIFY(m_camera->lastError().isEmpty());
    QVERIFY(m_camera->isLiveViewActive());
    const auto served = m_sim->evfFramesServed();
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->evfFramesServed() > served + 5, TestWaits::kLongMs);
}

// Unanswered, a connect that threw would count as running for ever: the watchdog and the hot-plug
// report would never connect again. It ends as a failed connect, and the next one goes through.
void TestCameraFaults::aConnectThatThrowsEndsAsFailed()
{
    auto sim = std::make_shared<ListThrowsOnConnect>();
    EdsSimulator::CameraSpec spec;
    spec.evfWidth = 320;
    spec.evfHeight = 212;
    m_body = sim->addCamera(spec);
    setEdsApi(sim);
    m_sim = sim;

    QSignalSpy finished(m_camera.get(), &CameraController::connectFinished);
    m_camera->connectAsync();
    QVERIFY(finished.wait(TestWaits::kLongMs));
    QVERIFY(!finished.first().first().toBool());
    QVERIFY(!m_camera->isConnecting());
    QVERIFY(!m_camera->isConnected());
    QCOMPARE(m_camera->lastError(), QStringLiteral("Failed to connect to camera: no thread: Resource temporarily unavailable"));

    QVERIFY(connectNow());
    QVERIFY(m_camera->isConnected());
    QVERIFY(m_sim->sessionOpen(m_body));
}

QTEST_MAIN(TestCameraFaults)
#include "tst_camerafaults.moc"
