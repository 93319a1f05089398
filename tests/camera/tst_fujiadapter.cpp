// The Fujifilm adapter's conversions and its work over the layer, and the Fuji brand service that
// reloads the library when a body that was seen stays missing.
#include "fujitestsupport.h"

#include "camera/adapters/fujisdkadapter.h"
#include "camera/brands/brandservice.h"
#include "camera/sdk/camerapropertyids.h"
#include "tests/common/testwaits.h"

#include <QTemporaryDir>
#include <QTest>

using FujiApp::FujiCameraController;

// Tests run against one FujiSDKAdapter and one simulator handle kept for the whole run. init()
// resets the simulator and gives each test a fresh save folder. cleanup() disconnects and drops
// the frame callback, so no test inherits a session or a sink that points at a finished test's
// recorder.
class TestFujiAdapter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void labels_data();
    void labels();
    void snapshotCodes_data();
    void snapshotCodes();
    void whiteBalanceTables();
    void notConnected();
    void connectAndStream();
    void optionLists_data();
    void optionLists();
    void setAperture_data();
    void setAperture();
    void setShutterSpeed_data();
    void setShutterSpeed();
    void setExposureCompensation_data();
    void setExposureCompensation();
    void whiteBalanceAndIso();
    void filmSimulations();
    void exposureSnapshot();
    void serviceReloadsAfterThreeEmptyDetections();

private:
    FujiCameraController &layer() { return FujiCameraController::instance(); }
    // Tests that need particular body values set them on sim before calling this. A failed check
    // returns from this helper only, so the caller carries on and fails at its own next check.
    void connectOne();

    // Call counts and values read from sim include calls made by the adapter and by the Fuji brand
    // service alike, which the reload test relies on.
    XSimControl sim;
    FujiSDKAdapter adapter;
    // Registered once in initTestCase and cleared in init(), so each test sees only the events it
    // caused.
    RecordingListener events;
    // Held by unique_ptr so init() can replace it, which deletes the previous test's folder and
    // files.
    std::unique_ptr<QTemporaryDir> folder;
};

void TestFujiAdapter::initTestCase()
{
    // Every later test drives the simulator through sim, so nothing can run if binding fails.
    QVERIFY2(sim.bind(), "libXAPI.so must sit next to the test");
    // The listener is added once for the whole run; init() only clears what it has recorded.
    adapter.addEventListener(&events);
}

void TestFujiAdapter::init()
{
    // The reset comes first, so counters, lists and queued results from the previous test do not
    // leak into this one.
    sim.reset();
    events.clear();
    folder = std::make_unique<QTemporaryDir>();
    // Captures land here, and connectAndStream compares the capture's directory with this path.
    adapter.setSaveDirectory(folder->path().toStdString());
}

void TestFujiAdapter::cleanup()
{
    // Disconnecting even after a failed test means the next connectOne starts with no session.
    adapter.disconnectCamera();
    adapter.setLiveViewFrameCallback({});
}

void TestFujiAdapter::connectOne()
{
    sim.setCameras(1);
    // initialize must come before findCameras, and connectCamera takes an index into what
    // findCameras returned.
    QVERIFY(adapter.initialize());
    std::vector<ICameraSDK::CameraInfo> out;
    QVERIFY(adapter.findCameras(out));
    QCOMPARE(out.size(), size_t(1));
    QVERIFY(adapter.connectCamera(0));
}

