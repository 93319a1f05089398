// What the spooler layer reads of CUPS queues (state, whether they take jobs, state reasons, the
// device and the port named after it), against a scheduler of our own holding ready, stopped and
// rejecting queues, and what the printer manager makes of it: the fallback scan, the status text
// and the reconnect probe of a DNP printer on USB.
#include "platform/printerstatus/sim/simprinter.h"
#include "platform/spooler/cups/cupsspooler.h"
#include "platform/spooler/printspooler.h"
#include "printing/printerconfig.h"
#include "printing/printermanager.h"
#include "tests/common/cupsscheduler.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QImage>
#include <QSignalSpy>
#include <QtTest>

// Tests that need queues first rebuild the scheduler's whole set through setQueues, so they read
// nothing left by an earlier test. portNames and stateBits call static helpers of the spooler with
// values built in place.
class TestCupsQueueState : public QObject
{
    Q_OBJECT

private:
    // Sandbox folder holding the scheduler's files under "cups", the image to print and the
    // status-library path.
    TestSandbox m_dir;
    // Started in initTestCase and stopped in cleanupTestCase; setQueues and the tests drive it
    // through its admin commands.
    CupsScheduler m_cups;

    // One queue to create: its name, the state setQueues puts it into, and its device URI.
    struct Queue
    {
        QString name;
        QString state; // "ready", "stopped" or "rejecting"
        // This default device maps to the "FILE:" port, as the Spare queue in queueStates shows.
        QString device = QStringLiteral("file:///dev/null");
    };

