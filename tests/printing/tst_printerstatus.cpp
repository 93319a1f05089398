// The printer-status library binding against the simulated library in its four shapes, and the
// status watch on top of it: polling, missed answers, reconnect probes, switching printers.
#include "platform/printerstatus/sim/simprinter.h"
#include "platform/spooler/sim/fakespooler.h"
#include "printing/printerconfig.h"
#include "printing/printermanager.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QSignalSpy>
#include <QtTest>

class TestPrinterStatus : public QObject
{
    Q_OBJECT

private:
    TestSandbox m_dir;
    // Cleared in init, so the addSpoolerPrinter calls in each test make up the whole spooler view.
    std::shared_ptr<FakeSpooler> m_spooler = std::make_shared<FakeSpooler>();

    // status is the spooler's status word, 0 unless given; nonDnpPrinterUsesTheSpooler passes
    // SpoolerPrinterInfo::StatusError for a queue the spooler reports as failed.
    void addSpoolerPrinter(const QString &name, const QString &driver, const QString &port,
                           quint32 status = 0)
    {
        FakeSpooler::Printer p;
        p.name = name;
        p.driverName = driver;
        p.portName = port;
        p.status = status;
        m_spooler->addPrinter(p);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        PrintSpooler::setSystem(m_spooler);
    }

    void cleanupTestCase()
    {
        // The library folder is static state on PrinterManager, so it is restored here and does
        // not outlive this test case.
        PrinterManager::setStatusLibraryFolder(QString());
        PrintSpooler::setSystem(nullptr);
    }

    void init()
    {
        m_spooler->clear();
    }

    void statusWords_data()
    {
        // Each row pairs a raw status word with its text and with whether it counts as ready.
        // Printing, standby and both cooling states are ready along with idle.
        QTest::addColumn<quint32>("word");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ready");
        QTest::newRow("idle") << 0x10001u << "Sẵn sàng" << true;
        QTest::newRow("printing") << 0x10002u << "Đang in" << true;
        QTest::newRow("standby") << 0x10004u << "Đang chờ" << true;
        QTest::newRow("paper end") << 0x10008u << "Hết giấy" << false;
        QTest::newRow("ribbon end") << 0x10010u << "Hết mực" << false;
        QTest::newRow("head cooling") << 0x10020u << "Đang hạ nhiệt đầu in" << true;
        QTest::newRow("motor cooling") << 0x10040u << "Đang hạ nhiệt mô-tơ" << true;
        QTest::newRow("cover open") << 0x20001u << "Nắp máy đang mở" << false;
        QTest::newRow("motor hot") << 0x40200u << "Mô-tơ quá nhiệt" << false;
        QTest::newRow("two state bits") << 0x10003u << "Trạng thái không xác định" << false;
        QTest::newRow("system + low bits") << 0x80005u << "Lỗi hệ thống máy in" << false;
        QTest::newRow("system + firmware") << 0x180000u << "Lỗi hệ thống máy in" << false;
        QTest::newRow("state group first") << 0x90000u << "Trạng thái không xác định" << false;
        QTest::newRow("two groups") << 0x30001u << "Trạng thái không xác định" << false;
        QTest::newRow("firmware") << 0x100000u << "Đang nạp firmware" << false;
        QTest::newRow("no response") << 0x80000000u << "Máy in không phản hồi" << false;
        QTest::newRow("no response + idle") << 0x80010001u << "Trạng thái không xác định" << false;
        // Zero is not idle: it maps to the unknown text and is not ready.
        QTest::newRow("zero") << 0u << "Trạng thái không xác định" << false;
    }

    void statusWords()
    {
        QFETCH(quint32, word);
        QFETCH(QString, text);
        QFETCH(bool, ready);
        QCOMPARE(PrinterManager::statusCodeText(word), text);
        QCOMPARE(PrinterManager::isReadyStatus(word), ready);
    }