// Aperture values are hundredths of an f-number, and the label keeps one decimal: 710 gives "7.1",
// 1100 gives "11", and 563 gives "5.6" because the extra hundredth is dropped. Shutter values are
// microseconds: 4000 is 1/250 s, 33333 rounds to 1/30, and whole or fractional seconds such as
// 2000000 and 1500000 end with a double quote.
void TestFujiAdapter::labels_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("label");
    QTest::newRow("f/2.8") << "aperture" << 280 << "2.8";
    QTest::newRow("f/11") << "aperture" << 1100 << "11";
    QTest::newRow("f/7.1") << "aperture" << 710 << "7.1";
    QTest::newRow("f/5.6 with hundredths") << "aperture" << 563 << "5.6";
    QTest::newRow("1/250") << "shutter" << 4000 << "1/250";
    QTest::newRow("1/30") << "shutter" << 33333 << "1/30";
    QTest::newRow("1/4000") << "shutter" << 250 << "1/4000";
    QTest::newRow("2 s") << "shutter" << 2000000 << "2\"";
    QTest::newRow("1.5 s") << "shutter" << 1500000 << "1.5\"";
    // Bias values are thirds of a stop: 4 thirds prints as "+1 1/3", -5 prints as "-1 2/3", and
    // zero has no sign.
    QTest::newRow("bias 0") << "bias" << 0 << "0";
    QTest::newRow("bias +1/3") << "bias" << 1 << "+1/3";
    QTest::newRow("bias -2/3") << "bias" << -2 << "-2/3";
    QTest::newRow("bias +1") << "bias" << 3 << "+1";
    QTest::newRow("bias +1 1/3") << "bias" << 4 << "+1 1/3";
    QTest::newRow("bias -1 2/3") << "bias" << -5 << "-1 2/3";
    // camerabias rows go through biasToThirds first: 10 becomes +1/3, -15 becomes -2/3, and 4
    // rounds to 0.
    QTest::newRow("camera bias 10") << "camerabias" << 10 << "+1/3";
    QTest::newRow("camera bias -15") << "camerabias" << -15 << "-2/3";
    QTest::newRow("camera bias 4") << "camerabias" << 4 << "0";
    // A film number with no name, such as 21, falls back to "Film " plus the number, and 0x8000 is
    // named AUTO.
    QTest::newRow("film 1") << "film" << 1 << "PROVIA / Standard";
    QTest::newRow("film 20") << "film" << 20 << "REALA ACE";
    QTest::newRow("film auto") << "film" << 0x8000 << "AUTO";
    QTest::newRow("film unknown") << "film" << 21 << "Film 21";
}

void TestFujiAdapter::labels()
{
    QFETCH(QString, kind);
    QFETCH(int, value);
    QFETCH(QString, label);
    std::string got;
    // The kind column picks which static conversion runs, and any kind not listed falls through to
    // filmSimulationName.
    if (kind == "aperture")
        got = FujiSDKAdapter::apertureLabel(value);
    else if (kind == "shutter")
        got = FujiSDKAdapter::shutterSpeedLabel(value);
    else if (kind == "bias")
        got = FujiSDKAdapter::exposureBiasLabel(value);
    else if (kind == "camerabias")
        got = FujiSDKAdapter::exposureBiasLabel(FujiSDKAdapter::biasToThirds(value));
    else
        got = FujiSDKAdapter::filmSimulationName(value);
    QCOMPARE(QString::fromStdString(got), label);
}

// Each halving of the time adds 24 to the code: 1/30 gives 96, 1/60 gives 120 and 1/15 gives 72.
// Codes stay within 12 to 160, and a time of 0 gives 0.
void TestFujiAdapter::snapshotCodes_data()
{
    QTest::addColumn<int>("microseconds");
    QTest::addColumn<int>("code");
    QTest::newRow("1/30") << 33333 << 96;
    QTest::newRow("1/60") << 16667 << 120;
    QTest::newRow("1/15") << 66667 << 72;
    QTest::newRow("very fast is capped") << 1 << 160;
    QTest::newRow("very slow is capped") << 60000000 << 12;
    QTest::newRow("no value") << 0 << 0;
}

void TestFujiAdapter::snapshotCodes()
{
    QFETCH(int, microseconds);
    QFETCH(int, code);
    QCOMPARE(FujiSDKAdapter::shutterSpeedCode(microseconds), code);
}

