// A session print sent through the recorder settles on its own: the printed-file record, the one
// fallback printer search and the print count survive the result screen going away.

#include "eventtestfixture.h"

#include "platform/spooler/sim/fakespooler.h"
#include "printing/printerconfig.h"
#include "printing/printermanager.h"
#include "tests/common/testwaits.h"

#include <QScopeGuard>

using Step = FakeSpooler::Step;

class TestSessionPrintRecorder : public QObject
{
    Q_OBJECT

private:
    EventTestFixture fx;
    std::shared_ptr<FakeSpooler> spooler = std::make_shared<FakeSpooler>();
    QString image;

    void addPrinter(const QString& name, quint32 status = 0)
    {
        FakeSpooler::Printer p;
        p.name = name;
        p.driverName = name;
        p.record = FakeSpooler::dnpRecord(false);
        p.status = status;
        spooler->addPrinter(p);
    }

    QVariantList printedRows(int eventId)
    {
        QVariantList out;
        for (const QVariant& v : fx.manager->getEventPhotos(eventId))
            if (v.toMap().value("type").toString() == QLatin1String("printed"))
                out << v;
        return out;
    }

private slots:
    void initTestCase()
    {
        PrintSpooler::setSystem(spooler);
        image = fx.tempPath("final.jpg");
        QImage img(600, 900, QImage::Format_RGB32);
        img.fill(Qt::darkCyan);
        QVERIFY(img.save(image, "JPG"));
    }
    void cleanupTestCase() { PrintSpooler::setSystem(nullptr); }
    void init()
    {
        fx.reset();
        spooler->clear();
    }

    void outcomes_data()
    {
        QTest::addColumn<bool>("failFirst");   // the selected printer's first job fails
        QTest::addColumn<bool>("spareOnline"); // another printer the search can use
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("documents");
        QTest::newRow("printed") << false << false << true << 1;
        QTest::newRow("fallback search prints") << true << true << true << 2;
        QTest::newRow("fallback search fails") << true << false << false << 1;
    }
    void outcomes()
    {
        QFETCH(bool, failFirst);
        QFETCH(bool, spareOnline);
        QFETCH(bool, success);
        QFETCH(int, documents);
        addPrinter("DS-RX1");
        if (spareOnline)
            addPrinter("Spare");
        if (failFirst)
            spooler->failAt(Step::EndDocument, 1, 0);
        if (failFirst && !spareOnline)
            spooler->failAt(Step::EndDocument, 2, 0);

        const int id = fx.createEvent("Prom");
        PrinterConfig config;
        config.setSelectedPrinter("DS-RX1");
        auto* recorder = fx.manager->sessionPrints();
        QSignalSpy outcome(recorder, &SessionPrintRecorder::outcome);
        {
            // The printer manager outlives the screen; the screen is gone right after sending.
            PrinterManager printer;
            printer.setConfig(&config);
            fx.manager->setPrinterManager(&printer);
            QVERIFY(recorder->send(id, "SESSION1", QUrl::fromLocalFile(image).toString(), 3, false, "6x4", 300, 3));
            QVERIFY(recorder->busy());
            QVERIFY(!recorder->send(id, "SESSION1", image, 1, false, "6x4", 300, 1)); // one at a time
            QTRY_COMPARE_WITH_TIMEOUT(outcome.count(), 1, TestWaits::kLongMs);
            fx.manager->setPrinterManager(nullptr);
        }
        QCOMPARE(outcome.first().at(0).toBool(), success);
        QVERIFY(!recorder->busy());
        QCOMPARE(printedRows(id).size(), 1); // recorded whatever the outcome
        int ended = 0;
        for (const auto& doc : spooler->documents())
            ended += doc.ended ? 1 : 0;
        QCOMPARE(ended, success ? 3 : 0); // one document per photo copy
        QVERIFY(spooler->documents().size() >= documents);
        QCOMPARE(fx.manager->getEventNoCutPrintCount(id), success ? 3 : 0);
        QCOMPARE(fx.manager->getEventCutPrintCount(id), 0);
    }

    void galleryPrints_data()
    {
        QTest::addColumn<bool>("withOptions");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<int>("photos"); // what the gallery later counts
        QTest::newRow("options, cut: two strips a sheet") << true << true << 4;
        QTest::newRow("options, no cut") << true << false << 2;
        QTest::newRow("automatic rule, wide original is not cut") << false << false << 3;
    }
    void galleryPrints()
    {
        QFETCH(bool, withOptions);
        QFETCH(bool, cut);
        QFETCH(int, photos);
        addPrinter("DS-RX1");
        const int id = fx.createEvent("Expo");
        PrinterConfig config;
        config.setSelectedPrinter("DS-RX1");
        config.setCutMode(true);
        config.setPrintCopies(3);
        PrinterManager printer;
        printer.setConfig(&config);
        fx.manager->setPrinterManager(&printer);
        fx.manager->setPrinterConfig(&config);
        QSignalSpy finished(&printer, &PrinterManager::printFinished);
        QSignalSpy errors(fx.manager.get(), &EventManager::error);
        if (withOptions)
            fx.manager->printPhotoFromGalleryWithOptions(id, QUrl::fromLocalFile(image).toString(), 2, cut);
        else
            fx.manager->printPhotoFromGallery(id, image);
        QCOMPARE(fx.manager->getLastGalleryPrintPhotoCount(), photos);
        QCOMPARE(fx.manager->getLastGalleryPrintCutMode(), cut);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TestWaits::kLongMs);
        QVERIFY(finished.first().at(0).toBool());
        QCOMPARE(errors.count(), 0);
        QVERIFY(!spooler->documents().isEmpty());

