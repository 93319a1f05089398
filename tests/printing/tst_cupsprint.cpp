// Prints through a real CUPS scheduler of our own (no root needed) with PDF queues: one named like
// a DNP printer whose paper is defined landscape, one with portrait paper, one that rejects jobs,
// and a stopped and a ready queue for the fallback scan. Checks the PDFs the queues received:
// page size, the image's pixels, resolution and corner colours.
#include "platform/spooler/cups/cupsprintdevice.h"
#include "platform/spooler/printspooler.h"
#include "printing/printerconfig.h"
#include "printing/printermanager.h"
#include "tests/common/cupsscheduler.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

class TestCupsPrint : public QObject
{
    Q_OBJECT

private:
    TestSandbox m_dir;
    CupsScheduler m_cups;
    QString m_pdfimages;
    QString m_pdftoppm;

    // Width, height, x-ppi, y-ppi and encoding of the first image of a PDF (pdfimages -list).
    QStringList imageFacts(const QString &pdf)
    {
        QProcess p;
        p.start(m_pdfimages, {"-list", pdf});
        if (!p.waitForFinished(TestWaits::kLongMs))
            return {};
        const QStringList lines = QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n');
        if (lines.size() < 3)
            return {};
        const QStringList f = lines.at(2).simplified().split(' ');
        // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
        if (f.size() < 14)
            return {};
        return {f.at(3), f.at(4), f.at(12), f.at(13), f.at(8)};
    }

    // The first page rendered at `dpi`.
    QImage render(const QString &pdf, int dpi = 30)
    {
        const QString out = m_dir.filePath("render");
        QFile::remove(out + ".png");
        QProcess::execute(m_pdftoppm, {"-r", QString::number(dpi), "-png", "-singlefile", pdf, out});
        return QImage(out + ".png");
    }

    // A portrait photo in four coloured quarters, so a turned or stretched page shows.
    QString quarteredImage(const QString &name, QSize size)
    {
        QImage img(size, QImage::Format_RGB32);
        const int w = size.width() / 2, h = size.height() / 2;
        QPainter p(&img);
        p.fillRect(0, 0, w, h, QColor(220, 0, 0));
        p.fillRect(w, 0, size.width() - w, h, QColor(0, 200, 0));
        p.fillRect(0, h, w, size.height() - h, QColor(0, 0, 220));
        p.fillRect(w, h, size.width() - w, size.height() - h, QColor(230, 230, 0));
        p.end();
        const QString path = m_dir.filePath(name);
        return img.save(path, "PNG") ? path : QString();
    }

    static bool near(QColor a, QColor b)
    {
        return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
    }

    QStringList documentsSince(const QStringList &before) const
    {
        QStringList now = m_cups.documents();
        for (const QString &b : before)
            now.removeAll(b);
        return now;
    }