void TestFujiAdapter::whiteBalanceTables()
{
    // App codes 2 and 3 both map to camera value 0x8006, so the reverse lookup below returns 2 for
    // that value.
    const std::vector<std::pair<int, int>> toCamera = {{0, 0x0002}, {1, 0x0004}, {2, 0x8006}, {3, 0x8006},
                                                       {4, 0x0006}, {5, 0x8001}, {8, 0x8008}, {9, 0x8007}};
    for (const auto &[code, value] : toCamera)
        QCOMPARE(FujiSDKAdapter::whiteBalanceValue(code).value_or(-1), value);
    // Codes 6 and 7 inside the range, and -1 and 10 outside it, have no camera value, so
    // whiteBalanceValue returns an empty optional.
    for (int code : {6, 7, -1, 10})
        QVERIFY(!FujiSDKAdapter::whiteBalanceValue(code));
    // Labels are looked up by camera value. A value that is not in the table, such as 0x1234,
    // gives an empty string here and 0 from whiteBalanceCode.
    QCOMPARE(FujiSDKAdapter::whiteBalanceLabel(0x8021), std::string("Auto"));
    QCOMPARE(FujiSDKAdapter::whiteBalanceLabel(0x8003), std::string("Fluorescent"));
    QCOMPARE(FujiSDKAdapter::whiteBalanceLabel(0x800C), std::string("Custom"));
    QCOMPARE(FujiSDKAdapter::whiteBalanceLabel(0x1234), std::string());
    QCOMPARE(FujiSDKAdapter::whiteBalanceCode(0x8006), 2);
    QCOMPARE(FujiSDKAdapter::whiteBalanceCode(0x8007), 9);
    QCOMPARE(FujiSDKAdapter::whiteBalanceCode(0x1234), 0);
}

// Walks the refusal paths in order: no library, an index out of range, a failed open, and calls
// made with no session. Each step checks the exact lastError text it leaves.
void TestFujiAdapter::notConnected()
{
    QCOMPARE(adapter.brandName(), std::string("Fuji"));
    QCOMPARE(adapter.pictureStyleLabel(), std::string("Film Simulation"));
    // After shutdown, connectCamera reports "SDK not initialized" before it looks at the index.
    adapter.shutdown();
    QVERIFY(!adapter.connectCamera(0));
    QCOMPARE(adapter.lastError(), std::string("SDK not initialized"));
    QVERIFY(adapter.initialize());
    sim.setCameras(1);
    std::vector<ICameraSDK::CameraInfo> out;
    QVERIFY(adapter.findCameras(out));
    // With one camera found, index 1 is out of range, and -1 is refused as well.
    QVERIFY(!adapter.connectCamera(1));
    QCOMPARE(adapter.lastError(), std::string("Camera index out of range"));
    QVERIFY(!adapter.connectCamera(-1));
    // With no session the snapshot is marked invalid but still carries 5200 as its colour
    // temperature.
    const auto snap = adapter.getExposureSnapshot();
    QVERIFY(!snap.valid);
    QCOMPARE(snap.colorTemperature, 5200);
    // Both outputs start non-empty, so the check proves that a failed getPropertyOptions clears
    // them.
    std::vector<std::string> values{"x"};
    std::string current = "y";
    QVERIFY(!adapter.getPropertyOptions(CameraPropertyId::Iso, values, current));
    QVERIFY(values.empty() && current.empty());
    QVERIFY(!adapter.takePhoto());
    QCOMPARE(adapter.lastError(), std::string("Camera not connected"));
    // The layer wraps the failure with the call name and 0xFFFFFFFF even when the cause is that no
    // camera is connected.
    QVERIFY(!adapter.setIso(400));
    QCOMPARE(adapter.lastError(), std::string("SetSensitivity that bai: 0xFFFFFFFF (Camera not connected)"));
    QVERIFY(adapter.setImageQuality(0x13FF0F));
    QVERIFY(!adapter.setCompressionSetting(0));
    // With XSDK_OpenEx made to return 0x3001, the adapter reports that code as eight hex digits.
    sim.setResult("open", 0x3001);
    QVERIFY(!adapter.connectCamera(0));
    QCOMPARE(adapter.lastError(), std::string("XSDK_OpenEx failed: 0x00003001"));
}

