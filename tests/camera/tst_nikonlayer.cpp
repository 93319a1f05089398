// The Nikon layer and its adapter against the simulated control library that sits next to this
// program.
#include "canontestfixture.h" // RecordingListener

#include "camera/adapters/nikonsdkadapter.h"
#include "camera/nikon/nikoncameracontroller.h"
#include "camera/nikon/nikonformat.h"
#include "camera/sdk/camerapropertyids.h"
#include "platform/nikon/maid.h"
#include "platform/nikon/sim/maidsimcontrol.h"
#include "tests/common/testwaits.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <future>

using NikonApp::NikonCameraController;

namespace {
// Chooses which layer setter exposureSetters calls for a data row.
enum Setter { Iso, Shutter, Aperture, WhiteBalance, ExposureComp, ColorTemp, PictureCtl };
// Chooses the capability layout that setUp gives the simulator before connecting, for a data row
// of exposureSetters.
enum Fixture { IsoTexts, IsoNumbers, IsoPlain, ApertureNumbers, ShutterNumbers, WbNumbers, WbTexts, EvRange, EvTexts,
               TempRange, TempEnum, NoWhiteBalance, PictureTexts };
} // namespace
// Registers both enums with the meta-type system so they can serve as QTest data columns.
Q_DECLARE_METATYPE(Setter)
Q_DECLARE_METATYPE(Fixture)

class TestNikonLayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void labelsAndTexts();
    void detectionBeforeAndAfterStart();
    void connectPreparesTheCamera();
    void connectProblems();
    void removalAndHotplug();
    void unplugDuringAHeldShotEndsIt();
    void captureDeliversTheNewJpeg();
    void captureResults_data();
    void captureResults();
    void staleFilesAreNeverPicked_data();
    void staleFilesAreNeverPicked();
    void liveView();
    void optionLists();
    void shortRecordsAreNotRead();
    void exposureSetters_data();
    void exposureSetters();
    void adapterSpeaksForTheLayer();

private:
    NikonCameraController &layer() { return NikonCameraController::instance(); }
    void connectOne(const char *model = "D850");
    void setUp(Fixture f);
    bool logHas(const QString &text);
    std::pair<QStringList, QString> options(int id);

    // Drives the simulated control library: binding, reset between tests, adding cameras,
    // injecting events and counting the calls and writes the layer makes.
    MaidSimControl sim;
    // Collects the events the layer emits; waitFor blocks until one arrives.
    RecordingListener events;
    // A fresh temporary folder for each test function, made in init and used as the layer's save
    // folder.
    std::unique_ptr<QTemporaryDir> folder;
    // Guards logLines, since the log callback can run on threads other than the test's.
    std::mutex logMutex;
    QStringList logLines;
};

// Registers the listener twice; the single Connected and Disconnected counts seen in later tests
// show that the second registration adds nothing.
void TestNikonLayer::initTestCase()
{
    QVERIFY2(sim.bind(), "libControlServiceLayer.so must sit next to the test");
    layer().setLogCallback([this](const std::string &line) {
        std::lock_guard g(logMutex);
        logLines << QString::fromStdString(line);
    });
    layer().addEventListener(&events);
    layer().addEventListener(&events); // once only
}

// The layer is reached through instance() and can outlive this object, so the callback and the
// listener that point into it are removed here.
void TestNikonLayer::cleanupTestCase()
{
    layer().shutdownSdk();
    layer().setLogCallback({});
    layer().removeEventListener(&events);
}

// Tests run in declaration order and share the one layer. The SDK started by earlier tests stays
// started, and the layer's exposure values carry over from one test to the next.
void TestNikonLayer::init()
{
    sim.reset();
    events.clear();
    {
        std::lock_guard g(logMutex);
        logLines.clear();
    }
    folder = std::make_unique<QTemporaryDir>();
    // Set before any connection, so connecting applies this folder to the camera.
    layer().setSaveFolder(folder->path().toStdString());
}

// Disconnecting here lets each test connect afresh. The callbacks are cleared because they capture
// locals of the finished test, such as arrivals in removalAndHotplug.
void TestNikonLayer::cleanup()
{
    layer().disconnect();
    layer().setLiveViewFrameCallback({});
    layer().setHotplugCallback({});
}

// The layer prefixes every line with "[NikonApp] "; the match is on the whole line.
bool TestNikonLayer::logHas(const QString &text)
{
    std::lock_guard g(logMutex);
    return logLines.contains("[NikonApp] " + text);
}

// Adds camera 7 as present (the last argument; 0 marks a listed camera as not present), finds it
// and connects to the first entry. It then waits for the Connected event, which may come from
// another thread.
void TestNikonLayer::connectOne(const char *model)
{
    QVERIFY(layer().initializeSdk());
    sim.addCamera(7, model, 1);
    std::vector<NikonApp::NikonCameraInfo> found;
    QVERIFY(layer().findCameras(found));
    QCOMPARE(found.size(), size_t(1));
    QVERIFY(layer().connectCamera(0));
    QVERIFY(events.waitFor(CameraApp::Connected));
}

// Wraps getPropertyOptions, ignores its result, and returns the option labels together with the
// current one.
std::pair<QStringList, QString> TestNikonLayer::options(int id)
{
    std::vector<std::string> labels;
    std::string current;
    layer().getPropertyOptions(id, labels, current);
    QStringList out;
    for (const auto &l : labels)
        out << QString::fromStdString(l);
    return {out, QString::fromStdString(current)};
}

