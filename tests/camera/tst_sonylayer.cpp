// The Sony layer and its adapter against the simulated Cr_Core that sits next to this program.
#include "canontestfixture.h" // RecordingListener

#include "camera/adapters/sonysdkadapter.h"
#include "camera/dualsdkcontroller.h"
#include "camera/sdk/camerapropertyids.h"
#include "camera/sony/sonycameracontroller.h"
#include "platform/sony/sim/crsimcontrol.h"
#include "tests/common/testwaits.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <future>

using SonyApp::SonyCameraController;

class TestSonyLayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void enumerationAndConnect();
    void connectProblems_data();
    void connectProblems();
    void hungEnumerationEndsAtItsBound();
    void captureDeliversTheDownloadedFile();
    void restartedCounterKeepsTheEarlierPhoto();
    void busyShutterIsRefused();
    void downloadedNamesStayInTheSaveFolder_data();
    void downloadedNamesStayInTheSaveFolder();
    void liveViewStreamsFramesAtItsRate();
    void unplugDuringLiveViewResumesAfterReplug();
    void overlappingScansKeepOneList();
    void replugGivesTheOldDeviceBack();
    void buttonAndStepOperations();
    void liveViewFrameFetchAndItsDiagnostics();
    void adapterSpeaksForTheLayer();

private:
    SonyCameraController &layer() { return SonyCameraController::instance(); }
    void connectOne();
    int logCount(const std::string &part)
    {
        std::lock_guard g(logMutex);
        int n = 0;
        for (const auto &l : logLines)
            n += l.find(part) != std::string::npos;
        return n;
    }

    CrSimControl sim;
    RecordingListener events;
    std::unique_ptr<QTemporaryDir> folder;
    std::mutex logMutex;
    std::vector<std::string> logLines;
};

void TestSonyLayer::initTestCase()
{
    QVERIFY2(sim.bind(), "libCr_Core.so must sit next to the test");
    layer().setLogCallback([this](const std::string &line) {
        std::lock_guard g(logMutex);
        logLines.push_back(line);
    });
    layer().addEventListener(&events);
    layer().addEventListener(&events); // once only
}

void TestSonyLayer::cleanupTestCase()
{
    // The sink and listener die with this object; the SDK is released while they are gone.
    layer().setLogCallback({});
    layer().removeEventListener(&events);
    QVERIFY(layer().shutdown());
    QVERIFY(!layer().shutdown()); // nothing left to release
    QCOMPARE(sim.calls("Release"), 1);
}

void TestSonyLayer::init()
{
    sim.reset();
    events.clear();
    folder = std::make_unique<QTemporaryDir>();
    layer().setSaveFolder(folder->path().toStdString() + "//");
    layer().setConnectWaitMs(5000);
}

void TestSonyLayer::cleanup()
{
    layer().releaseUsbResources(); // stops the stream before its callback goes
    layer().setLiveViewFrameCallback({});
}

void TestSonyLayer::connectOne()
{
    sim.addCamera("ILCE-7M4");
    QVERIFY(layer().connectCamera(0));
    QVERIFY(events.waitFor(CameraApp::Connected));
}

void TestSonyLayer::enumerationAndConnect()
{
    std::vector<SonyApp::SonyCameraInfo> found{{"stale", "", "", 9}};
    QVERIFY(layer().findCameras(found));
    QVERIFY(found.empty());
    QVERIFY(!layer().connectCamera(0));

    sim.addCamera("ILCE-7M4");
    sim.addCamera("ZV-E10");
    QVERIFY(layer().findCameras(found));
    QCOMPARE(found.size(), size_t(2));
    QCOMPARE(found[1].model, std::string("ZV-E10"));
    QCOMPARE(found[1].index, 1);
    QVERIFY(found[1].port.empty());
    QVERIFY(layer().initialize());
    QCOMPARE(sim.calls("Init"), 1); // a second initialise does not start the SDK again

    const std::string errorBefore = layer().lastError();
    QVERIFY(!layer().connectCamera(-1));
    QCOMPARE(layer().lastError(), errorBefore);

    const int enums = sim.calls("EnumCameraObjects");
    QVERIFY(layer().connectCamera(1));
    QCOMPARE(sim.calls("EnumCameraObjects"), enums); // the held list is used
    QVERIFY(layer().isConnected());
    QVERIFY(events.waitFor(CameraApp::Connected));
    QCOMPARE(events.count(CameraApp::Connected), 1);
    QCOMPARE(layer().cameraModel(), std::string("ZV-E10"));
    QCOMPARE(sim.setting(0), 1); // live view enabled for the connection
    // The SDK gets a folder of its own beside the photos, without trailing separators; each file it
    // writes there is moved out under a free name.
    QCOMPARE(sim.appliedSaveFolder(), folder->path().toStdString() + "/.incoming");

    QVERIFY(layer().disconnect());
    QVERIFY(!layer().isConnected());
    QVERIFY(layer().exposureValues() == nullptr);
}

