#include "camera/brands/brandlayer.h"
#include "camera/brands/brandservice.h"
#include "camera/dualsdkcontroller.h"
#include "scriptedcamera.h"
#include "tests/common/testwaits.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

// A vendor layer whose camera search can be made to hang or to come back empty.
class FakeLayer : public BrandLayer
{
public:
    ICameraSDK &adapter() override { return camera; }
    bool initSdk() override
    {
        ++inits;
        return initOk;
    }
    void shutdownSdk() override { ++shutdowns; }
    bool findCameras(std::vector<ICameraSDK::CameraInfo> &out, std::string *) override
    {
        ++scans;
        std::unique_lock lock(mutex);
        hanging = hang;
        released.wait(lock, [this] { return !hang; });
        hanging = false;
        for (int i = 0; i < bodies; ++i)
            out.push_back({"Fake " + std::to_string(i), "usb:" + std::to_string(i)});
        return true;
    }
    void releaseUsbResources() override { ++usbReleases; }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            hang = false;
        }
        released.notify_all();
    }

    ScriptedCamera camera;
    bool initOk = true;
    std::atomic<int> bodies{1};
    std::atomic<int> inits{0}, shutdowns{0}, scans{0}, usbReleases{0};
    std::atomic<bool> hanging{false};
    bool hang = false;
    std::mutex mutex;
    std::condition_variable released;
};

class TestCameraBrands : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void brandWithoutLayerIsNotAvailable();
    void hungDetectionEndsAtItsBoundAndOverlapsAreRefused();
    void fujiReloadsAfterThreeEmptyScans();
    void leavingSonyReleasesItsUsb();
    // Last: it ends the application's event loop.
    void sdkStartNeverWaitsForAnEndedEventLoop();

private:
    DualSDKController &mux() { return DualSDKController::instance(); }
};

void TestCameraBrands::cleanup()
{
    mux().shutdown();
    for (auto brand : {CameraBrand::Sony, CameraBrand::Nikon, CameraBrand::Fuji})
        DualSDKController::service(brand)->setLayer(nullptr);
    mux().setPreferredBrand("Canon");
}

void TestCameraBrands::brandWithoutLayerIsNotAvailable()
{
    // A brand with no layer plugged in fails at once, and the program keeps going.
    DualSDKController::service(CameraBrand::Sony)->setLayer(nullptr);
    mux().setPreferredBrand("Sony");
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!mux().initialize());
    std::vector<ICameraSDK::CameraInfo> cameras{{"stale", ""}};
    QVERIFY(!mux().findCameras(cameras));
    QVERIFY(cameras.empty());
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(!DualSDKController::service(CameraBrand::Sony)->isAvailable());
    QCOMPARE(QString::fromStdString(mux().brandName()), QStringLiteral("None"));

    // A brand whose layer is there still comes up after that.
    static FakeLayer nikon;
    DualSDKController::service(CameraBrand::Nikon)->setLayer(&nikon);
    mux().setPreferredBrand("Nikon");
    QVERIFY(mux().initialize());
    QVERIFY(mux().findCameras(cameras));
    QCOMPARE(cameras.size(), size_t(1));
    QVERIFY(mux().connectCamera(0));
    QCOMPARE(QString::fromStdString(mux().brandName()), QStringLiteral("Canon")); // the scripted camera names itself Canon
}

