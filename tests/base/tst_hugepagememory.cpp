// glibc puts large image buffers on transparent huge pages when the launcher sets its tunable:
// the program itself starts once, with or without it; benchmarks restart themselves to run as
// the launcher starts the program (keeping what was set before), and a camera-sized buffer then
// really lands on huge pages.

#include "base/hugepagememory.h"
#include "tests/common/testwaits.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cstdio>

class TestHugePageMemory : public QObject
{
    Q_OBJECT
private slots:
    void restartedWithTheTunable()
    {
        const QByteArray tunables = qgetenv("GLIBC_TUNABLES");
        QVERIFY2(tunables.contains("glibc.malloc.hugetlb=1"), tunables.constData());
        // What the caller had set survives the restart.
        QVERIFY2(tunables.contains("glibc.malloc.check=0"), tunables.constData());
    }

    // The program goes on in the process it was started in, tunable or not: a second start
    // loaded every library twice.
    void programStartsOnce_data()
    {
        QTest::addColumn<QString>("tunables");
        QTest::addColumn<QString>("expected");
        QTest::newRow("launcher set it") << "glibc.malloc.hugetlb=1" << "started\nhuge pages 1\n";
        QTest::newRow("started without") << QString() << "started\nhuge pages 0\n";
        QTest::newRow("others only") << "glibc.malloc.arena_max=2" << "started\nhuge pages 0\n";
    }
    void programStartsOnce()
    {
        QFETCH(QString, tunables);
        QFETCH(QString, expected);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MQ_TEST_SETUP_CHILD", "1");
        env.remove("GLIBC_TUNABLES");
        if (!tunables.isEmpty())
            env.insert("GLIBC_TUNABLES", tunables);
        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(TestWaits::kLongMs));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromLatin1(child.readAllStandardOutput()), expected);
    }

    void tunablesText_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("none") << QString() << "glibc.malloc.hugetlb=1";
        QTest::newRow("others kept") << "glibc.malloc.arena_max=2" << "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1";
        QTest::newRow("own choice kept") << "glibc.malloc.hugetlb=0" << "glibc.malloc.hugetlb=0";
    }
    void tunablesText()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        const QByteArray b = before.toUtf8();
        QCOMPARE(QString::fromUtf8(HugePageMemory::tunablesWith(before.isNull() ? nullptr : b.constData())), after);
    }

    void largeImageOnHugePages()
    {
        QFile thp("/sys/kernel/mm/transparent_hugepage/enabled");
        if (!thp.open(QIODevice::ReadOnly) || thp.readAll().contains("[never]"))
            QSKIP("transparent huge pages are off on this machine");
        // The size of a decoded 24 MP camera photo, allocated and filled as an image buffer is.
        const QByteArray photo(6000 * 4000 * 4, '\xff');
        QFile smaps("/proc/self/smaps_rollup");
        QVERIFY(smaps.open(QIODevice::ReadOnly));
        const QRegularExpressionMatch m =
            QRegularExpression("AnonHugePages:\\s+(\\d+) kB").match(QString::fromLatin1(smaps.readAll()));
        QVERIFY(m.hasMatch());
        QVERIFY2(m.captured(1).toLongLong() >= 32 * 1024, qPrintable(m.captured(0)));
        QCOMPARE(photo.at(photo.size() - 1), '\xff');
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("MQ_TEST_SETUP_CHILD")) {
        // As main() of the program begins.
        std::printf("started\n");
        std::fflush(stdout);
        const bool on = HugePageMemory::setUp();
        std::printf("huge pages %d\n", on ? 1 : 0);
        return 0;
    }
    if (!qEnvironmentVariableIsSet("MQ_TEST_RESTARTED")) {
        qputenv("MQ_TEST_RESTARTED", "1");
        qputenv("GLIBC_TUNABLES", "glibc.malloc.check=0");
    }
    HugePageMemory::restartWithHugePages(argv);
    QCoreApplication app(argc, argv);
    TestHugePageMemory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hugepagememory.moc"