void TestSonyLayer::connectProblems_data()
{
    QTest::addColumn<int>("connectResult");
    QTest::addColumn<bool>("sendsOnConnected");
    QTest::addColumn<bool>("connects");
    QTest::addColumn<QString>("error");
    QTest::newRow("refused") << 0x8001 << true << false << "Connect failed: 0x8001";
    QTest::newRow("busy") << 0x8402 << true << false << "Connect failed: 0x8402";
    QTest::newRow("no OnConnected") << 0 << false << true << "";
}

void TestSonyLayer::connectProblems()
{
    QFETCH(int, connectResult);
    QFETCH(bool, sendsOnConnected);
    QFETCH(bool, connects);
    QFETCH(QString, error);
    sim.addCamera("ILCE-7M4");
    sim.setConnectResult(connectResult);
    sim.setSendOnConnected(sendsOnConnected);
    layer().setConnectWaitMs(300);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(layer().connectCamera(0), connects);
    QCOMPARE(layer().isConnected(), connects);
    QVERIFY(clock.elapsed() < 3000); // the wait for the callback is bounded
    if (!error.isEmpty())
        QCOMPARE(QString::fromStdString(layer().lastError()), error);
    QCOMPARE(events.count(CameraApp::Connected), 0);
}

void TestSonyLayer::hungEnumerationEndsAtItsBound()
{
    // Through the Sony brand service, as the program detects cameras.
    auto &mux = DualSDKController::instance();
    mux.setPreferredBrand("Sony");
    QVERIFY(mux.initialize());
    sim.addCamera("ILCE-7M4");
    sim.setEnumHangMs(60000);
    const int bound = DualSDKController::detectionTimeoutMs(CameraBrand::Sony);
    QElapsedTimer clock;
    clock.start();
    std::vector<ICameraSDK::CameraInfo> out{{"stale", ""}};
    QVERIFY(!mux.findCameras(out));
    QVERIFY(out.empty());
    QVERIFY2(clock.elapsed() < bound + 2000, qPrintable(QString::number(clock.elapsed())));

    // Let the abandoned call finish before the next scan; that one answers.
    sim.releaseHang();
    QTRY_COMPARE_WITH_TIMEOUT(sim.enumsInFlight(), 0, TestWaits::kLongMs);
    QTest::qWait(200);
    QVERIFY(mux.findCameras(out));
    QCOMPARE(out.size(), size_t(1));
    QCOMPARE(out[0].name, std::string("ILCE-7M4"));
    mux.shutdown();
    mux.setPreferredBrand("Canon");
}

void TestSonyLayer::captureDeliversTheDownloadedFile()
{
    connectOne();
    QVERIFY(layer().takePhoto());
    unsigned command = 99, param = 99;
    QCOMPARE(sim.commands(&command, &param), 2);
    QCOMPARE(command, 7u); // autofocus and release, no focus mode known
    QCOMPARE(param, 0u);
    QVERIFY(events.waitFor(CameraApp::CaptureCompleted));
    QCOMPARE(events.count(CameraApp::ShutterFired), 1);
    const auto done = events.events(CameraApp::CaptureCompleted).front();
    const QString path = QString::fromStdString(done.filePath);
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(folder->path()).canonicalFilePath());
    QVERIFY(!QImage(path).isNull());
    QCOMPARE(QString::fromStdString(done.message), QStringLiteral("Photo captured"));

    // The same file announced again reaches nobody.
    sim.completeDownload(done.filePath.c_str(), 0xFFFFFFFFu);
    QTest::qWait(100); // a check that nothing (more) happens: it can only watch for a while
    QCOMPARE(events.count(CameraApp::CaptureCompleted), 1);
}

