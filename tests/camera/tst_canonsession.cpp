/*
 * Drives the Canon camera controller against a simulated EDSDK, with a fresh CanonFixture for
 * every test through init and cleanup. The tests cover camera enumeration, session opening and
 * closing with retries and time-outs, unplug and replug, shutdown-timer events, property filtering
 * during the boot window, listener bookkeeping, and members refused while no camera is connected.
 * Each test first scripts the simulator with results, hangs and posted events, then calls the
 * controller. It then checks the simulator's call counts and the events the listener recorded.
 * Hung calls stay inside the simulator until releaseHangs, so several tests check that the
 * controller returns and stays usable while a call is still stuck.
 */
#include "canontestfixture.h"
#include "tests/common/testwaits.h"

#include <QElapsedTimer>
#include <QtTest>

#include <thread>

using namespace CameraApp;
using Op = EdsSimulator::Op;

class tst_CanonSession : public QObject
{
    Q_OBJECT
private slots:
    // Qt runs init before every test function and every data row, so each test starts with an
    // empty simulator and a new controller; cleanup destroys them before the next one.
    void init() { f = std::make_unique<CanonFixture>(); }
    void cleanup() { f.reset(); }

    void enumeratesBodies()
    {
        // Collects the log lines written while it lives, searched below with contains.
        LogCapture log;
        std::vector<CameraInfo> list;
        // With no cameras added, findCameras still reports success but fills an empty list and
        // logs that none were found.
        QVERIFY(f->controller().findCameras(list));
        QVERIFY(list.empty());
        QVERIFY(log.contains("No cameras detected"));

        EdsSimulator::CameraSpec a;
        a.description = "Canon EOS 90D";
        a.port = "usb:1";
        EdsSimulator::CameraSpec b;
        b.description = "Canon EOS R5";
        b.port = "usb:2";
        EdsSimulator::CameraSpec c;
        c.description = "Canon EOS M50";
        f->sim->addCamera(a);
        const int broken = f->sim->addCamera(b);
        f->sim->addCamera(c);
        // Body b's device-information query is made to fail, so the list keeps a and c in their
        // order with b skipped: two entries, 90D then M50.
        f->sim->setDeviceInfoFails(broken, true);
        QVERIFY(f->controller().findCameras(list));
        QCOMPARE(list.size(), size_t(2)); // the body whose information fails is left out
        QCOMPARE(list[0].name, std::string("Canon EOS 90D"));
        QCOMPARE(list[0].port, std::string("usb:1"));
        QCOMPARE(list[1].name, std::string("Canon EOS M50"));
        // Each listed entry holds a camera reference, and the test gives these back itself.
        for (auto &i : list)
            edsApi()->release(i.camera);
    }

    void connectsAndDisconnects()
    {
        f->sim->addCamera(f->smallCamera());
        QVERIFY(!f->controller().isConnected());
        QVERIFY(f->controller().connectCamera(0));
        QVERIFY(f->controller().isConnected());
        QCOMPARE(f->controller().cameraModel(), std::string("Canon EOS R6"));
        QVERIFY(f->sim->sessionOpen(0));
        QCOMPARE(f->sim->cameraProperty(0, Eds::PropSaveTo), 2u); // pictures go to the PC
        const auto connected = f->listener.events(Connected);
        QCOMPARE(connected.size(), size_t(1));
        QCOMPARE(connected[0].message, std::string("Connected to Canon EOS R6"));
        // A connection locks the camera UI once and sets the capacity once; the disconnect below
        // must match it with exactly one UIUnLock.
        QCOMPARE(f->sim->callCount(Op::UILock), 1);
        QCOMPARE(f->sim->callCount(Op::SetCapacity), 1);

        QVERIFY(f->controller().disconnect());
        QVERIFY(!f->controller().isConnected());
        QVERIFY(!f->sim->sessionOpen(0));
        QCOMPARE(f->listener.count(Disconnected), 1);
        QCOMPARE(f->sim->callCount(Op::UIUnLock), 1);
        // Disconnecting also clears the model name that cameraModel reported.
        QVERIFY(f->controller().cameraModel().empty());
        // Nothing to close the second time: no SDK call, no event.
        QVERIFY(f->controller().disconnect());
        QCOMPARE(f->listener.count(Disconnected), 1);
    }

