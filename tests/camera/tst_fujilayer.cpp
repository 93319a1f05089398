// The Fujifilm layer (controller and facade) against the simulated XAPI next to this program:
// session, stream loop, capture, settings, and unloading only once nothing is inside the library.
#include "fujitestsupport.h"
#include "tests/common/testwaits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <stdexcept>

using FujiApp::FujiCameraController;

// Drives the process-wide FujiCameraController and its facade against the simulator. Per test,
// init() resets the simulator, clears recorded events and logs, sets a fresh save folder and
// initializes the layer. cleanup() closes the camera and drops the frame sink.
class TestFujiLayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void initialiseAndDetect();
    void missingRequiredExportFailsInitialisation();
    void openSession_data();
    void openSession();
    void reopenWaitsForTheBodyAfterAClose();
    void productNameIsReadWithinItsRecord();
    void liveViewStreamsAtTheSimulatedRate();
    void capturedPicturesLandInTheSaveFolder_data();
    void capturedPicturesLandInTheSaveFolder();
    void shutterProblems_data();
    void shutterProblems();
    void pausedShotWithoutPictureRestartsLiveViewAfterFiveSeconds();
    void stoppingLiveViewKeepsAWaitingPicture();
    void liveViewWithoutFramesIsRetriedThreeTimes();
    void throwingListenerDoesNotStopTheOthers();
    void unpluggedCameraEndsTheSession();
    void busySettingPausesLiveViewAndBringsItBack();
    void settingFailuresAreExplained_data();
    void settingFailuresAreExplained();
    void colourTemperatureSwitchesWhiteBalanceFirst();
    void apertureListFallsBackToZoomZero();
    void unloadWaitsForCallsInsideTheLibrary();
    void unloadLeavesABusyLibraryLoaded();

private:
    // The controller is a singleton, so anything set through it persists across tests unless
    // init() or cleanup() undoes it.
    FujiCameraController &layer() { return FujiCameraController::instance(); }
    FujiCam::FujiFacade &facade() { return layer().facade(); }
    void openOne(bool stream = true);
    // Reads the simulator's tally for a property code. Tests compare it before and after an
    // action; for example, code 0x3301 rises by one for each live-view start.
    int props(int code, int *value = nullptr) { return sim.props(code, value); }

    XSimControl sim;
    RecordingListener events;
    // Collects every line the layer logs, and tests search it with has() for fragments.
    LogRecorder logs;
    std::unique_ptr<QTemporaryDir> folder;
};

void TestFujiLayer::initTestCase()
{
    QVERIFY2(sim.bind(), "libXAPI.so must sit next to the test");
    // The lambda captures this, so cleanupTestCase clears the sink before the test object goes
    // away.
    layer().setLogSink([this](const std::string &line) { logs.add(line); });
    layer().addEventListener(&events);
    // Connected events are later counted as exactly 1, which holds only if this second add is
    // ignored.
    layer().addEventListener(&events); // once only
}

void TestFujiLayer::cleanupTestCase()
{
    // The singleton outlives this object, and both the sink's lambda and the listener point into
    // it, so both are detached before shutdown.
    layer().setLogSink({});
    layer().removeEventListener(&events);
    layer().shutdown();
}

void TestFujiLayer::init()
{
    sim.reset();
    events.clear();
    logs.clear();
    folder = std::make_unique<QTemporaryDir>();
    // Capture tests compare each file's directory with folder->path(), which has no trailing
    // slash.
    facade().setSaveFolder(folder->path().toStdString() + "/");
    // Several tests shut the layer down, so it is initialized again here. On a library that is
    // already loaded, initialize does not call XSDK_Init again.
    QVERIFY(layer().initialize());
}

void TestFujiLayer::cleanup()
{
    facade().closeCamera();
    layer().setFrameSink({});
}

// Finds exactly one body and opens it through the facade. With stream false, the stream thread
// stays unstarted, so pictures wait in the body's buffer until it is started.
void TestFujiLayer::openOne(bool stream)
{
    sim.setCameras(1);
    std::vector<CameraDescriptor> found;
    QVERIFY(layer().findCameras(found));
    QCOMPARE(found.size(), size_t(1));
    const FujiCam::FujiResult r = facade().openCamera(layer().cameras()[0], true);
    QVERIFY2(r.ok(), r.message.c_str());
    if (stream)
        QVERIFY(facade().ensureStreamThread());
}

