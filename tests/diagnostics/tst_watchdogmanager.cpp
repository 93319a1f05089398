#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class tst_WatchdogManager : public QObject
{
    Q_OBJECT
private:
    static QProcessEnvironment env(const QTemporaryDir &dir)
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("HOME"), dir.path());
        e.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/data"));
        return e;
    }
    static QString watchdogLog(const QTemporaryDir &dir)
    {
        return dir.path() + QStringLiteral("/data/MarquelanTest/watchdog_child/watchdog.log");
    }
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
        QTemporaryDir dir;
        QProcess p;
        p.setProcessEnvironment(env(dir));
        p.start(QStringLiteral(WATCHDOG_CHILD), {dir.path(), QStringLiteral("answer")});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(lines(dir.path() + "/starts.txt").size(), 1);
        QVERIFY(!QFile::exists(watchdogLog(dir)));
    }

    void frozenUiRestartsWithSameArguments()
    {
        QTemporaryDir dir;
        QProcess p;
        p.setProcessEnvironment(env(dir));
        const QStringList args{dir.path(), QStringLiteral("freeze")};
        p.start(QStringLiteral(WATCHDOG_CHILD), args);
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 255);

        // The restarted copy runs detached: wait for its line.
        QTRY_COMPARE_WITH_TIMEOUT(lines(dir.path() + "/starts.txt").size(), 2, 10000);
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
