/*
 * Runs PrinterManager's print jobs against FakeSpooler, which initTestCase installs as the system
 * spooler and cleanupTestCase removes. Before every test, init clears the fake and adds the same
 * seven printers, each with one driver behaviour: inverted orientation, a paper list with cut
 * forms, a physical offset, a plain driver, an offline one, a paused one and one without details.
 * Tests call printJobWithDevmode or tryPrintOnePrinterSilent directly, or go through the
 * printImageWithSettings requests. They then inspect what the fake recorded: the device record
 * given to the context, the documents with their page images and positions, the call log, and the
 * printout JPEGs written into printout folders. Failures are injected with failAt and timing with
 * setDelay.
 */
#include "platform/spooler/devicerecord.h"
#include "platform/spooler/sim/fakespooler.h"
#include "printing/printerconfig.h"
#include "printing/printermanager.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QSignalSpy>
#include <QUrl>
#include <QtEndian>
#include <QtTest>

using Step = FakeSpooler::Step;

namespace {
// Reads the 32-bit little-endian word at byte 4 × index of a device record; the cut flag is
// checked this way.
quint32 word(const QByteArray &b, int index)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(b.constData()) + 4 * index);
}
}

class TestPrintJob : public QObject
{
    Q_OBJECT

private:
    TestSandbox m_dir;
    // Handed to PrintSpooler::setSystem, so the manager and the test see the same fake.
    std::shared_ptr<FakeSpooler> m_spooler = std::make_shared<FakeSpooler>();
    QString m_portrait;  // 1200 x 1800, a 4x6 print at 300 dpi
    QString m_landscape; // 1800 x 1200