// Shutdown succeeds once and then reports false. Detection on an unloaded library leaves "SDK not
// initialized" and makes no XSDK_Exit call. A second initialize leaves XSDK_Init at one call.
// Detected bodies are named "Fujifilm Camera <index>" on port "USB".
void TestFujiLayer::initialiseAndDetect()
{
    QVERIFY(layer().shutdown());
    QVERIFY(!layer().shutdown()); // nothing left to stop
    const int exits = sim.calls("XSDK_Exit");
    // The stale Canon entry shows that findCameras empties the vector even when it fails.
    std::vector<CameraDescriptor> found{{CameraBrand::Canon, "stale", "", 3}};
    QVERIFY(!layer().findCameras(found));
    QCOMPARE(layer().lastError(), std::string("SDK not initialized"));
    QVERIFY(found.empty());
    QCOMPARE(sim.calls("XSDK_Exit"), exits);

    const int inits = sim.calls("XSDK_Init");
    QVERIFY(layer().initialize());
    QVERIFY(layer().initialize());
    QCOMPARE(sim.calls("XSDK_Init"), inits + 1);
    QVERIFY(logs.has("[FujiCam] FujiSDK loaded: /"));

    sim.setCameras(2);
    QVERIFY(layer().findCameras(found));
    QCOMPARE(found.size(), size_t(2));
    QCOMPARE(found[1].name, std::string("Fujifilm Camera 1"));
    QCOMPARE(found[1].port, std::string("USB"));
    QCOMPARE(found[1].index, 1);
    QCOMPARE(found[1].brand, CameraBrand::Fuji);

    // A detect error also empties the list and is reported as eight hex digits.
    sim.setResult("detect", 0x123);
    QVERIFY(!layer().findCameras(found));
    QVERIFY(found.empty());
    QCOMPARE(layer().lastError(), std::string("XSDK_Detect failed: 0x00000123"));
}

// The library in this folder cannot be used, so initialize fails, logs the failure and leaves the
// layer uninitialized. An empty folder setting restores the default lookup, so later tests load
// normally.
void TestFujiLayer::missingRequiredExportFailsInitialisation()
{
    QVERIFY(layer().shutdown());
    const QString dir = QCoreApplication::applicationDirPath() + "/xapi-noerrnum";
    layer().setLibraryFolder(dir.toStdString());
    QVERIFY(!layer().initialize());
    QCOMPARE(QString::fromStdString(layer().lastError()), "Failed to load XAPI.dll from: " + dir + "/libXAPI.so");
    QVERIFY(logs.has("[FujiApp] initialize failed: Failed to load XAPI.dll"));
    QVERIFY(!layer().isInitialized());

    layer().setLibraryFolder("/nonexistent/folder");
    QVERIFY(!layer().initialize());
    layer().setLibraryFolder({});
    QVERIFY(layer().initialize());
}

// Rows trace the PC-priority retry. Three busy refusals give four SetPriorityMode calls on one
// open. Eight refusals make the layer open again, and the ninth call succeeds. Sixteen refusals
// use up both opens, and the session runs without PC priority. 0x1016, 0x1006 and 0x1017 are
// retried, while 0x2001 is not.
void TestFujiLayer::openSession_data()
{
    QTest::addColumn<int>("priorityErr");   // error number of refused SetPriorityMode calls
    QTest::addColumn<int>("refusals");
    QTest::addColumn<int>("opens");         // XSDK_OpenEx calls
    QTest::addColumn<int>("priorityCalls");
    QTest::addColumn<bool>("pcPriority");
    QTest::newRow("pc priority at once") << 0 << 0 << 1 << 1 << true;
    QTest::newRow("busy then granted") << 0x1016 << 3 << 1 << 4 << true;
    QTest::newRow("busy 8 times: reopened once") << 0x1006 << 8 << 2 << 9 << true;
    QTest::newRow("busy on the reopen too") << 0x1017 << 16 << 2 << 16 << false;
    QTest::newRow("not busy: no retry") << 0x2001 << 1 << 1 << 1 << false;
}

