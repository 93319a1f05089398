// The system spooler is a module loaded on first use: found, it serves; missing or broken, a
// spooler without printers stands in and says why, and nothing crashes.
#include "platform/spooler/printspooler.h"
#include "tests/common/testsandbox.h"

#include <QFile>
#include <QLibrary>
#include <QtTest>

#include <dlfcn.h>

class TestSpoolerModule : public QObject
{
    Q_OBJECT

private:
    TestSandbox m_dir;

private slots:
    void cleanup()
    {
        qunsetenv("MARQUELAN_SPOOLER_MODULE_DIR");
        PrintSpooler::setSystem(nullptr);
    }

    void unavailableModule_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QByteArray() << "libmq_spooler_cups.so not found in ";
        QTest::newRow("not a library") << QByteArray("\x7f" "ELF garbage", 12) << "libmq_spooler_cups.so";
        // A real shared object (zlib) without the spooler's entry point.
        QLibrary zlib(QStringLiteral("z"), 1);
        const QFunctionPointer version = zlib.resolve("zlibVersion");
        Dl_info where{};
        QVERIFY2(version && dladdr(reinterpret_cast<void *>(version), &where) && where.dli_fname,
                 qPrintable(zlib.errorString()));
        QFile zlibFile(QString::fromLocal8Bit(where.dli_fname));
        QVERIFY2(zlibFile.open(QIODevice::ReadOnly), where.dli_fname);
        QTest::newRow("no entry point") << zlibFile.readAll() << "does not export mq_create_system_spooler";
    }

    void unavailableModule()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString folder = m_dir.filePath(QTest::currentDataTag());
        QVERIFY(QDir().mkpath(folder));
        if (!content.isEmpty()) {
            QFile f(folder + "/libmq_spooler_cups.so");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        qputenv("MARQUELAN_SPOOLER_MODULE_DIR", folder.toUtf8());
        PrintSpooler::setSystem(nullptr);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("the system's print spooler is unavailable.*"
                                                              + QRegularExpression::escape(reason)));
        const std::shared_ptr<PrintSpooler> spooler = PrintSpooler::system();
        QVERIFY(spooler);
        QVERIFY(spooler->printerNames().isEmpty());
        QCOMPARE(spooler->printerInfo("DS-RX1").result, SpoolerPrinterInfo::NotFound);
        QVERIFY(!spooler->openPrinter("DS-RX1"));
        QVERIFY(spooler->paperNames("DS-RX1").isEmpty());
        QImage image(40, 60, QImage::Format_RGB32);
        image.fill(Qt::white);
        QVERIFY(!spooler->printFitted("DS-RX1", image, 1, QPageSize(QPageSize::A6)));
        QCOMPARE(PrintSpooler::system(), spooler); // asked once, not at every call
    }

    // The real module from the build: loaded without a word, and the same object on every call.
    void realModule()
    {
        PrintSpooler::setSystem(nullptr);
        QTest::failOnWarning(QRegularExpression("print spooler is unavailable"));
        const std::shared_ptr<PrintSpooler> spooler = PrintSpooler::system();
        QVERIFY(spooler);
        QCOMPARE(PrintSpooler::system(), spooler);
        // No scheduler runs for this test: a queue it cannot have is not found, quickly.
        QCOMPARE(spooler->printerInfo("no-such-queue").result, SpoolerPrinterInfo::NotFound);
    }
};

QTEST_MAIN(TestSpoolerModule)
#include "tst_spoolermodule.moc"