    // Creates missing folders, so nested paths such as Event/Final work. The result is a
    // single-colour JPEG at quality 95, strong red by default, which later checks test as red
    // above 150 and green below 100.
    QString writeImage(const QString &relative, QSize size, QColor colour = QColor(200, 40, 40))
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage img(size, QImage::Format_RGB32);
        img.fill(colour);
        if (!img.save(path, "JPG", 95))
            qFatal("cannot write test image");
        return path;
    }

    void addPrinters()
    {
        FakeSpooler::Printer rx1;
        rx1.name = "DS-RX1";
        rx1.driverName = "DP-DS-RX1";
        // Marked as a driver with inverted orientation, so the job must ask it for the opposite of
        // the sheet's shape.
        rx1.record = FakeSpooler::dnpRecord(false);
        rx1.invertedOrientation = true;
        m_spooler->addPrinter(rx1);

        FakeSpooler::Printer hiti;
        hiti.name = "Booth";
        hiti.driverName = "HiTi P525L";
        hiti.record = FakeSpooler::dnpRecord(false); // a signature the job must leave alone
        // Paper id 300 is the first form in the list below, so the record starts on the uncut
        // form.
        DeviceRecord::setPaperSize(reinterpret_cast<uchar *>(hiti.record.data()), 300);
        // Three forms with parallel id and size lists. Sizes are in tenths of a millimetre: 1524 ×
        // 1016 is 6 × 4 inches.
        hiti.paperNames = {"6x4", "6x4 2 split", "6x2 split"};
        hiti.paperIds = {300, 301, 302};
        hiti.paperSizesTenthMm = {QSize(1524, 1016), QSize(1524, 2032), QSize(1524, 1016)};
        m_spooler->addPrinter(hiti);

        FakeSpooler::Printer qw;
        qw.name = "DNP QW410";
        qw.driverName = "DNP QW410";
        qw.record = FakeSpooler::dnpRecord(false);
        // Offset of the printable area in device pixels. The page image must be placed this much
        // further up and to the left.
        qw.physicalOffset = QPoint(5, 7);
        m_spooler->addPrinter(qw);

        FakeSpooler::Printer l8050;
        l8050.name = "EPSON L8050 Series";
        l8050.driverName = "EPSON";
        m_spooler->addPrinter(l8050);

        FakeSpooler::Printer offline;
        offline.name = "Offline one";
        offline.status = SpoolerPrinterInfo::StatusOffline;
        m_spooler->addPrinter(offline);

        FakeSpooler::Printer workOffline;
        workOffline.name = "Paused";
        workOffline.attributes = SpoolerPrinterInfo::AttributeWorkOffline;
        m_spooler->addPrinter(workOffline);

        FakeSpooler::Printer noDetails;
        noDetails.name = "No details";
        // The info query returns no details; such a printer must still be printed to.
        noDetails.infoResult = SpoolerPrinterInfo::NoDetails;
        m_spooler->addPrinter(noDetails);
    }

    QList<QVariantList> runJob(PrinterManager &manager, const QString &image, int copies, bool cut, int quality,
                               const QString &printer, int rotation = 0)
    {
        // The spy is read right after the call with no wait, so only results emitted before the
        // call returns are counted. The direct job path is expected to answer synchronously with
        // exactly one signal.
        QSignalSpy spy(&manager, &PrinterManager::printFinished);
        manager.printJobWithDevmode(image, copies, cut, false, rotation, quality, printer, "6x4", false);
        return QList<QVariantList>(spy.begin(), spy.end());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        PrintSpooler::setSystem(m_spooler);
        m_portrait = writeImage("shots/portrait.jpg", QSize(1200, 1800));
        m_landscape = writeImage("shots/landscape.jpg", QSize(1800, 1200));
    }
    void cleanupTestCase() { PrintSpooler::setSystem(nullptr); }
    void init()
    {
        // Tests read documents().at(0) and the last records without filtering, relying on this
        // reset before each one.
        m_spooler->clear();
        addPrinters();
    }

    void failures_data()
    {
        QTest::addColumn<int>("step"); // -1: none
        // onCall is the call of that step that fails, counted from 1. value is what the failing
        // call returns, and it appears in some messages, such as −3 for the record read.
        QTest::addColumn<int>("onCall");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("endedDocuments");
        QTest::newRow("open") << int(Step::Open) << 1 << 0 << "Failed to open printer" << 0;
        QTest::newRow("record size") << int(Step::RecordSize) << 1 << 0 << "Failed to get DEVMODE size: 0" << 0;
        QTest::newRow("allocate") << int(Step::Allocate) << 1 << 0 << "Failed to allocate DEVMODE memory" << 0;
        QTest::newRow("lock") << int(Step::Lock) << 1 << 0 << "Failed to lock DEVMODE memory" << 0;
        QTest::newRow("read record") << int(Step::ReadRecord) << 1 << -3 << "Failed to get DEVMODE: -3" << 0;
        QTest::newRow("context") << int(Step::CreateContext) << 1 << 0 << "Failed to create printer device context" << 0;
        QTest::newRow("start document") << int(Step::StartDocument) << 1 << 0 << "Failed to start print document" << 0;
        QTest::newRow("start page") << int(Step::StartPage) << 1 << 0 << "Failed to start print page" << 0;
        QTest::newRow("blit") << int(Step::Blit) << 1 << 0 << "StretchDIBits failed (blank print)" << 0;
        QTest::newRow("end page") << int(Step::EndPage) << 1 << -1 << "EndPage failed" << 0;
        QTest::newRow("end document") << int(Step::EndDocument) << 1 << 0 << "EndDoc failed" << 0;
        // With two copies, a failure in the second copy's page or blit still leaves the first
        // copy's document ended.
        QTest::newRow("second copy's page") << int(Step::StartPage) << 2 << 0 << "Failed to start print page" << 1;
        QTest::newRow("second copy's blit") << int(Step::Blit) << 2 << 0 << "StretchDIBits failed (blank print)" << 1;
    }
    void failures()
    {
        QFETCH(int, step);
        QFETCH(int, onCall);
        QFETCH(int, value);
        QFETCH(QString, message);
        QFETCH(int, endedDocuments);
        m_spooler->failAt(Step(step), onCall, value);
        PrinterManager manager;
        // Two copies, cut, quality 300, on the inverted printer.
        const auto results = runJob(manager, m_portrait, 2, true, 300, "DS-RX1");
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.at(0).at(0).toBool(), false);
        QCOMPARE(results.at(0).at(1).toString(), QStringLiteral("Print failed: %1").arg(message));
        // Nothing stays open: every started document is ended or aborted, the printer is closed.
        QCOMPARE(m_spooler->unfinishedDocuments(), 0);
        QCOMPARE(m_spooler->openDevices(), 0);
        int ended = 0;
        for (const auto &doc : m_spooler->documents())
            ended += doc.ended ? 1 : 0;
        QCOMPARE(ended, endedDocuments);
    }

    void failuresBeforeThePrinter()
    {
        PrinterManager manager;
        const QString missing = m_dir.filePath("nope.jpg");
        // A missing file fails with its path in the message.
        auto results = runJob(manager, missing, 1, false, 300, "DS-RX1");
        QCOMPARE(results.at(0).at(1).toString(), QStringLiteral("Print failed: File not found: %1").arg(missing));

        const QString broken = m_dir.filePath("broken.jpg");
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("garbage");
        f.close();
        results = runJob(manager, broken, 1, false, 300, "DS-RX1");
        QCOMPARE(results.at(0).at(1).toString(), QStringLiteral("Print failed: Failed to load image"));

        // No copies is no print: a failure, not a success.
        results = runJob(manager, m_portrait, 0, false, 300, "DS-RX1");
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.at(0).at(0).toBool(), false);
        QCOMPARE(results.at(0).at(1).toString(), QStringLiteral("Print failed: Invalid number of copies: 0"));
        // The silent variant must refuse zero copies too, and none of these calls may send a
        // document to the spooler.
        QVERIFY(!manager.tryPrintOnePrinterSilent(m_portrait, 0, false, 300, "DS-RX1", false));
        QCOMPARE(m_spooler->documents().size(), 0);
    }

    void dnpRecordEdits_data()
    {
        QTest::addColumn<bool>("cut");
        QTest::addColumn<bool>("landscapeImage");
        QTest::addColumn<int>("orientation");
        // A portrait image with cut is expected to go out as landscape, and a landscape one
        // without cut as portrait.
        QTest::newRow("cut, portrait sheet goes out as landscape") << true << false << int(DeviceRecord::Landscape);
        QTest::newRow("no cut, landscape image goes out as portrait") << false << true << int(DeviceRecord::Portrait);
    }
    void dnpRecordEdits()
    {
        QFETCH(bool, cut);
        QFETCH(bool, landscapeImage);
        QFETCH(int, orientation);
        PrinterManager manager;
        const QString image = landscapeImage ? m_landscape : m_portrait;
        const auto results = runJob(manager, image, 2, cut, 600, "DS-RX1");
        QCOMPARE(results.at(0).at(1).toString(), QStringLiteral("Print job sent: 2 copies"));
        QCOMPARE(results.at(0).at(0).toBool(), true);

        const QByteArray before = FakeSpooler::dnpRecord(false);
        const QByteArray after = m_spooler->lastContextRecord();
        QCOMPARE(after.size(), before.size());
        const auto *dm = reinterpret_cast<const uchar *>(after.constData());
        // Cut sets the word to 1; no cut sets it to 0.
        QCOMPARE(word(after, FakeSpooler::dnpCutWordIndex()), cut ? 1u : 0u);
        QCOMPARE(int(DeviceRecord::orientation(dm)), orientation);
        // Quality 600 sets both print quality and y resolution. The fields mask must name exactly
        // these three fields and no others.
        QCOMPARE(DeviceRecord::printQuality(dm), qint16(600));
        QCOMPARE(DeviceRecord::yResolution(dm), qint16(600));
        QCOMPARE(DeviceRecord::fields(dm), quint32(DeviceRecord::OrientationField | DeviceRecord::PrintQualityField
                                                   | DeviceRecord::YResolutionField));
        // Every other byte is as the driver gave it.
        for (int i = 0; i < after.size(); ++i) {
            // Skips the range from the fields mask to the end of the 2-byte y resolution, which
            // the job rewrites.
            if (i >= DeviceRecord::FieldsOffset && i < DeviceRecord::YResolutionOffset + 2)
                continue;
            // Skips the 4 bytes of the cut word.
            if (i / 4 == FakeSpooler::dnpCutWordIndex())
                continue;
            QCOMPARE(after.at(i), before.at(i));
        }

        const auto docs = m_spooler->documents();
        QCOMPARE(docs.size(), 2);
        // Each copy is its own document, numbered from 1.
        QCOMPARE(docs.at(0).name, QStringLiteral("APP Print - Copy 1"));
        QCOMPARE(docs.at(1).name, QStringLiteral("APP Print - Copy 2"));
        // The inverted driver turns the sheet back to the image's shape: 1:1 onto the whole page.
        const QImage page = docs.at(0).image;
        QCOMPARE(page.size(), docs.at(0).page);
        QCOMPARE(page.format(), QImage::Format_BGR888);
        QCOMPARE(page.width() > page.height(), landscapeImage);
        QCOMPARE(docs.at(0).at, QPoint(0, 0));
        // Margins at 600 dpi: 40/35/43/38 px white, the image inside (shifted 6 px left).
        const int w = page.width();
        const int h = page.height();
        // Top margin 43 makes row 42 its last row; bottom margin 38 makes row h − 38 its first.
        QCOMPARE(page.pixel(w / 2, 42), qRgb(255, 255, 255));
        QCOMPARE(page.pixel(w / 2, h - 38), qRgb(255, 255, 255));
        QCOMPARE(page.pixel(w - 1, h / 2), qRgb(255, 255, 255));
        // The left margin of 40, less the 6 px shift, leaves 34 white columns, 0 to 33.
        QCOMPARE(page.pixel(33, h / 2), qRgb(255, 255, 255));
        QVERIFY(qRed(page.pixel(w / 2, h / 2)) > 150 && qGreen(page.pixel(w / 2, h / 2)) < 100);

        // The printout name holds the cut state and the copy count.
        const QStringList records = QDir(m_dir.filePath("shots/printout"))
                                        .entryList({cut ? "print_CUT_*_2copies.jpg" : "print_NOCUT_*_2copies.jpg"});
        QVERIFY(!records.isEmpty());
        // The record shows the paper's colours, not the device byte order.
        const QImage record(m_dir.filePath("shots/printout/" + records.last()));
        QVERIFY(qRed(record.pixel(10, 10)) > 150 && qBlue(record.pixel(10, 10)) < 100);
    }

    void qualityZeroKeepsDriverValues()
    {
        PrinterManager manager;
        // Quality 0 leaves print quality as the record had it, with its field bit unset.
        runJob(manager, m_portrait, 1, false, 0, "DS-RX1");
        const QByteArray after = m_spooler->lastContextRecord();
        const auto *dm = reinterpret_cast<const uchar *>(after.constData());
        QCOMPARE(DeviceRecord::printQuality(dm), qint16(0));
        QVERIFY(!(DeviceRecord::fields(dm) & DeviceRecord::PrintQualityField));
        // No margins and no offset: the image fills the page.
        const QImage page = m_spooler->documents().at(0).image;
        // The top-left and bottom-right corners are both red.
        QVERIFY(qRed(page.pixel(0, 0)) > 150 && qRed(page.pixel(page.width() - 1, page.height() - 1)) > 150);
    }

    void hitiCutForm()
    {
        PrinterManager manager;
        auto results = runJob(manager, m_portrait, 1, true, 300, "Booth");
        QCOMPARE(results.at(0).at(0).toBool(), true);
        // The record handed to the driver's merge step.
        const QByteArray merged = m_spooler->lastMergeInput();
        const auto *dm = reinterpret_cast<const uchar *>(merged.constData());
        // Cut picks form 302, named "6x2 split", not 301.
        QCOMPARE(DeviceRecord::paperSize(dm), quint16(302));
        QVERIFY(DeviceRecord::fields(dm) & DeviceRecord::PaperSizeField);
        QCOMPARE(int(DeviceRecord::orientation(dm)), int(DeviceRecord::Portrait)); // normal driver
        QCOMPARE(word(merged, FakeSpooler::dnpCutWordIndex()), 0u); // the DNP cut word is not touched
        // The context is created with exactly the record sent to the merge.
        QCOMPARE(m_spooler->lastContextRecord(), merged);

        // Without cut the driver's paper stays.
        results = runJob(manager, m_portrait, 1, false, 300, "Booth");
        QCOMPARE(results.at(0).at(0).toBool(), true);
        QCOMPARE(DeviceRecord::paperSize(reinterpret_cast<const uchar *>(m_spooler->lastContextRecord().constData())),
                 quint16(300));

        // A round trip that fails after the driver scribbled on the buffer goes on with the
        // record as we sent it, cut form included, not with the driver's half-written one.
        m_spooler->failAt(Step::MergeRecord, m_spooler->calls(Step::MergeRecord) + 1, -1);
        results = runJob(manager, m_portrait, 1, true, 300, "Booth");
        QCOMPARE(results.at(0).at(0).toBool(), true);
        const QByteArray sent = m_spooler->lastMergeInput();
        QCOMPARE(m_spooler->lastContextRecord(), sent);
        const auto *used = reinterpret_cast<const uchar *>(m_spooler->lastContextRecord().constData());
        QCOMPARE(DeviceRecord::paperSize(used), quint16(302));
        QCOMPARE(int(DeviceRecord::orientation(used)), int(DeviceRecord::Portrait));
        // The page keeps the 1200 × 1800 portrait shape.
        QCOMPARE(m_spooler->documents().last().page, QSize(1200, 1800));
    }

    void qw410Bleed()
    {
        PrinterManager manager;
        const auto results = runJob(manager, m_landscape, 1, false, 300, "DNP QW410");
        QCOMPARE(results.at(0).at(0).toBool(), true);
        const auto doc = m_spooler->documents().at(0);
        // Landscape no-cut image turned to portrait; normal driver; 1 mm bleed at 300 dpi is 12 px.
        QCOMPARE(int(DeviceRecord::orientation(reinterpret_cast<const uchar *>(m_spooler->lastContextRecord().constData()))),
                 int(DeviceRecord::Portrait));
        QCOMPARE(doc.page, QSize(1200, 1800));
        // 1 mm at 300 dpi is 300 / 25.4 ≈ 11.8, which rounds to 12. The image grows by 12 on every
        // side: 1200 + 24 by 1800 + 24.
        QCOMPARE(doc.image.size(), QSize(1224, 1824));
        // The image is placed at minus the physical offset plus the bleed: (−17, −19).
        QCOMPARE(doc.at, QPoint(-(5 + 12), -(7 + 12)));
        QVERIFY(qRed(doc.image.pixel(0, 0)) > 150); // no margins: the bleed is image too
        // Records from this printer use their own printout name pattern.
        QVERIFY(!QDir(m_dir.filePath("shots/printout")).entryList({"print_QW410_*_1copies.jpg"}).isEmpty());
    }

    void hitiQw410BleedFollowsRealResolution()
    {
        FakeSpooler::Printer p;
        p.name = "HiTi 410";
        p.driverName = "HiTi";
        p.record = FakeSpooler::hitiRecord(300);
        p.paperNames = {"6x4"};
        p.paperIds = {300};
        p.paperSizesTenthMm = {QSize(1524, 1016)};
        p.declaredDpi = 600; // the driver claims 600, the page is 300 dpi
        m_spooler->addPrinter(p);
        PrinterManager manager;
        QCOMPARE(runJob(manager, m_portrait, 1, false, 0, "HiTi 410").at(0).at(0).toBool(), true);
        const auto doc = m_spooler->documents().at(0);
        QCOMPARE(doc.page, QSize(1200, 1800));
        // At the declared 600 dpi the bleed would be about 24 px. A 1200 × 1800 page for 4 × 6
        // inches shows 300 dpi, and no physical offset is set here.
        QCOMPARE(doc.at, QPoint(-12, -12)); // 1 mm at 300 dpi, not at the declared 600
        QCOMPARE(doc.image.size(), QSize(1224, 1824));
    }

    void l8050TurnsEveryImage()
    {
        PrinterManager manager;
        runJob(manager, m_portrait, 1, false, 300, "EPSON L8050 Series");
        const auto doc = m_spooler->documents().at(0);
        // The 1200 × 1800 portrait is turned, so the page is 1800 × 1200.
        QCOMPARE(doc.page, QSize(1800, 1200)); // turned image, normal driver: landscape
        // The printer is opened under its full name.
        QVERIFY(m_spooler->log().contains("open EPSON L8050 Series"));
    }

    void emptyNamePrintsOnDefault()
    {
        PrinterManager manager;
        // An empty name is expected to land on the first printer added.
        const auto results = runJob(manager, m_portrait, 1, true, 300, QString());
        QCOMPARE(results.at(0).at(0).toBool(), true);
        QCOMPARE(m_spooler->documents().at(0).printer, QStringLiteral("DS-RX1"));
    }

    void silentVariant()
    {
        PrinterManager manager;
        QSignalSpy spy(&manager, &PrinterManager::printFinished);
        // The silent call returns a bool and emits no printFinished.
        QVERIFY(manager.tryPrintOnePrinterSilent(m_portrait, 2, true, 300, "DS-RX1", false));
        QCOMPARE(spy.size(), 0);
        const auto docs = m_spooler->documents();
        QCOMPARE(docs.size(), 2);
        // Silent documents use their own name pattern.
        QCOMPARE(docs.at(1).name, QStringLiteral("AutoScan Print 2"));
        // The first job made blit calls 1 and 2, so call 3 is the second job's first copy.
        m_spooler->failAt(Step::Blit, 3, 0);
        QVERIFY(!manager.tryPrintOnePrinterSilent(m_portrait, 2, true, 300, "DS-RX1", false));
        QCOMPARE(m_spooler->unfinishedDocuments(), 0);
        // An unknown printer name returns false.
        QVERIFY(!manager.tryPrintOnePrinterSilent(m_portrait, 1, true, 300, "Unknown", false));
    }

    // ---- requests -----------------------------------------------------------------------------

    void requestMissingFileAnswersInsideTheCall()
    {
        PrinterManager manager;
        QSignalSpy spy(&manager, &PrinterManager::printFinished);
        // A file URL is accepted, and the message reports the local path. The spy holds the answer
        // right after the call, with no wait.
        manager.printImageWithSettings(QUrl::fromLocalFile(m_dir.filePath("gone.jpg")).toString(), 1, "6x4", 300,
                                       false, false);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(1).toString(), "Image file not found: " + m_dir.filePath("gone.jpg"));
    }

    void requestFromFinalFolderPrintsSheets()
    {
        const QString image = writeImage("Event/Final/collage.jpg", QSize(1200, 1800));
        PrinterManager manager;
        PrinterConfig config;
        manager.setConfig(&config);
        QSignalSpy spy(&manager, &PrinterManager::printFinished);
        // Three copies with both flags on, from a Final folder. The test expects two copies sent
        // as two documents and two printout records, one for sheets and one for copies, in the
        // Event folder one level above Final.
        manager.printImageWithSettings(QUrl::fromLocalFile(image).toString(), 3, "6x4", 300, true, true);
        // Requests answer asynchronously, so the test waits for the signal.
        QVERIFY(spy.wait(TestWaits::kLongMs));
        QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("Print job sent: 2 copies"));
        QCOMPARE(m_spooler->documents().size(), 2);
        const QDir printout(m_dir.filePath("Event/printout"));
        QCOMPARE(printout.entryList({"print_CUT_*_2sheets.jpg"}).size(), 1);
        QCOMPARE(printout.entryList({"print_CUT_*_2copies.jpg"}).size(), 1);
    }

    void requestToUnreadyPrinter_data()
    {
        QTest::addColumn<QString>("printer");
        QTest::addColumn<bool>("prints");
        QTest::newRow("offline") << "Offline one" << false;
        QTest::newRow("work offline") << "Paused" << false;
        QTest::newRow("unknown") << "Ghost" << false;
        // A printer without details is not treated as offline and prints.
        QTest::newRow("no details") << "No details" << true;
    }
    void requestToUnreadyPrinter()
    {
        QFETCH(QString, printer);
        QFETCH(bool, prints);
        PrinterManager manager;
        PrinterConfig config;
        config.setSelectedPrinter(printer);
        manager.setConfig(&config);
        QSignalSpy spy(&manager, &PrinterManager::printFinished);
        manager.printImageWithSettings(m_portrait, 1, "6x4", 300, false, false);
        QVERIFY(spy.wait(TestWaits::kLongMs));
        QCOMPARE(spy.at(0).at(0).toBool(), prints);
        if (!prints) {
            // Refusals carry the printer name in the message and send no document.
            QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("Máy in '%1' không sẵn sàng (offline)").arg(printer));
            QCOMPARE(m_spooler->documents().size(), 0);
        }
    }

    void requestWithoutConfigPrintsColourOnDefault()
    {
        PrinterManager manager;
        QSignalSpy spy(&manager, &PrinterManager::printFinished);
        // Without a config, the job must go to the default printer in colour.
        manager.printImageWithSettings(m_portrait, 1, "6x4", 300, false, false);
        QVERIFY(spy.wait(TestWaits::kLongMs));
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(m_spooler->documents().at(0).printer, QStringLiteral("DS-RX1"));
        const QImage page = m_spooler->documents().at(0).image;
        QVERIFY(qRed(page.pixel(page.width() / 2, page.height() / 2)) > 150
                && qGreen(page.pixel(page.width() / 2, page.height() / 2)) < 100);
    }

    void requestReadsModeAndGammaFromSettings()
    {
        PrinterManager manager;
        PrinterConfig config;
        config.setPrintMode("BlackWhite");
        config.setPrintGamma(1.6);
        manager.setConfig(&config);
        QSignalSpy spy(&manager, &PrinterManager::printFinished);
        // Quality 0, with black-and-white mode and gamma 1.6 from the settings. With the 1/1.6
        // exponent that the table test bears out, 255 × (95/255)^0.625 ≈ 138, which clears the
        // bound below.
        manager.printImageWithSettings(m_portrait, 1, "6x4", 0, false, false);
        QVERIFY(spy.wait(TestWaits::kLongMs));
        const QImage page = m_spooler->documents().at(0).image;
        const QRgb centre = page.pixel(page.width() / 2, page.height() / 2);
        // Black-and-white mode makes all three channels equal.
        QVERIFY(qRed(centre) == qGreen(centre) && qGreen(centre) == qBlue(centre));
        QVERIFY(qRed(centre) > 120); // the grey of (200, 40, 40) is about 95 before the gamma lift
    }

    void managerGoingFirstLeavesSettingsUsable()
    {
        // Counts the links other objects hold on the settings' signals.
        struct WatchedConfig : PrinterConfig
        {
            int links() const
            {
                // receivers() is protected in QObject, so the count is read from inside a
                // subclass.
                return receivers(SIGNAL(printGammaChanged(double))) + receivers(SIGNAL(hitiMarginLChanged(double)))
                       + receivers(SIGNAL(settingsLoaded(bool,QString))) + receivers(SIGNAL(destroyed(QObject*)));
            }
        };
        WatchedConfig config;
        const int before = config.links();
        {
            PrinterManager manager;
            manager.setConfig(&config);
            // setConfig must connect to at least one of these signals.
            QVERIFY(config.links() > before);
            config.setPrintGamma(1.4);
            // The change reaches the manager's job settings at once.
            QCOMPARE(manager.jobSettings().gamma, 1.4);
        }
        // No link to the manager is left for a later change, or for the settings' own end.
        QCOMPARE(config.links(), before);
        config.setPrintGamma(1.2);
        QCOMPARE(config.printGamma(), 1.2);

        // A new manager takes the settings as they are now.
        PrinterManager next;
        next.setConfig(&config);
        // The new manager reads the current gamma in setConfig, not only on later change signals.
        QCOMPARE(next.jobSettings().gamma, 1.2);
    }

    void requestWithRotation()
    {
        PrinterManager manager;
        QSignalSpy spy(&manager, &PrinterManager::printFinished);
        // Rotation 90 turns the portrait image to landscape.
        manager.printImageWithSettingsAndRotation(m_portrait, 2, "6x4", 300, false, false, 90);
        QVERIFY(spy.wait(TestWaits::kLongMs));
        QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("Print job sent: 2 copies"));
        // Turned to landscape; the inverted driver is then asked for portrait.
        QCOMPARE(int(DeviceRecord::orientation(reinterpret_cast<const uchar *>(m_spooler->lastContextRecord().constData()))),
                 int(DeviceRecord::Portrait));
        // Rotated jobs use a printout name ending in 2xcopies.
        QVERIFY(!QDir(m_dir.filePath("shots/printout")).entryList({"print_NOCUT_*_2xcopies.jpg"}).isEmpty());
    }

    void requestsRunOneAtATime()
    {
        // A 100 ms blit delay holds the first job at the printer long enough for the second
        // request to arrive.
        m_spooler->setDelay(Step::Blit, 100);
        PrinterManager manager;
        QSignalSpy spy(&manager, &PrinterManager::printFinished);
        manager.printImageWithSettings(m_portrait, 1, "6x4", 300, false, false);
        manager.printImageWithSettings(m_landscape, 1, "6x4", 300, false, false);
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, TestWaits::kLongMs);
        const QStringList log = m_spooler->log();
        // The second job opens the printer only after the first one closed it.
        QCOMPARE(log.indexOf("open DS-RX1", 1) > log.indexOf("close"), true);
    }

    void configGoesBeforeManagerAfterJobsDrain()
    {
        // 300 ms per blit keeps the job running when the settings are deleted.
        m_spooler->setDelay(Step::Blit, 300);
        PrinterManager manager;
        auto *config = new PrinterConfig;
        config->setPrintGamma(1.4);
        manager.setConfig(config);
        QSignalSpy spy(&manager, &PrinterManager::printFinished);
        manager.printImageWithSettings(m_portrait, 1, "6x4", 300, false, false);
        delete config; // shutdown order: the settings go first
        // Right after the delete, the one document is already ended. So deleting the settings is
        // expected to return only after the running job has drained.
        QCOMPARE(m_spooler->documents().size(), 1);
        QVERIFY(m_spooler->documents().at(0).ended);
        // The manager drops its pointer to the deleted settings.
        QCOMPARE(manager.config(), nullptr);
        // The finish signal arrives later through the event loop and still reports success.
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, TestWaits::kLongMs);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
    }
};

QTEST_MAIN(TestPrintJob)
#include "tst_printjob.moc"
