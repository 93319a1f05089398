#include "scriptedcamera.h"

#include "app/providers/liveviewimageprovider.h"
#include "camera/cameracontroller.h"
#include "camera/cameraeventbridge.h"
#include "camera/dualsdkcontroller.h"
#include "platform/webcam/sim/syntheticwebcamsource.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QScopeGuard>
#include <QSettings>
#include <QtTest>

#include <memory>
#include <thread>

class TestCameraController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connectsThroughTheMultiplexer();
    void liveFramesReachTheProvider();
    void liveViewRefusedIsReported();
    void modeDialOffMStopsLiveView();
    void captureAnnouncesTheDownloadedFile();
    void captureErrorTexts_data();
    void captureErrorTexts();
    void settersSendCodes_data();
    void settersSendCodes();
    void settersNeedACamera();
    void watchdogConnectsByItself();
    void sourceSwitchAnnouncesTheConnection();
    void absentWebcamIsSaidOnceAndBacksOff();
    void placeholderWithoutCamera();
    void layerThreadEventsLandOnTheFrontsThread();
    void labelNewerThanAScanWins();
    void hungScanIsGivenUpAndNeverHoldsShutdown();
    void failedShotStopsCountingAsPending();
    void liveViewLimitsWrittenOnlyWhenChanged();
    void startLineNamesTheLiveViewSource_data();
    void startLineNamesTheLiveViewSource();

private:
    bool connectCamera()
    {
        QSignalSpy finished(m_camera.get(), &CameraController::connectFinished);
        m_camera->connectAsync();
        return finished.wait(TestWaits::kLongMs) && finished.first().first().toBool();
    }

    TestSandbox m_dir;
    ScriptedCamera m_sdk;
    std::unique_ptr<LiveViewImageProvider> m_live;
    std::unique_ptr<CameraController> m_camera;
};

void TestCameraController::initTestCase()
{
    DualSDKController::instance().setAdapter(CameraBrand::Canon, &m_sdk);
}

void TestCameraController::init()
{
    m_sdk.cameraPresent = true;
    m_sdk.liveViewRefused = false;
    m_sdk.modeDial = -1;
    m_live = std::make_unique<LiveViewImageProvider>();
    m_camera = std::make_unique<CameraController>();
    m_camera->setLiveViewImageProvider(m_live.get());
    m_camera->setSessionStoragePath(m_dir.filePath("session"));
}

void TestCameraController::cleanup()
{
    m_camera.reset();
    m_live.reset();
}

void TestCameraController::connectsThroughTheMultiplexer()
{
    QSignalSpy connected(m_camera.get(), &CameraController::isConnectedChanged);
    QVERIFY(connectCamera());
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isConnected(), TestWaits::kLongMs);
    // A Canon camera drops its connection once while booting: ignored for 2.5 s after connecting.
    // Sent at once: on a loaded machine the waits below may outlast the window.
    m_sdk.emitEvent({CameraApp::Disconnected, "boot blip"});
    QVERIFY(m_camera->isConnected());
    QCOMPARE(m_camera->cameraModel(), QStringLiteral("Scripted EOS"));
    // A successful background connect starts live view, and the scan fills the lists.
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isLiveViewActive(), TestWaits::kLongMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_camera->isoList(), QStringList({"100", "200", "400"}), TestWaits::kLongMs);
    QCOMPARE(m_camera->iso(), QStringLiteral("100")); // Auto shows the first real value
    QCOMPARE(QString::fromStdString(m_sdk.saveDirectory), m_dir.filePath("session") + "/");

    // Past the window a disconnect is one.
    QTest::qWait(2600);
    m_sdk.emitEvent({CameraApp::Disconnected, "gone"});
    QVERIFY(!m_camera->isConnected());
}

