// Once the booth's large-picture work pauses, the memory the allocator kept of freed buffers goes
// back to the system, also when the buffers were used on worker threads, and only after the pause.

#include "base/hugepagememory.h"
#include "base/idlememoryrelease.h"
#include "tests/common/processstatus.h"
#include "tests/common/testwaits.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>
#include <cstring>
#include <vector>

class TestIdleMemoryRelease : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        IdleMemoryRelease::setReleasedHookForTesting({});
        IdleMemoryRelease::setQuietMsForTesting(-1);
    }

    // One release, after the last noted work has been quiet for the whole pause.
    void releasesOnceTheWorkPauses()
    {
        IdleMemoryRelease::setQuietMsForTesting(300);
        QElapsedTimer clock;
        clock.start();
        std::atomic<int> releases{0};
        std::atomic<qint64> releasedAt{-1};
        IdleMemoryRelease::setReleasedHookForTesting([&] {
            releasedAt = clock.elapsed();
            ++releases;
        });
        IdleMemoryRelease::noteWork();
        QTest::qWait(200);
        // More work from another thread: the pause starts again.
        const qint64 lastWork = clock.elapsed();
        std::thread([] { IdleMemoryRelease::noteWork(); }).join();
        QTRY_COMPARE_WITH_TIMEOUT(releases.load(), 1, TestWaits::kLongMs);
        QVERIFY2(releasedAt.load() >= lastWork + 300, qPrintable(QStringLiteral("released %1 ms after the last work")
                                                                     .arg(releasedAt.load() - lastWork)));
        QTest::qWait(500); // a check that nothing (more) happens: it can only watch for a while
        QCOMPARE(releases.load(), 1);
    }

    // Picture-sized buffers used and freed on a worker thread, with the allocator set up as the
    // booth sets it (freed blocks kept for reuse): resident memory keeps them until the release,
    // then lets them go.
    void freedBuffersOfWorkerThreadsGoBack()
    {
        constexpr int kBlocks = 12;
        constexpr size_t kBlock = 4u << 20; // a photo decoded at slot size
        const qint64 before = residentKiB();
        QThread *worker = QThread::create([] {
            std::vector<char *> blocks;
            for (int i = 0; i < kBlocks; ++i) {
                blocks.push_back(static_cast<char *>(std::malloc(kBlock)));
                std::memset(blocks.back(), 0x5a, kBlock);
            }
            for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
                std::free(*it);
        });
        worker->start();
        QVERIFY(worker->wait(TestWaits::kLongMs));
        delete worker;
        const qint64 kept = residentKiB();
        QVERIFY2(kept - before > 32 * 1024, qPrintable(QStringLiteral("%1 -> %2 KiB").arg(before).arg(kept)));
        IdleMemoryRelease::releaseNow();
        const qint64 after = residentKiB();
        QVERIFY2(kept - after > 32 * 1024,
                 qPrintable(QStringLiteral("resident %1 KiB before the release, %2 KiB after").arg(kept).arg(after)));
    }
};

int main(int argc, char **argv)
{
    HugePageMemory::keepLargeBuffers(); // the booth's allocator settings, before any thread
    QCoreApplication app(argc, argv);
    TestIdleMemoryRelease test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_idlememoryrelease.moc"
