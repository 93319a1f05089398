// The camera front driven through the multiplexer, the Canon service and adapter and the Canon
// layer into the simulated camera SDK: nothing between the front and the simulated body is scripted.
#include "scriptedcamera.h"

#include "camera/brands/brandservice.h"
#include "camera/cameracontroller.h"
#include "camera/canon/layertiming.h"
#include "camera/dualsdkcontroller.h"
#include "platform/edsdk/sim/edssimulator.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QtTest>

#include <memory>

class TestCameraFrontCanon : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    // In this order: they share one camera front and one simulated body.
    void connectFillsTheListsAndLabelsChanges();
    void captureProducesAFile();
    void failedDownloadIsReportedAsSuch();
    void unplugThenReplugReconnectsWithBackOff();
    void failedSwitchToAnAbsentBrandEndsDisconnected();
    void modeDialOffMStopsLiveViewAndReportsVideoMode();
    void brandSwitchAwayFromSonyRestartsWithTheSameArguments();

private:
    bool connectOnce()
    {
        QSignalSpy finished(m_camera.get(), &CameraController::connectFinished);
        QMetaObject::invokeMethod(m_camera.get(), "onWatchdogTimeout");
        return finished.wait(TestWaits::kLongMs) && finished.first().first().toBool();
    }
    QTimer *watchdog() const { return m_camera->findChild<QTimer *>(QStringLiteral("connectionWatchdog")); }

    TestSandbox m_dir;
    QString m_oldCwd;
    std::shared_ptr<EdsSimulator> m_sim;
    int m_body = 0;
    std::unique_ptr<CameraController> m_camera;
};

void TestCameraFrontCanon::initTestCase()
{
    // The Canon layer writes its own app.log into the working folder.
    m_oldCwd = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
    CameraApp::LayerTiming::setScale(0.1);
    m_sim = std::make_shared<EdsSimulator>();
    m_sim->setBusyWindowMs(25); // scaled like the layer's pauses
    setEdsApi(m_sim);
    EdsSimulator::CameraSpec spec;
    spec.captureWidth = 600;
    spec.captureHeight = 400;
    spec.evfWidth = 320;
    spec.evfHeight = 212;
    m_body = m_sim->addCamera(spec);
    m_sim->setModeDial(m_body, EdsSimulator::ModeManual);
    m_sim->setCameraProperty(m_body, 0x402, 0x60); // ISO 800

    m_camera = std::make_unique<CameraController>();
    watchdog()->stop(); // the test ticks it by hand
    m_camera->setSessionStoragePath(m_dir.filePath("session"));
}

void TestCameraFrontCanon::cleanupTestCase()
{
    m_camera.reset();
    setEdsApi(nullptr);
    CameraApp::LayerTiming::setScale(1.0);
    QDir::setCurrent(m_oldCwd);
}

void TestCameraFrontCanon::connectFillsTheListsAndLabelsChanges()
{
    QVERIFY(connectOnce());
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isConnected(), TestWaits::kLongMs);
    QCOMPARE(m_camera->cameraModel(), QStringLiteral("Canon EOS R6"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_camera->isoList().isEmpty(), TestWaits::kLongMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_camera->apertureList().isEmpty(), TestWaits::kLongMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_camera->shutterSpeedList().isEmpty(), TestWaits::kLongMs);
    QVERIFY(m_camera->isoList().contains("100"));
    QVERIFY(!m_camera->isoList().contains("Auto"));
    QVERIFY(m_camera->apertureList().contains("5.6"));
    QVERIFY(m_camera->shutterSpeedList().contains("1/125"));
    QCOMPARE(m_camera->iso(), QStringLiteral("800"));
    QCOMPARE(m_camera->pictureStyleList().size(), 11);
    QCOMPARE(m_camera->pictureStyleName(), QStringLiteral("Standard"));

    // Turned at the camera while a scan runs: the new value arrives as its label, and the scan that
    // read the camera before the turn does not put the old value back. (The layer itself ignores
    // property events while a freshly opened body boots.)
    QTest::qWait(CameraApp::LayerTiming::scaled(2000));
    QSignalSpy scanned(m_camera.get(), &CameraController::isoListChanged);
    QVERIFY(m_camera->fetchCameraPropertyLists());
    m_sim->setCameraProperty(m_body, 0x402, 0x48);
    m_sim->setCameraProperty(m_body, 0x406, 0x78); // 1/250 in the value table
    QTRY_COMPARE_WITH_TIMEOUT(m_camera->iso(), QStringLiteral("100"), TestWaits::kLongMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_camera->shutterSpeed(), QStringLiteral("1/250"), TestWaits::kLongMs);
    QTRY_VERIFY_WITH_TIMEOUT(!scanned.isEmpty(), TestWaits::kLongMs);
    QCOMPARE(m_camera->iso(), QStringLiteral("100"));
    QCOMPARE(m_camera->shutterSpeed(), QStringLiteral("1/250"));
}

