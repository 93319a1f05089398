#include "canontestfixture.h"
#include "tests/common/testwaits.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>

using namespace CameraApp;
using Op = EdsSimulator::Op;

namespace {
struct FrameSink {
    std::mutex mutex;
    std::vector<std::vector<unsigned char>> frames;
    std::vector<std::chrono::steady_clock::time_point> times;
    CameraController::FrameCallback callback()
    {
        return [this](const unsigned char *jpeg, unsigned long long size) {
            std::lock_guard l(mutex);
            frames.emplace_back(jpeg, jpeg + size);
            times.push_back(std::chrono::steady_clock::now());
        };
    }
    // Shortest spacing between deliveries from frame `from` on, in ms. The first two of a
    // stream are left out: a late first frame restarts the pacing.
    qint64 shortestGapMs(size_t from = 0)
    {
        std::lock_guard l(mutex);
        qint64 shortest = std::numeric_limits<qint64>::max();
        for (size_t i = from + 3; i < times.size(); ++i)
            shortest = std::min<qint64>(shortest, std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[i - 1]).count());
        return shortest;
    }
    int count()
    {
        std::lock_guard l(mutex);
        return int(frames.size());
    }
};
} // namespace

class tst_CanonLiveView : public QObject
{
    Q_OBJECT
private slots:
    void init() { f = std::make_unique<CanonFixture>(); }
    void cleanup() { f.reset(); }

    void startAndStopSwitchThePcOutput()
    {
        QVERIFY(f->connectOne());
        QVERIFY(f->controller().startLiveView());
        QVERIFY(f->controller().isLiveViewActive());
        QCOMPARE(f->sim->cameraProperty(f->body, Eds::PropEvfMode), 1u);
        QCOMPARE(f->sim->cameraProperty(f->body, Eds::PropEvfOutputDevice), 2u);
        QCOMPARE(f->listener.count(LiveViewStarted), 1);
        LogCapture log;
        QVERIFY(f->controller().startLiveView()); // again: nothing sent
        QVERIFY(log.contains("EVF already active, skipping init"));

        QVERIFY(f->controller().stopLiveView());
        QVERIFY(!f->controller().isLiveViewActive());
        QCOMPARE(f->sim->cameraProperty(f->body, Eds::PropEvfOutputDevice), 0u);
        QCOMPARE(f->listener.count(LiveViewStopped), 1);
        QCOMPARE(f->sim->liveObjects(), 0); // persistent buffers released
    }