void TestFujiLayer::openSession()
{
    QFETCH(int, priorityErr);
    QFETCH(int, refusals);
    QFETCH(int, opens);
    QFETCH(int, priorityCalls);
    QFETCH(bool, pcPriority);
    sim.setModel("X-H2S");
    sim.setValue("ae", 4);
    sim.setList("prop:8713", {0x8001, 1}); // focus modes offer MF
    if (refusals)
        sim.queueError("XSDK_SetPriorityMode", priorityErr, refusals);
    openOne(false);
    QVERIFY(facade().isConnected());
    QCOMPARE(sim.calls("XSDK_OpenEx"), opens);
    QCOMPARE(sim.calls("XSDK_SetPriorityMode"), priorityCalls);
    // XSDK_SetMediaRecord is called only when PC priority was granted.
    QCOMPARE(sim.calls("XSDK_SetMediaRecord"), pcPriority ? 1 : 0);
    QCOMPARE(sim.value("drive", 0), 4); // single frame forced
    QCOMPARE(facade().exposureMode(), 4);
    QVERIFY(facade().manualFocusAvailable());
    QVERIFY(logs.has(pcPriority ? "(SetPriorityMode OK)" : "(SetPriorityMode THAT BAI)"));
    QVERIFY(events.waitFor(CameraApp::Connected));
    QCOMPARE(events.events(CameraApp::Connected).front().message, std::string("X-H2S"));
    QCOMPARE(layer().model(), std::string("X-H2S"));
}

// A 3000-character name comes back as 1345 characters (1857 - 512), so the read stops at the
// record's end. With an empty product name, the model falls back to the detected "Fujifilm Camera
// 0".
void TestFujiLayer::productNameIsReadWithinItsRecord()
{
    // A name that runs to the end of the device record without a terminator.
    sim.setModel(std::string(3000, 'X').c_str());
    openOne(false);
    QCOMPARE(layer().model(), std::string(1857 - 512, 'X'));
    facade().closeCamera();
    sim.setModel("");
    QVERIFY(facade().openCamera(layer().cameras()[0], true).ok());
    QCOMPARE(layer().model(), std::string("Fujifilm Camera 0")); // empty product name: the detected one
}

// A close reports no Disconnected event, and the next open comes back no sooner than 1400 ms after
// the close began.
void TestFujiLayer::reopenWaitsForTheBodyAfterAClose()
{
    openOne(false);
    QTest::qWait(400);
    // Timed from before the close: the layer counts from inside it, and a test thread held up
    // after the close (a busy machine) must not shorten what it measures.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(facade().closeCamera().ok());
    QVERIFY(!facade().isConnected());
    QVERIFY(logs.has("Camera disconnected (XSDK_Close)"));
    QCOMPARE(events.count(CameraApp::Disconnected), 0); // a close reports nothing
    QVERIFY(facade().openCamera(layer().cameras()[0], true).ok());
    QVERIFY2(clock.elapsed() >= 1400, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(logs.has("Vua dong may "));
}

// With nothing open, startLiveView returns code -1. Once live view starts, frames must not outpace
// the simulator: at 40 ms per frame, 1000 ms allows at most 27 (1000 / 40 + 2). After the stop at
// most one more frame arrives, every frame was decoded, and their stamps strictly increase.
void TestFujiLayer::liveViewStreamsAtTheSimulatedRate()
{
    sim.setFrameIntervalMs(40);
    auto frames = std::make_shared<FrameRecorder>();
    layer().setFrameSink(FrameRecorder::sink(frames));
    QCOMPARE(facade().startLiveView().code, -1); // nothing open
    openOne();
    QTest::qWait(200); // a check that nothing (more) happens: it can only watch for a while
    QCOMPARE(frames->size(), size_t(0)); // live view off: the idle buffer only sleeps
    QElapsedTimer clock;
    clock.start();
    QVERIFY(facade().startLiveView().ok());
    QVERIFY(events.waitFor(CameraApp::LiveViewStarted));
    QCOMPARE(props(0x3325), 1);
    // A second's worth of frames at the camera's pace. How soon they come depends on how busy
    // the machine is (a busy 2-core machine gave 11 in the first second), so the limit is
    // generous: a loop that stalls or waits far longer than the camera never gets there.
    QTRY_VERIFY_WITH_TIMEOUT(frames->size() >= 25, TestWaits::kLongMs);
    const qint64 ms = clock.elapsed();
    const auto n = static_cast<qint64>(frames->size());
    // Never more than the camera made: no frame is delivered twice.
    QVERIFY2(n <= ms / 40 + 2, qPrintable(QStringLiteral("%1 frames in %2 ms").arg(n).arg(ms)));
    QVERIFY(facade().stopLiveView().ok());
    const size_t atStop = frames->size();
    QVERIFY(events.waitFor(CameraApp::LiveViewStopped));
    QVERIFY(!sim.liveViewOn());
    QTest::qWait(300); // a check that nothing (more) happens: it can only watch for a while
    // At most the frame the loop had already taken when live view stopped.
    QVERIFY2(frames->size() <= atStop + 1, qPrintable(QString::number(frames->size() - atStop)));
    // The recorder's mutex is held while decoded and stamps are read.
    std::lock_guard g(frames->m);
    QVERIFY(frames->decoded);
    for (size_t i = 1; i < frames->stamps.size(); ++i)
        QVERIFY(frames->stamps[i] > frames->stamps[i - 1]);
}

// Formats 7 and 18 give .jpg and .heic files. An empty picture, or format -1, ends with
// CaptureError "Fuji photo download failed" and no file written.
void TestFujiLayer::capturedPicturesLandInTheSaveFolder_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QString>("suffix"); // empty: the download fails
    QTest::newRow("jpeg") << 7 << false << ".jpg";
    QTest::newRow("heic") << 18 << false << ".heic";
    QTest::newRow("empty picture") << 7 << true << "";
    QTest::newRow("size beyond any buffer") << -1 << false << "";
}

