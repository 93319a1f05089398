#include "canontestfixture.h"

#include "camera/canon/commandqueue.h"
#include "tests/common/testwaits.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <numeric>
#include <thread>

using namespace CameraApp;

namespace {
// A call that blocks until the test lets it go.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    void release()
    {
        {
            std::lock_guard l(mutex);
            open = true;
        }
        cv.notify_all();
    }
    void wait()
    {
        std::unique_lock l(mutex);
        cv.wait(l, [&] { return open; });
    }
};

// Scripted answers, then 0.
EdsCall scripted(std::vector<std::uint32_t> codes, std::shared_ptr<std::atomic<int>> calls)
{
    auto list = std::make_shared<std::vector<std::uint32_t>>(std::move(codes));
    return [list, calls] {
        const int n = (*calls)++;
        return n < int(list->size()) ? (*list)[std::size_t(n)] : 0u;
    };
}
} // namespace

class tst_CanonCallGuard : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_old = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        LayerTiming::setScale(0.05);
    }
    void cleanup()
    {
        LayerTiming::setPauseObserver(nullptr);
        LayerTiming::setScale(1.0);
        QDir::setCurrent(m_old);
    }

    void guardReturnsAnswerOrTimesOut()
    {
        // Calls that answer get a bound far beyond anything a loaded machine adds (30 s): coming
        // back with the answer, well short of it, is the guard returning as soon as the call does.
        LayerTiming::setCallBoundScale(10);
        QElapsedTimer t;
        t.start();
        QCOMPARE(callEdsWithTimeout([] {
                     std::this_thread::sleep_for(std::chrono::milliseconds(20));
                     return 0x81u;
                 }, 3000),
                 0x81u);
        QVERIFY2(t.elapsed() < 15000, qPrintable(QStringLiteral("answered after %1 ms: the guard waited out its bound "
                                                                "(no starvation stretches a 20 ms call this far)")
                                                     .arg(t.elapsed())));
        QCOMPARE(callEdsWithTimeout([] { return 7u; }, 3000), 7u);

        // A call that never answers costs the caller the (scaled) 3 s and nothing else; the gate it
        // shares outlives the caller.
        LayerTiming::setCallBoundScale(0.05);
        auto gate = std::make_shared<Gate>();
        t.restart();
        QCOMPARE(callEdsWithTimeout([gate] { gate->wait(); return 0u; }, 3000), kTimedOut);
        QVERIFY(t.elapsed() >= 140);
        // The call given up on counts as out until it comes back (the program's exit waits on it).
        QVERIFY(abandonedCallsRunning() >= 1);
        gate->release();
        QTRY_COMPARE_WITH_TIMEOUT(abandonedCallsRunning(), 0, TestWaits::kLongMs);
    }

    void retryOnBusy_data()
    {
        QTest::addColumn<QList<uint>>("answers");
        QTest::addColumn<uint>("code");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QString>("text");
        QTest::newRow("busy twice then ok") << QList<uint>{0xA102, 0xA102} << 0u << 3 << "";
        QTest::newRow("always busy") << QList<uint>(11, 0x81) << 0x81u << 11 << "Op failed: Device busy";
        QTest::newRow("other error at once") << QList<uint>{0x02} << 0x02u << 1 << "Op failed: Internal error";
        QTest::newRow("244 unguarded is plain")
            << QList<uint>{244} << 244u << 1 << "Op failed: Unknown error (0x000000F4)";
    }
    void retryOnBusy()
    {
        QFETCH(QList<uint>, answers);
        QFETCH(uint, code);
        QFETCH(int, attempts);
        QFETCH(QString, text);
        LogCapture log;
        auto calls = std::make_shared<std::atomic<int>>(0);
        const Result r = CameraApp::retryOnBusy("Op", scripted({answers.begin(), answers.end()}, calls));
        QCOMPARE(r.code, code);
        QCOMPARE(calls->load(), attempts);
        QCOMPARE(QString::fromStdString(r.text), text);
        if (code == 0) {
            QVERIFY(log.contains("Op busy, retry 1/10 in 500ms"));
            QVERIFY(log.contains("Op busy, retry 2/10 in 750ms"));
        }
        if (attempts == 11)
            QVERIFY(log.contains("Op busy, retry 10/10 in 5000ms"));
    }

    void guardedRetryStopsAtTimeout()
    {
        auto gate = std::make_shared<Gate>();
        auto calls = std::make_shared<std::atomic<int>>(0);
        const Result r = CameraApp::retryOnBusy("Read", [gate, calls] {
            ++*calls;
            gate->wait();
            return 0x81u;
        }, true);
        QCOMPARE(r.code, kTimedOut);
        QVERIFY(r.text.find("Read did not respond within 3s") == 0);
        QCOMPARE(calls->load(), 1);
        gate->release();
    }

    void queueRunsUrgentFirstThenInOrder()
    {
        CommandQueue queue;
        queue.start();
        auto gate = std::make_shared<Gate>();
        std::mutex m;
        std::vector<std::string> order;
        auto record = [&](std::string name) {
            return [&, name] {
                std::lock_guard l(m);
                order.push_back(name);
                return 0u;
            };
        };
        std::promise<void> started;
        queue.enqueue(0, 2, "blocker", [gate, &started] {
            started.set_value();
            gate->wait();
            return 0u;
        });
        started.get_future().wait();
        queue.enqueue(0, 2, "read A", record("A"));
        queue.enqueue(8, 0, "shutter", record("S"));
        auto last = std::make_shared<std::promise<void>>();
        queue.enqueue(0, 2, "read B", record("B"), [last](std::uint32_t) { last->set_value(); });
        gate->release();
        QVERIFY(last->get_future().wait_for(std::chrono::milliseconds(TestWaits::kLongMs)) == std::future_status::ready);
        QCOMPARE(order, (std::vector<std::string>{"S", "A", "B"}));
    }

    // Checked on the queue's own stamps and on the pauses it asks for, in order with the commands
    // they come before: a loaded machine stretches gaps, it adds no pauses.
    void queueSpacesCommands()
    {
        LayerTiming::setScale(1.0);
        CommandQueue queue;
        queue.start();
        auto gate = std::make_shared<Gate>();
        std::promise<void> started;
        const auto blocker = queue.enqueue(5, 2, "blocker", [gate, &started] { started.set_value(); gate->wait(); return 0u; });
        started.get_future().wait();
        // Both wait behind the blocker, so each starts right after the command before it.
        const auto second = queue.enqueue(0, 2, "second", [] { record("second"); return 0u; });
        auto done = std::make_shared<std::promise<void>>();
        const auto unspaced = queue.enqueue(5, 2, "unspaced", [] { record("unspaced"); return 0u; },
                                            [done](std::uint32_t) { done->set_value(); });
        s_events.clear();
        LayerTiming::setPauseObserver([](std::int64_t ms) { record("pause " + std::to_string(ms)); });
        gate->release();
        done->get_future().wait();
        LayerTiming::setPauseObserver(nullptr);
        const qint64 spacedNs = second->startedAt - blocker->finishedAt;
        QVERIFY2(spacedNs >= 49000000, QByteArray::number(spacedNs));
        QStringList events;
        {
            std::lock_guard l(s_pausesMutex);
            events = s_events;
        }
        // At most one pause, before "second" (none when the machine was too slow to need one);
        // kind 5 is not spaced: nothing between "second" and "unspaced".
        QCOMPARE(events.filter("second").size(), 1);
        const int at = int(events.indexOf("second"));
        QCOMPARE(events.mid(at), (QStringList{"second", "unspaced"}));
        QVERIFY2(at <= 1, qPrintable(events.join(", ")));
        QVERIFY(unspaced->startedAt >= second->finishedAt);
    }

    void queueRetriesBusy_data()
    {
        QTest::addColumn<int>("priority");
        QTest::addColumn<QList<uint>>("answers");
        QTest::addColumn<uint>("result");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QList<qint64>>("pauses"); // unscaled
        QTest::newRow("property read") << 2 << QList<uint>{0x81, 0x81, 0x81} << 0u << 4 << QList<qint64>{200, 300, 450};
        QTest::newRow("shutter") << 0 << QList<uint>{0x81, 0x81, 0x81} << 0u << 4 << QList<qint64>{200, 200, 200};
        QTest::newRow("priority 3 gives up")
            << 3 << QList<uint>(6, 0xA102) << 0xA102u << 4 << QList<qint64>{2000, 2000, 2000};
    }
    // The pauses are counted as the queue asks for them; their measured length is checked from
    // below only, as a loaded machine only stretches it.
    void queueRetriesBusy()
    {
        QFETCH(int, priority);
        QFETCH(QList<uint>, answers);
        QFETCH(uint, result);
        QFETCH(int, attempts);
        QFETCH(QList<qint64>, pauses);
        LayerTiming::setScale(0.1);
        LayerTiming::setCallBoundScale(1.0);
        CommandQueue queue;
        queue.start();
        s_pauses.clear();
        LayerTiming::setPauseObserver([](std::int64_t ms) {
            std::lock_guard l(s_pausesMutex);
            s_pauses.append(ms);
        });
        auto calls = std::make_shared<std::atomic<int>>(0);
        QElapsedTimer t;
        t.start();
        const auto code = queue.enqueueAndWait(0, priority, "busy", scripted({answers.begin(), answers.end()}, calls));
        const qint64 elapsed = t.elapsed();
        LayerTiming::setPauseObserver(nullptr);
        QCOMPARE(code, result);
        QCOMPARE(calls->load(), attempts);
        {
            std::lock_guard l(s_pausesMutex);
            QCOMPARE(s_pauses, pauses);
        }
        const qint64 total = std::accumulate(pauses.begin(), pauses.end(), qint64(0));
        QVERIFY2(elapsed >= total / 10 - 5, QByteArray::number(elapsed));
    }

    // Real call bounds (3 s per call, 4 s for an abandoned one to come back): a call that answers
    // at once must not be given up on because a loaded machine ran its thread late.
    void hungCommandIsAbandonedAndAwaited()
    {
        LayerTiming::setCallBoundScale(1.0);
        LogCapture log;
        CommandQueue queue;
        queue.start();
        auto gate = std::make_shared<Gate>();
        QElapsedTimer t;
        t.start();
        QCOMPARE(queue.enqueueAndWait(0, 2, "Hang", [gate] { gate->wait(); return 0u; }), kTimedOut);
        QVERIFY(t.elapsed() >= 2990);
        QVERIFY(log.contains("'Hang' did not respond within 3s"));

        // The next command waits for the hung call, here until the 4 s limit.
        t.restart();
        QCOMPARE(queue.enqueueAndWait(0, 2, "Next", [] { return 0u; }), 0u);
        QVERIFY2(t.elapsed() >= 3990, QByteArray::number(t.elapsed()));
        QVERIFY(log.contains("bỏ theo dõi và chạy tiếp"));
        gate->release();

        // One that comes back early lets the queue go on at once, without waiting out the 4 s.
        auto gate2 = std::make_shared<Gate>();
        QCOMPARE(queue.enqueueAndWait(0, 2, "Hang2", [gate2] { gate2->wait(); return 0u; }), kTimedOut);
        gate2->release();
        t.restart();
        QCOMPARE(queue.enqueueAndWait(0, 2, "Next2", [] { return 0u; }), 0u);
        QVERIFY(log.contains("lệnh bị bỏ rơi đã hồi đáp"));
        QCOMPARE(log.count("bỏ theo dõi và chạy tiếp"), 1); // only the first was waited out
        QVERIFY2(t.elapsed() < 3000, qPrintable(QStringLiteral("%1 ms: the queue waited out the 4 s for a call that had "
                                                               "come back (or the machine starved it for 3 s)")
                                                    .arg(t.elapsed())));
    }

    void waitersGiveUpAfterTheirBound()
    {
        // Real bounds: the waiter's 1 s against the call guard's 3 s and the 4 s wait for an
        // abandoned call leave seconds for a loaded machine to run each thread in.
        LayerTiming::setCallBoundScale(1.0);
        LogCapture log;
        CommandQueue queue;
        queue.start();
        auto gate = std::make_shared<Gate>();
        std::promise<void> started;
        queue.enqueue(0, 2, "blocker", [gate, &started] { started.set_value(); gate->wait(); return 0u; });
        started.get_future().wait();
        QElapsedTimer t;
        t.start();
        auto ran = std::make_shared<std::atomic<bool>>(false);
        QCOMPARE(queue.enqueueAndWait(0, 2, "behind", [ran] { *ran = true; return 0u; }, 1000), kTimedOut);
        // Before the blocker is abandoned at 3 s (had the waiter hung on, "behind" would have run).
        QVERIFY2(t.elapsed() < 2900, qPrintable(QStringLiteral("%1 ms: the waiter outlived its 1 s bound (or the machine "
                                                               "starved this thread for 2 s)")
                                                    .arg(t.elapsed())));
        gate->release();
        // The caller was told it failed, so the write must never reach the camera afterwards.
        QCOMPARE(queue.enqueueAndWait(0, 2, "after", [] { return 0u; }), 0u);
        QVERIFY(!ran->load());

        // A command already at the camera when its waiter's bound runs out: the waiter gets its
        // real outcome instead of a failure that later turns out to have happened.
        auto slow = std::make_shared<Gate>();
        auto bodyStarted = std::make_shared<std::atomic<bool>>(false);
        auto done = std::async(std::launch::async, [&] {
            return queue.enqueueAndWait(1, 2, "slow write", [slow, bodyStarted] { *bodyStarted = true; slow->wait(); return 0u; }, 1000);
        });
        // The queue says which it was: running late (the call goes on), or never started in time
        // (a machine too slow to start it within the bound cancels it, and then it never runs).
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("'slow write' is running late") || log.contains("'slow write' got no answer in time"),
                                 TestWaits::kLongMs);
        const bool late = log.contains("'slow write' is running late");
        slow->release();
        const auto code = done.get();
        QVERIFY2(!log.contains("'slow write' did not respond within 3s"),
                 "released after the call guard's 3 s: this thread was starved for 2 s");
        QCOMPARE(code, late ? 0u : kTimedOut);
        QCOMPARE(bodyStarted->load(), late);
    }

    void stoppedQueueAnswersEveryWaiter()
    {
        auto queue = std::make_unique<CommandQueue>();
        queue->start();
        auto gate = std::make_shared<Gate>();
        std::promise<void> started;
        queue->enqueue(0, 2, "blocker", [gate, &started] { started.set_value(); gate->wait(); return 0u; });
        started.get_future().wait();
        auto waiter = std::async(std::launch::async, [&] { return queue->enqueueAndWait(0, 2, "pending", [] { return 0u; }); });
        QTest::qWait(20);
        std::thread stopper([&] { queue->stop(); });
        gate->release();
        QVERIFY(waiter.wait_for(std::chrono::milliseconds(TestWaits::kLongMs)) == std::future_status::ready);
        stopper.join();
        const auto code = waiter.get();
        QVERIFY2(code == kCancelled || code == 0u, QByteArray::number(code)); // dropped, or run just before the stop
        QCOMPARE(queue->enqueueAndWait(0, 2, "late", [] { return 0u; }), kCancelled);
    }

    void describeShowsWaitAndExecution()
    {
        Command c;
        c.name = "GetUInt32(0x00000402)";
        c.priority = 2;
        c.attempt = 1;
        c.enqueuedAt = 1000000000;
        c.startedAt = c.enqueuedAt + 12000000;
        c.finishedAt = c.startedAt + 340000000;
        QCOMPARE(c.describe(), std::string("[GetUInt32(0x00000402)] priority=2 attempt=1 queue_wait=12ms exec_time=340ms"));
    }

private:
    static void record(const std::string &event)
    {
        std::lock_guard l(s_pausesMutex);
        s_events.append(QString::fromStdString(event));
    }
    static inline std::mutex s_pausesMutex;
    static inline QList<qint64> s_pauses;
    static inline QStringList s_events;
    QTemporaryDir m_dir;
    QString m_old;
};

QTEST_GUILESS_MAIN(tst_CanonCallGuard)
#include "tst_canoncallguard.moc"