// startLiveView must come before startLiveViewStreaming, and at least three frames must arrive
// within TestWaits::kLongMs.
void TestFujiAdapter::connectAndStream()
{
    auto frames = std::make_shared<FrameRecorder>();
    adapter.setLiveViewFrameCallback(FrameRecorder::sink(frames));
    connectOne();
    QVERIFY(adapter.isConnected());
    QVERIFY(adapter.startLiveView());
    QVERIFY(adapter.startLiveViewStreaming());
    QTRY_VERIFY_WITH_TIMEOUT(frames->size() >= 3, TestWaits::kLongMs);
    // Stopping the "stream" keeps the loop: frames and pictures still arrive.
    QVERIFY(adapter.stopLiveViewStreaming());
    // Counting after the stop makes the next wait prove that three new frames arrived, not frames
    // delivered earlier.
    const size_t before = frames->size();
    QTRY_VERIFY_WITH_TIMEOUT(frames->size() >= before + 3, TestWaits::kLongMs);
    // The capture's file must sit in the folder set by init(). Only the directories are compared,
    // so the generated file name does not matter.
    QVERIFY(adapter.takePhoto());
    QVERIFY(events.waitFor(CameraApp::CaptureCompleted));
    QCOMPARE(QFileInfo(QString::fromStdString(events.events(CameraApp::CaptureCompleted).front().filePath)).absolutePath(),
             folder->path());
    // Live view is stopped before disconnecting, and disconnectCamera must itself report success.
    QVERIFY(adapter.stopLiveView());
    QVERIFY(adapter.disconnectCamera());
    QVERIFY(!adapter.isConnected());
}

// aeMode sets the exposure mode the simulator reports. Rows named P and S give an empty aperture
// list and the row named A an empty shutter list, each still returning true. An unknown id returns
// false.
void TestFujiAdapter::optionLists_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("aeMode");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("current");
    // 0x8006 set as the body's white balance reads as "Shade".
    QTest::newRow("white balance") << 0x106 << 1 << true
                                   << QStringList{"Auto", "Daylight", "Shade", "Tungsten", "Fluorescent", "Custom", "Color Temp"}
                                   << "Shade";
    // An iso value of -1 reads as "Auto", and the 0 entry in the offered list is left out of the
    // labels.
    QTest::newRow("iso") << 0x402 << 1 << true << QStringList{"160", "200", "400", "800"} << "Auto";
    QTest::newRow("aperture") << 0x405 << 1 << true << QStringList{"2.8", "4", "5.6", "7.1"} << "7.1";
    QTest::newRow("aperture in P") << 0x405 << 6 << true << QStringList{} << "";
    QTest::newRow("aperture in S") << 0x405 << 4 << true << QStringList{} << "";
    QTest::newRow("shutter") << 0x406 << 1 << true << QStringList{"1/4000", "1/250", "1/30"} << "1/30";
    QTest::newRow("shutter in A") << 0x406 << 3 << true << QStringList{} << "";
    // Camera bias values -30, -10, 0 and 20 read as -1, -1/3, 0 and +2/3.
    QTest::newRow("exposure compensation") << 0x407 << 1 << true << QStringList{"-1", "-1/3", "0", "+2/3"} << "-1/3";
    QTest::newRow("unknown id") << 0x999 << 1 << false << QStringList{} << "";
}