void TestFujiLayer::capturedPicturesLandInTheSaveFolder()
{
    QFETCH(int, format);
    QFETCH(bool, empty);
    QFETCH(QString, suffix);
    sim.setPicture(1, 0, format, empty);
    openOne();
    QVERIFY(facade().takePicture(1).ok());
    // ShutterFired must already be counted when takePicture returns, before the download finishes.
    QCOMPARE(events.count(CameraApp::ShutterFired), 1);
    if (suffix.isEmpty()) {
        QVERIFY(events.waitFor(CameraApp::CaptureError));
        QCOMPARE(events.events(CameraApp::CaptureError).front().message, std::string("Fuji photo download failed"));
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files).size(), 0);
        QCOMPARE(events.count(CameraApp::CaptureCompleted), 0);
        return;
    }
    // A second shot right after gets its own name.
    QVERIFY(facade().takePicture(0).ok());
    QVERIFY(events.waitFor(CameraApp::CaptureCompleted, 2));
    const auto done = events.events(CameraApp::CaptureCompleted);
    // Back-to-back shots get distinct paths. Names are 8 digits, 6 digits and 3 digits joined by
    // underscores, with an optional "_1" before the suffix.
    QVERIFY(done[0].filePath != done[1].filePath);
    QCOMPARE(QDir(folder->path()).entryList(QDir::Files).size(), 2);
    for (const auto &e : done) {
        const QFileInfo file(QString::fromStdString(e.filePath));
        QCOMPARE(file.absolutePath(), folder->path());
        QVERIFY2(QRegularExpression("^\\d{8}_\\d{6}_\\d{3}(_1)?" + QRegularExpression::escape(suffix) + "$")
                     .match(file.fileName()).hasMatch(), qPrintable(file.fileName()));
        // Each file must load as JPEG, whatever its suffix.
        QVERIFY(!QImage(file.filePath(), "JPEG").isNull());
    }
    QCOMPARE(events.count(CameraApp::CaptureError), 0);
}