    void rejectsBadIndex_data()
    {
        QTest::addColumn<int>("index");
        // With one camera only index 0 is valid, so -1 and 1 both lie outside the list.
        QTest::newRow("negative") << -1;
        QTest::newRow("past the end") << 1;
    }
    void rejectsBadIndex()
    {
        QFETCH(int, index);
        f->sim->addCamera(f->smallCamera());
        QVERIFY(!f->controller().connectCamera(index));
        // The index is checked before any session call, so OpenSession is never reached; 0x2003 is
        // also the code acquireUILock reports further down when no camera is connected.
        QCOMPARE(f->controller().lastError(), std::string("Invalid camera index"));
        QCOMPARE(f->controller().lastErrorCode(), 0x2003u);
        QCOMPARE(f->sim->callCount(Op::OpenSession), 0);
    }

    void busySessionIsRetried()
    {
        LogCapture log;
        f->sim->addCamera(f->smallCamera());
        // Only the first two OpenSession answers are scripted. The third call succeeds, making
        // three calls in all, with pauses of 1500 and 3000 ms before attempts 2 and 3.
        f->sim->scriptResults(Op::OpenSession, {0x81, 0xC0});
        QElapsedTimer t;
        t.start();
        QVERIFY(f->controller().connectCamera(0));
        // The elapsed time must cover both pauses, 4500 ms scaled by kScale, with 5 ms of slack
        // for timer granularity.
        QVERIFY(t.elapsed() >= qint64((1500 + 3000) * CanonFixture::kScale) - 5);
        QCOMPARE(f->sim->callCount(Op::OpenSession), 3);
        // Each retry line gives the attempt out of 3, the pause, and the text of the previous
        // answer.
        QVERIFY(log.contains("EdsOpenSession retry 2/3 in 1500 ms (prev: Device busy)"));
        QVERIFY(log.contains("EdsOpenSession retry 3/3 in 3000 ms (prev: Port in use)"));
    }

    void sessionOpeningFails_data()
    {
        QTest::addColumn<QList<uint>>("answers");
        QTest::addColumn<bool>("hang");
        QTest::addColumn<uint>("code");
        // The expected code is the last answer the session gave; the hanging row expects 244, the
        // same code a hung close reports in a later test.
        QTest::newRow("busy three times") << QList<uint>{0x81, 0x81, 0x81} << false << 0x81u;
        QTest::newRow("other error") << QList<uint>{0x82} << false << 0x82u;
        QTest::newRow("hangs") << QList<uint>{} << true << 244u;
    }
    void sessionOpeningFails()
    {
        QFETCH(QList<uint>, answers);
        QFETCH(bool, hang);
        QFETCH(uint, code);
        f->sim->addCamera(f->smallCamera());
        f->sim->scriptResults(Op::OpenSession, {answers.begin(), answers.end()});
        // The next OpenSession never answers until releaseHangs, so the controller has to give up
        // on it by itself.
        if (hang)
            f->sim->hangNext(Op::OpenSession);
        QVERIFY(!f->controller().connectCamera(0));
        QVERIFY(!f->controller().isConnected());
        QVERIFY(f->controller().deviceState() == nullptr); // a failed device is discarded
        QCOMPARE(f->controller().lastErrorCode(), code);
        // A position of 0 means the message starts with this prefix, whatever detail follows.
        QVERIFY(f->controller().lastError().find("EdsOpenSession failed with ErrorCode") == 0);
        QCOMPARE(f->listener.count(Connected), 0);
        // The stuck call is let go before reconnecting, and the scripted answers were used up by
        // the failed attempt.
        f->sim->releaseHangs();
        // The layer stays usable: the next connection works.
        QVERIFY(f->controller().connectCamera(0));
    }