// The body counts from 1 again (a new card, a reset, a second body): the picture it names like an
// earlier one is delivered under a free name, and the earlier photo stays as it was.
void TestSonyLayer::restartedCounterKeepsTheEarlierPhoto()
{
    connectOne();
    sim.setShotNumber(1);
    QVERIFY(layer().takePhoto());
    QVERIFY(events.waitFor(CameraApp::CaptureCompleted));
    const QString first = QString::fromStdString(events.events(CameraApp::CaptureCompleted).back().filePath);
    QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("DSC00001.JPG"));
    {
        QFile guest(first); // the guest's photo as the booth keeps it
        QVERIFY(guest.open(QIODevice::WriteOnly));
        guest.write("the first guest's photo");
    }
    sim.setShotNumber(1);
    QVERIFY(layer().takePhoto());
    QVERIFY(events.waitFor(CameraApp::CaptureCompleted, 2));
    const QString second = QString::fromStdString(events.events(CameraApp::CaptureCompleted).back().filePath);
    QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("DSC00001_1.JPG"));
    QVERIFY(!QImage(second).isNull());
    QFile guest(first);
    QVERIFY(guest.open(QIODevice::ReadOnly));
    QCOMPARE(guest.readAll(), QByteArray("the first guest's photo"));
}

void TestSonyLayer::busyShutterIsRefused()
{
    QVERIFY(!layer().takePhoto());
    QCOMPARE(layer().lastError(), std::string("Not connected"));
    connectOne();
    sim.setCommandResult(0x8402);
    QVERIFY(!layer().takePhoto());
    QCOMPARE(layer().lastError(), std::string("Capture Down rejected: 0x8402"));
    QCOMPARE(sim.commands(nullptr, nullptr), 0); // no button-up after a refused button-down
}

void TestSonyLayer::downloadedNamesStayInTheSaveFolder_data()
{
    QTest::addColumn<QString>("name");       // as the SDK announces it; %1 = the folder the SDK writes into
    QTest::addColumn<QString>("fileAt");     // a file placed here first; %1 as above
    QTest::addColumn<bool>("fileRemains");
    QTest::addColumn<QString>("kept");       // a photo already in the save folder under this name
    QTest::addColumn<QString>("reportedAs"); // the delivered photo's name in the save folder; empty: none
    QTest::newRow("raw bare name") << "DSC1.ARW" << "%1/DSC1.ARW" << false << "" << "";
    QTest::newRow("raw full path") << "%1/DSC2.arw" << "%1/DSC2.arw" << false << "" << "";
    QTest::newRow("raw escaping upwards") << "../victim.ARW" << "%1/../victim.ARW" << true << "" << "";
    QTest::newRow("raw in a subfolder name") << "sub/../../victim.raw" << "%1/../victim.raw" << true << "" << "";
    QTest::newRow("raw elsewhere") << "%1/../victim2.ARW" << "%1/../victim2.ARW" << true << "" << "";
    QTest::newRow("jpeg bare name") << "DSC3.JPG" << "%1/DSC3.JPG" << false << "" << "DSC3.JPG";
    QTest::newRow("jpeg under a kept photo's name") << "DSC4.JPG" << "%1/DSC4.JPG" << false << "DSC4.JPG" << "DSC4_1.JPG";
    QTest::newRow("jpeg elsewhere") << "/etc/hostname" << "" << true << "" << "";
}