// Errors queued on XSDK_Release:512 hit the half press, and errors on XSDK_Release:772 hit the
// full press, whose calls fullPresses counts. Three busy full presses end in a fourth that fires.
// 0x1008 on the half press is refused without live view, but with live view on, live view is
// paused and the shot succeeds. Release status 0x0200 instead of 0x8200 is the row named for focus
// never locking, which fails before any full press.
void TestFujiLayer::shutterProblems_data()
{
    QTest::addColumn<QString>("call");   // where the errors are queued
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("times");
    QTest::addColumn<int>("releaseStatus");
    QTest::addColumn<bool>("liveView");
    QTest::addColumn<QString>("failure"); // start of the message; empty = the shot succeeds
    QTest::addColumn<int>("fullPresses");
    const QString refused = "Máy ảnh không nhận lệnh chụp.";
    QTest::newRow("half press busy twice") << "XSDK_Release:512" << 0x1006 << 2 << 0x8200 << false << "" << 1;
    QTest::newRow("half press refused") << "XSDK_Release:512" << 0x1234 << 1 << 0x8200 << false << refused << 0;
    QTest::newRow("half press shoot error, live view off") << "XSDK_Release:512" << 0x1008 << 1 << 0x8200 << false << refused << 0;
    QTest::newRow("half press shoot error pauses live view") << "XSDK_Release:512" << 0x1008 << 1 << 0x8200 << true << "" << 1;
    QTest::newRow("full press busy, then fired") << "XSDK_Release:772" << 0x1016 << 3 << 0x8200 << false << "" << 4;
    QTest::newRow("full press shoot error not repeated") << "XSDK_Release:772" << 0x1008 << 1 << 0x8200 << false << refused << 1;
    QTest::newRow("focus never locks") << "" << 0 << 0 << 0x0200 << false
                                       << "Máy ảnh chưa lấy được nét nên chưa chụp được." << 0;
}

void TestFujiLayer::shutterProblems()
{
    QFETCH(QString, call);
    QFETCH(int, err);
    QFETCH(int, times);
    QFETCH(int, releaseStatus);
    QFETCH(bool, liveView);
    QFETCH(QString, failure);
    QFETCH(int, fullPresses);
    sim.setPicture(1, 50, 7, 0);
    openOne();
    if (liveView)
        QVERIFY(facade().startLiveView().ok());
    if (!call.isEmpty())
        sim.queueError(call.toUtf8().constData(), err, times);
    sim.setReleaseStatus(releaseStatus);
    // Read before the shot, so the restart after the download shows as exactly one more start.
    const int startsBefore = props(0x3301);
    const FujiCam::FujiResult r = facade().takePicture(1);
    QCOMPARE(r.ok(), failure.isEmpty());
    QVERIFY2(QString::fromStdString(r.message).startsWith(failure), r.message.c_str());
    QCOMPARE(events.count(CameraApp::ShutterFired), failure.isEmpty() ? 1 : 0);
    QCOMPARE(sim.calls("XSDK_Release:772"), fullPresses);
    if (failure.isEmpty())
        QVERIFY(events.waitFor(CameraApp::CaptureCompleted));
    if (liveView) {
        QCOMPARE(props(0x3302), 1); // paused for the retry
        // Live view must come back with one more start once the picture has been downloaded.
        QTRY_COMPARE_WITH_TIMEOUT(props(0x3301), startsBefore + 1, TestWaits::kLongMs);
        QVERIFY(logs.has("Da bat lai live view (anh da tai ve)"));
    }
}

// With no picture downloaded, a shot that paused live view turns it back on only after 5 s and
// logs that no picture arrived.
void TestFujiLayer::pausedShotWithoutPictureRestartsLiveViewAfterFiveSeconds()
{
    sim.setPicture(0, 0, 7, 0);
    openOne();
    QVERIFY(facade().startLiveView().ok());
    // 0x1008 on the half press is what pauses live view, as in shutterProblems.
    sim.queueError("XSDK_Release:512", 0x1008, 1);
    QElapsedTimer clock; // from before the layer starts counting
    clock.start();
    QVERIFY(facade().takePicture(1).ok());
    QVERIFY(logs.has("Cho anh tai ve xong roi moi bat lai live view"));
    QTRY_VERIFY_WITH_TIMEOUT(logs.has("Da bat lai live view (qua 5s chua thay anh ve)"), TestWaits::kLongMs);
    QVERIFY2(clock.elapsed() >= 5000, qPrintable(QString::number(clock.elapsed()))); // not before 5 s
    QVERIFY(sim.liveViewOn());
}

