// A guest's print cut off by a kill: a child process plays the result screen (the print is recorded,
// the QR code and the date stamp are drawn, then it is sent) against a real CUPS scheduler and a
// real database, and is killed (SIGKILL) at a chosen step or moment. A second child starts as the
// booth starts. Every time the queue then holds the two copies exactly once, the page carries the
// QR code, and the event's print count and the session's printed-photo row are written once.

#include "eventtestfixture.h"

#include "printing/printerconfig.h"
#include "printing/printjournal.h"
#include "printing/printermanager.h"
#include "platform/spooler/printspooler.h"
#include "tests/common/childsignal.h"
#include "tests/common/cupsscheduler.h"
#include "tests/common/testwaits.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>

namespace {
const char kMode[] = "MQ_RESUME_CHILD";   // "print" or "start"
const char kStop[] = "MQ_RESUME_STOP";    // where the printing child kills itself
const char kDb[] = "MQ_RESUME_DB";
const char kJournal[] = "MQ_RESUME_JOURNAL";
const char kImage[] = "MQ_RESUME_IMAGE";
const char kEvent[] = "MQ_RESUME_EVENT";
const char kUrl[] = "https://gallery.example/s/S-resume";

void stopHere(const char *step)
{
    if (qgetenv(kStop) == step)
        ::raise(SIGKILL);
}

// "print" does what the result screen does for two uncut photos with a QR code and a date stamp;
// "start" does what the booth does at start and ends once no record is left.
int runChild(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    DatabaseManager db;
    if (!db.initialize(qEnvironmentVariable(kDb)))
        return 3;
    EventManager events(&db);
    auto journal = std::make_shared<PrintJournal>(qEnvironmentVariable(kJournal));
    PrinterManager printer;
    PrinterConfig config;
    config.setSelectedPrinter("DS-RX1");
    printer.setConfig(&config);
    printer.setPrintJournal(journal);
    // Ahead of the session recorder: a kill here falls after the spooler took the job and
    // before the count.
    QObject::connect(&printer, &PrinterManager::printFinished, &app, [] { stopHere("spooled"); });
    events.setPrinterManager(&printer);
    events.setPrinterConfig(&config);
    SessionPrintRecorder *prints = events.sessionPrints();
    if (qgetenv(kMode) == "start") {
        printer.resumeInterruptedPrints();
        QElapsedTimer waited;
        waited.start();
        while (!journal->entries().isEmpty() && waited.elapsed() < 120000)
            QTest::qWait(50);
        return journal->entries().isEmpty() ? 0 : 2;
    }
    const int eventId = qEnvironmentVariableIntValue(kEvent);
    const QString image = qEnvironmentVariable(kImage);
    QObject::connect(&events, &EventManager::printCountChanged, &app, [] { stopHere("counted"); });
    QObject::connect(prints, &SessionPrintRecorder::outcome, &app,
                     [](bool ok) { QCoreApplication::exit(ok ? 0 : 1); });
    QObject::connect(&events, &EventManager::qrOverlayReady, &app, [&](const QString &path, bool ok) {
        if (!ok)
            QCoreApplication::exit(4);
        stopHere("qr drawn");
        events.applyDateTimeOverlayAsync(path, 0.3, 0.92, 0.04, "#000000", "#000000", "#000000", "#000000", "/",
                                         "10h00", "15", "12", "2026", 1, false);
        stopHere("stamp drawing");
    });
    QObject::connect(&events, &EventManager::dateTimeOverlayReady, &app, [&](const QString &path, bool ok) {
        if (!ok || !prints->send(eventId, "S-resume", EventManager::toLocalPath(path), 2, false, "6x4", 300, 2))
            QCoreApplication::exit(5);
    });
    const QVariantMap overlays{
        {"qr", QVariantMap{{"url", kUrl}, {"mode", "single"}, {"x", 0.6}, {"y", 0.62}, {"size", 0.3}, {"image", image}}},
        {"datetime", QVariantMap{{"x", 0.3}, {"y", 0.92}, {"font", 0.04}, {"color", "#000000"}, {"separator", "/"},
                                 {"time", "10h00"}, {"day", "15"}, {"month", "12"}, {"year", "2026"}, {"n", 1},
                                 {"vertical", false}}}};
    if (!prints->begin(eventId, "S-resume", image, 2, false, "6x4", 300, overlays))
        return 6;
    std::fprintf(stdout, "RECORDED\n");
    std::fflush(stdout);
    events.applyQrOverlayAsync(image, kUrl, "single", 0.6, 0.62, 0.3, 0);
    stopHere("qr drawing");
    return app.exec();
}

// The QR code read back from a spooled page; empty when none is found.
QString decodeQr(const QString &document, const QString &scratch)
{
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    const QString zbarimg = QStandardPaths::findExecutable("zbarimg");
    if (pdftoppm.isEmpty() || zbarimg.isEmpty())
        return "(pdftoppm or zbarimg missing)";
    QProcess render;
    render.start(pdftoppm, {"-r", "150", "-png", "-singlefile", document, scratch});
    if (!render.waitForFinished(TestWaits::kLongMs) || render.exitCode() != 0)
        return {};
    QProcess read;
    read.start(zbarimg, {"--raw", "-q", scratch + ".png"});
    if (!read.waitForFinished(TestWaits::kLongMs))
        return {};
    return QString::fromUtf8(read.readAllStandardOutput()).trimmed();
}
} // namespace

