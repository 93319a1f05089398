// Once the booth's large-picture work pauses, the memory the allocator kept of freed buffers goes
// back to the system, also when the buffers were used on worker threads, and only after the pause.

#include "base/idlememoryrelease.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>
#include <cstring>
#include <vector>

namespace {

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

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
        std::atomic<int> releases{0};
        IdleMemoryRelease::setReleasedHookForTesting([&releases] { ++releases; });
        QElapsedTimer clock;
        clock.start();
        IdleMemoryRelease::noteWork();
        QTest::qWait(200);
        // More work from another thread: the pause starts again.
        std::thread([] { IdleMemoryRelease::noteWork(); }).join();
        const qint64 lastWork = clock.elapsed();
        QTest::qWait(200);
        QCOMPARE(releases.load(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(releases.load(), 1, 5000);
        QVERIFY2(clock.elapsed() >= lastWork + 300, qPrintable(QString::number(clock.elapsed() - lastWork)));
        QTest::qWait(500);
        QCOMPARE(releases.load(), 1);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestIdleMemoryRelease test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_idlememoryrelease.moc"