void TestCameraController::liveFramesReachTheProvider()
{
    QVERIFY(connectCamera());
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isLiveViewActive(), TestWaits::kLongMs);
    QSignalSpy frames(m_camera.get(), &CameraController::frameReady);
    QImage big(1920, 1280, QImage::Format_RGB32);
    big.fill(Qt::black);
    for (int y = 0; y < big.height(); ++y)
        for (int x = 0; x < 200; ++x)
            big.setPixel(x, y, qRgb(255, 255, 255)); // white band on the left

    // Nobody watching: frames are taken but not decoded.
    m_sdk.pushFrame(big);
    QTest::qWait(100); // a check that nothing (more) happens: it can only watch for a while
    QCOMPARE(frames.size(), 0);
    QVERIFY(m_camera->currentFrameJpeg().isEmpty());

    m_camera->addLiveViewViewer();
    m_sdk.pushFrame(big);
    QVERIFY(frames.wait(TestWaits::kLongMs));
    QSize size;
    QImage shown = m_live->requestImage("frame_1", &size, QSize());
    QCOMPARE(size, QSize(960, 640));
    QVERIFY(qRed(shown.pixel(10, 320)) > 200);

    m_camera->setMirrorMode(true);
    m_sdk.pushFrame(big);
    QVERIFY(frames.wait(TestWaits::kLongMs));
    shown = m_live->requestImage("frame_2", nullptr, QSize());
    QVERIFY(qRed(shown.pixel(959 - 10, 320)) > 200);
    QVERIFY(qRed(shown.pixel(10, 320)) < 60);

    const QByteArray jpeg = m_camera->currentFrameJpeg();
    QVERIFY(jpeg.startsWith("\xFF\xD8"));
    QCOMPARE(QImage::fromData(jpeg, "JPG").size(), QSize(960, 640));
    m_camera->removeLiveViewViewer();
    QVERIFY(m_camera->stopLiveView());
    QVERIFY(!m_camera->isLiveViewActive());
}

void TestCameraController::liveViewRefusedIsReported()
{
    m_sdk.liveViewRefused = true;
    QSignalSpy errors(m_camera.get(), &CameraController::error);
    QVERIFY(connectCamera());
    QTRY_VERIFY_WITH_TIMEOUT(errors.size() >= 1, TestWaits::kLongMs);
    QCOMPARE(m_camera->lastError(), QStringLiteral("Failed to start live view: scripted failure"));
    QVERIFY(!m_camera->isLiveViewActive());
}

void TestCameraController::modeDialOffMStopsLiveView()
{
    m_sdk.modeDial = 3; // M
    QVERIFY(connectCamera());
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isLiveViewActive(), TestWaits::kLongMs);
    QVERIFY(!m_camera->cameraInVideoMode());

    // The guest turns the dial to video: live view stops and the camera is let go.
    QSignalSpy videoMode(m_camera.get(), &CameraController::cameraInVideoModeChanged);
    m_sdk.modeDial = 0x14;
    CameraApp::CameraEvent dial{CameraApp::PropertyChanged, "dial"};
    dial.propertyId = 0x436;
    dial.propertyValue = 0x14;
    m_sdk.emitEvent(dial);
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->cameraInVideoMode(), TestWaits::kLongMs);
    QCOMPARE(m_camera->cameraAEMode(), 0x14);
    QVERIFY(!m_camera->isLiveViewActive());
    QTRY_VERIFY_WITH_TIMEOUT(!m_sdk.isConnected(), TestWaits::kLongMs);
    QVERIFY(!m_camera->startLiveView());

    // Back on M: live view comes back by itself.
    m_sdk.connectCamera(0);
    m_sdk.modeDial = 3;
    dial.propertyValue = 3;
    m_sdk.emitEvent(dial);
    QTRY_VERIFY_WITH_TIMEOUT(!m_camera->cameraInVideoMode(), TestWaits::kLongMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isLiveViewActive(), TestWaits::kLongMs);
    QCOMPARE(videoMode.size(), 2);
}

