// The program restarts itself once so that glibc puts large image buffers on transparent huge
// pages: the restarted process carries the tunable (keeping what was set before) and a camera-sized
// buffer really lands on huge pages.

#include "base/hugepagememory.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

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