void TestCameraBrands::hungDetectionEndsAtItsBoundAndOverlapsAreRefused()
{
    // Kept for the process: the abandoned detection thread still runs in it.
    static FakeLayer nikon;
    nikon.hang = true;
    DualSDKController::service(CameraBrand::Nikon)->setLayer(&nikon);
    mux().setPreferredBrand("Nikon");
    QVERIFY(mux().initialize());

    QElapsedTimer clock;
    clock.start();
    auto first = std::async(std::launch::async, [this] {
        std::vector<ICameraSDK::CameraInfo> out;
        return mux().findCameras(out);
    });
    QTRY_VERIFY_WITH_TIMEOUT(nikon.hanging.load(), TestWaits::kLongMs);
    // A second scan while the first runs is refused at once and leaves the first alone.
    std::vector<ICameraSDK::CameraInfo> second{{"stale", ""}};
    QVERIFY(!mux().findCameras(second));
    QVERIFY(second.empty());
    QCOMPARE(nikon.scans.load(), 1);

    QVERIFY(!first.get()); // the enumeration never answered
    const qint64 took = clock.elapsed();
    QVERIFY2(took >= DualSDKController::detectionTimeoutMs(CameraBrand::Nikon) - 50, qPrintable(QString::number(took)));
    // Given up at its bound, not at the hung call's end (that comes only on release below); the
    // margin is a loaded machine's late wake-up.
    QVERIFY2(took < DualSDKController::detectionTimeoutMs(CameraBrand::Nikon) + 10000, qPrintable(QString::number(took)));
    QVERIFY(!mux().connectCamera(0));

    // The hung call coming back late changes nothing; the next scan works.
    nikon.release();
    QTRY_VERIFY_WITH_TIMEOUT(!nikon.hanging.load(), TestWaits::kLongMs);
    std::vector<ICameraSDK::CameraInfo> out;
    QVERIFY(mux().findCameras(out));
    QCOMPARE(out.size(), size_t(1));
}

void TestCameraBrands::fujiReloadsAfterThreeEmptyScans()
{
    static FakeLayer fuji;
    DualSDKController::service(CameraBrand::Fuji)->setLayer(&fuji);
    mux().setPreferredBrand("Fuji");
    QVERIFY(mux().initialize());
    QCOMPARE(fuji.inits.load(), 1);
    std::vector<ICameraSDK::CameraInfo> out;
    QVERIFY(mux().findCameras(out));

    // The body goes away: the third empty scan in a row reloads the SDK and looks again.
    fuji.bodies = 0;
    QVERIFY(!mux().findCameras(out));
    QVERIFY(!mux().findCameras(out));
    QCOMPARE(fuji.shutdowns.load(), 0);
    QVERIFY(!mux().findCameras(out));
    QCOMPARE(fuji.shutdowns.load(), 1);
    QCOMPARE(fuji.inits.load(), 2);
    QCOMPARE(fuji.scans.load(), 5);
}

void TestCameraBrands::leavingSonyReleasesItsUsb()
{
    static FakeLayer sony;
    DualSDKController::service(CameraBrand::Sony)->setLayer(&sony);
    mux().setPreferredBrand("Sony");
    QVERIFY(mux().initialize());
    QVERIFY(mux().sonyServiceInitialized());
    std::vector<ICameraSDK::CameraInfo> out;
    mux().findCameras(out);
    QCOMPARE(sony.usbReleases.load(), 0);
    // Scanning for another brand with no camera connected: Sony gives its USB devices back but
    // keeps its SDK up.
    static FakeLayer nikon;
    nikon.bodies = 0;
    DualSDKController::service(CameraBrand::Nikon)->setLayer(&nikon);
    mux().setPreferredBrand("Nikon");
    QVERIFY(sony.usbReleases.load() >= 1);
    const int before = sony.usbReleases;
    mux().findCameras(out);
    QCOMPARE(sony.usbReleases.load(), before + 1);
    QCOMPARE(sony.shutdowns.load(), 0);
    QVERIFY(mux().sonyServiceInitialized());
}

// A worker that needs a brand's SDK asks the GUI thread to start it. Once the event loop has ended
// (the program is closing) nothing posted there runs: the worker must give up, not wait for ever,
// or the exit waits on it.
void TestCameraBrands::sdkStartNeverWaitsForAnEndedEventLoop()
{
    static FakeLayer nikon;
    DualSDKController::service(CameraBrand::Nikon)->setLayer(&nikon);
    mux().setPreferredBrand("Nikon");
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();

    auto answer = std::make_shared<std::promise<bool>>();
    std::thread([this, answer] { answer->set_value(mux().initialize()); }).detach();
    auto result = answer->get_future();
    QCOMPARE(result.wait_for(std::chrono::milliseconds(TestWaits::kLongMs)), std::future_status::ready);
    QVERIFY(!result.get());
    QCOMPARE(nikon.inits.load(), 0);
}

QTEST_GUILESS_MAIN(TestCameraBrands)
#include "tst_camerabrands.moc"