void TestCameraController::captureAnnouncesTheDownloadedFile()
{
    QVERIFY(connectCamera());
    QSignalSpy captured(m_camera.get(), &CameraController::imageCaptured);
    QSignalSpy errors(m_camera.get(), &CameraController::error);
    QVERIFY(m_camera->takePicture());
    QTRY_COMPARE_WITH_TIMEOUT(m_sdk.photosTaken, 1, TestWaits::kLongMs);
    const QString path = m_dir.filePath("session/IMG_0001.JPG");
    QImage(64, 48, QImage::Format_RGB32).save(path, "JPG");
    CameraApp::CameraEvent done{CameraApp::CaptureCompleted, "saved"};
    done.filePath = path.toStdString();
    m_sdk.emitEvent(done);
    QVERIFY(captured.wait(TestWaits::kLongMs));
    QCOMPARE(captured.first().first().toString(), path);

    // An empty file is an error, not a photo.
    const QString empty = m_dir.filePath("session/IMG_0002.JPG");
    QFile(empty).open(QIODevice::WriteOnly);
    done.filePath = empty.toStdString();
    m_sdk.emitEvent(done);
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, TestWaits::kLongMs);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("Ảnh chụp bị lỗi (file rỗng). Vui lòng thử lại."));
    QCOMPARE(captured.size(), 1);
}

void TestCameraController::captureErrorTexts_data()
{
    QTest::addColumn<uint>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("focus") << 0x8D01u << QStringLiteral("Máy ảnh không lấy nét được. Hãy chỉnh lại khoảng cách hoặc ánh sáng rồi chụp lại.");
    QTest::newRow("flash") << 0x8D0Au << QStringLiteral("Đèn flash đang nạp điện. Vui lòng chờ vài giây rồi chụp lại.");
    QTest::newRow("saving the transferred file") << 0x23u
        << QStringLiteral("Không lưu được ảnh từ máy ảnh (mã lỗi 0x23). Vui lòng kiểm tra thư mục lưu ảnh rồi chụp lại.");
    QTest::newRow("other") << 0x8D02u << QStringLiteral("Không thể chụp ảnh (mã lỗi 0x8d02). Vui lòng thử lại.");
}

void TestCameraController::captureErrorTexts()
{
    QFETCH(uint, code);
    QFETCH(QString, text);
    QSignalSpy errors(m_camera.get(), &CameraController::error);
    CameraApp::CameraEvent event{CameraApp::CaptureError, "capture failed"};
    event.errorCode = code;
    QVERIFY(connectCamera());
    m_sdk.emitEvent(event);
    QCOMPARE(errors.last().first().toString(), text);
    QCOMPARE(CameraEventBridge::captureErrorText(code), text);
}

void TestCameraController::settersSendCodes_data()
{
    QTest::addColumn<QString>("setter");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("code");
    QTest::newRow("iso") << "iso" << "200" << 200;
    QTest::newRow("iso not a number") << "iso" << "abc" << 0;
    QTest::newRow("ev label") << "ev" << "+1/3" << 3;
    QTest::newRow("ev negative label") << "ev" << "-1 2/3" << -13;
    QTest::newRow("ev number") << "ev" << "-8" << -8;
    QTest::newRow("wb label") << "wb" << "Daylight" << 1;
    QTest::newRow("wb vietnamese") << "wb" << "Dưới nước" << 11;
    QTest::newRow("wb hex") << "wb" << "WB 0x10" << 16;
}

void TestCameraController::settersSendCodes()
{
    QFETCH(QString, setter);
    QFETCH(QString, value);
    QFETCH(int, code);
    QVERIFY(connectCamera());
    if (setter == "iso") {
        QVERIFY(m_camera->setIso(value));
        QCOMPARE(m_sdk.lastIso, code);
        QCOMPARE(m_camera->iso(), value);
    } else if (setter == "ev") {
        QVERIFY(m_camera->setExposureCompensation(value));
        QCOMPARE(m_sdk.lastEv, code);
    } else {
        QVERIFY(m_camera->setWhiteBalance(value));
        QCOMPARE(m_sdk.lastWb, code);
        QCOMPARE(m_camera->whiteBalance(), value);
    }
}