void TestSonyLayer::downloadedNamesStayInTheSaveFolder()
{
    QFETCH(QString, name);
    QFETCH(QString, fileAt);
    QFETCH(bool, fileRemains);
    QFETCH(QString, kept);
    QFETCH(QString, reportedAs);
    QTemporaryDir outer;
    const QString inner = outer.path() + "/booth";
    QVERIFY(QDir().mkpath(inner));
    layer().setSaveFolder(inner.toStdString());
    connectOne();
    const QString written = QString::fromStdString(sim.appliedSaveFolder());
    QCOMPARE(written, inner + "/.incoming");
    const QString target = QString(fileAt).replace("%1", written);
    if (!target.isEmpty()) {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("data");
    }
    if (!kept.isEmpty()) {
        QFile f(inner + "/" + kept);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("kept photo");
    }
    sim.completeDownload(QString(name).replace("%1", written).toUtf8().constData(), 0xFFFFFFFFu);
    if (!target.isEmpty())
        QCOMPARE(QFile::exists(target), fileRemains);
    QCOMPARE(events.count(CameraApp::CaptureCompleted), reportedAs.isEmpty() ? 0 : 1);
    if (!reportedAs.isEmpty()) {
        const QString delivered = QString::fromStdString(events.events(CameraApp::CaptureCompleted).front().filePath);
        QCOMPARE(delivered, QFileInfo(inner).canonicalFilePath() + "/" + reportedAs);
        QFile photo(delivered);
        QVERIFY(photo.open(QIODevice::ReadOnly));
        QCOMPARE(photo.readAll(), QByteArray("data"));
    }
    if (!kept.isEmpty()) {
        QFile f(inner + "/" + kept);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("kept photo"));
    }
}

static int frameCounter(const unsigned char *jpeg, unsigned long long size)
{
    // The simulator stamps "MQ<n>" into a comment segment right after the start marker.
    if (size < 8 || jpeg[2] != 0xFF || jpeg[3] != 0xFE)
        return -1;
    const int len = (jpeg[4] << 8 | jpeg[5]) - 2;
    const std::string tag(reinterpret_cast<const char *>(jpeg) + 6, static_cast<size_t>(len));
    return tag.rfind("MQ", 0) == 0 ? std::stoi(tag.substr(2)) : -1;
}

struct FrameLog {
    std::mutex m;
    std::vector<int> counters;
    bool decoded = true;
    size_t size()
    {
        std::lock_guard g(m);
        return counters.size();
    }
};

void TestSonyLayer::liveViewStreamsFramesAtItsRate()
{
    QVERIFY(!layer().startLiveViewStreaming()); // nothing connected
    auto frames = std::make_shared<FrameLog>();
    layer().setLiveViewFrameCallback([frames](const unsigned char *jpeg, unsigned long long size) {
        const bool ok = !QImage::fromData(jpeg, static_cast<int>(size), "JPEG").isNull();
        std::lock_guard g(frames->m);
        frames->counters.push_back(frameCounter(jpeg, size));
        frames->decoded = frames->decoded && ok;
    });
    connectOne();
    QVERIFY(layer().startLiveView());
    QVERIFY(layer().startLiveViewStreaming());
    QVERIFY(layer().startLiveViewStreaming()); // one thread only
    QElapsedTimer clock;
    clock.start();
    const auto received = [&] {
        std::lock_guard g(frames->m);
        return frames->counters.size();
    };
    QTRY_VERIFY_WITH_TIMEOUT(received() >= 5, TestWaits::kLongMs);
    QVERIFY(layer().stopLiveViewStreaming());
    const qint64 ms = clock.elapsed();
    std::lock_guard g(frames->m);
    QVERIFY(frames->decoded);
    // About one frame per 40 ms, never a burst above it.
    const auto n = static_cast<qint64>(frames->counters.size());
    QVERIFY2(n >= 5 && n <= ms / 40 + 2, qPrintable(QStringLiteral("%1 frames in %2 ms").arg(n).arg(ms)));
    for (size_t i = 1; i < frames->counters.size(); ++i)
        QVERIFY(frames->counters[i] > frames->counters[i - 1]);
}

void TestSonyLayer::unplugDuringLiveViewResumesAfterReplug()
{
    auto frames = std::make_shared<FrameLog>();
    layer().setLiveViewFrameCallback([frames](const unsigned char *jpeg, unsigned long long size) {
        std::lock_guard g(frames->m);
        frames->counters.push_back(frameCounter(jpeg, size));
    });
    connectOne();
    QVERIFY(layer().startLiveViewStreaming());
    QTRY_VERIFY_WITH_TIMEOUT(frames->size() >= 3, TestWaits::kLongMs);

    sim.unplug(0x8010);
    QVERIFY(events.waitFor(CameraApp::Disconnected));
    QCOMPARE(events.events(CameraApp::Disconnected).front().message, std::string("Camera disconnected (0x8010)"));
    QVERIFY(!layer().isConnected());
    QVERIFY(!layer().takePhoto());
    QTest::qWait(150);
    const size_t during = frames->size();
    QTest::qWait(200); // a check that nothing (more) happens: it can only watch for a while
    QCOMPARE(frames->size(), during); // nothing streams while it is gone

    // Plugged back in: the next connect brings live view back by itself.
    QVERIFY(layer().connectCamera(0));
    QVERIFY(events.waitFor(CameraApp::Connected, 2));
    QTRY_VERIFY_WITH_TIMEOUT(frames->size() >= during + 3, TestWaits::kLongMs);
}