// Stopping live view must not discard the waiting picture. Once the stream thread starts it
// downloads the picture, and the simulator records no deleted pictures.
void TestFujiLayer::stoppingLiveViewKeepsAWaitingPicture()
{
    // No stream thread yet: the picture waits in the body's buffer behind live-view frames.
    sim.setPicture(1, 0, 7, 0);
    openOne(false);
    QVERIFY(facade().startLiveView().ok());
    QVERIFY(facade().takePicture(1).ok());
    QVERIFY(facade().stopLiveView().ok());
    QVERIFY(facade().ensureStreamThread());
    QVERIFY(events.waitFor(CameraApp::CaptureCompleted));
    QCOMPARE(sim.calls("deletedPictures"), 0);
}

// Once the body stops sending frames, a restart is followed by three more tries, each counted
// under code 0x3301. The layer then logs that it leaves the rest to the watchdog and makes no
// further starts.
void TestFujiLayer::liveViewWithoutFramesIsRetriedThreeTimes()
{
    openOne();
    QVERIFY(facade().startLiveView().ok());
    QTest::qWait(100);
    sim.setFrameIntervalMs(1000000); // the body stops sending frames
    // Two more polls of the stream loop: a frame already on its way has been taken by then, and
    // cannot count as the restart's first frame.
    const int polls = sim.calls("XSDK_ReadImageInfo");
    QTRY_VERIFY_WITH_TIMEOUT(sim.calls("XSDK_ReadImageInfo") >= polls + 2, TestWaits::kLongMs);
    const int starts = props(0x3301);
    facade().restartLiveView("test");
    QTRY_VERIFY_WITH_TIMEOUT(logs.has("LV van chua co frame sau 3 lan thu — nhuong cho watchdog"), TestWaits::kLongMs);
    QCOMPARE(props(0x3301), starts + 4); // the restart and three more tries, 3 s apart
    QVERIFY(logs.has("thu StartLiveView lan 3"));
    // 3.5 s is longer than the 3 s spacing between tries, so a fourth try would have shown up.
    QTest::qWait(3500); // a check that nothing (more) happens: it can only watch for a while
    QCOMPARE(props(0x3301), starts + 4); // then it is left to the front's watchdog
}

// The first listener's exception must not stop delivery: the listener added after it and the
// fixture's own listener each get Connected once.
void TestFujiLayer::throwingListenerDoesNotStopTheOthers()
{
    struct Thrower : CameraApp::ICameraEventListener {
        void onCameraEvent(const CameraApp::CameraEvent &) override { throw std::runtime_error("listener fault"); }
    } thrower;
    RecordingListener after;
    layer().addEventListener(&thrower);
    layer().addEventListener(&after);
    openOne(false);
    // Both listeners are stack objects, so they are removed before the function returns and leave
    // the singleton no dangling pointers.
    layer().removeEventListener(&thrower);
    layer().removeEventListener(&after);
    QCOMPARE(after.count(CameraApp::Connected), 1);
    QCOMPARE(events.count(CameraApp::Connected), 1);
}