void TestCameraFrontCanon::captureProducesAFile()
{
    QSignalSpy captured(m_camera.get(), &CameraController::imageCaptured);
    QSignalSpy errors(m_camera.get(), &CameraController::error);
    QVERIFY(m_camera->takePicture());
    QVERIFY(captured.wait(TestWaits::kLongMs));
    const QFileInfo file(captured.first().first().toString());
    QVERIFY(file.exists());
    QVERIFY(file.size() > 0);
    QCOMPARE(file.absolutePath(), QDir(m_dir.filePath("session")).absolutePath());
    QCOMPARE(QImage(file.filePath()).size(), QSize(600, 400));
    QCOMPARE(m_sim->capturesTaken(), 1);
    QCOMPARE(errors.size(), 0);
}

// The camera took the picture but the file could not be written here: the guest hears that the
// photo was not saved, at once, and the capture watchdog does not follow with "no response".
void TestCameraFrontCanon::failedDownloadIsReportedAsSuch()
{
    QSignalSpy captured(m_camera.get(), &CameraController::imageCaptured);
    QSignalSpy errors(m_camera.get(), &CameraController::error);
    m_sim->scriptResults(EdsSimulator::Op::CreateFileStream, {Eds::FileOpenError});
    // Full-length layer bounds here: a loaded machine must not turn the press into a time-out.
    CameraApp::LayerTiming::setScale(1.0);
    QVERIFY(m_camera->takePicture());
    QVERIFY(errors.wait(TestWaits::kLongMs));
    QVERIFY2(errors.first().first().toString().startsWith(QStringLiteral("Không lưu được ảnh từ máy ảnh (mã lỗi 0x23)")),
             qPrintable(errors.first().first().toString()));
    auto *captureWatchdog = m_camera->findChild<QTimer *>(QStringLiteral("captureWatchdog"));
    QVERIFY(captureWatchdog);
    QTRY_VERIFY_WITH_TIMEOUT(!captureWatchdog->isActive(), TestWaits::kLongMs);
    QCOMPARE(captured.size(), 0);
    QCOMPARE(m_sim->capturesTaken(), 2);

    // The next shot is not disturbed by the failed one.
    QVERIFY(m_camera->takePicture());
    QVERIFY(captured.wait(TestWaits::kLongMs));
    QCOMPARE(errors.size(), 1);
    CameraApp::LayerTiming::setScale(0.1);
}

void TestCameraFrontCanon::unplugThenReplugReconnectsWithBackOff()
{
    QTest::qWait(2600); // past the Canon boot window, when a disconnect is taken seriously
    m_sim->unplugCamera(m_body);
    QTRY_VERIFY_WITH_TIMEOUT(!m_camera->isConnected(), TestWaits::kLongMs);

    // Each failed tick waits longer: 5 s, then 10 s, then 20 s.
    QVERIFY(!connectOnce());
    QCOMPARE(watchdog()->interval(), 5000);
    QVERIFY(!connectOnce());
    QCOMPARE(watchdog()->interval(), 10000);
    QVERIFY(!connectOnce());
    QCOMPARE(watchdog()->interval(), 20000);
    QCOMPARE(m_camera->lastError(), QStringLiteral("No cameras found"));

    // Back: the next tick connects and the watchdog returns to 5 s.
    m_sim->replugCamera(m_body);
    QVERIFY(connectOnce());
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isConnected(), TestWaits::kLongMs);
    QCOMPARE(watchdog()->interval(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isLiveViewActive(), TestWaits::kLongMs);
    // Nothing used the camera object the unplug retired.
    QCOMPARE(m_sim->staleReferenceCalls(), 0);
}