void TestCameraController::settersNeedACamera()
{
    QSignalSpy errors(m_camera.get(), &CameraController::error);
    m_sdk.disconnectCamera();
    QVERIFY(!m_camera->setIso("100"));
    QCOMPARE(errors.last().first().toString(), QStringLiteral("Camera not connected"));
    QVERIFY(!m_camera->getCurrentIso()); // no snapshot without a camera
}

void TestCameraController::watchdogConnectsByItself()
{
    // Nobody asks for a connection: the watchdog makes it on its first tick.
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isConnected(), TestWaits::kLongMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isLiveViewActive(), TestWaits::kLongMs);
}

// Under "Webcam" the connection is the webcam's: a switch to a webcam source with no webcam open
// must tell the screens, which otherwise keep showing the tethered camera as ready.
void TestCameraController::sourceSwitchAnnouncesTheConnection()
{
    QVERIFY(connectCamera());
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isConnected(), TestWaits::kLongMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isLiveViewActive(), TestWaits::kLongMs);
    QSignalSpy connection(m_camera.get(), &CameraController::isConnectedChanged);
    QSignalSpy live(m_camera.get(), &CameraController::isLiveViewActiveChanged);
    m_camera->setCameraType("Webcam");
    QVERIFY(!m_camera->isConnected());
    QCOMPARE(connection.size(), 1);
    QVERIFY(!m_camera->isLiveViewActive());
    QCOMPARE(live.size(), 1);

    m_camera->setCameraType("Canon");
    QVERIFY(m_camera->isConnected());
    QCOMPARE(connection.size(), 2);
    m_camera->setCameraType("Canon"); // unchanged: no signal
    QCOMPARE(connection.size(), 2);
}

// "Webcam / Cam laptop" on a machine with no webcam: said once (one connection change, one
// error), tried again less and less often, and the body's live view does not go on streaming
// behind the webcam nobody sees.
void TestCameraController::absentWebcamIsSaidOnceAndBacksOff()
{
    // Whatever happens here, the next test's camera starts as a Canon body again.
    const auto restore = qScopeGuard([] {
        QSettings().setValue(QStringLiteral("camera_type"), QStringLiteral("Canon"));
        setWebcamSourceFactory({});
    });
    setWebcamSourceFactory([] {
        auto source = std::make_unique<SyntheticWebcamSource>();
        source->setDevices({}); // no inputs
        return source;
    });
    QVERIFY(connectCamera());
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isLiveViewActive(), TestWaits::kLongMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_sdk.streaming, TestWaits::kLongMs);
    QSignalSpy connection(m_camera.get(), &CameraController::isConnectedChanged);
    QSignalSpy errors(m_camera.get(), &CameraController::error);
    QSignalSpy finished(m_camera.get(), &CameraController::connectFinished);
    m_camera->setCameraType("Webcam");
    QVERIFY(!m_sdk.streaming);
    QCOMPARE(connection.size(), 1);
    auto *watchdog = m_camera->findChild<QTimer *>(QStringLiteral("connectionWatchdog"));
    QVERIFY(watchdog);
    // The watchdog's tries: after 5 s, then after 10 s more.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, TestWaits::kLongMs);
    QVERIFY(!finished.at(0).first().toBool());
    QVERIFY(!finished.at(1).first().toBool());
    QCOMPARE(watchdog->interval(), 10000);
    QCOMPARE(connection.size(), 1);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("Không tìm thấy webcam nào. Vui lòng kiểm tra kết nối."));
    QVERIFY(!m_camera->isConnected());

    // Back to the body whose session is still open: its picture comes back.
    m_camera->setCameraType("Canon");
    QTRY_VERIFY_WITH_TIMEOUT(m_sdk.streaming, TestWaits::kLongMs);
    QVERIFY(m_camera->isLiveViewActive());
    m_camera.reset();
}