        // A file that is gone is refused with a clear error, nothing printed.
        fx.manager->printPhotoFromGalleryWithOptions(id, fx.tempPath("gone.jpg"), 1, false);
        fx.manager->printPhotoFromGallery(id, fx.tempPath("gone.jpg"));
        QCOMPARE(errors.count(), 2);
        QCOMPARE(errors.first().first().toString(), QString("Cannot load image file"));
        fx.manager->setPrinterManager(nullptr);
        fx.manager->setPrinterConfig(nullptr);
    }

    // A gallery print queued before the session's fails first, and the status watch reports an
    // error while the session's job runs: neither settles it; its own job's success is counted.
    void sessionOutcomeIsItsOwnJob()
    {
        addPrinter("DS-RX1");
        spooler->failAt(Step::EndDocument, 1, 0); // the gallery's one document
        const int id = fx.createEvent("Gala");
        PrinterConfig config;
        config.setSelectedPrinter("DS-RX1");
        PrinterManager printer;
        printer.setConfig(&config);
        fx.manager->setPrinterManager(&printer);
        fx.manager->setPrinterConfig(&config);
        auto* recorder = fx.manager->sessionPrints();
        QSignalSpy finished(&printer, &PrinterManager::printFinished);
        QSignalSpy outcome(recorder, &SessionPrintRecorder::outcome);

        const int galleryJob = fx.manager->printPhotoFromGalleryWithOptions(id, image, 1, false);
        QVERIFY(galleryJob > 0);
        QVERIFY(recorder->send(id, "SESSION2", image, 2, false, "6x4", 300, 2));
        emit printer.errorOccurred(QStringLiteral("Failed to initialize port: USB001"));
        QVERIFY(recorder->busy());
        QTRY_COMPARE_WITH_TIMEOUT(outcome.count(), 1, TestWaits::kLongMs);
        QVERIFY(outcome.first().at(0).toBool());
        QCOMPARE(finished.count(), 2);
        QCOMPARE(finished.first().at(2).toInt(), galleryJob);
        QVERIFY(!finished.first().at(0).toBool());
        QVERIFY(finished.last().at(2).toInt() != galleryJob);
        QCOMPARE(fx.manager->getEventNoCutPrintCount(id), 2); // the gallery counts its own prints
        fx.manager->setPrinterManager(nullptr);
        fx.manager->setPrinterConfig(nullptr);
    }

    // A job the spooler never finishes: the guest is told, the operator sees which job it is; the
    // next guest gets the true reason while it is inside the spooler, and prints once it is back.
    void stuckJobIsGivenUpAndNamed()
    {
        addPrinter("DS-RX1");
        const int id = fx.createEvent("Hung");
        PrinterConfig config;
        config.setSelectedPrinter("DS-RX1");
        PrinterManager printer;
        printer.setConfig(&config);
        const auto unhang = qScopeGuard([&] { spooler->release(); }); // before the printer waits for its job
        fx.manager->setPrinterManager(&printer);
        auto* recorder = fx.manager->sessionPrints();
        recorder->setStuckAfterMs(1500);
        QSignalSpy outcome(recorder, &SessionPrintRecorder::outcome);
        spooler->holdAt(Step::EndDocument);

        QVERIFY(recorder->send(id, "GUEST1", image, 1, false, "6x4", 300, 1));
        QTRY_COMPARE_WITH_TIMEOUT(spooler->heldCalls(), 1, TestWaits::kLongMs);
        QTRY_COMPARE_WITH_TIMEOUT(outcome.count(), 1, TestWaits::kLongMs);
        QCOMPARE(outcome.first().at(0).toBool(), false);
        QCOMPARE(outcome.first().at(1).toString(), SessionPrintRecorder::stuckGuestText());
        QVERIFY(!recorder->busy());
        QVERIFY2(recorder->stuckJob().contains("final.jpg") && recorder->stuckJob().contains("\"DS-RX1\""),
                 qPrintable(recorder->stuckJob()));

        // The next guest while the job is still inside the spooler: the true reason, nothing sent.
        recorder->begin(id, "GUEST2", image, 1, false, "6x4", 300, {});
        QCOMPARE(recorder->refusal(), SessionPrintRecorder::stuckGuestText());
        QVERIFY(!recorder->send(id, "GUEST2", image, 1, false, "6x4", 300, 1));
        QCOMPARE(recorder->refusal(), SessionPrintRecorder::stuckGuestText());
        QCOMPARE(printedRows(id).size(), 1);

        // The job comes back: counted late, the operator's line clears, the next guest prints.
        spooler->release();
        QTRY_VERIFY_WITH_TIMEOUT(recorder->stuckJob().isEmpty(), TestWaits::kLongMs);
        QCOMPARE(fx.manager->getEventNoCutPrintCount(id), 1);
        QVERIFY(recorder->refusal().isEmpty());
        QVERIFY(recorder->send(id, "GUEST2", image, 1, false, "6x4", 300, 1));
        QTRY_COMPARE_WITH_TIMEOUT(outcome.count(), 2, TestWaits::kLongMs);
        QVERIFY(outcome.last().at(0).toBool());
        QCOMPARE(fx.manager->getEventNoCutPrintCount(id), 2);
        QCOMPARE(printedRows(id).size(), 2);
        fx.manager->setPrinterManager(nullptr);
    }

    void noPrinterManagerSendsNothing()
    {
        const int id = fx.createEvent("Fair");
        QVERIFY(!fx.manager->sessionPrints()->send(id, "S", image, 1, true, "6x4", 600, 1));
        QCOMPARE(printedRows(id).size(), 0);
    }
};

QTEST_MAIN(TestSessionPrintRecorder)
#include "tst_sessionprintrecorder.moc"