// A scan that hung past its bound and the one after it run at once: the layer keeps the newest
// list only, and nothing of either outlives a shutdown.
void TestSonyLayer::overlappingScansKeepOneList()
{
    sim.addCamera("ILCE-7M4");
    const int before = sim.liveLists();
    sim.setEnumHangMs(1500);
    auto hung = std::async(std::launch::async, [this] {
        std::vector<SonyApp::SonyCameraInfo> out;
        return layer().findCameras(out);
    });
    QTRY_COMPARE_WITH_TIMEOUT(sim.enumsInFlight(), 1, TestWaits::kLongMs);
    sim.setEnumHangMs(0);
    std::vector<SonyApp::SonyCameraInfo> found;
    QVERIFY(layer().findCameras(found));
    QCOMPARE(found.size(), size_t(1));
    hung.wait(); // the older scan returns late
    QCOMPARE(sim.liveLists(), before + 1);
    QCOMPARE(layer().cameraCount(), 1);
    QVERIFY(layer().connectCamera(0));
    QVERIFY(events.waitFor(CameraApp::Connected));

    // A scan still hanging when the SDK is shut down gives its list back as it returns.
    sim.setEnumHangMs(1000);
    auto late = std::async(std::launch::async, [this] {
        std::vector<SonyApp::SonyCameraInfo> out;
        return layer().findCameras(out);
    });
    QTRY_COMPARE_WITH_TIMEOUT(sim.enumsInFlight(), 1, TestWaits::kLongMs);
    QVERIFY(layer().shutdown());
    QVERIFY(!late.get());
    QCOMPARE(sim.liveLists(), 0);
    QCOMPARE(sim.openDevices(), 0);
    QVERIFY(layer().initialize()); // for the tests after this one
}

// Unplugged and plugged in again, over and over: every device the SDK handed out goes back.
void TestSonyLayer::replugGivesTheOldDeviceBack()
{
    connectOne();
    for (int i = 0; i < 3; ++i) {
        sim.unplug(0x8010);
        QVERIFY(events.waitFor(CameraApp::Disconnected, i + 1));
        std::vector<SonyApp::SonyCameraInfo> found;
        QVERIFY(layer().findCameras(found));
        QVERIFY(layer().connectCamera(0));
        QVERIFY(events.waitFor(CameraApp::Connected, i + 2));
        QCOMPARE(sim.openDevices(), 1);
    }
    QVERIFY(layer().disconnect());
    QCOMPARE(sim.calls("Connect"), 4);
    QCOMPARE(sim.calls("Disconnect"), 4);
    QCOMPARE(sim.calls("ReleaseDevice"), 4);
    QCOMPARE(sim.openDevices(), 0);

    // Lost and never reconnected: a plain disconnect still gives the device back.
    connectOne();
    sim.unplug(0x8010);
    QVERIFY(!layer().isConnected());
    QVERIFY(layer().disconnect());
    QCOMPARE(sim.openDevices(), 0);
}

void TestSonyLayer::buttonAndStepOperations()
{
    QVERIFY(!layer().pressShutterFor(10));
    QVERIFY(!layer().afReleaseDown());
    QVERIFY(!layer().afReleaseUp());
    QVERIFY(!layer().stepControlCodeDown());
    QVERIFY(!layer().stepControlCodeUp());
    QCOMPARE(sim.commands(nullptr, nullptr), 0);
    connectOne();

    unsigned command = 99, param = 99;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(layer().pressShutterFor(120));
    QVERIFY(clock.elapsed() >= 120);
    QCOMPARE(sim.commands(&command, &param), 2);
    QCOMPARE(command, 0u); // release, down then up
    QCOMPARE(param, 0u);
    QVERIFY(layer().afReleaseDown());
    QCOMPARE(sim.commands(&command, &param), 3);
    QCOMPARE(command, 7u);
    QCOMPARE(param, 1u);
    QVERIFY(layer().afReleaseUp());
    QCOMPARE(sim.commands(&command, &param), 4);
    QCOMPARE(param, 0u);
    // A refused command still counts as sent: these answer only whether a camera is there.
    sim.setCommandResult(0x8402);
    QVERIFY(layer().afReleaseDown());

    QVERIFY(layer().stepControlCodeDown());
    QVERIFY(layer().stepControlCodeUp());
    long long steps[4] = {};
    QCOMPARE(sim.controlSteps(steps, 4), 2);
    QCOMPARE(steps[0], -1LL);
    QCOMPARE(steps[1], 1LL);
}