    // Replaces every queue of the scheduler with `queues`.
    QString setQueues(const QList<Queue> &queues)
    {
        // Removal goes by what the spooler lists, so queues from any earlier test go too. The
        // first failed removal ends the call with its message.
        for (const CupsSpooler::QueueState &q : CupsSpooler::queues()) {
            if (const QString failed = m_cups.removeQueue(q.name); !failed.isEmpty())
                return failed;
        }
        for (const Queue &q : queues) {
            // Every queue gets the same custom 4x6in page size. A new queue starts ready, and the
            // state commands below run only if adding succeeded.
            QString failed = m_cups.addQueue(q.name, "PageSize=Custom.4x6in", q.device);
            if (failed.isEmpty() && q.state == "stopped")
                failed = m_cups.admin("cupsdisable", q.name);
            if (failed.isEmpty() && q.state == "rejecting")
                failed = m_cups.admin("cupsreject", q.name);
            // Stops at the first failure and leaves the queues added so far in place; an empty
            // return means every queue was set.
            if (!failed.isEmpty())
                return failed;
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Without a usable scheduler the whole class is skipped rather than failed.
        if (const QString why = CupsScheduler::missing(); !why.isEmpty())
            QSKIP(qPrintable("CUPS integration skipped: " + why));
        const QString problem = m_cups.start(m_dir.filePath("cups"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        PrintSpooler::setSystem(nullptr); // the platform's own spooler: CUPS
        // Points the status-library lookup at a path inside the sandbox. reconnectFindsTheUsbPort
        // switches to the simulator's folder and then back to this path.
        PrinterManager::setStatusLibraryFolder(m_dir.filePath("no-status-library"));
    }

    void cleanupTestCase()
    {
        // Clears the folder override so it does not outlast the run.
        PrinterManager::setStatusLibraryFolder(QString());
        m_cups.stop();
    }

    void portNames_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("port");
        // This URI also appears in a second row with an interface parameter added, and that row
        // must map to the same port.
        const QString rx1 = "usb://Dai%20Nippon%20Printing/DS-RX1?serial=A1";
        QTest::newRow("usb, first device") << rx1 << "USB001";
        QTest::newRow("usb, same device, other interface") << rx1 + "&interface=1" << "USB001";
        // USB ports are numbered by position in the list portNames builds, counting from 1: the
        // first URI gives USB001 and the third gives USB003.
        QTest::newRow("usb, second device") << "usb://DNP/QW-410?serial=B2" << "USB002";
        QTest::newRow("driver's own usb transport") << "gutenprint53+usb://dnp-ds620/C3" << "USB003";
        // A wrapper prefix such as beh:/1/3/5/ is stripped and the inner URI is looked up, so this
        // row gets the same port as the bare device above.
        QTest::newRow("usb behind the error handler") << "beh:/1/3/5/usb://DNP/QW-410?serial=B2" << "USB002";
        QTest::newRow("usb not listed") << "usb://Other/Printer?serial=Z" << "";
        // Network URIs keep only the host. The port number, the user and the path are dropped, and
        // an IPv6 host loses its brackets.
        QTest::newRow("socket with port") << "socket://192.168.1.40:9100" << "IP_192.168.1.40";
        QTest::newRow("ipp with user") << "ipps://booth@printer.local:631/ipp/print" << "IP_printer.local";
        QTest::newRow("ipv6") << "ipp://[fe80::1]:631/ipp" << "IP_fe80::1";
        QTest::newRow("lpd") << "lpd://10.0.0.7/queue" << "IP_10.0.0.7";
        // Parallel and serial ports count from one, so /dev/lp0 gives LPT1: and /dev/ttyS1 gives
        // COM2:, with any query dropped.
        QTest::newRow("parallel") << "parallel:/dev/lp0" << "LPT1:";
        QTest::newRow("serial") << "serial:/dev/ttyS1?baud=9600" << "COM2:";
        QTest::newRow("file") << "file:///dev/null" << "FILE:";
        // A URI of an unmapped scheme, an empty URI, or a wrapper with nothing inside gives no
        // port at all.
        QTest::newRow("pdf writer") << "cups-pdf:/" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("broken wrapper") << "beh:/1/" << "";
    }

    void portNames()
    {
        QFETCH(QString, uri);
        QFETCH(QString, port);
        // The known USB devices, in this order, fix the USB port numbers in the rows above.
        QStringList usb;
        for (const QString &u : {"usb://Dai%20Nippon%20Printing/DS-RX1?serial=A1", "usb://DNP/QW-410?serial=B2",
                                 "gutenprint53+usb://dnp-ds620/C3"})
            usb << CupsSpooler::usbDevice(u);
        QCOMPARE(CupsSpooler::portName(uri, usb), port);
    }

    // What the scheduler says of each queue, as the print code reads it.
    void queueStates()
    {
        // One queue in each state, with devices covering USB, network and the default file device;
        // setQueues creates them in this order.
        const QString failed = setQueues({{"Ready", "ready", "usb://DNP/QW-410?serial=B2"},
                                          {"Stopped", "stopped", "usb://DNP/DS-RX1?serial=A1"},
                                          {"Rejecting", "rejecting", "socket://192.168.1.40:9100"},
                                          {"Spare", "ready"}});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const std::shared_ptr<PrintSpooler> spooler = PrintSpooler::system();
        // Names come back sorted, not in creation order.
        QCOMPARE(spooler->printerNames(), (QStringList{"Ready", "Rejecting", "Spare", "Stopped"}));

        const SpoolerPrinterInfo ready = spooler->printerInfo("Ready");
        QCOMPARE(ready.result, SpoolerPrinterInfo::Ok);
        // A ready queue that accepts jobs is not offline.
        QVERIFY(!ready.offline());
        QCOMPARE(ready.portName, QStringLiteral("USB002")); // DS-RX1 sorts first
        QVERIFY(ready.driverName.contains("CUPS-PDF"));

        const SpoolerPrinterInfo stopped = spooler->printerInfo("Stopped");
        // A stopped queue reads offline through the error status bit, while the rejecting one
        // below reads offline through the work-offline attribute.
        QVERIFY(stopped.offline());
        QVERIFY(stopped.status & SpoolerPrinterInfo::StatusError);
        QCOMPARE(stopped.portName, QStringLiteral("USB001"));

        const SpoolerPrinterInfo rejecting = spooler->printerInfo("Rejecting");
        QVERIFY(rejecting.offline());
        QVERIFY(rejecting.attributes & SpoolerPrinterInfo::AttributeWorkOffline);
        QCOMPARE(rejecting.portName, QStringLiteral("IP_192.168.1.40"));

        QCOMPARE(spooler->printerInfo("Spare").portName, QStringLiteral("FILE:"));
        // A name the scheduler does not know gives NotFound.
        QCOMPARE(spooler->printerInfo("Missing").result, SpoolerPrinterInfo::NotFound);
        // The manager's own check agrees with printerInfo for both states.
        QCOMPARE(PrinterManager::spoolerOnlineCheck("Rejecting"), PrinterManager::SpoolerState::Offline);
        QCOMPARE(PrinterManager::spoolerOnlineCheck("Ready"), PrinterManager::SpoolerState::Online);

        // A queue taken back into service reads ready again.
        QVERIFY(m_cups.admin("cupsaccept", "Rejecting").isEmpty());
        QVERIFY(!spooler->printerInfo("Rejecting").offline());
    }

    // Reasons and states as the scheduler reports them, one at a time.
    void stateBits_data()
    {
        // The state column uses IPP printer-state values: 3 idle, 4 processing, 5 stopped.
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("accepting");
        QTest::addColumn<QStringList>("reasons");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("printing");
        // A stopped state, a queue not accepting jobs, or an error or offline reason each make the
        // queue offline, while a warning reason alone leaves it online. Only the processing state
        // sets the printing bit.
        QTest::newRow("idle") << 3 << true << QStringList() << false << false;
        QTest::newRow("processing") << 4 << true << QStringList() << false << true;
        QTest::newRow("stopped") << 5 << true << QStringList{"paused"} << true << false;
        QTest::newRow("rejecting while idle") << 3 << false << QStringList() << true << false;
        QTest::newRow("paper out") << 3 << true << QStringList{"media-empty-error"} << true << false;
        QTest::newRow("low ink only warns") << 3 << true << QStringList{"marker-supply-low-warning"} << false << false;
        QTest::newRow("offline report") << 3 << true << QStringList{"offline-report"} << true << false;
    }

    void stateBits()
    {
        QFETCH(int, state);
        QFETCH(bool, accepting);
        QFETCH(QStringList, reasons);
        QFETCH(bool, offline);
        QFETCH(bool, printing);
        // Only name, state, accepting and reasons are set, so infoFor is checked on these fields
        // alone.
        CupsSpooler::QueueState q;
        q.name = "Q";
        q.state = state;
        q.accepting = accepting;
        q.reasons = reasons;
        const SpoolerPrinterInfo info = CupsSpooler::infoFor(q);
        QCOMPARE(info.offline(), offline);
        QCOMPARE(bool(info.status & SpoolerPrinterInfo::StatusPrinting), printing);
    }

    // Whatever the names' order, the scan passes over the stopped and the rejecting queue and
    // prints on the ready one.
    void fallbackReachesTheReadyQueue_data()
    {
        QTest::addColumn<QStringList>("states");
        QTest::newRow("rejecting, stopped, ready") << QStringList{"rejecting", "stopped", "ready"};
        QTest::newRow("stopped, rejecting, ready") << QStringList{"stopped", "rejecting", "ready"};
        QTest::newRow("rejecting, ready, stopped") << QStringList{"rejecting", "ready", "stopped"};
        QTest::newRow("ready first") << QStringList{"ready", "rejecting", "stopped"};
    }

    void fallbackReachesTheReadyQueue()
    {
        QFETCH(QStringList, states);
        QList<Queue> queues;
        for (int i = 0; i < states.size(); ++i)
            queues.append({QStringLiteral("Q%1_%2").arg(i + 1).arg(states[i]), states[i]});
        const QString failed = setQueues(queues);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // The one ready queue is the print target the test expects.
        const QString ready = queues.at(states.indexOf("ready")).name;

        // A plain filled sheet, saved to the sandbox, is the file to print.
        QImage sheet(600, 900, QImage::Format_RGB32);
        sheet.fill(QColor(30, 90, 200));
        const QString image = m_dir.filePath("fallback.png");
        QVERIFY(sheet.save(image));

        PrinterManager manager;
        PrinterConfig config;
        // No queue here is named DS-RX1, so the print goes through the fallback scan.
        config.setSelectedPrinter("DS-RX1");
        manager.setConfig(&config);
        QSignalSpy progress(&manager, &PrinterManager::autoPrintScanProgress);
        QSignalSpy finished(&manager, &PrinterManager::printFinished);
        manager.autoFindAndPrint(image, 1, false, 300);
        QVERIFY(finished.wait(TestWaits::kLongMs));
        // The second argument of printFinished carries the message naming the queue that printed.
        QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("Đã in thành công qua máy: ") + ready);
        QStringList seen;
        for (const QList<QVariant> &p : progress)
            seen << p.at(0).toString();
        // Expected progress is one "checking" line per queue in name order, up to and including
        // the ready one, then one "sending" line. For the first row that is Q1_rejecting,
        // Q2_stopped and Q3_ready, then sending to Q3_ready. With the ready queue first, only one
        // queue is checked.
        QStringList expected;
        for (const Queue &q : queues) {
            expected << QStringLiteral("Đang kiểm tra: ") + q.name;
            if (q.name == ready)
                break;
        }
        expected << QStringLiteral("Đang gửi lệnh in tới: ") + ready;
        QCOMPARE(seen, expected);
        // The scan prints on the queue it found without replacing the printer chosen in the
        // config.
        QCOMPARE(config.selectedPrinter(), QStringLiteral("DS-RX1"));
        // The job record is polled, since it may reach the scheduler only after the finished
        // signal.
        QTRY_VERIFY_WITH_TIMEOUT(m_cups.jobRecords().contains(ready.toUtf8()), TestWaits::kLongMs);
    }

    // The state card's text for the selected queue.
    void statusText_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("text");
        // The text is the state phrase, a dash and the queue name. Stopped and rejecting give the
        // same error text and leave the manager disconnected.
        QTest::newRow("ready") << "ready" << true << "Sẵn sàng — Booth";
        QTest::newRow("stopped") << "stopped" << false << "Máy in báo lỗi — Booth";
        QTest::newRow("rejecting") << "rejecting" << false << "Máy in báo lỗi — Booth";
    }

