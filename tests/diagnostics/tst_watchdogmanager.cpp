/*
 * Runs the watchdog_child helper as a separate process inside a sandbox and checks the result
 * through the files it leaves behind. starts.txt gains one line for each start, and the watchdog
 * log gains one line for each restart. In answer mode the child starts once, exits 0 and writes no
 * log. In freeze mode it exits with 255, a detached copy adds a second start line with the same
 * arguments, and exactly one log line matches the restart format.
 */
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QProcess>
#include <QtTest>

class tst_WatchdogManager : public QObject
{
    Q_OBJECT
private:
    // The child inherits the sandbox's environment, so its folders land in the sandbox too.
    static QString watchdogLog(const TestSandbox &dir)
    {
        return dir.path() + QStringLiteral("/data/MarquelanTest/watchdog_child/watchdog.log");
    }
    // Returns an empty list when the file cannot be opened, so a missing file counts as zero
    // starts or zero log lines.
    static QStringList lines(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private slots:
    void answeredPingsNeverRestart()
    {
        TestSandbox dir;
        QProcess p;
        p.start(QStringLiteral(WATCHDOG_CHILD), {dir.path(), QStringLiteral("answer")});
        QVERIFY(p.waitForFinished(TestWaits::kLongMs));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(lines(dir.path() + "/starts.txt").size(), 1);
        QVERIFY(!QFile::exists(watchdogLog(dir)));
    }

    void frozenUiRestartsWithSameArguments()
    {
        TestSandbox dir;
        QProcess p;
        const QStringList args{dir.path(), QStringLiteral("freeze")};
        p.start(QStringLiteral(WATCHDOG_CHILD), args);
        QVERIFY(p.waitForFinished(TestWaits::kLongMs));
        // 255 differs from the 0 or 4 that the child's own 2.5 s timer would return, so this exit
        // code shows that the watchdog ended the frozen process.
        QCOMPARE(p.exitCode(), 255);

        // The restarted copy runs detached: wait for its line.
        QTRY_COMPARE_WITH_TIMEOUT(lines(dir.path() + "/starts.txt").size(), 2, TestWaits::kLongMs);
        const QStringList starts = lines(dir.path() + "/starts.txt");
        QCOMPARE(starts.at(1), args.join(' '));

        const QStringList log = lines(watchdogLog(dir));
        QCOMPARE(log.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral(
                     "^\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\] RESTART reason=\"UI thread unresponsive for >1s "
                     "\\(uptime \\d+s\\)\" uptime=\\d+s pid=\\d+$"))
                     .match(log.first()).hasMatch(),
                 qPrintable(log.first()));
    }
};

QTEST_MAIN(tst_WatchdogManager)
#include "tst_watchdogmanager.moc"
