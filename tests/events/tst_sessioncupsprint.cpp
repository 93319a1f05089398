// A guest session's print through a real CUPS scheduler: the cut sheet made from the session's
// strip goes through the session print recorder and the printer manager to a PDF queue whose
// paper is defined landscape, as a DNP driver defines it. The spooled page is a portrait 4x6 with
// both copies upright, and the print is counted and recorded for the gallery.

#include "eventtestfixture.h"

#include "media/cutsheetmaker.h"
#include "platform/spooler/printspooler.h"
#include "printing/printerconfig.h"
#include "printing/printermanager.h"
#include "tests/common/cupsscheduler.h"
#include "tests/common/testwaits.h"

#include <QPainter>
#include <QRegularExpression>

class TestSessionCupsPrint : public QObject
{
    Q_OBJECT

private:
    EventTestFixture fx;
    CupsScheduler cups;

    static bool near(QColor a, QColor b)
    {
        return qAbs(a.red() - b.red()) < 50 && qAbs(a.green() - b.green()) < 50 && qAbs(a.blue() - b.blue()) < 50;
    }

private slots:
    void initTestCase()
    {
        if (const QString why = CupsScheduler::missing(); !why.isEmpty())
            QSKIP(qPrintable("CUPS integration skipped: " + why));
        const QString problem = cups.start(fx.tempPath("cups"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString queue = cups.addQueue("DS-RX1", "PageSize=Custom.6x4in");
        QVERIFY2(queue.isEmpty(), qPrintable(queue));
        PrintSpooler::setSystem(nullptr); // the platform's own spooler: CUPS
        fx.reset();
    }
    void cleanupTestCase() { cups.stop(); }

    void cutSessionPrintsUprightOnPortraitPage()
    {
        const int eventId = fx.createEvent("Cups");
        QVERIFY(eventId > 0);
        // The session's strip: red above, blue below, so a turned or stretched page shows.
        QImage strip(600, 1800, QImage::Format_RGB32);
        strip.fill(QColor(0, 0, 210));
        QPainter(&strip).fillRect(0, 0, 600, 900, QColor(210, 0, 0));
        const QString stripPath = fx.tempPath("strip.jpg");
        QVERIFY(strip.save(stripPath, "JPG", 95));
        const QString sheet = CutSheetMaker::composeCutCanvas(stripPath, fx.tempPath("Final"), false, 0, 0);
        QVERIFY(!sheet.isEmpty());

        PrinterManager printer;
        PrinterConfig config;
        config.setSelectedPrinter("DS-RX1");
        printer.setConfig(&config);
        fx.manager->setPrinterManager(&printer);
        fx.manager->setPrinterConfig(&config);
        SessionPrintRecorder* prints = fx.manager->sessionPrints();
        QSignalSpy outcome(prints, &SessionPrintRecorder::outcome);
        const QStringList before = cups.documents();
        // Two photos in cut mode: one sheet on a two-strip printer.
        QVERIFY(prints->send(eventId, "S-cups", sheet, 2, true, "6x4", 300, 1));
        QVERIFY(outcome.wait(TestWaits::kLongMs));
        QCOMPARE(outcome.first().at(0).toBool(), true);

        QStringList spooled;
        QTRY_VERIFY_WITH_TIMEOUT((spooled = cups.documents(), spooled.size() == before.size() + 1), TestWaits::kLongMs);
        const QString pdf = spooled.last();
        QFile f(pdf);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(f.readAll());
        const auto box = QRegularExpression("/MediaBox\\s*\\[\\s*0\\s+0\\s+([0-9.]+)\\s+([0-9.]+)\\s*\\]").match(text);
        QVERIFY(box.hasMatch());
        QCOMPARE(qRound(box.captured(1).toDouble()), 288); // 4 in wide
        QCOMPARE(qRound(box.captured(2).toDouble()), 432); // 6 in high

        const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
        QVERIFY2(!pdftoppm.isEmpty(), "pdftoppm (poppler-utils) is needed");
        const QString out = fx.tempPath("page");
        QCOMPARE(QProcess::execute(pdftoppm, {"-r", "30", "-png", "-singlefile", pdf, out}), 0);
        const QImage page(out + ".png");
        QCOMPARE(page.size(), QSize(120, 180));
        // Both copies, left and right of the cut, upright: red at the top, blue at the bottom.
        for (int x : {30, 90}) {
            QVERIFY2(near(page.pixelColor(x, 45), QColor(210, 0, 0)), qPrintable(QString::number(x)));
            QVERIFY2(near(page.pixelColor(x, 135), QColor(0, 0, 210)), qPrintable(QString::number(x)));
        }

        QCOMPARE(fx.manager->getEventCutPrintCount(eventId), 2);
        bool recorded = false;
        for (const QVariant& v : fx.manager->getEventPhotos(eventId)) {
            const QVariantMap m = v.toMap();
            recorded |= m.value("type") == "printed" && m.value("sessionId") == "S-cups";
        }
        QVERIFY(recorded);
        fx.manager->setPrinterManager(nullptr);
    }
};

QTEST_MAIN(TestSessionCupsPrint)
#include "tst_sessioncupsprint.moc"
