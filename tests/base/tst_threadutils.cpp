#include "base/threadutils.h"
#include "tests/common/testwaits.h"

#include <QtTest>

#include <stdexcept>

// The background runner: result on the context's thread, nothing once the context is gone,
// exceptions logged and swallowed.
class tst_ThreadUtils : public QObject
{
    Q_OBJECT
private slots:
    void resultArrivesOnContextThread();
    void voidWorkCompletes();
    void deletedContextGetsNothing();
    void exceptionsAreLoggedNotDelivered();
    void noPoolRunsNothing();
    void moveOnlyResult();
};

void tst_ThreadUtils::resultArrivesOnContextThread()
{
    QObject context;
    QThread *workThread = nullptr;
    QThread *doneThread = nullptr;
    int value = 0;
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), &context,
        [&workThread] {
            workThread = QThread::currentThread();
            return 42;
        },
        [&](int v) {
            doneThread = QThread::currentThread();
            value = v;
        });
    QTRY_COMPARE_WITH_TIMEOUT(value, 42, TestWaits::kLongMs);
    QVERIFY(workThread != QThread::currentThread());
    QCOMPARE(doneThread, QThread::currentThread());
}

void tst_ThreadUtils::voidWorkCompletes()
{
    QObject context;
    bool done = false;
    ThreadUtils::runThenMain(QThreadPool::globalInstance(), &context, [] {}, [&done] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, TestWaits::kLongMs);
}

void tst_ThreadUtils::deletedContextGetsNothing()
{
    QThreadPool pool;
    QSemaphore started;
    QSemaphore release;
    auto *context = new QObject;
    bool delivered = false;
    ThreadUtils::runThenMain(
        &pool, context,
        [&] {
            started.release();
            release.acquire();
            return QString("late");
        },
        [&delivered](const QString &) { delivered = true; });
    started.acquire();
    delete context;
    release.release();
    pool.waitForDone();
    QCoreApplication::processEvents();
    QTest::qWait(20);
    QVERIFY(!delivered);

    // Finished work whose delivery is still queued when the context dies is dropped too.
    auto *second = new QObject;
    ThreadUtils::runThenMain(&pool, second, [] { return 1; }, [&delivered](int) { delivered = true; });
    pool.waitForDone();
    delete second;
    QCoreApplication::processEvents();
    QVERIFY(!delivered);
}

void tst_ThreadUtils::exceptionsAreLoggedNotDelivered()
{
    QObject context;
    QThreadPool pool;
    bool delivered = false;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ngoai le trong task nen - broken"));
    ThreadUtils::runThenMain(
        &pool, &context, []() -> int { throw std::runtime_error("broken"); },
        [&delivered](int) { delivered = true; });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ngoai le khong xac dinh trong task nen"));
    ThreadUtils::runThenMain(
        &pool, &context, []() -> int { throw 7; }, [&delivered](int) { delivered = true; });
    pool.waitForDone();
    QCoreApplication::processEvents();
    QVERIFY(!delivered);
}

void tst_ThreadUtils::noPoolRunsNothing()
{
    QObject context;
    bool ran = false;
    ThreadUtils::runThenMain(static_cast<QThreadPool *>(nullptr), &context,
                             [&ran] { ran = true; return 0; }, [](int) {});
    QTest::qWait(10);
    QVERIFY(!ran);
}

void tst_ThreadUtils::moveOnlyResult()
{
    QObject context;
    int value = 0;
    ThreadUtils::runThenMain(
        QThreadPool::globalInstance(), &context, [] { return std::make_unique<int>(5); },
        [&value](std::unique_ptr<int> p) { value = *p; });
    QTRY_COMPARE_WITH_TIMEOUT(value, 5, TestWaits::kLongMs);
}

QTEST_GUILESS_MAIN(tst_ThreadUtils)
#include "tst_threadutils.moc"