    // Counted, not timed: twenty frames are waited for, however long a loaded machine takes. The
    // pacing only holds frames back, so the check is from below: some stretch of at least ten
    // frames is no shorter than their intervals (a delivery preempted on its way only shortens
    // the stretch that starts with it).
    void streamsAtTheSetInterval()
    {
        QVERIFY(f->connectOne());
        FrameSink sink;
        f->controller().setLiveViewFrameCallback(sink.callback());
        f->controller().setLiveViewFrameInterval(50); // 20 frames/s from a 60 frames/s camera
        QVERIFY(f->controller().startLiveView());
        QVERIFY(f->controller().startLiveViewStreaming());
        QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 20, TestWaits::kLongMs);
        QVERIFY(f->controller().stopLiveViewStreaming());
        const int delivered = sink.count();
        QVERIFY(f->sim->evfFramesServed() > std::uint64_t(delivered)); // the surplus was overwritten
        QCOMPARE(f->listener.count(LiveViewFrame), delivered);
        std::lock_guard l(sink.mutex);
        const auto last = sink.times.back();
        qint64 closest = std::numeric_limits<qint64>::min(); // span less the intervals it holds
        for (size_t i = 0; i + 10 < sink.times.size(); ++i) {
            const qint64 span = std::chrono::duration_cast<std::chrono::milliseconds>(last - sink.times[i]).count();
            closest = std::max<qint64>(closest, span - qint64(sink.times.size() - 1 - i) * 50);
        }
        QVERIFY2(closest >= -2, qPrintable(QStringLiteral("frames came faster than one per 50 ms: %1 ms short").arg(-closest)));
        std::uint64_t previous = 0;
        for (const auto &frame : sink.frames) {
            QVERIFY(frame.size() > 100);
            QCOMPARE(frame[0], 0xFF);
            QCOMPARE(frame[1], 0xD8);
            std::uint64_t n = 0;
            QVERIFY(EdsSimulator::frameStamp(frame.data(), frame.size(), &n, nullptr));
            QVERIFY(n > previous); // always the newest, never one twice
            previous = n;
        }
    }

    // Chosen before any camera is there, the interval is the one frames arrive at; a stored 0
    // falls back to 40 ms at the next start. Spacing is checked from below only, as load only
    // makes it longer.
    void intervalChosenBeforeConnectingIsKept()
    {
        FrameSink sink;
        f->controller().setLiveViewFrameCallback(sink.callback());
        f->controller().setLiveViewFrameInterval(250);
        QVERIFY(f->connectOne());
        QVERIFY(f->controller().startLiveView());
        QVERIFY(f->controller().startLiveViewStreaming());
        QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 7, TestWaits::kLongMs);
        QVERIFY(f->controller().stopLiveViewStreaming());
        const qint64 slow = sink.shortestGapMs();
        QVERIFY2(slow >= 200, QByteArray::number(slow)); // not the 40 ms default

        f->controller().setLiveViewFrameInterval(-5);
        const size_t from = size_t(sink.count());
        QVERIFY(f->controller().startLiveViewStreaming());
        QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= int(from) + 10, TestWaits::kLongMs);
        QVERIFY(f->controller().stopLiveViewStreaming());
        const qint64 fast = sink.shortestGapMs(from);
        QVERIFY2(fast < 150, QByteArray::number(fast));
        f->controller().setLiveViewFrameInterval(40);
    }

    void corruptFramesArePassedOnWithAWarning()
    {
        QVERIFY(f->connectOne());
        LogCapture log;
        FrameSink sink;
        f->controller().setLiveViewFrameCallback(sink.callback());
        f->controller().setLiveViewFrameInterval(10);
        f->sim->setCorruptEvfFrames(f->body, 1000);
        QVERIFY(f->controller().startLiveView());
        QVERIFY(f->controller().startLiveViewStreaming());
        QTRY_VERIFY_WITH_TIMEOUT(sink.count() >= 2, TestWaits::kLongMs);
        QVERIFY(f->controller().stopLiveViewStreaming());
        QVERIFY(log.contains("INVALID JPEG HEADER! Expected 0xFF 0xD8, got 0x00 0x00"));
        std::lock_guard l(sink.mutex);
        QCOMPARE(sink.frames[0][0], 0x00);
        f->controller().setLiveViewFrameInterval(40);
    }

    void stalledStreamStopsItself()
    {
        QVERIFY(f->connectOne());
        LogCapture log;
        f->sim->setEvfStalled(f->body, true);
        QVERIFY(f->controller().startLiveView());
        QVERIFY(f->controller().startLiveViewStreaming());
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("EVF STUCK after 150 errors — stopping stream to allow reconnect"),
            TestWaits::kLongMs);
        QVERIFY(log.contains("Frame download ERROR #1: EVF frame skipped"));
        QVERIFY(log.contains("Frame download ERROR #100"));
        QVERIFY(f->controller().isLiveViewActive()); // live view itself stays marked on
        QVERIFY(f->controller().stopLiveView());
    }

    void unplugDuringStreamingEndsCleanly()
    {
        QVERIFY(f->connectOne());
        FrameSink sink;
        f->controller().setLiveViewFrameCallback(sink.callback());
        QVERIFY(f->controller().startLiveView());
        QVERIFY(f->controller().startLiveViewStreaming());
        QTRY_VERIFY_WITH_TIMEOUT(sink.count() > 0, TestWaits::kLongMs);
        f->sim->unplugCamera(f->body);
        QVERIFY(f->listener.waitFor(Disconnected, 2));
        QVERIFY(!f->controller().isConnected());
        QVERIFY(!f->controller().isLiveViewActive());
    }

    void zoomAndFocusNeedLiveView()
    {
        QVERIFY(f->connectOne());
        QVERIFY(!f->controller().setZoom5x());
        QCOMPARE(f->controller().lastError(), std::string("Live view not active"));
        QVERIFY(!f->controller().driveLensNear());
        QCOMPARE(f->sim->callCount(Op::DriveLens), 0);

        QVERIFY(f->controller().startLiveView());
        QVERIFY(f->controller().setZoom5x());
        QCOMPARE(f->sim->cameraProperty(f->body, Eds::PropEvfZoom), 5u);
        QVERIFY(f->controller().setZoom10x());
        QCOMPARE(f->sim->cameraProperty(f->body, Eds::PropEvfZoom), 10u);
        QVERIFY(f->controller().setZoomFit());
        QVERIFY(f->controller().driveLensNear());
        QVERIFY(f->controller().driveLensFar());
        QVERIFY(f->controller().startAF());
        const auto commands = f->sim->commands();
        QCOMPARE(commands.size(), size_t(3));
        QCOMPARE(commands[0].command, Eds::CommandDriveLensEvf);
        QCOMPARE(commands[0].param, 2);
        QCOMPARE(commands[1].param, 0x8002);
        QCOMPARE(commands[2].command, Eds::CommandDoEvfAf);
        QCOMPARE(commands[2].param, 1);
    }

    void busyAutofocusGivesUp()
    {
        QVERIFY(f->connectOne());
        QVERIFY(f->controller().startLiveView());
        f->sim->scriptResults(Op::EvfAf, {0x81, 0x81, 0x81});
        QVERIFY(!f->controller().startAF());
        QCOMPARE(f->controller().lastError(), std::string("AF start failed"));
        QCOMPARE(f->controller().lastErrorCode(), 0x81u);
        QCOMPARE(f->sim->callCount(Op::EvfAf), 3);
        QCOMPARE(f->controller().deviceState()->lastAfError, 0x81u);
    }

private:
    std::unique_ptr<CanonFixture> f;
};

QTEST_MAIN(tst_CanonLiveView)
#include "tst_canonliveview.moc"