void TestNikonLayer::labelsAndTexts()
{
    using namespace NikonApp;
    // Shutter values map to texts: 0 gives Bulb, 250 gives 1/250 and 30000 gives 300".
    QCOMPARE(formatCapabilityValue(Maid::Cap_ShutterSpeed, 0), std::string("Bulb"));
    QCOMPARE(formatCapabilityValue(Maid::Cap_ShutterSpeed, 250), std::string("1/250"));
    QCOMPARE(formatCapabilityValue(Maid::Cap_ShutterSpeed, 30000), std::string("300\""));
    QCOMPARE(formatCapabilityValue(Maid::Cap_WhiteBalance, 15), std::string("WB 15"));
    // A sensitivity of -1 is printed as an unsigned 32-bit value: 2^32 − 1 = 4294967295.
    QCOMPARE(formatCapabilityValue(Maid::Cap_Sensitivity, -1), std::string("4294967295"));
    // The bias counts thirds of a stop: 4 is 3 + 1, giving +1 1/3; -5 is −(3 + 2), giving -1 2/3;
    // -2 has no whole part, giving -2/3.
    QCOMPARE(formatExposureBias(4), std::string("+1 1/3"));
    QCOMPARE(formatExposureBias(-5), std::string("-1 2/3"));
    QCOMPARE(formatExposureBias(-2), std::string("-2/3"));
    // Lowercases and drops every character that is not a letter or digit.
    QCOMPARE(normalizeLabel("Color-Temperature_1.x"), std::string("colortemperature1x"));
    QCOMPARE(describeShootingError(145), std::string("ống kính không có chip CPU — chỉnh khẩu trên ống"));
    // A code without its own text falls back to a generic text that carries the number.
    QCOMPARE(describeShootingError(7), std::string("mã lỗi 7"));
    for (const char *yes : {"/a/DSC_1.JPG", "b.Jpeg", "c.jpg"})
        QVERIFY2(isJpegFile(yes), yes);
    // A .jpe extension is refused, as are a bare name that ends in jpg without a dot and a .jpg
    // that is not on the last path part.
    for (const char *no : {"d.jpe", "e.nef", "jpg", "f.jpg/x"})
        QVERIFY2(!isJpegFile(no), no);
    // A malformed byte sequence and an embedded NUL each give an empty result instead of a partial
    // conversion.
    QVERIFY(utf8ToWide("\xff\xfe").empty());
    QVERIFY(utf8ToWide(std::string("a\0b", 3)).empty());
    QCOMPARE(utf8ToWide("Ảnh"), std::u16string(u"Ảnh"));
}

void TestNikonLayer::detectionBeforeAndAfterStart()
{
    // The layer's exposure values exist before any SDK start, with a colour temperature of 5200.
    QCOMPARE(layer().exposureValues()->get(CameraPropertyId::ColorTemperature), 5200);
    std::vector<NikonApp::NikonCameraInfo> found{{"stale", "", 1, 0}};
    // The test runs before any other test starts the SDK, so the layer is still stopped here, and
    // a failed search empties the caller's list.
    QVERIFY(!layer().findCameras(found));
    QVERIFY(found.empty());
    QCOMPARE(layer().lastError(), std::string("SDK not initialized"));

    sim.addCamera(11, "D850", 1);
    sim.addCamera(12, "Z 6", 0); // listed but not present
    sim.addCamera(13, "Z 9", 1);
    QVERIFY(layer().initializeSdk());
    QVERIFY(layer().initializeSdk());
    // A second initializeSdk returns true without calling InitializeSDK again.
    QCOMPARE(sim.calls("InitializeSDK"), 1);
    QVERIFY(logHas("WARNING: NkdPTP.dll and NkRoyalmile.dll both failed to load"));

    QVERIFY(layer().findCameras(found));
    // The camera that is not present is left out, and index is the position in the found list: Z 9
    // is the third listed but has index 1.
    QCOMPARE(found.size(), size_t(2));
    QCOMPARE(found[1].name, std::string("Z 9"));
    QCOMPARE(found[1].id, 13);
    QCOMPARE(found[1].index, 1);
    QVERIFY(found[1].second.empty());
    QVERIFY(logHas("Found 2 Nikon camera(s)"));

    // A list that claims more entries than it holds: only those it holds are read.
    sim.overstateDeviceCount(1000);
    QVERIFY(layer().findCameras(found));
    QCOMPARE(found.size(), size_t(2));
    // The 1000 overstated entries plus the 3 real ones give 1003; only 3 are read, and the absent
    // Z 6 still drops out, leaving 2.
    QVERIFY(logHas("Device list claims 1003 entries but holds 3"));

    // Enumeration failing: the list the SDK gave at start-up stands in.
    sim.clearCameras();
    sim.setResults(0, 0x99, 0);
    QVERIFY(layer().findCameras(found));
    // The cameras are cleared and the search fails, yet two cameras come back from the start-up
    // list.
    QCOMPARE(found.size(), size_t(2));

    // Out of range: refused without a word to the SDK.
    for (int index : {-1, 2}) {
        QVERIFY(!layer().connectCamera(index));
        QCOMPARE(layer().lastError(), std::string("connectCamera: index out of range"));
    }
    // Both indexes fall outside 0..1, the range of the two found cameras.
    QCOMPARE(sim.calls("ConnectDevice"), 0);

    // Shut down and started again: the SDK comes back from the same library.
    layer().shutdownSdk();
    QCOMPARE(sim.calls("FreeSDK"), 1);
    QVERIFY(!layer().findCameras(found));
    // The SDK is started again here, and later tests rely on it staying started.
    QVERIFY(layer().initializeSdk());
    QCOMPARE(sim.calls("InitializeSDK"), 2);
}