void TestCameraController::placeholderWithoutCamera()
{
    m_sdk.disconnectCamera();
    m_camera->setCurrentSessionId("session_20250101_101010_ABCD");
    QSignalSpy completed(m_camera.get(), &CameraController::captureCompleted);
    QSignalSpy captured(m_camera.get(), &CameraController::imageCaptured);
    QSignalSpy errors(m_camera.get(), &CameraController::error);
    const QDir session(m_dir.filePath("session"));
    const QStringList before = session.entryList(QDir::Files);

    // Without a camera the shot fails, and no picture is made up.
    QVERIFY(!m_camera->takePicture());
    QCOMPARE(errors.size(), 1);
    QTest::qWait(1000); // a check that nothing (more) happens: it can only watch for a while
    QCOMPARE(completed.size(), 0);
    QCOMPARE(captured.size(), 0);
    QCOMPARE(session.entryList(QDir::Files), before);

    // Only the developer switch makes a placeholder.
    qputenv("MARQUELAN_DEV_PLACEHOLDER_CAPTURE", "1");
    const bool taken = m_camera->takePicture();
    qunsetenv("MARQUELAN_DEV_PLACEHOLDER_CAPTURE");
    QVERIFY(taken);
    QVERIFY(captured.wait(TestWaits::kLongMs));
    QCOMPARE(completed.size(), 1);
    const QString path = captured.first().first().toString();
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("MOCK_session_20250101_101010_ABCD_0001.jpg"));
    QCOMPARE(QImage(path).size(), QSize(1920, 1080));

    // The count starts again (as after a restart): the first picture keeps its file.
    QFile first(path);
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QByteArray firstBytes = first.readAll();
    first.close();
    m_camera->setCurrentSessionId("session_20250101_101010_ABCD");
    qputenv("MARQUELAN_DEV_PLACEHOLDER_CAPTURE", "1");
    const bool again = m_camera->takePicture();
    qunsetenv("MARQUELAN_DEV_PLACEHOLDER_CAPTURE");
    QVERIFY(again);
    QVERIFY(captured.wait(TestWaits::kLongMs));
    QCOMPARE(QFileInfo(captured.last().first().toString()).fileName(),
             QStringLiteral("MOCK_session_20250101_101010_ABCD_0001_1.jpg"));
    QVERIFY(first.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), firstBytes);
}

void TestCameraController::layerThreadEventsLandOnTheFrontsThread()
{
    QVERIFY(connectCamera());
    QTRY_VERIFY_WITH_TIMEOUT(m_camera->isLiveViewActive(), TestWaits::kLongMs);
    QThread *signalledOn = nullptr;
    connect(m_camera.get(), &CameraController::isLiveViewActiveChanged, this,
            [&signalledOn] { signalledOn = QThread::currentThread(); }, Qt::DirectConnection);
    auto fromLayerThread = [this](CameraApp::CameraEventType type) {
        std::thread([this, type] { m_sdk.emitEvent({type, "layer thread"}); }).join();
    };

    // The layer's thread only hands the event over; the front changes on its own thread.
    fromLayerThread(CameraApp::LiveViewStopped);
    QVERIFY(m_camera->isLiveViewActive());
    QTRY_VERIFY_WITH_TIMEOUT(!m_camera->isLiveViewActive(), TestWaits::kLongMs);
    QCOMPARE(signalledOn, m_camera->thread());

    // A front destroyed before the handed-over event runs is not touched by it.
    fromLayerThread(CameraApp::LiveViewStarted);
    m_camera.reset();
    QTest::qWait(50);
}