    void statusText()
    {
        QFETCH(QString, state);
        QFETCH(bool, connected);
        QFETCH(QString, text);
        const QString failed = setQueues({{"Booth", state}});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        PrinterManager manager;
        PrinterConfig config;
        config.setSelectedPrinter("Booth");
        manager.setConfig(&config);
        // Reads the selected queue's state from the spooler. The status text may change after this
        // returns, so it is polled.
        manager.updateConnectionFromSpooler();
        QTRY_COMPARE_WITH_TIMEOUT(manager.status(), text, TestWaits::kLongMs);
        QCOMPARE(manager.isConnected(), connected);
    }

    // A DNP printer on USB: the reconnect probe gets its port from the queue's device.
    void reconnectFindsTheUsbPort()
    {
        // Two USB queues: the first must map to USB001, the port the simulator is given below.
        const QString failed = setQueues({{"DNP_DS-RX1", "ready", "usb://DNP/DS-RX1?serial=A1"},
                                          {"Office", "ready", "usb://HP/LaserJet?serial=Z9"}});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QCOMPARE(PrinterManager::driverAndPort("DNP_DS-RX1").second, QStringLiteral("USB001"));
        SimPrinter sim;
        QVERIFY(sim.isLoaded());
        // Clears ports left in the simulator, then adds the single port with the serial number the
        // manager must report.
        sim.reset();
        sim.addPort("USB001", 0x10001, "FW-RX1", "SN-A1");
        // The folder is switched before the manager is built, because the probe it starts on
        // construction loads the status library from there.
        PrinterManager::setStatusLibraryFolder(SimPrinter::folder(SimPrinter::Primary));
        PrinterManager manager; // "USB002" is not there: the start-up probe runs
        QSignalSpy finished(&manager, &PrinterManager::reconnectFinished);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, TestWaits::kLongMs);
        // Set back once the probe has finished, so nothing later loads the simulator.
        PrinterManager::setStatusLibraryFolder(m_dir.filePath("no-status-library"));
        // reconnectFinished carries success first and the port found second.
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("USB001"));
        QCOMPARE(manager.getSerialNumber(), QStringLiteral("SN-A1"));
        QTRY_COMPARE_WITH_TIMEOUT(manager.status(), QStringLiteral("Sẵn sàng"), TestWaits::kLongMs);
    }
};

QTEST_MAIN(TestCupsQueueState)
#include "tst_cupsqueuestate.moc"