void TestFujiAdapter::optionLists()
{
    QFETCH(int, id);
    QFETCH(int, aeMode);
    QFETCH(bool, ok);
    QFETCH(QStringList, values);
    QFETCH(QString, current);
    // Every value and list is placed on sim before connectOne, and this same setup feeds every
    // row.
    sim.setValue("ae", aeMode);
    sim.setValue("wb", 0x8006);
    sim.setValue("iso", -1);
    sim.setValue("aperture", 710);
    sim.setValue("shutter", 33333);
    sim.setValue("bias", -10);
    sim.setList("iso", {0, 160, 200, 400, 800});
    sim.setList("aperture", {280, 400, 560, 710});
    sim.setList("shutter", {250, 4000, 33333});
    sim.setList("bias", {-30, -10, 0, 20});
    connectOne();
    std::vector<std::string> got;
    std::string now;
    QCOMPARE(adapter.getPropertyOptions(id, got, now), ok);
    QStringList labels;
    for (const auto &v : got)
        labels << QString::fromStdString(v);
    QCOMPARE(labels, values);
    QCOMPARE(QString::fromStdString(now), current);
}

// Labels are accepted bare or with an "f/" or "F/" prefix, but not with "F" alone. Zero and
// non-numbers are refused. Modes 4 and 6 refuse the write whatever the label, while modes 1 and 3
// allow it.
void TestFujiAdapter::setAperture_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("aeMode");
    QTest::addColumn<int>("written"); // -1: refused
    QTest::newRow("5.6") << "5.6" << 1 << 560;
    QTest::newRow("f/5.6") << "f/5.6" << 1 << 560;
    QTest::newRow("F/5.6") << "F/5.6" << 3 << 560;
    QTest::newRow("F/7.1") << "F/7.1" << 1 << 710;
    QTest::newRow("F5.6") << "F5.6" << 1 << -1;
    QTest::newRow("zero") << "0" << 1 << -1;
    QTest::newRow("text") << "abc" << 1 << -1;
    QTest::newRow("mode S") << "5.6" << 4 << -1;
    QTest::newRow("mode P") << "5.6" << 6 << -1;
}

void TestFujiAdapter::setAperture()
{
    QFETCH(QString, label);
    QFETCH(int, aeMode);
    QFETCH(int, written);
    sim.setValue("ae", aeMode);
    connectOne();
    QCOMPARE(adapter.setAperture(label.toStdString()), written != -1);
    // A refused label or mode must never reach XSDK_SetAperture, so the call count is 0 rather
    // than one failed call.
    QCOMPARE(sim.calls("XSDK_SetAperture"), written == -1 ? 0 : 1);
    if (written != -1)
        QCOMPARE(sim.value("aperture", 0), written);
}

// Shutter labels must match an offered speed: "1/3000" is not in {250, 4000, 2000000}, so it is
// refused. Modes 3 and 6 refuse, while mode 4 accepts, including 2" for 2000000.
void TestFujiAdapter::setShutterSpeed_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("aeMode");
    QTest::addColumn<int>("written");
    QTest::newRow("1/4000") << "1/4000" << 1 << 250;
    QTest::newRow("2 s") << "2\"" << 4 << 2000000;
    QTest::newRow("not offered") << "1/3000" << 1 << -1;
    QTest::newRow("mode A") << "1/4000" << 3 << -1;
    QTest::newRow("mode P") << "1/4000" << 6 << -1;
}

void TestFujiAdapter::setShutterSpeed()
{
    QFETCH(QString, label);
    QFETCH(int, aeMode);
    QFETCH(int, written);
    sim.setValue("ae", aeMode);
    sim.setList("shutter", {250, 4000, 2000000});
    connectOne();
    QCOMPARE(adapter.setShutterSpeed(label.toStdString()), written != -1);
    if (written != -1)
        QCOMPARE(sim.value("shutter", 0), written);
    else
        QCOMPARE(sim.calls("XSDK_SetShutterSpeed"), 0);
}

// Code 3 writes 10, 5 writes 20, 8 writes 30 and -3 writes -10. Code 24 lands on 30, the largest
// offered. With {0, 20}, code 3 sits midway between the two and the earlier entry, 0, wins.
void TestFujiAdapter::setExposureCompensation_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QList<int>>("list");
    QTest::addColumn<int>("written");
    const QList<int> full{-30, -20, -10, 0, 10, 20, 30};
    QTest::newRow("+1/3") << 3 << full << 10;
    QTest::newRow("+2/3") << 5 << full << 20;
    QTest::newRow("+1") << 8 << full << 30;
    QTest::newRow("-1/3") << -3 << full << -10;
    QTest::newRow("beyond the list") << 24 << full << 30;
    QTest::newRow("first of two equally near") << 3 << QList<int>{0, 20} << 0;
}