void TestCameraController::labelNewerThanAScanWins()
{
    QVERIFY(connectCamera());
    // The scan shows the first value for Auto.
    QTRY_COMPARE_WITH_TIMEOUT(m_camera->iso(), QStringLiteral("100"), TestWaits::kLongMs);

    // A scan reads the camera, then the dial turns before that scan's result is applied.
    m_sdk.holdNextScan = true;
    QVERIFY(m_camera->fetchCameraPropertyLists());
    QVERIFY(m_sdk.scanEntered.tryAcquire(1, TestWaits::kLongMs));
    CameraApp::CameraEvent turned{CameraApp::PropertyChanged, "dial"};
    turned.propertyId = 0x402;
    turned.propertyValue = 0x50;
    m_sdk.emitEvent(turned);
    QTRY_COMPARE_WITH_TIMEOUT(m_camera->iso(), QStringLiteral("200"), TestWaits::kLongMs);
    QSignalSpy lists(m_camera.get(), &CameraController::isoListChanged);
    m_sdk.scanRelease.release();
    QVERIFY(lists.wait(TestWaits::kLongMs));
    QCOMPARE(m_camera->iso(), QStringLiteral("200"));
    QCOMPARE(m_camera->isoList(), QStringList({"100", "200", "400"}));

    // A scan that starts after the label reads the camera as it is now.
    QVERIFY(m_camera->fetchCameraPropertyLists());
    QVERIFY(lists.wait(TestWaits::kLongMs));
    QCOMPARE(m_camera->iso(), QStringLiteral("100"));

    // A value set here counts as newer too.
    m_sdk.holdNextScan = true;
    QVERIFY(m_camera->fetchCameraPropertyLists());
    QVERIFY(m_sdk.scanEntered.tryAcquire(1, TestWaits::kLongMs));
    QVERIFY(m_camera->setIso("400"));
    m_sdk.scanRelease.release();
    QVERIFY(lists.wait(TestWaits::kLongMs));
    QCOMPARE(m_camera->iso(), QStringLiteral("400"));
}

void TestCameraController::hungScanIsGivenUpAndNeverHoldsShutdown()
{
    QVERIFY(connectCamera());
    QTRY_VERIFY_WITH_TIMEOUT(!m_camera->isoList().isEmpty(), TestWaits::kLongMs);
    m_camera->setPropertyScanBound(TestWaits::kLongMs);
    m_sdk.holdNextScan = true;
    QVERIFY(m_camera->fetchCameraPropertyLists());
    QVERIFY(m_sdk.scanEntered.tryAcquire(1, TestWaits::kLongMs));

    // Within the bound a second request joins the running scan; past it, a new scan runs. The
    // bound is cut only once the scan has hung longer than it, so a slow machine cannot reach
    // the joining request past it.
    QSignalSpy lists(m_camera.get(), &CameraController::isoListChanged);
    QVERIFY(m_camera->fetchCameraPropertyLists());
    QVERIFY(!lists.wait(300)); // nothing comes from the held scan: it can only watch for a while
    m_camera->setPropertyScanBound(200);
    QVERIFY(m_camera->fetchCameraPropertyLists());
    QVERIFY(lists.wait(TestWaits::kLongMs));

    // The hung read still blocks its thread: destroying the front does not wait for it.
    m_camera.reset();
    m_sdk.scanRelease.release();
    // Its late result reaches nobody; a new front scans as usual.
    m_camera = std::make_unique<CameraController>();
    QVERIFY(connectCamera());
    QTRY_VERIFY_WITH_TIMEOUT(!m_camera->isoList().isEmpty(), TestWaits::kLongMs);
}