void TestNikonLayer::connectPreparesTheCamera()
{
    sim.setEnumNumbers(Maid::Cap_SaveMedia, 4, std::array{0, 2, 3}.data(), 3, 0); // 1 is no element: used as the index
    // A range from 2500 to 10000 in 76 steps, each 7500 / 75 = 100 wide; position 23 is 2500 +
    // 2300 = 4800, the colour temperature checked below.
    sim.setRange(Maid::Cap_ColorTempRange, 0, 2500, 10000, 76, 23);
    connectOne();
    QVERIFY(layer().isConnected());
    QCOMPARE(layer().cameraModel(), std::string("D850"));
    QCOMPARE(QString::fromStdString(events.events(CameraApp::Connected).front().message),
             QStringLiteral("Nikon camera connected: D850"));
    QCOMPARE(sim.connectedId(), 7);
    // The SDK writes into a folder of its own beside the photos; captures move each picture out.
    QCOMPARE(QString::fromStdString(sim.appliedSavePath()), folder->path() + "/.incoming");
    int index = -1;
    // Exactly one write to the save media, and its element index is 1.
    QCOMPARE(sim.writes(Maid::Cap_SaveMedia, nullptr, &index, nullptr), 1);
    QCOMPARE(index, 1);
    QCOMPARE(layer().exposureValues()->colorTemperature, 4800);
    QVERIFY(logHas("Nhiet do mau hien tai: 4800K (pham vi 2500-10000)"));

    // The session folder changes while connected; bad ones are refused with a reason.
    const QString session = folder->path() + "/Phiên 2";
    layer().setSaveFolder(session.toStdString());
    QCOMPARE(QString::fromStdString(sim.appliedSavePath()), session + "/.incoming");
    // Both an empty path and a malformed byte sequence are refused with the same message, and the
    // applied path stays the session folder.
    layer().setSaveFolder("");
    QCOMPARE(layer().lastError(), std::string("setSaveFolder: invalid UTF-8 path"));
    layer().setSaveFolder("/tmp/\xc3\x28");
    QCOMPARE(layer().lastError(), std::string("setSaveFolder: invalid UTF-8 path"));
    QCOMPARE(QString::fromStdString(sim.appliedSavePath()), session + "/.incoming");

    QVERIFY(layer().disconnect());
    QVERIFY(!layer().isConnected());
    QVERIFY(layer().cameraModel().empty());
    QCOMPARE(events.count(CameraApp::Disconnected), 1);
    // A second disconnect succeeds without a second Disconnected event.
    QVERIFY(layer().disconnect()); // nothing left to close
    QCOMPARE(events.count(CameraApp::Disconnected), 1);
    // Not connected: the folder is only kept.
    layer().setSaveFolder("");
    QCOMPARE(QString::fromStdString(sim.appliedSavePath()), session + "/.incoming");
}

void TestNikonLayer::connectProblems()
{
    // Refused by the SDK.
    QVERIFY(layer().initializeSdk());
    sim.addCamera(7, "D850", 1);
    std::vector<NikonApp::NikonCameraInfo> found;
    QVERIFY(layer().findCameras(found));
    // The third result makes the connect itself fail; its code appears in lastError, and no
    // Connected event is sent.
    sim.setResults(0, 0, 5);
    QVERIFY(!layer().connectCamera(0));
    QCOMPARE(layer().lastError(), std::string("MAIDConnectDevice failed: 5"));
    QVERIFY(!layer().isConnected());
    QCOMPARE(events.count(CameraApp::Connected), 0);

    // The save-media write and the colour-temperature read fail: the connection still stands.
    sim.setResults(0, 0, 0);
    sim.setIntCap(Maid::Cap_SaveMedia, Maid::Type_Unsigned2, 0);
    // The save-media write fails with 0x44, which lastError shows as decimal 68.
    sim.setCapResults(Maid::Cap_SaveMedia, 0, 0x44);
    QVERIFY(layer().connectCamera(0));
    QVERIFY(logHas("CANH BAO: khong set duoc SaveMedia=SDRAM — anh chup co the khong ve PC"));
    QCOMPARE(layer().lastError(), std::string("MAIDSetCapability(33541) failed: 68"));
    // Reading the colour temperature fails here as well, so the 4800 from connectPreparesTheCamera
    // stays. This holds only because the tests run in order.
    QCOMPARE(layer().exposureValues()->colorTemperature, 4800); // kept from before
}

void TestNikonLayer::removalAndHotplug()
{
    std::atomic_int arrivals{0};
    // The simulator delivers events synchronously, so each count can be checked right after
    // sim.event returns.
    layer().setHotplugCallback([&arrivals] { ++arrivals; });
    QVERIFY(layer().initializeSdk());
    sim.event(Maid::Event_DeviceAdded);
    QCOMPARE(arrivals.load(), 1);
    sim.event(Maid::Event_DeviceRemoved); // not connected: nothing to report
    QCOMPARE(events.count(CameraApp::Disconnected), 0);

    connectOne();
    // One event despite the listener being added twice.
    sim.event(Maid::Event_PropertyChanged);
    QCOMPARE(events.count(CameraApp::PropertyChanged), 1);
    QVERIFY(layer().startRemoteLiveView());
    sim.event(Maid::Event_DeviceRemoved);
    // A second removal after the first causes no second Disconnected event.
    sim.event(Maid::Event_DeviceRemoved);
    QCOMPARE(events.count(CameraApp::Disconnected), 1);
    QCOMPARE(QString::fromStdString(events.events(CameraApp::Disconnected).front().message),
             QStringLiteral("Nikon camera disconnected"));
    QVERIFY(!layer().isConnected());
    // A shot while disconnected fails and also emits a CaptureError event carrying the user-facing
    // text.
    QVERIFY(!layer().takePhoto());
    QCOMPARE(layer().lastError(), std::string("takePhoto: not connected"));
    QCOMPARE(QString::fromStdString(events.events(CameraApp::CaptureError).back().message),
             QStringLiteral("Không thể chụp: máy ảnh Nikon chưa kết nối"));
    QVERIFY(!layer().startRemoteLiveView());
    QVERIFY(layer().disconnect());
    QCOMPARE(events.count(CameraApp::Disconnected), 1);

    // Plugged back in: the front hears of it and connects again.
    sim.event(Maid::Event_DeviceAdded);
    QCOMPARE(arrivals.load(), 2);
    std::vector<NikonApp::NikonCameraInfo> found;
    QVERIFY(layer().findCameras(found));
    // Reconnecting needs only a fresh search, not a new SDK start.
    QVERIFY(layer().connectCamera(0));
    QCOMPARE(events.count(CameraApp::Connected), 2);
}