void TestFujiAdapter::setExposureCompensation()
{
    QFETCH(int, code);
    QFETCH(QList<int>, list);
    QFETCH(int, written);
    // 99 is in no list, so a write that never happens shows up in the final comparison.
    sim.setValue("bias", 99);
    const std::vector<int> values(list.begin(), list.end());
    // setListRaw takes a pointer and a count, so the QList is first copied into a contiguous
    // vector.
    sim.setListRaw("bias", values.data(), static_cast<int>(values.size()));
    connectOne();
    QVERIFY(adapter.setExposureCompensation(code));
    QCOMPARE(sim.value("bias", 0), written);
}

// App code 3 writes 0x8006. Codes 6 and 10 are refused without another XSDK_SetWBMode call, which
// the unchanged count checks.
void TestFujiAdapter::whiteBalanceAndIso()
{
    connectOne();
    QVERIFY(adapter.setWhiteBalance(3));
    QCOMPARE(sim.value("wb", 0), 0x8006);
    const int writes = sim.calls("XSDK_SetWBMode");
    QVERIFY(!adapter.setWhiteBalance(6));
    QVERIFY(!adapter.setWhiteBalance(10));
    QCOMPARE(sim.calls("XSDK_SetWBMode"), writes);
    // Setting a colour temperature switches the mode to 0x8007 and writes the kelvin value as
    // well.
    QVERIFY(adapter.setColorTemperature(4300));
    QCOMPARE(sim.value("wb", 0), 0x8007);
    QCOMPARE(sim.value("kelvin", 0), 4300);
    QVERIFY(adapter.setIso(1600));
    QCOMPARE(sim.value("iso", 0), 1600);
}

// Names come back in list order, and the current value 11 is shown as "Classic Chrome". Setting a
// name by its label changes the current value. An empty list makes the whole query fail.
void TestFujiAdapter::filmSimulations()
{
    sim.setList("prop:8579", {1, 2, 11, 0x8000}); // 0x2183
    sim.setValue("prop:8482", 11);                // 0x2122
    connectOne();
    std::vector<std::string> names;
    std::string current;
    QVERIFY(adapter.getPictureStyleList(names, current));
    QCOMPARE(names, (std::vector<std::string>{"PROVIA / Standard", "Velvia / Vivid", "Classic Chrome", "AUTO"}));
    QCOMPARE(current, std::string("Classic Chrome"));
    QVERIFY(adapter.setPictureStyleName("Velvia / Vivid"));
    QVERIFY(adapter.getPictureStyleList(names, current));
    QCOMPARE(current, std::string("Velvia / Vivid"));
    QVERIFY(!adapter.setPictureStyleName("Nostalgic Neg.")); // not offered by this body
    // The list is cleared after a successful read, so the failure below shows that it is read
    // again on each call.
    sim.setList("prop:8579", {});
    QVERIFY(!adapter.getPictureStyleList(names, current));
}

// Snapshot fields use the adapter's own codes: shutter 16667 becomes 120, as in snapshotCodes,
// white balance 0x8007 becomes 9, and bias -20 becomes -5. ISO, aperture and kelvin pass through
// unchanged, and ae mode 3 reads as "A".
void TestFujiAdapter::exposureSnapshot()
{
    sim.setValue("ae", 3);
    sim.setValue("iso", 640);
    sim.setValue("aperture", 560);
    sim.setValue("shutter", 16667);
    sim.setValue("wb", 0x8007);
    sim.setValue("kelvin", 6500);
    sim.setValue("bias", -20);
    connectOne();
    const auto snap = adapter.getExposureSnapshot();
    QVERIFY(snap.valid);
    QCOMPARE(snap.iso, 640);
    QCOMPARE(snap.aperture, 560);
    QCOMPARE(snap.shutterSpeed, 120);
    QCOMPARE(snap.whiteBalance, 9);
    QCOMPARE(snap.colorTemperature, 6500);
    QCOMPARE(snap.exposureCompensation, -5);
    QCOMPARE(adapter.exposureModeLabel(), std::string("A"));
    QVERIFY(adapter.exposureModeHint().rfind("Máy đang ở chế độ A", 0) == 0);
    // No model is set on sim in this test, so this is the simulator's model after reset.
    QCOMPARE(adapter.cameraModel(), std::string("X-T5"));
}

