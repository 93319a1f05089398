/*
 * Tests the Canon adapter against the simulated camera layer that CanonFixture sets up. Each test
 * gets a fresh fixture and adapter from init, and cleanup tears them down. The tests cover the
 * static value mappings, the defaults the adapter returns with no camera attached, a full connect,
 * set, capture and disconnect run, and hotplug notification.
 */
#include "canontestfixture.h"

#include "camera/adapters/canonsdkadapter.h"
#include "tests/common/testwaits.h"

#include <QtTest>

#include <atomic>

using namespace CameraApp;
using Op = EdsSimulator::Op;

class tst_CanonAdapter : public QObject
{
    Q_OBJECT
    CanonSDKAdapter &adapter() { return *m_adapter; }
private slots:
    void init()
    {
        f = std::make_unique<CanonFixture>();
        m_adapter = std::make_unique<CanonSDKAdapter>();
    }
    void cleanup()
    {
        // The adapter is reset before the fixture, so it is torn down while the fixture's
        // simulator still exists.
        m_adapter.reset();
        f.reset();
    }

    void mappings()
    {
        // Intervals are whole milliseconds from integer division: 1000/30 = 33, 1000/60 = 16,
        // 1000/7 = 142.
        QCOMPARE(CanonSDKAdapter::frameIntervalForFps(30), 33);
        QCOMPARE(CanonSDKAdapter::frameIntervalForFps(60), 16);
        QCOMPARE(CanonSDKAdapter::frameIntervalForFps(7), 142);
        QCOMPARE(CanonSDKAdapter::frameIntervalForFps(25), 40);
        // Rates outside 1 to 60 fall back to 40 ms, the same interval as 25 fps.
        for (int bad : {0, -5, 61})
            QCOMPARE(CanonSDKAdapter::frameIntervalForFps(bad), 40);
        QCOMPARE(CanonSDKAdapter::imageQualityForCompression(1), 0x0113FF0F);
        QCOMPARE(CanonSDKAdapter::imageQualityForCompression(2), 0x0213FF0F);
        for (int bad : {0, 3, -1})
            QCOMPARE(CanonSDKAdapter::imageQualityForCompression(bad), 0x0013FF0F);
        QCOMPARE(adapter().brandName(), std::string("Canon"));
        QCOMPARE(adapter().pictureStyleLabel(), std::string("Picture Style"));
    }

    void withoutCamera()
    {
        // The seeded entry shows that findCameras clears the list even when it finds nothing.
        std::vector<ICameraSDK::CameraInfo> cameras{{"stale", "x"}};
        QVERIFY(adapter().findCameras(cameras));
        QVERIFY(cameras.empty());
        QVERIFY(!adapter().connectCamera(0));
        std::vector<std::string> names;
        std::string current = "x";
        // The style names are still listed without a camera, but the current style is emptied.
        QVERIFY(adapter().getPictureStyleList(names, current));
        QCOMPARE(names.size(), size_t(11));
        QCOMPARE(names.front(), std::string("Standard"));
        QCOMPARE(names.back(), std::string("User 3"));
        QVERIFY(current.empty());
        const auto snapshot = adapter().getExposureSnapshot();
        QVERIFY(!snapshot.valid);
        QCOMPARE(snapshot.colorTemperature, 5200);
        int value = 9;
        // A failed read still writes zero to its output, replacing the 9.
        QVERIFY(!adapter().getPropertyValue(0x0436, &value));
        QCOMPARE(value, 0);
    }

    void drivesTheLayer()
    {
        EdsSimulator::CameraSpec spec = f->smallCamera();
        spec.description = "Canon EOS 5D Mark IV";
        spec.port = "usb:3";
        f->sim->addCamera(spec);
        std::vector<ICameraSDK::CameraInfo> cameras;
        QVERIFY(adapter().findCameras(cameras));
        QCOMPARE(cameras.size(), size_t(1));
        QCOMPARE(cameras[0].name, std::string("Canon EOS 5D Mark IV"));
        QCOMPARE(cameras[0].port, std::string("usb:3"));
        QCOMPARE(f->sim->liveObjects(), 0); // the list's references were given back
        QVERIFY(adapter().connectCamera(0));
        QVERIFY(adapter().isConnected());
        QCOMPARE(adapter().cameraModel(), std::string("Canon EOS 5D Mark IV"));
        // Waits out the scaled 2000 ms, plus a 20 ms margin, before any property is set.
        QTest::qWait(int(2000 * CanonFixture::kScale) + 20);

        // Name matching is case-sensitive: "standard" is rejected although "Standard" is in the
        // list.
        QVERIFY(!adapter().setPictureStyleName("standard"));
        QVERIFY(adapter().setPictureStyleName("Monochrome"));
        std::vector<std::string> names;
        std::string current;
        QVERIFY(adapter().getPictureStyleList(names, current));
        QCOMPARE(current, std::string("Monochrome"));
        QVERIFY(adapter().setCompressionSetting(2));
        QCOMPARE(f->sim->cameraProperty(f->body, Eds::PropImageQuality), 0x0213FF0Fu);
        QVERIFY(adapter().setColorTemperature(6500));

        const auto snapshot = adapter().getExposureSnapshot();
        QVERIFY(snapshot.valid);
        QCOMPARE(snapshot.colorTemperature, 6500);
        // After a colour temperature is set, the snapshot reports white balance 9 alongside it.
        QCOMPARE(snapshot.whiteBalance, 9);

        int ba = 1, mg = 1;
        QVERIFY(adapter().getWBShift(&ba, &mg));
        QCOMPARE(ba, 0);
        QVERIFY(adapter().takePhoto());
        QVERIFY(f->listener.waitFor(CaptureCompleted));
        QVERIFY(adapter().disconnectCamera());
        QVERIFY(!adapter().isConnected());
    }

    void hotplugNotifies()
    {
        std::atomic<int> plugged{0};
        const int body = f->sim->addCamera(f->smallCamera());
        adapter().setHotplugCallback([&] { ++plugged; });
        QVERIFY(adapter().initialize());
        f->sim->unplugCamera(body);
        f->sim->replugCamera(body);
        // The unplug and replug of one body must produce exactly one callback, polled for up to
        // the long wait.
        QTRY_COMPARE_WITH_TIMEOUT(plugged.load(), 1, TestWaits::kLongMs);
    }

private:
    std::unique_ptr<CanonFixture> f;
    std::unique_ptr<CanonSDKAdapter> m_adapter;
};

QTEST_MAIN(tst_CanonAdapter)
#include "tst_canonadapter.moc"