    void stuckOrBusyUiLockIsNotFatal()
    {
        LogCapture log;
        f->sim->addCamera(f->smallCamera());
        // Ten busy answers: the controller calls UILock ten times, as checked below, then connects
        // anyway and logs the failure as non-fatal.
        f->sim->scriptResults(Op::UILock, std::vector<EdsError>(10, 0x81));
        QVERIFY(f->controller().connectCamera(0));
        QCOMPARE(f->sim->callCount(Op::UILock), 10);
        QVERIFY(log.contains("UILock failed (non-fatal)"));
        QVERIFY(f->controller().disconnect());

        log.clear();
        // A UILock that never answers is abandoned after the 3 s the log reports, and the
        // connection is still made.
        f->sim->hangNext(Op::UILock);
        QVERIFY(f->controller().connectCamera(0));
        QVERIFY(log.contains("UILock did not respond within 3s"));
    }

    void hungCloseStillEndsTheSession()
    {
        QVERIFY(f->connectOne());
        f->sim->hangNext(Op::CloseSession);
        // The close never answers until the fixture lets it go: returning at all is the point.
        QVERIFY(!f->controller().disconnect());
        // A close that times out reports 244, but the session is still treated as ended: not
        // connected, no device state, and one Disconnected event.
        QCOMPARE(f->controller().lastErrorCode(), 244u);
        QVERIFY(!f->controller().isConnected());
        QVERIFY(f->controller().deviceState() == nullptr);
        QCOMPARE(f->listener.count(Disconnected), 1);
    }

    // A guarded call left behind by its time-out is still inside the SDK when the session goes and
    // the body is pulled out: it must still hold the camera it talks to.
    void abandonedCallsKeepTheirCamera_data()
    {
        // The rows cover each guarded call that can be left behind: two during opening, two during
        // closing, and the shut-down timer extension that a will-shut-down event triggers.
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("during");
        QTest::newRow("opening: session") << int(Op::OpenSession) << "open";
        QTest::newRow("opening: UI lock") << int(Op::UILock) << "open";
        QTest::newRow("closing: UI unlock") << int(Op::UIUnLock) << "close";
        QTest::newRow("closing: session") << int(Op::CloseSession) << "close";
        QTest::newRow("shut-down timer") << int(Op::ExtendShutDownTimer) << "timer";
    }
    void abandonedCallsKeepTheirCamera()
    {
        QFETCH(int, op);
        QFETCH(QString, during);
        f->body = f->sim->addCamera(f->smallCamera());
        if (during == "open") {
            f->sim->hangNext(Op(op));
            // The result is not checked: the opening is left behind on a hang and the test only
            // needs the call to stay stuck.
            f->controller().connectCamera(0);
        } else {
            QVERIFY(f->controller().connectCamera(0));
            f->sim->hangNext(Op(op));
            if (during == "timer") {
                // The event makes the controller call ExtendShutDownTimer, which hangs; waiting
                // for delivery puts that call in progress before the disconnect.
                f->sim->postStateEvent(f->body, Eds::StateEventWillSoonShutDown, 0);
                f->sim->waitForEventsDelivered();
            }
        }
        f->controller().disconnect();
        // Exactly one call is still stuck inside the SDK after disconnect has returned.
        QCOMPARE(f->sim->hungCalls(), 1);
        f->sim->replugCamera(f->body); // the bus lets go of the old camera object
        f->sim->releaseHangs();
        // Once released, the stuck call must finish and give back every camera reference, and none
        // of the calls may have used a camera after its release.
        QTRY_COMPARE_WITH_TIMEOUT(f->sim->hungCalls(), 0, TestWaits::kLongMs);
        QTRY_COMPARE_WITH_TIMEOUT(f->sim->cameraRefsHeld(), 0, TestWaits::kLongMs);
        QCOMPARE(f->sim->staleReferenceCalls(), 0);
    }

