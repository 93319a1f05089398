// The fallback scan over simulated queues, and the small print tools: numbered copies in the
// printout folder and rotated copies.
#include "platform/spooler/sim/fakespooler.h"
#include "printing/printerconfig.h"
#include "printing/printermanager.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QUrl>
#include <QtTest>

#include <unistd.h>

class TestPrintRecords : public QObject
{
    Q_OBJECT

private:
    TestSandbox m_dir;
    std::shared_ptr<FakeSpooler> m_spooler = std::make_shared<FakeSpooler>();
    QString m_image;

    // Adds a simulated printer with a generic driver. Status 0 with an Ok result is a ready
    // printer. A status flag or a non-Ok info result makes the fallback scan pass over it, which
    // is what fallbackScan's rows rely on.
    void addPrinter(const QString &name, quint32 status = 0,
                    SpoolerPrinterInfo::Result result = SpoolerPrinterInfo::Ok)
    {
        FakeSpooler::Printer p;
        p.name = name;
        p.driverName = "Generic";
        p.status = status;
        p.infoResult = result;
        m_spooler->addPrinter(p);
    }

private slots:
    // The spooler simulator and the status library folder are set once for the whole case, before
    // any manager is built.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        PrintSpooler::setSystem(m_spooler);
        // Points the manager's status library lookup at a path that is never created.
        PrinterManager::setStatusLibraryFolder(m_dir.filePath("no-library-here"));
        m_image = m_dir.filePath("photo.jpg");
        QImage img(1200, 1800, QImage::Format_RGB32);
        img.fill(QColor(10, 120, 200));
        QVERIFY(img.save(m_image, "JPG", 95));
        // Later tests read relative folders such as QDir("printout"), so moving into the sandbox
        // keeps every relative output inside it.
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }

    // Undoes both process-wide settings made in initTestCase, so nothing outside this case sees
    // the simulator.
    void cleanupTestCase()
    {
        PrintSpooler::setSystem(nullptr);
        PrinterManager::setStatusLibraryFolder(QString());
    }

    // Every test starts with no printers and no documents, so counts from one test never leak into
    // the next.
    void init() { m_spooler->clear(); }

    // In each row, image "" passes the plain path and "url" passes a file URL. withPrinters adds
    // four printers, and allOffline marks the last two unusable too. message is the expected
    // printFinished text, and documents is how many documents the simulator must hold.
    void fallbackScan_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<int>("copies");
        QTest::addColumn<bool>("withPrinters");
        QTest::addColumn<bool>("allOffline");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("documents");
        // Offline and Gone are skipped, so Ready, the third printer, takes the single document and
        // is named in the message.
        QTest::newRow("third printer prints") << "" << 1 << true << false << "Đã in thành công qua máy: Ready" << 1;
        // The printers are ready, but the file URL is not turned into a local path, so nothing is
        // sent.
        QTest::newRow("file URL is not converted") << "url" << 1 << true << false
                                                   << "Không thể gửi lệnh in. Vui lòng kiểm tra máy in và thử lại." << 0;
        QTest::newRow("nothing ready") << "" << 1 << true << true << "Không thể kết nối với bất kỳ máy in nào." << 0;
        QTest::newRow("nothing installed") << "" << 1 << false << false
                                           << "Không tìm thấy driver máy in nào được cài đặt." << 0;
    }

    void fallbackScan()
    {
        QFETCH(QString, image);
        QFETCH(int, copies);
        QFETCH(bool, withPrinters);
        QFETCH(bool, allOffline);
        QFETCH(QString, message);
        QFETCH(int, documents);
        // Printers are scanned in the order they are added, as the progress texts below confirm.
        // After is also ready but is never reached, because Ready prints first.
        if (withPrinters) {
            addPrinter("Offline", SpoolerPrinterInfo::StatusOffline);
            addPrinter("Gone", 0, SpoolerPrinterInfo::NotFound);
            addPrinter("Ready", allOffline ? SpoolerPrinterInfo::StatusError : 0);
            addPrinter("After", allOffline ? SpoolerPrinterInfo::StatusOffline : 0);
        }
        PrinterManager manager;
        PrinterConfig config;
        // The configured printer is one the simulator lacks. The last check shows the scan leaves
        // this choice untouched even when another printer printed.
        config.setSelectedPrinter("DS-RX1");
        manager.setConfig(&config);
        QSignalSpy started(&manager, &PrinterManager::autoPrintScanStarted);
        QSignalSpy progress(&manager, &PrinterManager::autoPrintScanProgress);
        QSignalSpy scan(&manager, &PrinterManager::autoPrintScanFinished);
        QSignalSpy finished(&manager, &PrinterManager::printFinished);
        const QString path = image == "url" ? QUrl::fromLocalFile(m_image).toString() : m_image;
        manager.autoFindAndPrint(path, copies, false, 300);
        // A second call before the first scan ends must start nothing, so exactly one
        // autoPrintScanStarted and one printFinished follow.
        manager.autoFindAndPrint(path, copies, false, 300); // refused while the first runs
        QCOMPARE(started.size(), 1);
        QVERIFY(finished.wait(TestWaits::kLongMs));
        QTest::qWait(100); // a check that nothing (more) happens: it can only watch for a while
        QCOMPARE(finished.size(), 1);
        QCOMPARE(scan.size(), 1);
        QCOMPARE(finished.at(0).at(1).toString(), message);
        QCOMPARE(m_spooler->documents().size(), documents);
        QCOMPARE(config.selectedPrinter(), QStringLiteral("DS-RX1"));
        // Progress is compared only when a printer printed. It shows every printer up to Ready
        // checked in order, followed by the send.
        if (withPrinters && !allOffline) {
            QStringList texts;
            for (const auto &args : progress)
                texts << args.at(0).toString();
            QCOMPARE(texts, (QStringList{"Đang kiểm tra: Offline", "Đang kiểm tra: Gone", "Đang kiểm tra: Ready",
                                         "Đang gửi lệnh in tới: Ready"}));
        }
    }

    // Two saves within one second keep every copy under its own name.
    void printoutCopiesAreNeverLost()
    {
        // saveToPrintoutFolder answers synchronously, so printFinished has already fired twice
        // when the two calls return.
        PrinterManager manager;
        QSignalSpy finished(&manager, &PrinterManager::printFinished);
        QVERIFY(manager.saveToPrintoutFolder(m_image, 2));
        QVERIFY(manager.saveToPrintoutFolder(m_image, 2));
        QCOMPARE(finished.size(), 2);
        QCOMPARE(finished.at(1).at(1).toString(), QStringLiteral("Saved 2 copies to printout folder"));
        const QStringList files = QDir("printout").entryList(QDir::Files);
        // At least four files must exist: two copies per call times two calls, with the second
        // call's names not overwriting the first's.
        QVERIFY2(files.size() >= 4, qPrintable(files.join(',')));

        // This entry takes a local path only. A file URL fails, and the message quotes the URL.
        QVERIFY(!manager.saveToPrintoutFolder(QUrl::fromLocalFile(m_image).toString(), 1));
        QVERIFY(finished.last().at(1).toString().startsWith("Save failed: Source image not found: file://"));
    }

    void rotatedCopy()
    {
        PrinterManager manager;
        const QString event = m_dir.filePath("Events/Party/Final");
        QVERIFY(QDir().mkpath(event));
        const QString collage = event + "/collage.jpg";
        QVERIFY(QFile::copy(m_image, collage));

        // With a collage path, the result goes to a printout folder beside the collage's parent:
        // Events/Party/Final/collage.jpg gives Events/Party/printout.
        const QString url = manager.rotateAndSaveImage(m_image, 90, collage);
        QVERIFY(!url.isEmpty());
        const QString saved = QUrl(url).toLocalFile();
        QCOMPARE(QFileInfo(saved).absolutePath(), m_dir.filePath("Events/Party/printout"));
        // A 90 degree turn swaps the sides, so 1200x1800 becomes 1800x1200.
        QCOMPARE(QImage(saved).size(), QSize(1800, 1200));
        // Without a collage path, the rotated copy goes to the temporary folder.
        QCOMPARE(QFileInfo(QUrl(manager.rotateAndSaveImage(collage, 90)).toLocalFile()).absolutePath(),
                 QFileInfo(QDir::tempPath()).absoluteFilePath());
        // A missing source gives an empty string, not a URL.
        QCOMPARE(manager.rotateAndSaveImage(m_dir.filePath("missing.jpg"), 90), QString());
    }

    // The settings screen's test print: the sheet is drawn in the program's private temporary
    // folder (never through a name another user could plant in the shared one) and its print
    // records go to the open event's printout folder, or stay beside the sheet without one.
    void testSheet()
    {
        const QString tmp = m_dir.filePath("tmp");
        QVERIFY(QDir().mkpath(tmp));
        // TMPDIR is redirected so the shared temporary folder is the sandbox's tmp, where the link
        // below is planted.
        m_dir.setEnv("TMPDIR", tmp);
        const QString victim = m_dir.filePath("victim.txt");
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly));
        v.write("keep me");
        v.close();
        // The link points at victim.txt under the sheet's shared-folder name. The check that
        // victim.txt still reads "keep me" proves the sheet was not written through it.
        QVERIFY(QFile::link(victim, tmp + "/marquelan_test_sheet.png"));
        addPrinter("Booth");
        const QString finals = m_dir.filePath("Events/YEP/Final");
        QVERIFY(QDir().mkpath(finals));

        PrinterManager manager;
        PrinterConfig config;
        config.setSelectedPrinter("Booth");
        manager.setConfig(&config);
        QSignalSpy finished(&manager, &PrinterManager::printFinished);
        QVERIFY(manager.printTestSheet(finals, 1, "6x4", 300));
        QVERIFY(finished.wait(TestWaits::kLongMs));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(m_spooler->documents().size(), 1);
        QCOMPARE(m_spooler->documents().at(0).printer, QStringLiteral("Booth"));

        QFile kept(victim);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("keep me"));
        // The private folder's name carries the user id, and the 0x0077 mask requires every group
        // and other permission bit to be clear.
        const QString privateDir = tmp + QStringLiteral("/marquelan-%1").arg(uint(::getuid()));
        QCOMPARE(QFileInfo(privateDir).permissions() & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QImage(privateDir + "/test_sheet.png").size(), QSize(1200, 1800));
        QVERIFY(!QFileInfo::exists(tmp + "/printout"));
        const QStringList records = QDir(m_dir.filePath("Events/YEP/printout")).entryList(QDir::Files);
        QCOMPARE(records.size(), 2); // the file as asked for, and the page as it went to paper
        // Both records carry NOCUT, matching the no-cut print that was asked for.
        QVERIFY(records.filter("NOCUT").size() == 2);

        // No event open: the records stay in the private folder.
        QVERIFY(manager.printTestSheet(QString(), 1, "6x4", 300));
        QVERIFY(finished.wait(TestWaits::kLongMs));
        QCOMPARE(QDir(privateDir + "/printout").entryList(QDir::Files).size(), 2);
        QVERIFY(!QFileInfo::exists(tmp + "/printout"));

        // A private folder someone else made first (here: a link) is not used.
        QVERIFY(QDir(privateDir).removeRecursively());
        // privateDir is now a link to Events. The test print must refuse it, write no sheet
        // through it, and send no third document, so the count stays 2.
        QVERIFY(QFile::link(m_dir.filePath("Events"), privateDir));
        QVERIFY(!manager.printTestSheet(finals, 1, "6x4", 300));
        QCOMPARE(finished.last().at(0).toBool(), false);
        QVERIFY(!QFileInfo::exists(m_dir.filePath("Events/test_sheet.png")));
        QCOMPARE(m_spooler->documents().size(), 2);
    }

    // The settings' direct print: the photo fitted to the page and centred; a failure of any kind
    // is reported and sends nothing, so an unreadable file costs no blank sheet.
    void directPrint_data()
    {
        QTest::addColumn<QString>("printer");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("pageSize");
        QTest::addColumn<bool>("failOpen");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QSize>("page");
        // 6x8 at the simulated 300 dpi is 1800x2400 pixels. A4 is not a known size and falls back
        // to 4x6, which is 1200x1800.
        QTest::newRow("6x8") << "Booth" << "photo" << "6x8" << false << "Sent to Printer" << QSize(1800, 2400);
        QTest::newRow("anything else is 4x6") << "Booth" << "photo" << "A4" << false << "Sent to Printer"
                                               << QSize(1200, 1800);
        QTest::newRow("unknown printer") << "Nowhere" << "photo" << "6x8" << false
                                         << "Failed to open printer 'Nowhere' (Check Driver Name in Settings)" << QSize();
        // failAt(Open) makes the queue refuse to open, which gives the same message as an unknown
        // printer.
        QTest::newRow("queue refuses") << "Booth" << "photo" << "6x8" << true
                                       << "Failed to open printer 'Booth' (Check Driver Name in Settings)" << QSize();
        QTest::newRow("unreadable image") << "Booth" << "garbage" << "6x8" << false << "Failed to load image data"
                                          << QSize();
        // Only a prefix is checked, because the path follows it in the message.
        QTest::newRow("missing file") << "Booth" << "missing" << "6x8" << false << "Image file not found: " << QSize();
    }

    void directPrint()
    {
        QFETCH(QString, printer);
        QFETCH(QString, file);
        QFETCH(QString, pageSize);
        QFETCH(bool, failOpen);
        QFETCH(QString, message);
        QFETCH(QSize, page);
        addPrinter("Booth");
        if (failOpen)
            m_spooler->failAt(FakeSpooler::Step::Open);
        QString path = m_image;
        if (file == "garbage") {
            path = m_dir.filePath("garbage.jpg");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // These bytes do not decode as an image, so the file is found but loading fails.
            f.write("\xff\xd8 not a picture");
        } else if (file == "missing") {
            path = m_dir.filePath("nothing-here.jpg");
        }
        PrinterConfig config;
        config.setSelectedPrinter(printer);
        PrinterManager manager;
        manager.setConfig(&config);
        QSignalSpy finished(&manager, &PrinterManager::printFinished);
        // printImage takes a file URL and reports synchronously, so finished already holds one
        // signal.
        manager.printImage(QUrl::fromLocalFile(path).toString(), 2, pageSize);
        QCOMPARE(finished.size(), 1);
        // Success is expected exactly for the rows that give a page size.
        QCOMPARE(finished.at(0).at(0).toBool(), page.isValid());
        QVERIFY2(finished.at(0).at(1).toString().startsWith(message), qPrintable(finished.at(0).at(1).toString()));
        const QList<FakeSpooler::Document> docs = m_spooler->documents();
        if (!page.isValid()) {
            QVERIFY(docs.isEmpty());
            return;
        }
        QCOMPARE(docs.size(), 1);
        // Two copies arrive as two pages of one document.
        QCOMPARE(docs[0].pages, 2);
        QCOMPARE(docs[0].page, page); // at the simulated 300 dpi
        // A 2:3 photo fills a 4x6 page and sits centred on a 6x8 one.
        QCOMPARE(docs[0].image.height(), page.height());
        // On 6x8, the 2:3 photo scaled to the page height of 2400 is 1600 wide, so x = (1800 -
        // 1600) / 2 = 100. On 4x6 it is 1200 wide and x is 0.
        QCOMPARE(docs[0].at.x(), (page.width() - docs[0].image.width()) / 2);
        // The photo was filled with blue 200, so a strongly blue centre pixel shows the photo was
        // drawn rather than a blank page.
        QCOMPARE(docs[0].image.pixelColor(docs[0].image.rect().center()).blue() > 150, true);
    }

    // The chooser start-up installs; without one nothing is chosen.
    void browseForImage()
    {
        PrinterManager manager;
        // With no chooser installed, browsing returns an empty string.
        QCOMPARE(manager.browseForImage(), QString());
        QStringList asked;
        const QString chosen = m_dir.filePath("chosen photo #1.jpg");
        // The chooser records the title, folder and filter it is given. The returned name contains
        // a space and a hash, and must come back as a file URL built by QUrl::fromLocalFile.
        manager.setFileChooser([&](const QString &title, const QString &folder, const QString &filter) {
            asked << title << folder << filter;
            return chosen;
        });
        QCOMPARE(manager.browseForImage(), QUrl::fromLocalFile(chosen).toString());
        QCOMPARE(asked, QStringList({"Select Image to Print", QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                     "Image Files (*.jpg *.jpeg *.png *.bmp *.tiff *.tif);;All Files (*.*)"}));
        // A chooser that returns an empty name gives an empty result, not a file URL.
        manager.setFileChooser([](const QString &, const QString &, const QString &) { return QString(); });
        QCOMPARE(manager.browseForImage(), QString());
    }

    void legacyEntryReportsFailure()
    {
        PrinterManager manager;
        QSignalSpy finished(&manager, &PrinterManager::printFinished);
        // A null devmode is refused with false, and the reason is reported through printFinished.
        QVERIFY(!manager.printImageWithDevmode(m_image, nullptr));
        QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("Invalid printer configuration"));
    }
};

// QTEST_MAIN creates the application object and runs every private slot of the test class.
QTEST_MAIN(TestPrintRecords)
#include "tst_printrecords.moc"