// The service reloads the library only after a body has been seen and then three detections in a
// row come back empty. Before any body has been seen, empty detections never reload it.
void TestFujiAdapter::serviceReloadsAfterThreeEmptyDetections()
{
    BrandService *fuji = BrandServices::service(CameraBrand::Fuji);
    QVERIFY(fuji && fuji->isAvailable());
    // With the adapter shut down, only the service's initSDK and detections are counted.
    adapter.shutdown();
    QVERIFY(fuji->initSDK());
    // Counts are taken after initSDK, so the comparisons below measure only the reload.
    const int inits = sim.calls("XSDK_Init");
    const int exits = sim.calls("XSDK_Exit");
    QCOMPARE(fuji->detectCameras().size(), size_t(0));
    QCOMPARE(fuji->detectCameras().size(), size_t(0));
    QCOMPARE(fuji->detectCameras().size(), size_t(0));
    QCOMPARE(sim.calls("XSDK_Exit"), exits); // no body seen yet: nothing to reload for

    // A body that is streaming drops off the bus.
    auto frames = std::make_shared<FrameRecorder>();
    adapter.setLiveViewFrameCallback(FrameRecorder::sink(frames));
    sim.setCameras(1);
    const auto seen = fuji->detectCameras();
    QCOMPARE(seen.size(), size_t(1));
    QCOMPARE(seen[0].brand, CameraBrand::Fuji);
    QVERIFY(fuji->adapter()->connectCamera(0));
    QVERIFY(fuji->adapter()->startLiveView());
    QTRY_VERIFY_WITH_TIMEOUT(frames->size() >= 2, TestWaits::kLongMs);
    // After the body goes, two empty detections leave the library loaded, and the third triggers
    // the reload.
    sim.setCameras(0);
    QCOMPARE(fuji->detectCameras().size(), size_t(0));
    QCOMPARE(fuji->detectCameras().size(), size_t(0));
    QCOMPARE(sim.calls("XSDK_Exit"), exits);
    sim.setHang("XSDK_ReadImageInfo", 300); // the stream loop is inside the library at the reload
    // Waiting until a call is in flight makes the reload happen while the stream loop is inside
    // the library. exitWhileBusy of 0 then shows that XSDK_Exit waited for it to leave.
    QTRY_VERIFY_WITH_TIMEOUT(sim.inFlight() >= 1, TestWaits::kLongMs);
    QCOMPARE(fuji->detectCameras().size(), size_t(0));
    // One exit and one init mean the library was unloaded and loaded again, and the adapter's
    // session is gone.
    QCOMPARE(sim.calls("XSDK_Exit"), exits + 1);
    QCOMPARE(sim.exitWhileBusy(), 0);
    QCOMPARE(sim.calls("XSDK_Init"), inits + 1);
    QVERIFY(fuji->isInitialized());
    QVERIFY(!adapter.isConnected());
    // The hang is cleared so the fresh session's stream loop is not held up.
    sim.setHang("XSDK_ReadImageInfo", 0);

    // Plugged back in: found again on the fresh library and connected.
    sim.setCameras(1);
    QCOMPARE(fuji->detectCameras().size(), size_t(1));
    QVERIFY(fuji->adapter()->connectCamera(0));
    QVERIFY(fuji->shutdownSDK());
}

QTEST_GUILESS_MAIN(TestFujiAdapter)
#include "tst_fujiadapter.moc"