    // The binding in each shape the kiosk may meet, with a ready printer on the start-up port.
    void libraryVariants_data()
    {
        // startStatus is the status before any poll, and statusString the text of the first read;
        // counterA -1 and cutterSet false mark variants where those calls do not succeed.
        QTest::addColumn<int>("variant");
        QTest::addColumn<QString>("startStatus");
        QTest::addColumn<QString>("statusString");
        QTest::addColumn<int>("counterA");
        QTest::addColumn<bool>("cutterSet");
        QTest::newRow("primary names") << int(SimPrinter::Primary) << "Initializing..." << "Sẵn sàng" << 1234 << true;
        QTest::newRow("alternative names") << int(SimPrinter::Alternative) << "Initializing..." << "Sẵn sàng" << -1
                                           << false;
        QTest::newRow("no status function") << int(SimPrinter::NoStatus) << "Error: Invalid SDK DLL"
                                            << "Not connected" << -1 << false;
        QTest::newRow("no library") << int(SimPrinter::None) << "Error: SDK DLL Missing" << "Not connected" << -1
                                    << false;
    }

    void libraryVariants()
    {
        QFETCH(int, variant);
        QFETCH(QString, startStatus);
        QFETCH(QString, statusString);
        QFETCH(int, counterA);
        QFETCH(bool, cutterSet);
        const auto v = SimPrinter::Variant(variant);
        SimPrinter sim(v);
        // isLoaded is false only for the None shape.
        QCOMPARE(sim.isLoaded(), v != SimPrinter::None);
        // reset clears ports left by earlier tests before USB002 is added.
        sim.reset();
        sim.addPort("USB002", 0x10001, "FW 2.10", "SN-778");
        // Set before the manager is built, as in every test here.
        PrinterManager::setStatusLibraryFolder(SimPrinter::folder(v));

        PrinterManager manager;
        QCOMPARE(manager.status(), startStatus);
        QCOMPARE(manager.getStatusString(), statusString);
        QCOMPARE(manager.getCounterA(), counterA);
        QCOMPARE(manager.clearCounterA(), false); // the library answers 0: not cleared
        QCOMPARE(manager.setCutterMode(1), cutterSet);
        // -1 means the simulated port never received a cutter command.
        QCOMPARE(sim.cutterMode("USB002"), cutterSet ? 1 : -1);
        if (v == SimPrinter::Primary || v == SimPrinter::Alternative) {
            QCOMPARE(manager.getMediaCode(), QStringLiteral("PC"));
            // Firmware and serial number are read once, shortly after the port opened.
            QCOMPARE(manager.getFirmwareVersion(), QStringLiteral("N/A"));
            QTRY_COMPARE_WITH_TIMEOUT(manager.getFirmwareVersion(), QStringLiteral("FW 2.10"), TestWaits::kLongMs);
            QCOMPARE(manager.getSerialNumber(), QStringLiteral("SN-778"));
        } else {
            // Without a usable library, the media code read returns the literal "ERROR".
            QCOMPARE(manager.getMediaCode(), QStringLiteral("ERROR"));
            // Without GetStatus no port is opened at start-up, but the port function still works.
            QCOMPARE(manager.initializePort("USB002"), v == SimPrinter::NoStatus);
        }
    }

    // The media-code read copies at most 256 characters however long the library says the text is,
    // and treats a negative length as a failed read.
    void textIsClampedToItsBuffer()
    {
        SimPrinter sim;
        sim.reset();
        sim.addPort("USB002", 0x10001);
        PrinterManager::setStatusLibraryFolder(SimPrinter::folder(SimPrinter::Primary));
        PrinterManager manager;
        // A library that claims more text than the buffer holds gets no read past it.
        sim.setReportedLength("USB002", 1 << 20);
        const QString media = manager.getMediaCode();
        QVERIFY(media.startsWith("PC"));
        QCOMPARE(media.size(), 256);
        sim.setReportedLength("USB002", -5);
        QCOMPARE(manager.getMediaCode(), QStringLiteral("ERROR"));
    }

