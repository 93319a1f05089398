/*
 * Tests the main-thread stall detector by blocking the GUI thread and reading the log lines it
 * emits. A message handler gathers every line under a mutex, because reports can arrive from the
 * detector's watchdog thread while the GUI thread is blocked. Each test installs the handler,
 * keeps the detector alive only inside a scope, and restores the previous handler after the
 * detector is destroyed. The tests then check the one stall report, its stack frames and the block
 * summary line. A short block must produce no lines at all, and the address symbolizer is checked
 * on its own.
 */
#include "app/diagnostics/mainthreadstalldetector.h"
#include "tests/common/testwaits.h"

#include <QMutex>
#include <QRegularExpression>
#include <QtTest>

#include <dlfcn.h>
#include <time.h>

namespace {
// Guards g_lines, which both the GUI thread and the watchdog thread append to.
QMutex g_linesMutex;
QStringList g_lines;

void collect(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    QMutexLocker lock(&g_linesMutex);
    g_lines << msg;
}

// Returns a copy of the detector's own lines, leaving out those containing the phrase "detector
// bat".
QStringList stallLines()
{
    QMutexLocker lock(&g_linesMutex);
    QStringList out;
    for (const QString &l : std::as_const(g_lines))
        if (l.startsWith(QLatin1String("[MainThreadStall]")) && !l.contains(QLatin1String("detector bat")))
            out << l;
    return out;
}
} // namespace

// Exported and not inlined so the sampled stack can name it.
extern "C" Q_DECL_EXPORT __attribute__((noinline)) void mqTestBlockGuiThread(int ms)
{
    // Builds an absolute deadline ms from now; with ms=80 and tv_nsec at 950000000 the sum is
    // 1030000000, carried to one more second and 30000000 ns.
    timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += ms / 1000;
    end.tv_nsec += (ms % 1000) * 1000000L;
    if (end.tv_nsec >= 1000000000L) {
        end.tv_sec += 1;
        end.tv_nsec -= 1000000000L;
    }
    // A signal can interrupt the sleep; with an absolute deadline, sleeping again waits only the
    // time that is left.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr) != 0) {
    }
    // An empty asm statement with a memory clobber is a compiler barrier and emits no
    // instructions.
    asm volatile("" ::: "memory");
}

class tst_MainThreadStallDetector : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        QMutexLocker lock(&g_linesMutex);
        g_lines.clear();
    }

    void blockedGuiThreadGivesOneReport()
    {
        auto prev = qInstallMessageHandler(collect);
        {
            MainThreadStallDetector detector;
            // Clearing after the wait drops whatever the detector logged while starting up.
            QTest::qWait(300); // settle after construction
            init();
            mqTestBlockGuiThread(1000);
            // The report comes from the watchdog thread during the block, the block's length once
            // the GUI thread runs again.
            QTRY_VERIFY_WITH_TIMEOUT(!stallLines().filter(QStringLiteral("MAIN THREAD DANG KET")).isEmpty()
                                         && !stallLines().filter(QStringLiteral("[MainThreadStall] block ")).isEmpty(),
                                     TestWaits::kLongMs);
        }
        qInstallMessageHandler(prev);

        const QStringList lines = stallLines();
        // A single one-second block must give exactly one stall header.
        const QStringList heads = lines.filter(QStringLiteral("MAIN THREAD DANG KET"));
        QCOMPARE(heads.size(), 1);
        QVERIFY2(heads.first().endsWith(QStringLiteral("ms — call stack (tren cung = dang chay):")), qPrintable(heads.first()));

        static const QRegularExpression frameRe(QStringLiteral("^\\[MainThreadStall\\]   #(\\d+) (\\S+.*)$"));
        QStringList frames;
        for (const QString &l : lines)
            if (frameRe.match(l).hasMatch())
                frames << l;
        // The stack is cut at kMaxFrames, and the exported blocking function must appear in it by
        // name.
        QVERIFY2(frames.size() >= 1 && frames.size() <= MainThreadStallDetector::kMaxFrames, qPrintable(lines.join('\n')));
        QVERIFY2(frames.first().startsWith(QStringLiteral("[MainThreadStall]   #0 ")), qPrintable(frames.first()));
        QVERIFY2(!frames.filter(QStringLiteral("mqTestBlockGuiThread")).isEmpty(), qPrintable(frames.join('\n')));

        static const QRegularExpression blockRe(QStringLiteral("^\\[MainThreadStall\\] block (\\d+)ms \\(gap (\\d+)ms\\)$"));
        QStringList blocks;
        for (const QString &l : lines)
            if (blockRe.match(l).hasMatch())
                blocks << l;
        QCOMPARE(blocks.size(), 1);
        const auto m = blockRe.match(blocks.first());
        const int block = m.captured(1).toInt();
        const int gap = m.captured(2).toInt();
        // The block length reported is always the gap minus 50 ms; for example, a gap of 1043
        // gives a block of 993.
        QCOMPARE(block, gap - 50);
        // At least the block; a starved machine can add to it, so no upper bound.
        QVERIFY2(gap >= 1000, qPrintable(blocks.first()));
    }

    void shortHiccupLogsNothing()
    {
        auto prev = qInstallMessageHandler(collect);
        {
            MainThreadStallDetector detector;
            QTest::qWait(300);
            init();
            // An 80 ms block produces no report, and the wait after it gives a late report time to
            // show up.
            mqTestBlockGuiThread(80);
            QTest::qWait(300);
        }
        qInstallMessageHandler(prev);
        QCOMPARE(stallLines(), QStringList());
    }

    void symbolizeAddress_data()
    {
        QTest::addColumn<quintptr>("address");
        QTest::addColumn<QString>("pattern");
        // Inside a shared library: module name, offset and the symbol with its displacement.
        QTest::newRow("libc symbol") << quintptr(dlsym(RTLD_DEFAULT, "getpid")) + 1
                                     << QStringLiteral("^libc\\.so[.0-9]*\\+0x[0-9a-f]+ \\([^)]*\\+0x[0-9a-f]+\\)$");
        // Outside any module: the bare address in lower-case hex.
        QTest::newRow("no module") << quintptr(0x10) << QStringLiteral("^0x10$");
    }

    void symbolizeAddress()
    {
        QFETCH(quintptr, address);
        QFETCH(QString, pattern);
        const QString text = MainThreadStallDetector::symbolizeAddress(address);
        QVERIFY2(QRegularExpression(pattern).match(text).hasMatch(), qPrintable(text));
    }
};

QTEST_MAIN(tst_MainThreadStallDetector)
#include "tst_mainthreadstalldetector.moc"