    // What the test above relies on: the simulated SDK notices a camera released while a call
    // with it is still inside, not only calls that start after the release.
    void releaseDuringACallIsAStaleUse()
    {
        f->body = f->sim->addCamera(f->smallCamera());
        // Uses the SDK directly rather than through the controller, to hold exactly one camera
        // reference.
        auto api = edsApi();
        EdsCameraListRef list = nullptr;
        QCOMPARE(api->initializeSDK(), EdsError(Eds::OK));
        QCOMPARE(api->getCameraList(&list), EdsError(Eds::OK));
        EdsBaseRef camera = nullptr;
        QCOMPARE(api->getChildAtIndex(list, 0, &camera), EdsError(Eds::OK));
        api->release(list);
        f->sim->hangNext(Op::UIUnLock);
        // The unlock hangs, so it runs on its own thread while the main thread waits until the
        // simulator counts it as hung.
        std::thread call([api, camera] { api->sendStatusCommand(camera, Eds::StatusCommandUIUnLock, 0); });
        QTRY_COMPARE_WITH_TIMEOUT(f->sim->hungCalls(), 1, TestWaits::kLongMs);
        // Releasing the only reference and replugging while the call is inside must count as a
        // stale use straight away.
        api->release(camera);
        f->sim->replugCamera(f->body);
        QCOMPARE(f->sim->staleReferenceCalls(), 1); // seen while the call still hangs
        f->sim->releaseHangs();
        call.join();
        // Finishing the hung call must not add a second count.
        QCOMPARE(f->sim->staleReferenceCalls(), 1);
    }

    void unplugReportsDisconnectedAndReplugReconnects()
    {
        QVERIFY(f->connectOne());
        f->sim->unplugCamera(f->body);
        // One event from the closing, one from the shutdown report.
        QVERIFY(f->listener.waitFor(Disconnected, 2));
        QVERIFY(!f->controller().isConnected());
        // The last error comes from the shutdown report, not from the close.
        QCOMPARE(f->controller().lastError(), std::string("Camera is shutting down"));
        std::vector<CameraInfo> list;
        QVERIFY(f->controller().findCameras(list));
        QVERIFY(list.empty());
        // With the body gone the list is empty, so index 0 is out of range.
        QVERIFY(!f->controller().connectCamera(0));

        f->sim->replugCamera(f->body);
        QVERIFY(f->controller().connectCamera(0));
        QVERIFY(f->controller().isConnected());
    }

    void willShutDownExtendsTheTimer()
    {
        QVERIFY(f->connectOne());
        f->sim->postStateEvent(f->body, Eds::StateEventWillSoonShutDown, 0);
        f->sim->waitForEventsDelivered();
        // One will-shut-down event leads to one timer extension, and the session stays open.
        QCOMPARE(f->sim->callCount(Op::ExtendShutDownTimer), 1);
        QVERIFY(f->controller().isConnected());
    }