    // Prints `image` once as a 6x4 sheet at 300 dpi and sets `pdf` to the one document the queue
    // wrote for it; the caller returns when the test failed here.
    void printOnce(PrinterManager &manager, const QString &image, QString *pdf)
    {
        const QStringList before = m_cups.documents();
        QSignalSpy spy(&manager, &PrinterManager::printFinished);
        manager.printImageWithSettings(image, 1, "6x4", 300, false, false);
        QVERIFY(spy.wait(TestWaits::kLongMs));
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QVERIFY(CupsPrintDevice::lastJobId() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(documentsSince(before).size(), 1, TestWaits::kLongMs);
        *pdf = documentsSince(before).first();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (const QString why = CupsScheduler::missing(); !why.isEmpty())
            QSKIP(qPrintable("CUPS integration skipped: " + why));
        const QString problem = m_cups.start(m_dir.filePath("cups"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // The sheet is 6x4 as a DNP driver defines it; the job turns it to portrait.
        const QList<QStringList> queues = {
            {"DS-RX1", "PageSize=Custom.6x4in"},
            {"Portrait4x6", "PageSize=Custom.4x6in"},
            {"Rejecting", "PageSize=Custom.4x6in"},
            {"A_Stopped", "PageSize=Custom.4x6in"},
            {"B_Ready", "PageSize=Custom.4x6in"},
        };
        for (const QStringList &q : queues) {
            const QString failed = m_cups.addQueue(q[0], q[1]);
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
        }
        // Office paper: one queue that takes any sheet size, one that only has its listed ones.
        QVERIFY2(m_cups.addQueue("OfficeA4", "PageSize=A4").isEmpty(), "OfficeA4");
        QString listedOnly = m_cups.addQueueWithoutCustomSizes("OfficeA4Listed", "PageSize=A4", m_dir.filePath("listed-only.ppd"));
        QVERIFY2(listedOnly.isEmpty(), qPrintable(listedOnly));
        for (const auto &[tool, queue] : {std::pair("cupsreject", "Rejecting"), std::pair("cupsdisable", "A_Stopped")}) {
            const QString path = QStandardPaths::findExecutable(tool, {"/usr/sbin", "/usr/bin"});
            QVERIFY2(!path.isEmpty(), tool);
            QCOMPARE(QProcess::execute(path, {queue}), 0);
        }
        m_pdfimages = QStandardPaths::findExecutable("pdfimages");
        m_pdftoppm = QStandardPaths::findExecutable("pdftoppm");
        PrintSpooler::setSystem(nullptr); // the platform's own spooler: CUPS
    }

    void cleanupTestCase() { m_cups.stop(); }

    void queueIsListedOnline()
    {
        QVERIFY(PrintSpooler::system()->printerNames().contains("DS-RX1"));
        QCOMPARE(PrinterManager::spoolerOnlineCheck("DS-RX1"), PrinterManager::SpoolerState::Online);
        QVERIFY(PrinterManager::printerIdentity("DS-RX1").startsWith("DS-RX1 "));
        QCOMPARE(PrinterManager::spoolerOnlineCheck("DS-RX9"), PrinterManager::SpoolerState::NotFound);
    }

    void printsTwoCopiesOfA4x6Sheet()
    {
        const QString image = m_dir.filePath("sheet.jpg");
        QImage sheet(1200, 1800, QImage::Format_RGB32);
        sheet.fill(QColor(30, 90, 200));
        QVERIFY(sheet.save(image, "JPG", 95));

        // Through the request, as the screens print: three photos of a cut sheet are two sheets,
        // spooled from the manager's job thread.
        PrinterManager manager;
        PrinterConfig config;
        manager.setConfig(&config);
        QSignalSpy spy(&manager, &PrinterManager::printFinished);
        manager.printImageWithSettings(image, 3, "6x4", 300, true, false);
        QVERIFY(spy.wait(TestWaits::kLongMs));
        QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("Print job sent: 2 copies"));

        QTRY_COMPARE_WITH_TIMEOUT(m_cups.documents().size(), 2, TestWaits::kLongMs);
        const QRegularExpression mediaBox(QStringLiteral("/MediaBox\\s*\\[\\s*0\\s+0\\s+([0-9.]+)\\s+([0-9.]+)\\s*\\]"));
        const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
        for (const QString &path : m_cups.documents()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray pdf = f.readAll();
            QVERIFY2(pdf.startsWith("%PDF-"), qPrintable(path));
            const QString text = QString::fromLatin1(pdf);
            QCOMPARE(text.count(page), 1); // one page per copy
            const auto m = mediaBox.match(text);
            QVERIFY(m.hasMatch());
            QCOMPARE(qRound(m.captured(1).toDouble()), 288); // 4 in
            QCOMPARE(qRound(m.captured(2).toDouble()), 432); // 6 in
        }
        // The scheduler writes its job records a moment after the job: wait for the names.
        QTRY_VERIFY_WITH_TIMEOUT(m_cups.jobRecords().contains("APP Print - Copy 1")
                                     && m_cups.jobRecords().contains("APP Print - Copy 2"),
                                 TestWaits::kLongMs);
    }

    // The printer tools' direct print, through Qt's printer object on the real queue: one job of
    // two copies, the page 6x8 inches, the photo upright and centred; an unknown queue sends none.
    void directPrintOnQueue()
    {
        const QString image = quarteredImage("direct.png", QSize(1200, 1800));
        PrinterManager manager;
        PrinterConfig config;
        manager.setConfig(&config);
        QSignalSpy spy(&manager, &PrinterManager::printFinished);

        config.setSelectedPrinter("DS-RX9");
        QStringList before = m_cups.documents();
        manager.printImage(QUrl::fromLocalFile(image).toString(), 1, "6x8");
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toBool(), false);

        config.setSelectedPrinter("DS-RX1");
        manager.printImage(QUrl::fromLocalFile(image).toString(), 2, "6x8");
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(1).at(1).toString(), QStringLiteral("Sent to Printer"));
        QTRY_COMPARE_WITH_TIMEOUT(documentsSince(before).size(), 1, TestWaits::kLongMs);
        const QString pdf = documentsSince(before).first();
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(f.readAll());
        const auto m = QRegularExpression(QStringLiteral("/MediaBox\\s*\\[\\s*0\\s+0\\s+([0-9.]+)\\s+([0-9.]+)\\s*\\]")).match(text);
        QVERIFY(m.hasMatch());
        QCOMPARE(qRound(m.captured(1).toDouble()), 432); // 6 in
        QCOMPARE(qRound(m.captured(2).toDouble()), 576); // 8 in
        const QImage page = render(pdf);
        QCOMPARE(page.size(), QSize(180, 240));
        const int dx = page.width() / 10, dy = page.height() / 10, cx = page.width() / 2, cy = page.height() / 2;
        QVERIFY(near(page.pixelColor(cx - dx, cy - dy), QColor(220, 0, 0)));
        QVERIFY(near(page.pixelColor(cx + dx, cy - dy), QColor(0, 200, 0)));
        QVERIFY(near(page.pixelColor(cx - dx, cy + dy), QColor(0, 0, 220)));
        QVERIFY(near(page.pixelColor(cx + dx, cy + dy), QColor(230, 230, 0)));
        QVERIFY(near(page.pixelColor(2, cy), Qt::white)); // centred: the sides stay blank
    }