void TestSonyLayer::liveViewFrameFetchAndItsDiagnostics()
{
    std::vector<std::uint8_t> frame;
    QVERIFY(!layer().getLiveViewFrame(frame)); // nothing connected
    connectOne();

    // Bytes in front of the JPEG are cut off; the frame starts at FF D8 FF.
    sim.setLiveViewShape(16, 0);
    QVERIFY(layer().getLiveViewFrame(frame));
    QVERIFY(frame.size() > 100);
    QCOMPARE(int(frame[0]), 0xFF);
    QCOMPARE(int(frame[1]), 0xD8);
    QCOMPARE(int(frame[2]), 0xFF);
    QVERIFY(!QImage::fromData(frame.data(), int(frame.size()), "JPEG").isNull());

    sim.setLiveViewShape(0, 1);
    frame.clear();
    QVERIFY(!layer().getLiveViewFrame(frame));
    QVERIFY(frame.empty());

    // Failures are logged for the first fetches and for every hundredth, not for each one.
    sim.setLiveViewResult(0x8402);
    for (int i = 0; i < 100; ++i)
        QVERIFY(!layer().getLiveViewFrame(frame));
    const int failures = logCount("LV diag: GetLiveViewImageInfo FAILED err=0x8402 (call ");
    QVERIFY2(failures >= 1 && failures <= 6, qPrintable(QString::number(failures)));
    sim.setLiveViewResult(0);
    sim.setLiveViewShape(0, 0);
    QVERIFY(layer().getLiveViewFrame(frame));
    // The first frame of the process run is described once, with its first sixteen bytes.
    QCOMPARE(logCount("LV diag: FIRST FRAME"), 1);
    std::lock_guard g(logMutex);
    const auto first = std::find_if(logLines.begin(), logLines.end(),
                                    [](const std::string &l) { return l.find("FIRST FRAME") != std::string::npos; });
    static const QRegularExpression shape(QStringLiteral(
        "^\\[Sony\\] LV diag: FIRST FRAME bufSz=\\d+ imgSz=\\d+ ptrEqBuf=1 b0-15=([0-9a-f]{1,2},){15}[0-9a-f]{1,2} SOI@\\d+$"));
    QVERIFY2(shape.match(QString::fromStdString(*first)).hasMatch(), first->c_str());
}

void TestSonyLayer::adapterSpeaksForTheLayer()
{
    SonySDKAdapter adapter;
    QCOMPARE(adapter.brandName(), std::string("Sony"));
    QCOMPARE(adapter.pictureStyleLabel(), std::string("Creative Look"));
    QVERIFY(!adapter.getExposureSnapshot().valid);
    int value = 7;
    QVERIFY(!adapter.getPropertyValue(CameraPropertyId::ModeDial, &value));
    QCOMPARE(value, 0);

    sim.addCamera("ILCE-7M4");
    std::vector<ICameraSDK::CameraInfo> out;
    QVERIFY(adapter.findCameras(out));
    QCOMPARE(out.size(), size_t(1));
    QCOMPARE(out[0].name, std::string("ILCE-7M4"));
    QVERIFY(adapter.connectCamera(0));
    QVERIFY(adapter.isConnected());
    const auto snap = adapter.getExposureSnapshot();
    QVERIFY(snap.valid);
    QCOMPARE(snap.colorTemperature, 5200);
    QCOMPARE(adapter.cameraModel(), std::string("ILCE-7M4"));
    QVERIFY(adapter.disconnectCamera());
    QVERIFY(!adapter.isConnected());
}

QTEST_GUILESS_MAIN(TestSonyLayer)
#include "tst_sonylayer.moc"
