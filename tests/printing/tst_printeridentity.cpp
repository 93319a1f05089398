/*
 * Checks PrinterManager's static helpers for classifying printers. These are the identity string
 * built from a queue name and its spooler driver, the kind checks built on that identity, driver
 * and port lookup, model-name matching, sheet counts per number of copies, and the record base
 * folder. initTestCase fills a FakeSpooler with queues that spell their drivers differently, a
 * queue with no driver, and one whose details cannot be read, then installs it as the system
 * spooler for every test.
 */
#include "platform/spooler/sim/fakespooler.h"
#include "printing/printermanager.h"
#include "tests/common/testsandbox.h"

#include <QtTest>

class TestPrinterIdentity : public QObject
{
    Q_OBJECT

private:
    TestSandbox m_dir;
    std::shared_ptr<FakeSpooler> m_spooler = std::make_shared<FakeSpooler>();

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // result defaults to Ok; passing Unreadable makes the spooler refuse the queue's details,
        // so its driver never reaches the identity.
        const auto add = [&](const QString &name, const QString &driver, const QString &port,
                             SpoolerPrinterInfo::Result result = SpoolerPrinterInfo::Ok) {
            FakeSpooler::Printer p;
            p.name = name;
            p.driverName = driver;
            p.portName = port;
            p.infoResult = result;
            m_spooler->addPrinter(p);
        };
        add("Photo 1", "DP-DS620", "USB001");
        add("Booth printer", "dai nippon printing rx", "USB002");
        add("Front", "HITI P525L", "USB003");
        add("Side", "hi-ti 720", "USB004");
        add("Plain", "", "");
        add("Hidden driver", "DNP DS-RX1", "USB005", SpoolerPrinterInfo::Unreadable);
        PrintSpooler::setSystem(m_spooler);
    }
    void cleanupTestCase() { PrintSpooler::setSystem(nullptr); }

    void identity_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<bool>("dnp");
        QTest::addColumn<bool>("hiti");
        // The identity is the queue name, followed by the driver when the spooler returns one; the
        // kind checks match words in it regardless of case.
        QTest::newRow("DNP by driver") << "Photo 1" << "Photo 1 DP-DS620" << true << false;
        QTest::newRow("Dai Nippon any case") << "Booth printer" << "Booth printer dai nippon printing rx" << true << false;
        QTest::newRow("HITI by driver") << "Front" << "Front HITI P525L" << false << true;
        QTest::newRow("hi-ti by driver") << "Side" << "Side hi-ti 720" << false << true;
        QTest::newRow("no driver name") << "Plain" << "Plain" << false << false;
        // An unreadable queue falls back to its name alone, so its driver text is ignored.
        QTest::newRow("unreadable details") << "Hidden driver" << "Hidden driver" << false << false;
        // Names unknown to the spooler are classified by the name itself.
        QTest::newRow("unknown, name says HiTi") << "HiTi P910L" << "HiTi P910L" << false << true;
        QTest::newRow("unknown, name says ds-rx1") << "my ds-rx1" << "my ds-rx1" << true << false;
        QTest::newRow("empty") << "" << "" << false << false;
    }
    void identity()
    {
        QFETCH(QString, name);
        QFETCH(QString, identity);
        QFETCH(bool, dnp);
        QFETCH(bool, hiti);
        QCOMPARE(PrinterManager::printerIdentity(name), identity);
        QCOMPARE(PrinterManager::isDnpIdentity(PrinterManager::printerIdentity(name)), dnp);
        QCOMPARE(PrinterManager::isHiTiPrinter(name), hiti);
    }

    void driverAndPort()
    {
        // An unknown queue yields a pair of null strings.
        QCOMPARE(PrinterManager::driverAndPort("Front"), std::make_pair(QString("HITI P525L"), QString("USB003")));
        QCOMPARE(PrinterManager::driverAndPort("nope"), std::make_pair(QString(), QString()));
        QCOMPARE(PrinterManager::dnpModelWords().size(), 10);
    }

    void modelNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("qw410");
        QTest::addColumn<bool>("l8050");
        QTest::newRow("QW410") << "DNP QW410" << true << false;
        QTest::newRow("qw-410") << "dnp qw-410" << true << false;
        // The bare model number matches anywhere in the name, so 'Office 4100' counts as 410.
        QTest::newRow("410 anywhere") << "Office 4100" << true << false;
        QTest::newRow("L8050") << "EPSON L8050 Series" << false << true;
        QTest::newRow("8050 anywhere") << "x8050" << false << true;
        QTest::newRow("RX1") << "DS-RX1" << false << false;
    }
    void modelNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, qw410);
        QFETCH(bool, l8050);
        QCOMPARE(PrinterManager::isQW410Name(name), qw410);
        QCOMPARE(PrinterManager::isL8050Name(name), l8050);
    }

    void sheets_data()
    {
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("dnpSheets");
        QTest::addColumn<int>("qw410Sheets");
        QTest::newRow("0") << 0 << 0 << 0;
        QTest::newRow("1") << 1 << 1 << 1;
        // With the second argument true and the third false, two copies share a sheet (3 copies
        // give 2 sheets). With the third also true, three copies fit on one sheet and the fourth
        // starts a second. With the second false, each copy is one sheet.
        QTest::newRow("2") << 2 << 1 << 1;
        QTest::newRow("3") << 3 << 2 << 1;
        QTest::newRow("4") << 4 << 2 << 2;
    }
    void sheets()
    {
        QFETCH(int, copies);
        QFETCH(int, dnpSheets);
        QFETCH(int, qw410Sheets);
        QCOMPARE(PrinterManager::sheetCount(copies, true, false), dnpSheets);
        QCOMPARE(PrinterManager::sheetCount(copies, true, true), qw410Sheets);
        QCOMPARE(PrinterManager::sheetCount(copies, false, true), copies);
    }

    void recordBaseFolder()
    {
        QDir root(m_dir.path());
        QVERIFY(root.mkpath("Event/Final"));
        QVERIFY(root.mkpath("Other/final"));
        // Only a folder named exactly 'Final' maps to its parent; 'Other/final' stays as it is,
        // and a file outside any such folder maps to its own folder.
        QCOMPARE(PrinterManager::recordBaseFolder(root.filePath("Event/Final/a.jpg")), root.filePath("Event"));
        QCOMPARE(PrinterManager::recordBaseFolder(root.filePath("Other/final/a.jpg")), root.filePath("Other/final"));
        QCOMPARE(PrinterManager::recordBaseFolder(root.filePath("Other/b.jpg")), root.filePath("Other"));
    }
};

QTEST_GUILESS_MAIN(TestPrinterIdentity)
#include "tst_printeridentity.moc"