// The body is pulled out while it holds a shot: the capture ends with the unplug, in moments, not
// after the 30 s wait for a completion that can no longer come.
void TestNikonLayer::unplugDuringAHeldShotEndsIt()
{
    connectOne();
    // Holds back the completion of shot 1 so that takePhoto stays blocked; it runs on another
    // thread, and ShutterFired shows the shot is under way before the unplug.
    sim.holdCompletion(1);
    auto shot = std::async(std::launch::async, [this] { return layer().takePhoto(); });
    QVERIFY(events.waitFor(CameraApp::ShutterFired));
    QElapsedTimer clock;
    clock.start();
    sim.event(Maid::Event_DeviceRemoved);
    // The wait is bounded, so a hung capture fails the test instead of hanging it.
    QCOMPARE(shot.wait_for(std::chrono::milliseconds(TestWaits::kLongMs)), std::future_status::ready);
    QVERIFY(!shot.get());
    // Well before the 30 s wait would have ended it (the margin is a loaded machine's).
    QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(events.count(CameraApp::Disconnected), 1);
    QCOMPARE(layer().lastError(), std::string("takePhoto: camera disconnected during capture"));
    QCOMPARE(events.count(CameraApp::CaptureError), 1);
    QCOMPARE(QString::fromStdString(events.events(CameraApp::CaptureError).front().message),
             QStringLiteral("Máy ảnh Nikon bị ngắt kết nối khi đang chụp"));
    sim.holdCompletion(0); // the late completion of the lost shot changes nothing
    QTest::qWait(100); // a check that nothing (more) happens: it can only watch for a while
    QCOMPARE(events.count(CameraApp::CaptureCompleted), 0);
}