    void propertyEventsAfterTheBootWindow()
    {
        // Real-length pauses: the 2 s boot window leaves room after the 1 s opening.
        LayerTiming::setScale(1.0);
        f->sim->addCamera(f->smallCamera());
        // Inside the boot window: filtered. The session opens after the connect starts, so an event
        // delivered less than the window after that start is inside it; on a machine too busy to
        // get there in time the connection is made again.
        bool inside = false;
        // The clock starts before connectCamera, so a delivery within 2000 ms of that start is
        // inside the window. It stops after ten attempts.
        for (int attempt = 1; attempt <= 10 && !inside; ++attempt) {
            QElapsedTimer sinceStart;
            sinceStart.start();
            QVERIFY(f->controller().connectCamera(0));
            f->sim->postPropertyEvent(f->body, Eds::PropertyEventPropertyChanged, Eds::PropColorTemperature, 6000);
            f->sim->waitForEventsDelivered();
            // On a slow attempt the event may have been reported, so the listener is cleared
            // before the next try.
            inside = sinceStart.elapsed() < 2000;
            if (inside)
                QCOMPARE(f->listener.count(PropertyChanged), 0);
            else
                f->listener.clear();
        }
        QVERIFY2(inside, "ten connections took longer than the boot window: the machine is too busy for this check");

        QTest::qWait(2000); // past the window, however late the session opened
        // Once the window has passed, timing goes back to the fixture's shortened scales for the
        // rest of the test.
        LayerTiming::setScale(CanonFixture::kScale);
        LayerTiming::setCallBoundScale(CanonFixture::kCallBoundScale);
        f->sim->postPropertyEvent(f->body, Eds::PropertyEventPropertyChanged, Eds::PropColorTemperature, 6100);
        f->sim->postPropertyEvent(f->body, Eds::PropertyEventPropertyChanged, Eds::PropAv, 0); // stored, not reported
        f->sim->waitForEventsDelivered();
        const auto changes = f->listener.events(PropertyChanged);
        // Only the colour-temperature change reaches listeners; Av is kept in the device state's
        // cache.
        QCOMPARE(changes.size(), size_t(1));
        QCOMPARE(changes[0].propertyId, std::uint32_t(Eds::PropColorTemperature));
        QCOMPARE(changes[0].propertyValue, 6100u);
        // 99 marks a value that cachedValue left untouched, so reading 0 proves the cache was
        // written.
        std::uint32_t av = 99;
        QVERIFY(f->controller().deviceState()->cachedValue(Eds::PropAv, &av));
        QCOMPARE(av, 0u);
    }

    void listenersAreKeptOnceAndRemoved()
    {
        RecordingListener second;
        // The same listener is added twice and a null one once: second still sees a single
        // Connected, and the null entry must not break delivery.
        f->controller().addEventListener(&second);
        f->controller().addEventListener(&second);
        f->controller().addEventListener(nullptr);
        QVERIFY(f->connectOne());
        QCOMPARE(second.count(Connected), 1);
        f->controller().removeEventListener(&second);
        // Removing twice is harmless; afterwards second hears nothing, while the fixture's own
        // listener still gets the Disconnected.
        f->controller().removeEventListener(&second);
        QVERIFY(f->controller().disconnect());
        QCOMPARE(second.count(Disconnected), 0);
        QCOMPARE(f->listener.count(Disconnected), 1);
    }

    void notConnectedMembersFailWithoutSdkCalls()
    {
        // A camera exists but is not connected; every member must fail and reset its
        // out-parameters (v from 5 to 0, a and b from 1 to 0, style 0).
        f->sim->addCamera(f->smallCamera());
        QVERIFY(!f->controller().takePicture());
        QCOMPARE(f->controller().lastError(), std::string("Camera not connected"));
        QVERIFY(!f->controller().setIso(100));
        QVERIFY(!f->controller().startLiveView());
        int v = 5;
        QVERIFY(!f->controller().getPropertyValue(Eds::PropIso, v));
        QCOMPARE(v, 0);
        int a = 1, b = 1;
        QVERIFY(!f->controller().getWBShift(a, b));
        QCOMPARE(a, 0);
        QCOMPARE(b, 0);
        QCOMPARE(f->controller().getPictureStyle(), 0);
        QVERIFY(!f->controller().acquireUILock());
        QCOMPARE(f->controller().lastErrorCode(), 0x2003u);
        // A zero sum shows that neither a shutter press nor a property write reached the
        // simulator.
        QCOMPARE(f->sim->callCount(Op::PressShutter) + f->sim->callCount(Op::SetPropertyData), 0);
    }

private:
    // The fixture, created again for each test by init.
    std::unique_ptr<CanonFixture> f;
};

QTEST_MAIN(tst_CanonSession)
#include "tst_canonsession.moc"