// The session ends by itself after the unplug: a Disconnected event, no connection, the stream
// thread stopping, and later calls answered with "Camera not connected".
void TestFujiLayer::unpluggedCameraEndsTheSession()
{
    auto frames = std::make_shared<FrameRecorder>();
    layer().setFrameSink(FrameRecorder::sink(frames));
    openOne();
    QVERIFY(facade().startLiveView().ok());
    QTRY_VERIFY_WITH_TIMEOUT(frames->size() >= 3, TestWaits::kLongMs);
    sim.unplug(1);
    QVERIFY(events.waitFor(CameraApp::Disconnected));
    QCOMPARE(events.events(CameraApp::Disconnected).front().message, std::string("Fuji camera disconnected"));
    QVERIFY(!facade().isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(!facade().streamThreadRunning(), TestWaits::kLongMs);
    QVERIFY(logs.has("Communication error — camera disconnected"));
    QCOMPARE(facade().takePicture(1).message, std::string("Camera not connected"));
}

// Two busy answers while live view runs pause it once, then the write lands, and live view returns
// no sooner than 230 ms after the call began.
void TestFujiLayer::busySettingPausesLiveViewAndBringsItBack()
{
    openOne();
    QVERIFY(facade().startLiveView().ok());
    sim.queueError("XSDK_SetSensitivity", 0x1006, 2);
    QElapsedTimer clock; // from before the call: the layer counts from its end
    clock.start();
    QVERIFY(layer().setSensitivity("SetSensitivity", 800));
    QCOMPARE(sim.value("iso", 0), 800);
    QCOMPARE(props(0x3302), 1); // paused once, not per busy answer
    QVERIFY(logs.has("SetSensitivity: BUSY khi live view bat"));
    QVERIFY(!sim.liveViewOn());
    QTRY_VERIFY_WITH_TIMEOUT(sim.liveViewOn(), TestWaits::kLongMs);
    QVERIFY2(clock.elapsed() >= 230, qPrintable(QString::number(clock.elapsed())));
}

// Every row queues four failures. 0x1016 is retried for all four calls, takes at least 300 ms and
// ends with the error code. Other errors stop after one call and get an explanation chosen by body
// mode 0xF0 or, failing that, by the exposure mode.
void TestFujiLayer::settingFailuresAreExplained_data()
{
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("bodyMode");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("minMs");
    QTest::newRow("busy four times") << 0x1016 << 1 << "errCode=0x00001016)" << 300;
    QTest::newRow("mode dial on AUTO")
        << 0x1234 << 0xF0 << " — banh xe che do dang o AUTO, than may khoa chinh tay. Xoay sang P/S/A/M.)" << 0;
    QTest::newRow("refused in the exposure mode")
        << 0x2003 << 1 << " — che do phoi sang P (chuong trinh) khong cho chinh muc nay tu app)" << 0;
}

void TestFujiLayer::settingFailuresAreExplained()
{
    QFETCH(int, err);
    QFETCH(int, bodyMode);
    QFETCH(QString, ending);
    QFETCH(int, minMs);
    openOne();
    sim.setValue("body", bodyMode);
    sim.setValue("ae", 6);
    sim.queueError("XSDK_SetAperture", err, 4);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!layer().setAperture("SetAperture", 560));
    QVERIFY(clock.elapsed() >= minMs);
    // Only the busy code 0x1016 is retried, so every other error makes a single call.
    QCOMPARE(sim.calls("XSDK_SetAperture"), err == 0x1016 ? 4 : 1);
    const QString text = QString::fromStdString(layer().lastError());
    QVERIFY2(text.startsWith("SetAperture that bai: 0xFFFFFFFF (SetAperture failed 0xFFFFFFFF errCode="), qPrintable(text));
    QVERIFY2(text.endsWith(ending), qPrintable(text));
    QVERIFY(logs.has("[FujiApp] SetAperture that bai"));

    // After a close, the failure names the missing connection instead of an error code.
    facade().closeCamera();
    QVERIFY(!layer().setAperture("SetAperture", 560));
    QCOMPARE(layer().lastError(), std::string("SetAperture that bai: 0xFFFFFFFF (Camera not connected)"));
}

// A colour temperature set while the mode is 2 first switches white balance to 0x8007, and setting
// a mode afterwards replaces it.
void TestFujiLayer::colourTemperatureSwitchesWhiteBalanceFirst()
{
    openOne();
    sim.setValue("wb", 2);
    QVERIFY(layer().setWBColorTemp("SetWBColorTemp", 6100));
    QCOMPARE(sim.value("wb", 0), 0x8007);
    QCOMPARE(sim.value("kelvin", 0), 6100);
    QVERIFY(layer().setWBMode("SetWBMode", 0x8006));
    QCOMPARE(sim.value("wb", 0), 0x8006);
}

// The first call, with apertures available at zoom 3, logs no retry. A zoom position that yields
// no apertures is retried at zoom 0 and logged. An empty list fails with "CapAperture count
// failed".
void TestFujiLayer::apertureListFallsBackToZoomZero()
{
    openOne();
    sim.setList("aperture", {280, 400, 560});
    sim.setValue("zoom", 3);
    std::vector<std::int32_t> list;
    QVERIFY(facade().capAperture(list).ok());
    QCOMPARE(list.size(), size_t(3));
    QVERIFY(!logs.has("thu lai voi 0"));
    sim.setValue("emptyAtZoom", 1);
    QVERIFY(facade().capAperture(list).ok());
    QCOMPARE(list, (std::vector<std::int32_t>{280, 400, 560}));
    QVERIFY(logs.has("CapAperture voi zoomPos=3 tra 0 gia tri — thu lai voi 0"));
    sim.setList("aperture", {});
    QCOMPARE(facade().capAperture(list).message, std::string("CapAperture count failed"));
}