void TestCameraController::failedShotStopsCountingAsPending()
{
    QVERIFY(connectCamera());
    QSignalSpy errors(m_camera.get(), &CameraController::error);
    QTimer *watchdog = m_camera->findChild<QTimer *>(QStringLiteral("captureWatchdog"));
    const int before = m_sdk.photosTaken;
    QVERIFY(m_camera->takePicture());
    QTRY_COMPARE_WITH_TIMEOUT(m_sdk.photosTaken, before + 1, TestWaits::kLongMs);
    QVERIFY(!m_camera->fetchCameraPropertyLists()); // postponed while a shot is pending
    QVERIFY(watchdog->isActive());

    // The body refuses the next two shutter presses: each refused shot stops counting as pending,
    // the one still waiting for its file keeps the watchdog running.
    m_sdk.shutterRefused = true;
    QVERIFY(m_camera->takePicture());
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, TestWaits::kLongMs);
    QCOMPARE(errors.last().first().toString(), QStringLiteral("Máy ảnh không chụp được: scripted failure"));
    QVERIFY(watchdog->isActive());
    QVERIFY(!m_camera->fetchCameraPropertyLists());
    // The first shot's file arrives; then a refused shot leaves nothing pending.
    const QString path = m_dir.filePath("session/IMG_0001.JPG");
    QImage(64, 48, QImage::Format_RGB32).save(path, "JPG");
    CameraApp::CameraEvent done{CameraApp::CaptureCompleted, "saved"};
    done.filePath = path.toStdString();
    QSignalSpy arrived(m_camera.get(), &CameraController::captureFileArrived);
    m_sdk.emitEvent(done);
    QVERIFY(arrived.wait(TestWaits::kLongMs));
    QVERIFY(!watchdog->isActive());
    QVERIFY(m_camera->takePicture());
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 2, TestWaits::kLongMs);
    QVERIFY(!watchdog->isActive()); // no "no answer" text will follow
    QVERIFY(m_camera->fetchCameraPropertyLists());
    m_sdk.shutterRefused = false;
}

QTEST_MAIN(TestCameraController)


// The window sets the live-view size and rate at every start; the settings file is only rewritten
// when a value changes (a write syncs the file on the GUI thread), and what is stored reads back.
void TestCameraController::liveViewLimitsWrittenOnlyWhenChanged()
{
    const QString file = QSettings().fileName();
    QFile::remove(file);
    m_camera->setMaxLiveViewWidth(960);
    m_camera->setTargetLiveViewFps(30);
    QVERIFY(!QFile::exists(file));
    m_camera->setMaxLiveViewWidth(1280);
    QVERIFY(QFile::exists(file));
    const QDateTime written = QFileInfo(file).lastModified();
    QTest::qWait(20);
    m_camera->setMaxLiveViewWidth(1280);
    m_camera->setTargetLiveViewFps(30);
    QCOMPARE(QFileInfo(file).lastModified(), written);
    m_camera->setTargetLiveViewFps(24);
    QCOMPARE(QSettings().value("live_view_max_width").toInt(), 1280);
    QCOMPARE(QSettings().value("live_view_target_fps").toInt(), 24);
    m_camera->setMaxLiveViewWidth(960); // back to the default: stored, not dropped
    QCOMPARE(QSettings().value("live_view_max_width").toInt(), 960);
}

// The start-up line says which live view the front was built for, as stored.
void TestCameraController::startLineNamesTheLiveViewSource_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("said");
    QTest::newRow("webcam") << "webcam" << "true";
    QTest::newRow("camera body") << "sdk" << "false";
}

void TestCameraController::startLineNamesTheLiveViewSource()
{
    QFETCH(QString, stored);
    QFETCH(QString, said);
    m_camera.reset();
    const auto restore = qScopeGuard([] { QSettings().remove(QStringLiteral("liveview_source")); });
    QSettings().setValue(QStringLiteral("liveview_source"), stored);
    const QRegularExpression line(
        QStringLiteral("^CameraController: preferred camera type = \"Canon\" \\| webcam mode = %1$").arg(said));
    QTest::ignoreMessage(QtDebugMsg, line);
    m_camera = std::make_unique<CameraController>();
    QCOMPARE(m_camera->useWebcamLiveView(), stored == QLatin1String("webcam"));
}

#include "tst_cameracontroller.moc"