    // Paper end turns the state within one poll; three missed answers close the port and the
    // probe finds the printer again on the second candidate port.
    void paperEndThenLostPortThenReconnect()
    {
        SimPrinter sim;
        sim.reset();
        // Two live ports with different firmware and serial numbers, so the values read after
        // reconnecting show which port was chosen.
        sim.addPort("USB002", 0x10001, "FW-A", "SN-A");
        sim.addPort("USB003", 0x10001, "FW-B", "SN-B");
        addSpoolerPrinter("DS-RX1", "DP-DS-RX1", "USB002");
        addSpoolerPrinter("DS-RX1 (Copy 1)", "DP-DS-RX1", "USB003");
        addSpoolerPrinter("DS-RX1 twin", "DP-DS-RX1", "USB002"); // shares a port: adds no candidate
        PrinterManager::setStatusLibraryFolder(SimPrinter::folder(SimPrinter::Primary));

        PrinterManager manager;
        PrinterConfig config;
        config.setSelectedPrinter("DS-RX1");
        manager.setConfig(&config);
        // The first poll runs asynchronously, and the manager counts as connected only once a
        // ready answer has arrived.
        QTRY_COMPARE_WITH_TIMEOUT(manager.isConnected(), true, TestWaits::kLongMs);
        QCOMPARE(manager.status(), QStringLiteral("Sẵn sàng"));

        sim.setStatus("USB002", 0x10008);
        QTRY_COMPARE_WITH_TIMEOUT(manager.status(), QStringLiteral("Hết giấy"), TestWaits::kLongMs);
        // A not-ready answer already counts as not connected, even though the port still answers.
        QCOMPARE(manager.isConnected(), false);
        QCOMPARE(manager.getStatusString(), QStringLiteral("Hết giấy"));

        QSignalSpy started(&manager, &PrinterManager::reconnectStarted);
        QSignalSpy finished(&manager, &PrinterManager::reconnectFinished);
        sim.setPresent("USB002", false); // unplugged: no answer on its number, cannot be reopened
        // Two polls each get no answer. Waiting for statusCalls to grow confirms that each poll
        // reached the library before its text is checked.
        for (int missed = 1; missed <= 2; ++missed) {
            const int calls = sim.statusCalls();
            manager.checkStatus();
            QTRY_VERIFY_WITH_TIMEOUT(sim.statusCalls() > calls, TestWaits::kLongMs);
            QTRY_COMPARE_WITH_TIMEOUT(manager.status(), QStringLiteral("Máy in không phản hồi"), TestWaits::kLongMs);
        }
        QTest::qWait(50); // the second answer is applied
        // The third missed poll closes the port and starts the probe. The probe finds the
        // unplugged USB002 gone, the twin adds no candidate, and it opens USB003.
        manager.checkStatus();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, TestWaits::kLongMs);
        QCOMPARE(started.size(), 1);
        // reconnectFinished carries the success flag and the port that was found.
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("USB003"));
        QVERIFY(manager.isConnected());
        // Firmware and serial are read again from the new port.
        QCOMPARE(manager.getFirmwareVersion(), QStringLiteral("FW-B"));
        QCOMPARE(manager.getSerialNumber(), QStringLiteral("SN-B"));
        QTRY_COMPARE_WITH_TIMEOUT(manager.status(), QStringLiteral("Sẵn sàng"), TestWaits::kLongMs);
    }

    void reconnectFindsNothing()
    {
        SimPrinter sim;
        sim.reset();
        // The spooler names USB009, and reset left no simulated port at all, so neither start-up
        // nor the probe can open anything.
        addSpoolerPrinter("DS-RX1", "DP-DS-RX1", "USB009");
        PrinterManager::setStatusLibraryFolder(SimPrinter::folder(SimPrinter::Primary));
        PrinterManager manager; // USB002 fails to open: the start-up probe runs and finds nothing
        QSignalSpy finished(&manager, &PrinterManager::reconnectFinished);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, TestWaits::kLongMs);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        // A failed probe leaves a longer no-response text than a single missed poll does.
        QCOMPARE(manager.status(), QStringLiteral("Máy in không phản hồi — kiểm tra nguồn và dây USB"));
        QCOMPARE(manager.isConnected(), false);
        // A second reconnect while one runs is refused; the first decides.
        manager.reconnect();
        manager.reconnect();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, TestWaits::kLongMs);
        QTest::qWait(300); // a check that nothing (more) happens: it can only watch for a while
        QCOMPARE(finished.size(), 2);
    }

    // For a queue that isDnpIdentity does not match, status comes from the spooler. reconnect
    // starts no probe, no library port is open (currentPortNumber -1), and the status text carries
    // the queue name.
    void nonDnpPrinterUsesTheSpooler()
    {
        SimPrinter sim;
        sim.reset();
        sim.addPort("USB002", 0x10001);
        addSpoolerPrinter("Booth", "HiTi P525L", "USB005");
        // The StatusError word makes the spooler report this queue as failed while it is still
        // found.
        addSpoolerPrinter("Broken", "HiTi P525L", "USB006", SpoolerPrinterInfo::StatusError);
        PrinterManager::setStatusLibraryFolder(SimPrinter::folder(SimPrinter::Primary));
        PrinterManager manager;
        PrinterConfig config;
        config.setSelectedPrinter("Booth");
        manager.setConfig(&config);
        QSignalSpy started(&manager, &PrinterManager::reconnectStarted);
        manager.reconnect();
        QTRY_COMPARE_WITH_TIMEOUT(manager.status(), QStringLiteral("Sẵn sàng — Booth"), TestWaits::kLongMs);
        QVERIFY(manager.isConnected());
        QCOMPARE(started.size(), 0);
        QCOMPARE(manager.currentPortNumber(), -1);

        QSignalSpy switched(&manager, &PrinterManager::printerSwitchFinished);
        // The config is updated synchronously, before the switch finishes.
        manager.switchPrinterAsync("Broken");
        QCOMPARE(config.selectedPrinter(), QStringLiteral("Broken"));
        QTRY_COMPARE_WITH_TIMEOUT(switched.size(), 1, TestWaits::kLongMs);
        // The switch succeeds because the queue exists; only its status is an error.
        QCOMPARE(switched.at(0).at(0).toBool(), true);
        QTRY_COMPARE_WITH_TIMEOUT(manager.status(), QStringLiteral("Máy in báo lỗi — Broken"), TestWaits::kLongMs);
        QCOMPARE(manager.isConnected(), false);

        // An unknown name is still written to the config, but the switch reports failure with the
        // not-found text, and status shows the same text.
        manager.switchPrinterAsync("Nowhere");
        QCOMPARE(config.selectedPrinter(), QStringLiteral("Nowhere"));
        QTRY_COMPARE_WITH_TIMEOUT(switched.size(), 2, TestWaits::kLongMs);
        QCOMPARE(switched.at(1).at(0).toBool(), false);
        QCOMPARE(switched.at(1).at(1).toString(), QStringLiteral("Không tìm thấy máy in: Nowhere"));
        QTRY_COMPARE_WITH_TIMEOUT(manager.status(), QStringLiteral("Không tìm thấy máy in: Nowhere"),
                                  TestWaits::kLongMs);
    }

    // A queue whose name reads as a DNP model on a machine without a usable status library: the
    // spooler is the only source, so choosing it (or the card's reconnect) probes nothing and no
    // "printer not found" answer contradicts the spooler's ready state.
    void dnpNameWithoutStatusLibrary_data()
    {
        QTest::addColumn<int>("variant");
        QTest::newRow("no library") << int(SimPrinter::None);
        QTest::newRow("no status function") << int(SimPrinter::NoStatus);
    }
    void dnpNameWithoutStatusLibrary()
    {
        QFETCH(int, variant);
        const auto v = SimPrinter::Variant(variant);
        SimPrinter sim(v);
        sim.reset();
        sim.addPort("USB002", 0x10001);
        addSpoolerPrinter("Office", "HiTi P525L", "USB005");
        // The name matches a model word but the driver does not; the spooler status word 0 reads
        // as ready, with the queue name appended.
        addSpoolerPrinter("DS620", "Generic CUPS-PDF Printer", "cups-pdf:/");
        PrinterManager::setStatusLibraryFolder(SimPrinter::folder(v));
        PrinterManager manager;
        PrinterConfig config;
        config.setSelectedPrinter("Office");
        manager.setConfig(&config);
        QSignalSpy texts(&manager, &PrinterManager::statusChanged);
        QSignalSpy started(&manager, &PrinterManager::reconnectStarted);
        QSignalSpy finished(&manager, &PrinterManager::reconnectFinished);
        QSignalSpy switched(&manager, &PrinterManager::printerSwitchFinished);

        manager.switchPrinterAsync("DS620");
        QTRY_COMPARE_WITH_TIMEOUT(switched.size(), 1, TestWaits::kLongMs);
        QCOMPARE(switched.at(0).at(1).toString(), QStringLiteral("Đã chuyển sang: DS620"));
        QTRY_COMPARE_WITH_TIMEOUT(manager.status(), QStringLiteral("Sẵn sàng — DS620"), TestWaits::kLongMs);
        QVERIFY(manager.isConnected());
        manager.reconnect();
        manager.checkStatus();
        QTRY_COMPARE_WITH_TIMEOUT(manager.status(), QStringLiteral("Sẵn sàng — DS620"), TestWaits::kLongMs);
        QVERIFY(manager.isConnected());
        QCOMPARE(started.size(), 0);
        QCOMPARE(finished.size(), 0);
        // Every text emitted during the switch, the reconnect and the poll was the ready text, so
        // no not-found or no-response text appeared, not even briefly.
        for (const QList<QVariant> &text : texts)
            QCOMPARE(text.first().toString(), QStringLiteral("Sẵn sàng — DS620"));
    }

    // A checkStatus issued while a read is in flight is dropped: two calls lead to one library
    // call.
    void onePollAtATime()
    {
        SimPrinter sim;
        sim.reset();
        sim.addPort("USB002", 0x10001);
        PrinterManager::setStatusLibraryFolder(SimPrinter::folder(SimPrinter::Primary));
        auto manager = std::make_unique<PrinterManager>();
        PrinterConfig config;
        // With an empty selection, the manager still polls the port opened at start-up and reports
        // ready.
        config.setSelectedPrinter(QString());
        manager->setConfig(&config);
        const int before = sim.statusCalls();
        manager->checkStatus();
        manager->checkStatus();
        QTRY_COMPARE_WITH_TIMEOUT(manager->status(), QStringLiteral("Sẵn sàng"), TestWaits::kLongMs);
        QCOMPARE(sim.statusCalls(), before + 1);
        // Gone with a read in flight: the read finishes before the library is unloaded (an
        // unload under a running call would crash here).
        manager->checkStatus();
        QTRY_COMPARE_WITH_TIMEOUT(sim.statusCalls(), before + 2, TestWaits::kLongMs);
        manager->checkStatus();
        // Destroyed right after a poll was issued, while that read may still be running.
        manager.reset();
    }

    void listingSkipsVirtualPrinters()
    {
        addSpoolerPrinter("PDF Writer", "cups-pdf", "");
        addSpoolerPrinter("microsoft print", "x", "");
        addSpoolerPrinter("Office", "Fax driver", "");
        addSpoolerPrinter("My PDF Box", "Generic", "");
        addSpoolerPrinter("DS-RX1", "DP-DS-RX1", "USB002");
        // 'My PDF Box' is kept although its name contains PDF, so the filter does not reject every
        // name with that word; the other three are dropped, and the kept queues stay in the order
        // they were added.
        QCOMPARE(PrinterManager::enumerateLocalPrinters(), (QStringList{"My PDF Box", "DS-RX1"}));
        // Listing needs no status library.
        PrinterManager::setStatusLibraryFolder(SimPrinter::folder(SimPrinter::None));
        PrinterManager manager;
        QSignalSpy listed(&manager, &PrinterManager::printerListReady);
        // The asynchronous listing delivers the same list through printerListReady.
        manager.refreshPrinterListAsync();
        QTRY_COMPARE_WITH_TIMEOUT(listed.size(), 1, TestWaits::kLongMs);
        QCOMPARE(listed.at(0).at(0).toStringList(), (QStringList{"My PDF Box", "DS-RX1"}));
    }

    void noPrinterNoLibrary()
    {
        PrinterManager::setStatusLibraryFolder(SimPrinter::folder(SimPrinter::None));
        PrinterManager manager;
        PrinterConfig config;
        config.setSelectedPrinter(QString());
        manager.setConfig(&config);
        // With no printer selected, the text is set synchronously, which is why status is compared
        // right after checkStatus without waiting.
        manager.checkStatus();
        QCOMPARE(manager.status(), QStringLiteral("Chưa chọn máy in"));
        QCOMPARE(manager.isConnected(), false);
    }
};

QTEST_MAIN(TestPrinterStatus)
#include "tst_printerstatus.moc"