class TestSessionPrintResume : public QObject
{
    Q_OBJECT

private:
    EventTestFixture fx;
    CupsScheduler cups;
    QString image;
    int run = 0;

private slots:
    void initTestCase()
    {
        if (const QString why = CupsScheduler::missing(); !why.isEmpty())
            QSKIP(qPrintable("CUPS integration skipped: " + why));
        const QString problem = cups.start(fx.tempPath("cups"));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString queue = cups.addQueue("DS-RX1", "PageSize=Custom.6x4in");
        QVERIFY2(queue.isEmpty(), qPrintable(queue));
        PrintSpooler::setSystem(nullptr);
        // A collage large enough that drawing on it takes a while, light so the QR code reads.
        QImage collage(2400, 3600, QImage::Format_RGB32);
        collage.fill(QColor(235, 225, 200));
        image = fx.tempPath("collage.jpg");
        QVERIFY(collage.save(image, "JPG", 95));
    }
    void cleanupTestCase() { cups.stop(); }

    void killedPrintComesOutOnce_data()
    {
        QTest::addColumn<QString>("stop"); // the step the child dies at, or empty: killed after delayMs
        QTest::addColumn<int>("delayMs");
        for (const char *step : {"qr drawing", "qr drawn", "stamp drawing", "spooled", "counted"})
            QTest::addRow("at %s", step) << QString(step) << 0;
        for (int ms : {300, 1000, 2000, 3000, 5000})
            QTest::addRow("after %d ms", ms) << QString() << ms;
    }
    void killedPrintComesOutOnce()
    {
        QFETCH(QString, stop);
        QFETCH(int, delayMs);
        fx.reset();
        const int eventId = fx.createEvent(QStringLiteral("Resume %1").arg(++run));
        QVERIFY(eventId > 0);
        const QStringList before = cups.documents();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kDb, fx.db->database().databaseName());
        env.insert(kJournal, fx.tempPath(QStringLiteral("journal%1").arg(run)));
        env.insert(kImage, image);
        env.insert(kEvent, QString::number(eventId));
        env.insert(kStop, stop);
        env.insert("QT_QPA_PLATFORM", "offscreen");

        QProcess printing;
        env.insert(kMode, "print");
        printing.setProcessEnvironment(env);
        printing.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(printing.waitForStarted(TestWaits::kLongMs));
        if (stop.isEmpty()) {
            QByteArray said;
            QTRY_VERIFY_WITH_TIMEOUT((said += printing.readAllStandardOutput()).contains("RECORDED")
                                         || printing.state() == QProcess::NotRunning,
                                     TestWaits::kLongMs);
            QTest::qWait(delayMs);
            signalChild(printing, SIGKILL);
        }
        if (printing.state() != QProcess::NotRunning) // waitForFinished is false for one that has ended
            QVERIFY(printing.waitForFinished(TestWaits::kLongMs));
        if (!stop.isEmpty())
            QCOMPARE(printing.exitStatus(), QProcess::CrashExit); // it died where it was told to

        QProcess starting;
        env.insert(kMode, "start");
        starting.setProcessEnvironment(env);
        starting.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(starting.waitForFinished(180000));
        QVERIFY2(starting.exitCode() == 0, starting.readAllStandardError().right(3000).constData());

        QStringList arrived = cups.documents();
        for (const QString &b : before)
            arrived.removeAll(b);
        QCOMPARE(arrived.size(), 2);
        QCOMPARE(decodeQr(arrived.first(), fx.tempPath(QStringLiteral("page%1").arg(run))), QString(kUrl));
        QCOMPARE(fx.db->getPrintCount(eventId), 2);
        QCOMPARE(fx.db->getPrintCountNoCut(eventId), 2);
        int printedRows = 0;
        for (const QVariant &v : fx.manager->getEventPhotos(eventId)) {
            const QVariantMap row = v.toMap();
            if (row.value("type").toString() == QLatin1String("printed")) {
                ++printedRows;
                QVERIFY(QFileInfo::exists(EventManager::toLocalPath(row.value("filePath").toString())));
            }
        }
        QCOMPARE(printedRows, 1);
    }
};

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsEmpty(kMode))
        return runChild(argc, argv);
    QGuiApplication app(argc, argv);
    TestSessionPrintResume test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sessionprintresume.moc"