void TestNikonLayer::captureDeliversTheNewJpeg()
{
    // From an earlier session, under the name the body gives the shot now (its counter started
    // again): it stays as it was, and the shot gets a free name.
    QFile old(folder->path() + "/DSC_0001.JPG");
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    // Dated a minute back so it is older than any shot taken now.
    QVERIFY(old.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    old.close();
    // The shooting mode starts at 2; the layer writes it exactly once, with 0, as checked below.
    sim.setIntCap(Maid::Cap_ShootingMode, Maid::Type_Unsigned2, 2);
    connectOne();
    QVERIFY(layer().takePhoto());
    QCOMPARE(events.count(CameraApp::ShutterFired), 1);
    QCOMPARE(QString::fromStdString(events.events(CameraApp::ShutterFired).front().message), QStringLiteral("Capture started"));
    const auto done = events.events(CameraApp::CaptureCompleted);
    QCOMPARE(done.size(), size_t(1));
    QCOMPARE(QString::fromStdString(done.front().message), QStringLiteral("Capture completed"));
    const QString path = QString::fromStdString(done.front().filePath);
    // DSC_0001.JPG is taken, so the shot gets the _1 suffix and the old file keeps its contents.
    QCOMPARE(path, folder->path() + "/DSC_0001_1.JPG");
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
    // The simulator's shot is a 320×240 JPEG.
    QCOMPARE(QImage(path).size(), QSize(320, 240));
    QCOMPARE(layer().lastCapturedPath(), done.front().filePath);
    int autoFocus = -1;
    char shotFolder[1024];
    // The shot count, the autofocus flag and the folder the SDK saved to all come from the
    // simulator's record.
    QCOMPARE(sim.shots(&autoFocus, shotFolder, sizeof shotFolder), 1);
    QCOMPARE(autoFocus, 1);
    QCOMPARE(QString::fromUtf8(shotFolder), folder->path() + "/.incoming");
    int mode = -1;
    QCOMPARE(sim.writes(Maid::Cap_ShootingMode, nullptr, &mode, nullptr), 1);
    QCOMPARE(mode, 0);

    // Without autofocus: the flag goes to the camera and the next file comes back (the NEF beside
    // it is never taken).
    QVERIFY(layer().takePhotoNoAF());
    QCOMPARE(sim.shots(&autoFocus, nullptr, 0), 2);
    QCOMPARE(autoFocus, 0);
    QCOMPARE(QString::fromStdString(events.events(CameraApp::ShutterFired).back().message),
             QStringLiteral("Capture started (no AF)"));
    QCOMPARE(QString::fromStdString(events.events(CameraApp::CaptureCompleted).back().filePath),
             folder->path() + "/DSC_0002.JPG");
    QCOMPARE(events.count(CameraApp::CaptureError), 0);
}

void TestNikonLayer::captureResults_data()
{
    QTest::addColumn<bool>("autoFocus");
    // Results are queued in pairs: the first makes the shot's start fail if non-zero, the second
    // its completion.
    QTest::addColumn<QList<int>>("shots"); // start, completion, start, completion, ...
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("starts");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("report");
    // With autofocus, a busy completion is retried up to twice, so three started shots at most.
    QTest::newRow("busy twice, then taken") << true << QList<int>{0, 152, 0, 152, 0, 0} << true << 3 << "" << "";
    QTest::newRow("busy three times") << true << QList<int>{0, 152, 0, 152, 0, 152} << false << 3
                                      << "Nikon capture failed: 152" << "Nikon chụp thất bại (máy ảnh đang bận)";
    // A start refused while busy is retried and not counted as a start: of the two queued pairs,
    // only the second starts and completes.
    QTest::newRow("busy at start, then taken") << true << QList<int>{152, 0, 0, 0} << true << 1 << "" << "";
    QTest::newRow("card full at start") << true << QList<int>{131, 0} << false << 0 << "MAIDStartShooting failed: 131"
                                        << "Nikon không thể bắt đầu chụp (hết dung lượng thẻ nhớ)";
    QTest::newRow("focus failed: no retry") << true << QList<int>{0, 137} << false << 1 << "Nikon capture failed: 137"
                                            << "Nikon chụp thất bại (máy chưa lấy nét được)";
    QTest::newRow("no AF, buffer not ready: no retry")
        << false << QList<int>{0, 129} << false << 1 << "Nikon capture without AF failed: 129" << "Nikon chụp thất bại (mã lỗi 129)";
    // Without autofocus, a start refused while busy fails at once, with no shot started.
    QTest::newRow("no AF, busy at start") << false << QList<int>{152, 0} << false << 0
                                          << "MAIDStartShooting (no AF) failed: 152" << "Nikon không thể bắt đầu chụp (mã lỗi 152)";
}

void TestNikonLayer::captureResults()
{
    QFETCH(bool, autoFocus);
    QFETCH(QList<int>, shots);
    QFETCH(bool, ok);
    QFETCH(int, starts);
    QFETCH(QString, error);
    QFETCH(QString, report);
    connectOne();
    // Pairs are read while a full pair remains, so an odd trailing entry would be skipped.
    for (qsizetype i = 0; i + 1 < shots.size(); i += 2)
        sim.queueShot(shots[i], shots[i + 1]);
    QCOMPARE(autoFocus ? layer().takePhoto() : layer().takePhotoNoAF(), ok);
    QCOMPARE(sim.shots(nullptr, nullptr, 0), starts);
    // However many retries happen, ShutterFired is sent once.
    QCOMPARE(events.count(CameraApp::ShutterFired), starts > 0 ? 1 : 0);
    QCOMPARE(events.count(CameraApp::CaptureCompleted), ok ? 1 : 0);
    QCOMPARE(events.count(CameraApp::CaptureError), ok ? 0 : 1);
    if (!ok) {
        QCOMPARE(QString::fromStdString(layer().lastError()), error);
        const auto e = events.events(CameraApp::CaptureError).front();
        QCOMPARE(QString::fromStdString(e.message), report);
        // The error events carry code 0; the cause is only in the message.
        QCOMPARE(e.errorCode, 0u);
    }
    // Only this row has retry log lines: the first and the second of two retries.
    if (QTest::currentDataTag() == QByteArray("busy twice, then taken")) {
        QVERIFY(logHas("Chup that bai (máy ảnh đang bận) — thu lai lan 1/2"));
        QVERIFY(logHas("Chup that bai (máy ảnh đang bận) — thu lai lan 2/2"));
    }
}

void TestNikonLayer::staleFilesAreNeverPicked_data()
{
    QTest::addColumn<bool>("cameraWrites");
    QTest::newRow("the camera's file comes late") << true;
    QTest::newRow("the camera writes nothing") << false;
}

void TestNikonLayer::staleFilesAreNeverPicked()
{
    // While a shot runs, the photo handed out before is rewritten (the front mirrors it in place)
    // and an old photo is moved in with its old time. Neither is the new picture.
    QFETCH(bool, cameraWrites);
    // The first shot gives the file that will be tampered with while the second shot is held.
    connectOne();
    QVERIFY(layer().takePhoto());
    const QString delivered = QString::fromStdString(layer().lastCapturedPath());
    // The first argument says whether the simulator writes the second shot's file at all.
    sim.setShotFiles(cameraWrites, 0, 400);
    sim.holdCompletion(1);
    auto shot = std::async(std::launch::async, [this] { return layer().takePhoto(); });
    // Wait for the second ShutterFired, so the tampering happens while the second shot is held.
    QVERIFY(events.waitFor(CameraApp::ShutterFired, 2));
    QFile rewritten(delivered);
    QVERIFY(rewritten.open(QIODevice::WriteOnly));
    rewritten.write(QByteArray(16, 'x'));
    rewritten.close();
    QVERIFY(QFile::copy(delivered, folder->path() + "/moved.jpg"));
    QFile moved(folder->path() + "/moved.jpg");
    QVERIFY(moved.open(QIODevice::ReadWrite));
    // The copy is dated one second back, as an old photo moved in would be.
    QVERIFY(moved.setFileTime(QDateTime::currentDateTime().addSecs(-1), QFileDevice::FileModificationTime));
    moved.close();
    sim.holdCompletion(0);
    QCOMPARE(shot.get(), cameraWrites);
    if (cameraWrites) {
        QCOMPARE(QString::fromStdString(events.events(CameraApp::CaptureCompleted).back().filePath),
                 folder->path() + "/DSC_0002.JPG");
    } else {
        // Still one CaptureCompleted, from the first shot. The failed shot also clears
        // lastCapturedPath instead of keeping the earlier file.
        QCOMPARE(events.count(CameraApp::CaptureCompleted), 1);
        QCOMPARE(layer().lastError(), std::string("Capture completed but no new JPEG was found in save folder"));
        QCOMPARE(QString::fromStdString(events.events(CameraApp::CaptureError).back().message),
                 QStringLiteral("Nikon đã chụp nhưng không tìm thấy ảnh JPEG trong thư mục phiên"));
        QVERIFY(layer().lastCapturedPath().empty());
    }
}

// Shared between the frame callback, which can run on another thread, and the test; m guards count
// and decoded, and the shared_ptr keeps them alive as long as the callback holds a copy.
struct Frames {
    std::mutex m;
    int count = 0;
    bool decoded = true;
};

void TestNikonLayer::liveView()
{
    QVERIFY(layer().initializeSdk());
    QVERIFY(!layer().startRemoteLiveView()); // nothing connected
    auto frames = std::make_shared<Frames>();
    layer().setLiveViewFrameCallback([frames](const unsigned char *jpeg, unsigned long long size) {
        // Each frame must decode as a JPEG of exactly the size the layer reports.
        const bool ok = !QImage::fromData(jpeg, static_cast<int>(size), "JPEG").isNull();
        std::lock_guard g(frames->m);
        ++frames->count;
        frames->decoded = frames->decoded && ok;
    });
    // The camera shows its own live view: it is stopped first, then started as remote live view;
    // the size comes only in the length field.
    sim.setLiveView(4, 0, 1);
    // The live-view selector starts at 1; the layer writes it exactly once, with 0, as checked
    // below.
    sim.setIntCap(Maid::Cap_LiveViewSelector, Maid::Type_Unsigned2, 1);
    connectOne();
    QVERIFY(layer().startLiveViewStreaming());
    QCOMPARE(sim.calls("StopLiveView"), 1);
    QCOMPARE(sim.calls("StartLiveView"), 1);
    // Already running: no second StartLiveView and no second LiveViewStarted.
    QVERIFY(layer().startRemoteLiveView()); // already on
    QCOMPARE(sim.calls("StartLiveView"), 1);
    int selector = -1;
    QCOMPARE(sim.writes(Maid::Cap_LiveViewSelector, nullptr, &selector, nullptr), 1);
    QCOMPARE(selector, 0);
    QCOMPARE(events.count(CameraApp::LiveViewStarted), 1);
    QTRY_VERIFY_WITH_TIMEOUT(frames->count >= 5, TestWaits::kLongMs);
    {
        std::lock_guard g(frames->m);
        QVERIFY(frames->decoded);
    }
    QVERIFY(layer().stopLiveViewStreaming());
    QCOMPARE(events.count(CameraApp::LiveViewStopped), 1);
    // Stopping again succeeds without another LiveViewStopped event.
    QVERIFY(layer().stopLiveView()); // already off: nothing more
    QCOMPARE(events.count(CameraApp::LiveViewStopped), 1);
    int after = 0;
    {
        std::lock_guard g(frames->m);
        after = frames->count;
    }
    QTest::qWait(150); // a check that nothing (more) happens: it can only watch for a while
    // After stopping, the frame count must stay where it was.
    QCOMPARE(frames->count, after);

    // Refused by the camera: only the reason is kept.
    sim.setLiveView(0, 7, 0);
    QVERIFY(!layer().startRemoteLiveView());
    QCOMPARE(layer().lastError(), std::string("MAIDStartLiveView failed: 7"));
    QCOMPARE(events.count(CameraApp::LiveViewStarted), 1);
}

void TestNikonLayer::optionLists()
{
    const int apertures[] = {0, 28, 40, 56, 80};
    // The last argument is the current index: index 3 among 0, 28, 40, 56, 80 is 56, shown as 5.6,
    // with 0 shown as Auto.
    sim.setEnumNumbers(Maid::Cap_Aperture, 2, apertures, 5, 3);
    const int shutters[] = {0, 250, 30000};
    sim.setEnumNumbers(Maid::Cap_ShutterSpeed, 4, shutters, 3, 1);
    sim.setIntCap(Maid::Cap_Sensitivity, Maid::Type_Unsigned2, 640);
    // From -3 to 3 in 19 steps, each 6 / 18 = 1/3; position 8 is −3 + 8/3 = −1/3, matching the
    // current label checked below.
    sim.setRange(Maid::Cap_ExposureBias, 0, -3, 3, 19, 8);
    sim.setRange(Maid::Cap_ColorTempRange, 0, 2500, 10000, 76, 23);
    const char *wb[] = {"AUTO", "Color-Temperature", "Underwater"};
    // The first two texts are matched to the layer's own labels, while Underwater is shown as the
    // camera gives it; the current index 1 picks the second.
    sim.setEnumTexts(Maid::Cap_WhiteBalance, 1, 0, wb, 3, 1);
    const char *pictures[] = {"Standard", "Neutral", "Vivid"};
    sim.setEnumTexts(Maid::Cap_PictureControl, 40, 1, pictures, 3, 2);
    connectOne();

    auto [labels, current] = options(CameraPropertyId::Aperture);
    QCOMPARE(labels, (QStringList{"Auto", "2.8", "4", "5.6", "8"}));
    QCOMPARE(current, QStringLiteral("5.6"));
    std::tie(labels, current) = options(CameraPropertyId::ShutterSpeed);
    QCOMPARE(labels, (QStringList{"Bulb", "1/250", "300\""}));
    QCOMPARE(current, QStringLiteral("1/250"));
    std::tie(labels, current) = options(CameraPropertyId::Iso); // a plain value, no list
    QVERIFY(labels.isEmpty());
    QCOMPARE(current, QStringLiteral("640"));
    // Reading the plain ISO value also updates the layer's exposure values.
    QCOMPARE(layer().exposureValues()->get(CameraPropertyId::Iso), 640);
    std::tie(labels, current) = options(CameraPropertyId::ExposureCompensation);
    QCOMPARE(labels.size(), 19);
    QCOMPARE(labels.first(), QStringLiteral("-3"));
    QCOMPARE(labels[1], QStringLiteral("-2 2/3"));
    // Position 9 is −3 + 9/3 = 0.
    QCOMPARE(labels[9], QStringLiteral("0"));
    QCOMPARE(labels.last(), QStringLiteral("+3"));
    QCOMPARE(current, QStringLiteral("-1/3"));
    std::tie(labels, current) = options(CameraPropertyId::ColorTemperature);
    QCOMPARE(labels.size(), 76);
    QCOMPARE(labels.first(), QStringLiteral("2500"));
    QCOMPARE(labels.last(), QStringLiteral("10000"));
    QCOMPARE(current, QStringLiteral("4800"));
    std::tie(labels, current) = options(CameraPropertyId::WhiteBalance);
    QCOMPARE(labels, (QStringList{"Tự động", "Nhiệt độ màu", "Underwater"}));
    QCOMPARE(current, QStringLiteral("Nhiệt độ màu"));
    std::vector<std::string> names;
    std::string picture;
    QVERIFY(layer().getPictureControlList(names, picture));
    QCOMPARE(names, (std::vector<std::string>{"Standard", "Neutral", "Vivid"}));
    QCOMPARE(picture, std::string("Vivid"));
    // The mode dial has no option list on this layer.
    QVERIFY(!layer().getPropertyOptions(CameraPropertyId::ModeDial, names, picture));

    // A text capability stands as its own single option.
    sim.setTextCap(Maid::Cap_ShutterSpeed, "1/125");
    // Cells are read once per connection, so the new text capability shows only after a reconnect.
    layer().disconnect();
    std::vector<NikonApp::NikonCameraInfo> found;
    QVERIFY(layer().findCameras(found));
    QVERIFY(layer().connectCamera(0));
    std::tie(labels, current) = options(CameraPropertyId::ShutterSpeed);
    QCOMPARE(labels, QStringList{"1/125"});
    QCOMPARE(current, QStringLiteral("1/125"));

    // The cells are read once per connection.
    const int before = sim.calls("GetCapability");
    options(CameraPropertyId::Aperture);
    const int firstRead = sim.calls("GetCapability") - before;
    options(CameraPropertyId::Aperture);
    // The second query of the same property makes exactly one GetCapability call fewer than the
    // first.
    QCOMPARE(sim.calls("GetCapability") - before - firstRead, firstRead - 1);

    layer().disconnect();
    names.clear();
    QVERIFY(!layer().getPictureControlList(names, picture));
    // After disconnecting, both outputs are cleared as well as the call failing.
    QVERIFY(names.empty() && picture.empty());
    QVERIFY(!layer().getPropertyOptions(CameraPropertyId::Aperture, names, picture));
}

void TestNikonLayer::shortRecordsAreNotRead()
{
    // An element array shorter than its count and width say: nothing is read from it.
    const int apertures[] = {28, 40, 56, 80, 110, 160};
    sim.setEnumNumbers(Maid::Cap_Aperture, 4, apertures, 6, 1);
    sim.truncateArray(Maid::Cap_Aperture);
    connectOne();
    const auto [labels, current] = options(CameraPropertyId::Aperture);
    QVERIFY(labels.isEmpty());
    QVERIFY(current.isEmpty());
    // With the cell unread, the setter finds no match and writes nothing.
    QVERIFY(!layer().setAperture("4"));
    QCOMPARE(sim.writes(Maid::Cap_Aperture, nullptr, nullptr, nullptr), 0);
}

void TestNikonLayer::setUp(Fixture f)
{
    // Eight cells, with 13 at position 7; the colour-temperature rows expect that index as the
    // white-balance write.
    const int wbNumbers[] = {0, 1, 2, 3, 4, 5, 6, 13};
    switch (f) {
    case IsoTexts: {
        const char *t[] = {"ISO 200", "ISO 400"};
        sim.setEnumTexts(Maid::Cap_Sensitivity, 16, 0, t, 2, 0);
        break;
    }
    case IsoNumbers: sim.setEnumNumbers(Maid::Cap_Sensitivity, 4, std::array{100, 400}.data(), 2, 0); break;
    case IsoPlain: {
        const char *t[] = {"400", "800"};
        sim.setEnumTexts(Maid::Cap_Sensitivity, 1, 0, t, 2, 1);
        break;
    }
    case ApertureNumbers: sim.setEnumNumbers(Maid::Cap_Aperture, 2, std::array{28, 56}.data(), 2, 0); break;
    case ShutterNumbers: sim.setEnumNumbers(Maid::Cap_ShutterSpeed, 4, std::array{0, 250, 30000}.data(), 3, 0); break;
    case WbNumbers: sim.setEnumNumbers(Maid::Cap_WhiteBalance, 1, wbNumbers, 8, 0); break;
    case WbTexts: {
        const char *t[] = {"AUTO", "Sunny", "Color Temperature"};
        sim.setEnumTexts(Maid::Cap_WhiteBalance, 24, 1, t, 3, 1);
        break;
    }
    // From -5 to 5 in 31 steps, each 10 / 30 = 1/3; the current position 15 is 0.
    case EvRange: sim.setRange(Maid::Cap_ExposureBias, 0, -5, 5, 31, 15); break;
    case EvTexts: {
        const char *t[] = {"-1", "-0.3", "0", "+0.3", "+1"};
        sim.setEnumTexts(Maid::Cap_ExposureBias, 8, 0, t, 5, 2);
        break;
    }
    case TempRange:
        sim.setEnumNumbers(Maid::Cap_WhiteBalance, 1, wbNumbers, 8, 0);
        // Position 27 on the 100-wide grid is 2500 + 2700 = 5200.
        sim.setRange(Maid::Cap_ColorTempRange, 0, 2500, 10000, 76, 27);
        break;
    case TempEnum:
        sim.setEnumNumbers(Maid::Cap_WhiteBalance, 1, wbNumbers, 8, 0);
        sim.setEnumNumbers(Maid::Cap_ColorTempEnum, 2, std::array{5000, 5200, 5600}.data(), 3, 0);
        break;
    case NoWhiteBalance: break;
    case PictureTexts: {
        const char *t[] = {"Standard", "Vivid"};
        sim.setEnumTexts(Maid::Cap_PictureControl, 1, 0, t, 2, 0);
        break;
    }
    }
}

void TestNikonLayer::exposureSetters_data()
{
    QTest::addColumn<Setter>("setter");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<uint>("cap");      // the capability written on success
    QTest::addColumn<int>("index");     // the index or range position written
    QTest::addColumn<double>("value");  // the range value written
    QTest::addColumn<QString>("error"); // empty: the setter succeeds
    QTest::newRow("ISO as 'ISO 400' text") << Iso << "400" << IsoTexts << uint(Maid::Cap_Sensitivity) << 1 << 0.0 << "";
    QTest::newRow("ISO as number") << Iso << "400" << IsoNumbers << uint(Maid::Cap_Sensitivity) << 1 << 0.0 << "";
    // Plain texts 400 and 800: 400 is the first cell.
    QTest::newRow("ISO as plain text") << Iso << "400" << IsoPlain << uint(Maid::Cap_Sensitivity) << 0 << 0.0 << "";
    QTest::newRow("ISO not offered") << Iso << "500" << IsoNumbers << 0u << 0 << 0.0
                                     << "setEnumByMatch(33047): khong tim thay gia tri khop";
    QTest::newRow("aperture 5.6") << Aperture << "5.6" << ApertureNumbers << uint(Maid::Cap_Aperture) << 1 << 0.0 << "";
    QTest::newRow("shutter 1/250") << Shutter << "1/250" << ShutterNumbers << uint(Maid::Cap_ShutterSpeed) << 1 << 0.0 << "";
    QTest::newRow("shutter 30 s") << Shutter << "300\"" << ShutterNumbers << uint(Maid::Cap_ShutterSpeed) << 2 << 0.0 << "";
    // Code 1 lands on cell 3 of the eight white-balance cells.
    QTest::newRow("white balance daylight") << WhiteBalance << "1" << WbNumbers << uint(Maid::Cap_WhiteBalance) << 3 << 0.0 << "";
    QTest::newRow("white balance auto by text") << WhiteBalance << "0" << WbTexts << uint(Maid::Cap_WhiteBalance) << 0 << 0.0 << "";
    QTest::newRow("white balance without a Nikon row") << WhiteBalance << "7" << WbNumbers << 0u << 0 << 0.0
                                                        << "WB: ma 7 khong co tren may Nikon";
    // Position 12 on the EvRange grid is −5 + 12/3 = −1; position 16 is −5 + 16/3 = 1/3.
    QTest::newRow("exposure -1 stop") << ExposureComp << "-8" << EvRange << uint(Maid::Cap_ExposureBias) << 12 << -1.0 << "";
    QTest::newRow("exposure +1/3 stop") << ExposureComp << "3" << EvRange << uint(Maid::Cap_ExposureBias) << 16 << 1.0 / 3 << "";
    QTest::newRow("exposure from text cells") << ExposureComp << "3" << EvTexts << uint(Maid::Cap_ExposureBias) << 3 << 0.0 << "";
    // 12000 lies above the range, so it is clamped to 10000, the last position, 75.
    QTest::newRow("colour temperature above range") << ColorTemp << "12000" << TempRange << uint(Maid::Cap_ColorTempRange)
                                                    << 75 << 10000.0 << "";
    QTest::newRow("colour temperature below range") << ColorTemp << "2000" << TempRange << uint(Maid::Cap_ColorTempRange) << 0
                                                    << 2500.0 << "";
    // 5230 is snapped to the nearest step, 5200, which is position (5200 − 2500) / 100 = 27.
    QTest::newRow("colour temperature snapped to the grid") << ColorTemp << "5230" << TempRange
                                                            << uint(Maid::Cap_ColorTempRange) << 27 << 5200.0 << "";
    QTest::newRow("colour temperature by list") << ColorTemp << "5200" << TempEnum << uint(Maid::Cap_ColorTempEnum) << 1
                                                << 0.0 << "";
    QTest::newRow("colour temperature without white balance")
        << ColorTemp << "5200" << NoWhiteBalance << 0u << 0 << 0.0
        << "Khong chuyen duoc can bang trang sang che do Nhiet do mau. Kiem tra banh xe che do dang o P/S/A/M (che do AUTO "
           "khong cho chinh).";
    QTest::newRow("picture control") << PictureCtl << "Vivid" << PictureTexts << uint(Maid::Cap_PictureControl) << 1 << 0.0 << "";
    // Matching is case-sensitive: vivid does not find Vivid.
    QTest::newRow("picture control unknown") << PictureCtl << "vivid" << PictureTexts << 0u << 0 << 0.0
                                             << "setEnumByMatch(33326): khong tim thay gia tri khop";
}

void TestNikonLayer::exposureSetters()
{
    QFETCH(Setter, setter);
    QFETCH(QString, argument);
    QFETCH(Fixture, fixture);
    QFETCH(uint, cap);
    QFETCH(int, index);
    QFETCH(double, value);
    QFETCH(QString, error);
    setUp(fixture);
    connectOne();
    const std::string text = argument.toStdString();
    bool ok = false;
    switch (setter) {
    case Iso: ok = layer().setIso(argument.toInt()); break;
    case Shutter: ok = layer().setShutterSpeed(text); break;
    case Aperture: ok = layer().setAperture(text); break;
    case WhiteBalance: ok = layer().setWhiteBalance(argument.toInt()); break;
    case ExposureComp: ok = layer().setExposureCompensation(argument.toInt()); break;
    case ColorTemp: ok = layer().setColorTemperature(argument.toInt()); break;
    case PictureCtl: ok = layer().setPictureControl(text); break;
    }
    QCOMPARE(ok, error.isEmpty());
    if (!ok) {
        QCOMPARE(QString::fromStdString(layer().lastError()), error);
        return;
    }
    int type = 0, written = -1;
    double range = 0;
    // Exactly one write to the expected capability; the written value is checked only when the
    // cell is a range.
    QCOMPARE(sim.writes(cap, &type, &written, &range), 1);
    QCOMPARE(written, index);
    if (type == Maid::Type_Range)
        QVERIFY2(qAbs(range - value) < 1e-6, qPrintable(QString::number(range)));
    if (setter == ColorTemp) {
        int wb = -1;
        QCOMPARE(sim.writes(Maid::Cap_WhiteBalance, nullptr, &wb, nullptr), 1);
        // A colour-temperature setter also switches white balance, with one write to that cell.
        QCOMPARE(wb, 7); // the colour-temperature cell (13) is the eighth
        // The value asked for, within 2500..10000, is what the layer keeps.
        QCOMPARE(layer().exposureValues()->colorTemperature, std::clamp(argument.toInt(), 2500, 10000));
    }
}

void TestNikonLayer::adapterSpeaksForTheLayer()
{
    NikonSDKAdapter adapter;
    QCOMPARE(adapter.brandName(), std::string("Nikon"));
    QCOMPARE(adapter.pictureStyleLabel(), std::string("Picture Control"));
    const auto idle = adapter.getExposureSnapshot();
    // Before any SDK start, the snapshot reports valid values, and an unsupported property query
    // zeroes its output.
    QVERIFY(idle.valid); // always: the layer's values exist before any camera
    int value = 7;
    QVERIFY(!adapter.getPropertyValue(CameraPropertyId::ModeDial, &value));
    QCOMPARE(value, 0);
    QVERIFY(!adapter.setCompressionSetting(1));
    // The image quality call succeeds, while the compression setting call is refused.
    QVERIFY(adapter.setImageQuality(0x0013FF0F));

    QVERIFY(adapter.initialize());
    sim.addCamera(3, "Z 8", 1);
    std::vector<ICameraSDK::CameraInfo> out{{"stale", "x"}};
    // The stale entry is replaced by the one present camera, whose port is empty.
    QVERIFY(adapter.findCameras(out));
    QCOMPARE(out.size(), size_t(1));
    QCOMPARE(out[0].name, std::string("Z 8"));
    QVERIFY(out[0].port.empty());
    // Position 31 is 2500 + 3100 = 5600, the colour temperature the snapshot reports after
    // connecting.
    sim.setRange(Maid::Cap_ColorTempRange, 0, 2500, 10000, 76, 31);
    adapter.setSaveDirectory(folder->path().toStdString());
    QVERIFY(adapter.connectCamera(0));
    QVERIFY(adapter.isConnected());
    QCOMPARE(adapter.cameraModel(), std::string("Z 8"));
    QCOMPARE(adapter.getExposureSnapshot().colorTemperature, 5600);
    QVERIFY(adapter.takePhoto());
    // The adapter drives the same layer, so its capture reaches the listener registered on the
    // layer in initTestCase.
    QVERIFY(events.waitFor(CameraApp::CaptureCompleted));
    QVERIFY(adapter.disconnectCamera());
    QVERIFY(!adapter.isConnected());
}

// Runs on a core application without a GUI; the JPEG decoding the tests use needs none.
QTEST_GUILESS_MAIN(TestNikonLayer)
#include "tst_nikonlayer.moc"