// The connect to the new brand closes the Canon session first (a disconnect the bridge drops while
// the connect runs); when no body of that brand answers, the booth must not go on reading "ready".
void TestCameraFrontCanon::failedSwitchToAnAbsentBrandEndsDisconnected()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isConnected(), TestWaits::kLongMs);
    QSignalSpy connection(m_camera.get(), &CameraController::isConnectedChanged);
    m_camera->setCameraType("Nikon"); // no Nikon library or body here
    QSignalSpy finished(m_camera.get(), &CameraController::connectFinished);
    m_camera->connectAsync();
    QVERIFY(finished.wait(TestWaits::kLongMs));
    QVERIFY(!finished.first().first().toBool());
    QVERIFY(!m_camera->isConnected());
    QVERIFY(!connection.isEmpty());
    QVERIFY(!m_camera->lastError().isEmpty());
    QVERIFY(!DualSDKController::instance().isConnected());

    // Back to the Canon body, which is still there.
    m_camera->setCameraType("Canon");
    QVERIFY(connectOnce());
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isConnected(), TestWaits::kLongMs);
}

void TestCameraFrontCanon::modeDialOffMStopsLiveViewAndReportsVideoMode()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isLiveViewActive(), TestWaits::kLongMs);
    QVERIFY(!m_camera->cameraInVideoMode());
    QTest::qWait(2600); // a freshly opened body's own property chatter is ignored for a moment
    m_sim->setModeDial(m_body, EdsSimulator::ModeProgram);
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->cameraInVideoMode(), TestWaits::kLongMs);
    QCOMPARE(m_camera->cameraAEMode(), int(EdsSimulator::ModeProgram));
    QTRY_VERIFY_WITH_TIMEOUT(!m_camera->isLiveViewActive(), TestWaits::kLongMs);
    // Let go until the dial is back on M.
    QTRY_VERIFY_WITH_TIMEOUT(!DualSDKController::instance().isConnected(), TestWaits::kLongMs);
    QVERIFY(!m_camera->startLiveView());
}

void TestCameraFrontCanon::brandSwitchAwayFromSonyRestartsWithTheSameArguments()
{
    // A Sony SDK that came up in this process: leaving it needs a fresh process.
    static ScriptedCamera sony;
    DualSDKController::instance().setAdapter(CameraBrand::Sony, &sony);
    QStringList launched;
    QString program;
    m_camera->setRestartLauncher([&](const QString &p, const QStringList &args) {
        program = p;
        launched = args;
        return true;
    });
    m_camera->setCameraType("Sony");
    QVERIFY(DualSDKController::instance().sonyServiceInitialized());
    QSignalSpy status(m_camera.get(), &CameraController::statusMessage);
    m_camera->setCameraType("Canon");
    QCOMPARE(m_camera->cameraType(), QStringLiteral("Canon"));
    QCOMPARE(status.last().first().toString(), QStringLiteral("Đang khởi động lại ứng dụng để chuyển sang máy Canon..."));
    QCOMPARE(QSettings().value("camera_type").toString(), QStringLiteral("Canon"));
    QTest::qWait(1700); // a check that nothing (more) happens: it can only watch for a while
    QVERIFY(program.isEmpty()); // started only once this instance has let its SDKs go
    m_camera.reset();
    QCOMPARE(program, QCoreApplication::applicationFilePath());
    QCOMPARE(launched, QCoreApplication::arguments().mid(1));
    QVERIFY(!DualSDKController::instance().sonyServiceInitialized());
    DualSDKController::instance().setAdapter(CameraBrand::Sony, nullptr);
}

QTEST_MAIN(TestCameraFrontCanon)
#include "tst_camerafrontcanon.moc"