// Shutdown must wait until the stream loop's read and a detection on another thread have both left
// the library. Only then does it call XSDK_Exit, once and never while a call is inside. After
// that, entry points refuse, and the layer can be initialized again.
void TestFujiLayer::unloadWaitsForCallsInsideTheLibrary()
{
    openOne();
    QVERIFY(facade().startLiveView().ok());
    QTest::qWait(100);
    // The stream loop and a detection are both inside the library when shutdown comes (for far
    // longer than it takes the test to get there, also on a busy machine).
    sim.setHang("XSDK_ReadImageInfo", 3000);
    sim.setHang("XSDK_Detect", 3000);
    QTest::qWait(50);
    auto detection = std::async(std::launch::async, [this] {
        std::vector<CameraDescriptor> out;
        return layer().findCameras(out);
    });
    // Both hung calls must be inside the library before shutdown begins, or the wait would not be
    // exercised.
    QTRY_VERIFY_WITH_TIMEOUT(sim.inFlight() >= 2, TestWaits::kLongMs);
    QVERIFY(layer().shutdown());
    QCOMPARE(sim.inFlight(), 0); // it waited for both to leave
    // get() joins the detection thread, which must have finished and succeeded.
    QVERIFY(detection.get());
    QCOMPARE(sim.exitWhileBusy(), 0);
    QCOMPARE(sim.calls("XSDK_Exit"), 1);
    QVERIFY(!facade().isLoaded());
    QVERIFY(!facade().streamThreadRunning());

    // Calls after the unload fail cleanly instead of reaching cleared entry points.
    std::vector<CameraDescriptor> out;
    QVERIFY(!layer().findCameras(out));
    QCOMPARE(facade().takePicture(1).message, std::string("Camera not connected"));
    std::vector<FujiCam::FujiCameraInfo> raw;
    QCOMPARE(facade().detectCameras(raw).message, std::string("SDK not initialized"));
    sim.setHang("XSDK_ReadImageInfo", 0);
    sim.setHang("XSDK_Detect", 0);
    QVERIFY(layer().initialize());
    QCOMPARE(sim.calls("XSDK_Init"), 1);
}

// With the unload wait at 200 ms, shutdown gives up on a detection hung far longer. It still
// returns true, logs "library left loaded" and skips XSDK_Exit. Once the call leaves, a fresh
// initialize and shutdown call XSDK_Exit exactly once.
void TestFujiLayer::unloadLeavesABusyLibraryLoaded()
{
    sim.setCameras(1);
    sim.setHang("XSDK_Detect", 600000); // until released below
    auto detection = std::async(std::launch::async, [this] {
        std::vector<CameraDescriptor> out;
        return layer().findCameras(out);
    });
    QTRY_COMPARE_WITH_TIMEOUT(sim.inFlight(), 1, TestWaits::kLongMs);
    // The wait is shortened only after the detection is inside the library, and shutdown uses this
    // value.
    layer().setUnloadWaitMs(200);
    QVERIFY(layer().shutdown());
    QCOMPARE(sim.inFlight(), 1); // did not wait for the hung call
    QCOMPARE(sim.calls("XSDK_Exit"), 0);
    QVERIFY(facade().isLoaded());
    QVERIFY(logs.has("library left loaded"));
    sim.setHang("XSDK_Detect", 0);
    QVERIFY(detection.get());
    QCOMPARE(sim.exitWhileBusy(), 0);
    // Set back to 5000 ms before the next shutdown, which must complete the unload.
    layer().setUnloadWaitMs(5000);
    QVERIFY(layer().initialize());
    QVERIFY(layer().shutdown());
    QCOMPARE(sim.calls("XSDK_Exit"), 1);
}

QTEST_GUILESS_MAIN(TestFujiLayer)
#include "tst_fujilayer.moc"