    // A portrait photo comes out as a portrait page, at the canvas's own pixels, on a queue whose
    // paper is defined landscape and on one whose paper is portrait.
    void pageMatchesCanvas_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::newRow("landscape paper") << "DS-RX1";
        QTest::newRow("portrait paper") << "Portrait4x6";
    }

    void pageMatchesCanvas()
    {
        QFETCH(QString, queue);
        const QString image = quarteredImage("quarters.png", QSize(1200, 1800));
        PrinterManager manager;
        PrinterConfig config;
        config.setSelectedPrinter(queue);
        manager.setConfig(&config);
        QString pdf;
        printOnce(manager, image, &pdf);
        if (QTest::currentTestFailed())
            return;

        const QStringList facts = imageFacts(pdf);
        QVERIFY2(facts.size() == 5, qPrintable(pdf));
        const int w = facts[0].toInt(), h = facts[1].toInt();
        QVERIFY2(w < h, qPrintable(facts.join(' '))); // portrait, as the photo
        QVERIFY2(qAbs(w - 1200) <= 40 && qAbs(h - 1800) <= 40, qPrintable(facts.join(' ')));
        QVERIFY2(qAbs(facts[2].toInt() - 300) <= 2 && qAbs(facts[3].toInt() - 300) <= 2, qPrintable(facts.join(' ')));
        QVERIFY2(facts[4] != "jpeg", "the canvas was re-encoded lossily");

        const QImage page = render(pdf);
        QCOMPARE(page.size(), QSize(120, 180)); // 4 x 6 inches at 30 dpi
        const int m = 8;
        QVERIFY(near(page.pixelColor(m, m), QColor(220, 0, 0)));
        QVERIFY(near(page.pixelColor(page.width() - m, m), QColor(0, 200, 0)));
        QVERIFY(near(page.pixelColor(m, page.height() - m), QColor(0, 0, 220)));
        QVERIFY(near(page.pixelColor(page.width() - m, page.height() - m), QColor(230, 230, 0)));
        page.save(m_dir.filePath("page-" + queue + ".png"));
    }

    // The paper a request names is used where the queue offers it or takes any size, turned to
    // the canvas.
    void paperFromTheRequest()
    {
        const QPrinterInfo info = QPrinterInfo::printerInfo("Portrait4x6");
        QVERIFY(!info.isNull());
        const QPageLayout portrait = CupsPrintDevice::pageFor(info, QPageSize(), {true, false, "10x8"});
        QCOMPARE(portrait.fullRectPoints().size(), QSize(576, 720));
        const QPageLayout landscape = CupsPrintDevice::pageFor(info, QPageSize(), {false, false, "8x10"});
        QCOMPARE(landscape.fullRectPoints().size(), QSize(720, 576));
        // Not listed, but the queue takes any size: the named sheet.
        const QPageLayout custom = CupsPrintDevice::pageFor(info, QPageSize(), {true, false, "6x8"});
        QCOMPARE(custom.fullRectPoints().size(), QSize(432, 576));
        // A queue with listed sizes only: its own paper, in the canvas's shape.
        const QPrinterInfo listedOnly = QPrinterInfo::printerInfo("OfficeA4Listed");
        QVERIFY(!listedOnly.isNull());
        QVERIFY(!listedOnly.supportsCustomPageSizes());
        const QPageLayout fallback = CupsPrintDevice::pageFor(listedOnly, QPageSize(), {false, false, "6x4"});
        QCOMPARE(fallback.fullRectPoints().size(), QSize(842, 595));
    }

    // A photo of 4x6 shape on queues whose paper is A4: the queue that takes the named sheet gets
    // a 4x6 page the photo fills; the one that cannot gets A4 with the photo fitted, centred and
    // at its own shape (never stretched to the sheet).
    void photoKeepsItsShapeOnOtherPaper_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QSize>("pagePoints");
        QTest::addColumn<QByteArray>("sheetAsked");
        QTest::newRow("takes the named sheet") << "OfficeA4" << QSize(288, 432) << QByteArray("Custom.288x432");
        QTest::newRow("A4 only") << "OfficeA4Listed" << QSize(595, 842) << QByteArray();
    }
    void photoKeepsItsShapeOnOtherPaper()
    {
        QFETCH(QString, queue);
        QFETCH(QSize, pagePoints);
        QFETCH(QByteArray, sheetAsked);
        const QSize photo(2459, 3688);
        const QString image = quarteredImage("tall.png", photo);
        PrinterManager manager;
        PrinterConfig config;
        config.setSelectedPrinter(queue);
        // No margins: the drawn picture's edge is then the photo's own edge.
        config.setHitiMarginL(0);
        config.setHitiMarginR(0);
        config.setHitiMarginT(0);
        config.setHitiMarginB(0);
        manager.setConfig(&config);
        QString pdf;
        printOnce(manager, image, &pdf);
        if (QTest::currentTestFailed())
            return;

        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const auto box = QRegularExpression(QStringLiteral("/MediaBox\\s*\\[\\s*0\\s+0\\s+([0-9.]+)\\s+([0-9.]+)\\s*\\]"))
                             .match(QString::fromLatin1(f.readAll()));
        QVERIFY(box.hasMatch());
        QCOMPARE(QSize(qRound(box.captured(1).toDouble()), qRound(box.captured(2).toDouble())), pagePoints);
        // The queue was told the sheet it got.
        if (!sheetAsked.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(m_cups.jobRecords().contains(sheetAsked), TestWaits::kLongMs);

        // Where the picture is drawn: every pixel that is not white paper.
        const QImage page = render(pdf, 60);
        QRect drawn;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (!near(page.pixelColor(x, y), Qt::white))
                    drawn |= QRect(x, y, 1, 1);
        const double photoRatio = double(photo.width()) / photo.height();
        const double drawnRatio = double(drawn.width()) / drawn.height();
        QVERIFY2(qAbs(drawnRatio / photoRatio - 1) <= 0.01,
                 qPrintable(QStringLiteral("drawn %1x%2 on a %3x%4 page").arg(drawn.width()).arg(drawn.height())
                                .arg(page.width()).arg(page.height())));
        QVERIFY2(qAbs(drawn.left() - (page.width() - 1 - drawn.right())) <= 2, "not centred");
        QVERIFY(drawn.top() <= 1 && drawn.bottom() >= page.height() - 2); // as tall as the page
        const QPoint c = drawn.center();
        const int dx = drawn.width() / 4, dy = drawn.height() / 4;
        QVERIFY(near(page.pixelColor(c.x() - dx, c.y() - dy), QColor(220, 0, 0)));
        QVERIFY(near(page.pixelColor(c.x() + dx, c.y() - dy), QColor(0, 200, 0)));
        QVERIFY(near(page.pixelColor(c.x() - dx, c.y() + dy), QColor(0, 0, 220)));
        QVERIFY(near(page.pixelColor(c.x() + dx, c.y() + dy), QColor(230, 230, 0)));
    }

    void rejectedJobIsAFailure()
    {
        const QString image = quarteredImage("reject.png", QSize(1200, 1800));
        PrinterManager manager;
        PrinterConfig config;
        config.setSelectedPrinter("Rejecting");
        manager.setConfig(&config);
        const QStringList before = m_cups.documents();
        QSignalSpy spy(&manager, &PrinterManager::printFinished);
        // The spooler check already sees that the queue takes no jobs.
        manager.printImageWithSettings(image, 1, "6x4", 300, false, false);
        QVERIFY(spy.wait(TestWaits::kLongMs));
        QCOMPARE(spy.at(0).at(0).toBool(), false);
        QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("Máy in 'Rejecting' không sẵn sàng (offline)"));
        // A queue that starts refusing after the check: CUPS's answer to the job decides.
        manager.printJobWithDevmode(image, 1, false, false, 0, 300, "Rejecting", "6x4", false);
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(1).at(0).toBool(), false);
        QCOMPARE(spy.at(1).at(1).toString(), QStringLiteral("Print failed: EndDoc failed"));
        QTest::qWait(500); // a check that nothing (more) happens: it can only watch for a while
        QCOMPARE(documentsSince(before).size(), 0);
    }

    // The stopped queue is skipped and the job lands on the ready one.
    void fallbackPrintsOnTheReadyQueue()
    {
        const QString image = quarteredImage("fallback.png", QSize(1200, 1800));
        PrinterManager manager;
        PrinterConfig config;
        config.setSelectedPrinter("DS-RX1");
        manager.setConfig(&config);
        QSignalSpy progress(&manager, &PrinterManager::autoPrintScanProgress);
        QSignalSpy scan(&manager, &PrinterManager::autoPrintScanFinished);
        QSignalSpy finished(&manager, &PrinterManager::printFinished);
        manager.autoFindAndPrint(image, 1, false, 300);
        QVERIFY(finished.wait(TestWaits::kLongMs));
        QCOMPARE(scan.size(), 1);
        QCOMPARE(scan.at(0).at(1).toString(), QStringLiteral("B_Ready"));
        QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("Đã in thành công qua máy: B_Ready"));
        QCOMPARE(progress.at(0).at(0).toString(), QStringLiteral("Đang kiểm tra: A_Stopped"));
        QCOMPARE(progress.at(1).at(0).toString(), QStringLiteral("Đang kiểm tra: B_Ready"));
        QCOMPARE(progress.at(2).at(0).toString(), QStringLiteral("Đang gửi lệnh in tới: B_Ready"));
        QCOMPARE(config.selectedPrinter(), QStringLiteral("DS-RX1"));
        // CUPS names the job's queue in its record.
        QTRY_VERIFY_WITH_TIMEOUT(m_cups.jobRecords().contains("B_Ready"), TestWaits::kLongMs);
    }
};

QTEST_MAIN(TestCupsPrint)
#include "tst_cupsprint.moc"
