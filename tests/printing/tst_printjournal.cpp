// Prints cut off by a crash: each request is recorded before the spooler gets it, and the next
// start sends what the spooler's own job list says it lacks, never a copy twice. First against the
// spooler simulator (every share of copies received, and a spooler that cannot answer), then with
// a real CUPS scheduler: a process printing two copies is killed (SIGKILL) at a spread of moments
// into the print, started again, and the queue must hold exactly two documents every time.
#include "platform/spooler/devicerecord.h"
#include "platform/spooler/printspooler.h"
#include "platform/spooler/sim/fakespooler.h"
#include "printing/printerconfig.h"
#include "printing/printjournal.h"
#include "printing/printermanager.h"
#include "tests/common/childsignal.h"
#include "tests/common/cupsscheduler.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QGuiApplication>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <cups/cups.h>

#include <csignal>

namespace {
const char kChildMode[] = "MQ_PRINTJOURNAL_CHILD";
const char kChildJournal[] = "MQ_PRINTJOURNAL_DIR";
const char kChildImage[] = "MQ_PRINTJOURNAL_IMAGE";

QString writeImage(const QString &path, QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(30, 90, 200));
    return img.save(path, "JPG", 95) ? path : QString();
}

// The child: "print" asks for two copies of the image on DS-RX1 as the result screen does and
// ends when the job has; "resume" starts as the booth starts and ends once no record is left.
int runChild(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QByteArray mode = qgetenv(kChildMode);
    auto journal = std::make_shared<PrintJournal>(qEnvironmentVariable(kChildJournal));
    PrinterManager manager;
    PrinterConfig config;
    manager.setConfig(&config);
    manager.setPrintJournal(journal);
    if (mode == "print") {
        QObject::connect(&manager, &PrinterManager::printFinished, &app,
                         [&](bool ok) { QCoreApplication::exit(ok ? 0 : 1); });
        std::fprintf(stdout, "REQUESTED\n");
        std::fflush(stdout);
        manager.printImageWithSettings(qEnvironmentVariable(kChildImage), 2, QStringLiteral("6x4"), 300, false, false);
        return app.exec();
    }
    manager.resumeInterruptedPrints();
    QElapsedTimer waited;
    waited.start();
    while (!journal->entries().isEmpty() && waited.elapsed() < 120000)
        QTest::qWait(50);
    return journal->entries().isEmpty() ? 0 : 2;
}
} // namespace

class TestPrintJournal : public QObject
{
    Q_OBJECT

private:
    TestSandbox m_dir;
    std::shared_ptr<FakeSpooler> m_spooler = std::make_shared<FakeSpooler>();
    QString m_image;
    int m_n = 0;
    std::unique_ptr<CupsScheduler> m_cups; // started by the first kill run

    void addPrinter()
    {
        FakeSpooler::Printer rx1;
        rx1.name = "DS-RX1";
        rx1.driverName = "DP-DS-RX1";
        rx1.record = FakeSpooler::dnpRecord(false);
        rx1.invertedOrientation = true;
        m_spooler->addPrinter(rx1);
    }

    QStringList namesOfEnded() const
    {
        QStringList names;
        for (const FakeSpooler::Document &d : m_spooler->documents())
            if (d.ended)
                names << d.name;
        return names;
    }

    // The scheduler gives up on a job whose document never came after kAbortAfterS seconds, as a
    // kiosk's does after its own (longer) wait.
    static constexpr int kAbortAfterS = 20;
    void startCups()
    {
        if (m_cups)
            return;
        m_cups = std::make_unique<CupsScheduler>();
        const QString problem = m_cups->start(m_dir.filePath("cups"),
                                              QStringLiteral("MultipleOperationTimeout %1\n").arg(kAbortAfterS));
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString failed = m_cups->addQueue("DS-RX1", "PageSize=Custom.6x4in");
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    static ipp_jstate_t jobState(int id)
    {
        cups_job_t *jobs = nullptr;
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "DS-RX1", 0, CUPS_WHICHJOBS_ALL);
        ipp_jstate_t state = ipp_jstate_t(0);
        for (int i = 0; i < count; ++i)
            if (jobs[i].id == id)
                state = jobs[i].state;
        cupsFreeJobs(qMax(count, 0), jobs);
        return state;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_image = writeImage(m_dir.filePath("print.jpg"), QSize(1200, 1800));
        QVERIFY(!m_image.isEmpty());
    }

    void cleanupTestCase() { m_cups.reset(); }

    void documentNamesTellTheCopies()
    {
        const QString id = "20261215070000-0a1b2c3d";
        const QStringList names{PrintJournal::documentName(1, id), PrintJournal::documentName(2, id),
                                PrintJournal::documentName(3, "20261215070000-ffffffff"), "APP Print - Copy 4",
                                "APP Print - Copy 9 [" + id + "] extra"};
        QCOMPARE(PrintJournal::copiesReceived(names, id), 2);
        QCOMPARE(PrintJournal::copiesReceived({}, id), 0);
    }

    // A request is recorded while it runs and its record goes when the job ends, printed or not.
    void recordLivesAsLongAsTheJob()
    {
        PrintSpooler::setSystem(m_spooler);
        m_spooler->clear();
        addPrinter();
        m_spooler->setDelay(FakeSpooler::Step::EndDocument, 300);
        auto journal = std::make_shared<PrintJournal>(m_dir.filePath(QStringLiteral("journal%1").arg(++m_n)));
        PrinterManager manager;
        manager.setPrintJournal(journal);
        QSignalSpy done(&manager, &PrinterManager::printFinished);
        manager.printImageWithSettings(m_image, 2, "6x4", 300, false, false);
        const QList<PrintJournal::Entry> recorded = journal->entries();
        QCOMPARE(recorded.size(), 1); // there before the job thread has done anything
        QCOMPARE(recorded.first().request.value("sheets").toInt(), 2);
        QCOMPARE(recorded.first().request.value("image").toString(), m_image);
        QVERIFY(done.wait(TestWaits::kLongMs));
        QVERIFY(done.first().at(0).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(journal->entries().isEmpty(), TestWaits::kLongMs); // dropped just after the answer
        QCOMPARE(namesOfEnded(), QStringList({PrintJournal::documentName(1, recorded.first().id),
                                              PrintJournal::documentName(2, recorded.first().id)}));

        // A failed job is answered to its caller; its record goes too.
        m_spooler->failAt(FakeSpooler::Step::StartPage, m_spooler->calls(FakeSpooler::Step::StartPage) + 1);
        manager.printImageWithSettings(m_image, 1, "6x4", 300, false, false);
        QVERIFY(done.wait(TestWaits::kLongMs));
        QVERIFY(!done.last().at(0).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(journal->entries().isEmpty(), TestWaits::kLongMs); // dropped just after the answer
        PrintSpooler::setSystem(nullptr);
    }

    void resumeSendsOnlyWhatTheSpoolerLacks_data()
    {
        QTest::addColumn<int>("received");
        QTest::addColumn<bool>("jobListAvailable");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<bool>("recordKept");
        QTest::newRow("none received") << 0 << true << QStringList{"1", "2"} << false;
        QTest::newRow("first received") << 1 << true << QStringList{"2"} << false;
        QTest::newRow("all received") << 2 << true << QStringList{} << false;
        QTest::newRow("spooler cannot tell") << 0 << false << QStringList{} << true;
    }
    void resumeSendsOnlyWhatTheSpoolerLacks()
    {
        QFETCH(int, received);
        QFETCH(bool, jobListAvailable);
        QFETCH(QStringList, sent);
        QFETCH(bool, recordKept);
        PrintSpooler::setSystem(m_spooler);
        m_spooler->clear();
        addPrinter();
        auto journal = std::make_shared<PrintJournal>(m_dir.filePath(QStringLiteral("journal%1").arg(++m_n)));
        // What a killed run left: the record of a two-copy print and the copies the spooler took.
        const QString id = journal->add(QJsonObject{{"image", m_image}, {"printer", "DS-RX1"}, {"sheets", 2},
                                                    {"cut", false}, {"quality", 300}, {"paper", "6x4"}});
        QVERIFY(!id.isEmpty());
        PrinterManager manager;
        if (received > 0)
            manager.printJobWithDevmode(m_image, received, false, false, 0, 300, "DS-RX1", "6x4", false, 0, QString(), id);
        const int before = int(namesOfEnded().size());
        m_spooler->setJobListAvailable(jobListAvailable);

        manager.setPrintJournal(journal);
        QSignalSpy done(&manager, &PrinterManager::printFinished);
        manager.resumeInterruptedPrints();
        // Requests run one at a time: a print asked for after the resume ends after it.
        manager.setPrintJournal(nullptr);
        const int marker = manager.printImageWithSettings(m_image, 1, "6x4", 300, false, false);
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty() && done.last().at(2).toInt() == marker, TestWaits::kLongMs);

        QStringList names = namesOfEnded().mid(before);
        QCOMPARE(names.takeLast(), QStringLiteral("APP Print - Copy 1")); // the marker
        QStringList expected;
        for (const QString &copy : sent)
            expected << PrintJournal::documentName(copy.toInt(), id);
        QCOMPARE(names, expected);
        QCOMPARE(journal->entries().size(), recordKept ? 1 : 0);
        PrintSpooler::setSystem(nullptr);
    }

    // The real thing: a process is killed at a spread of moments after the print was asked for;
    // after its restart the queue holds the two copies, each once.
    void killDuringAPrintLosesNothing_data()
    {
        QTest::addColumn<int>("delayMs");
        for (int ms : {300, 1000, 2000, 3000, 5000})
            QTest::addRow("%d ms", ms) << ms;
    }
    void killDuringAPrintLosesNothing()
    {
        QFETCH(int, delayMs);
        if (const QString why = CupsScheduler::missing(); !why.isEmpty())
            QSKIP(qPrintable("CUPS integration skipped: " + why));
        startCups();
        if (QTest::currentTestFailed())
            return;
        CupsScheduler &cups = *m_cups;
        const QStringList before = cups.documents();
        const QString journalDir = m_dir.filePath(QStringLiteral("journal%1").arg(++m_n));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildJournal, journalDir);
        env.insert(kChildImage, m_image);
        env.insert("QT_QPA_PLATFORM", "offscreen");

        QProcess printing;
        env.insert(kChildMode, "print");
        printing.setProcessEnvironment(env);
        printing.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(printing.waitForStarted(TestWaits::kLongMs));
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += printing.readAllStandardOutput()).contains("REQUESTED")
                                     || printing.state() == QProcess::NotRunning,
                                 TestWaits::kLongMs);
        QTest::qWait(delayMs);
        const bool killed = signalChild(printing, SIGKILL);
        if (printing.state() != QProcess::NotRunning)
            QVERIFY(printing.waitForFinished(TestWaits::kLongMs));
        const auto arrived = [&] {
            QStringList now = cups.documents();
            for (const QString &b : before)
                now.removeAll(b);
            return now;
        };
        const int beforeRestart = int(arrived().size());

        QProcess resuming;
        env.insert(kChildMode, "resume");
        resuming.setProcessEnvironment(env);
        resuming.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(resuming.waitForFinished(180000));
        QVERIFY2(resuming.exitCode() == 0, resuming.readAllStandardError().right(3000).constData());

        const QStringList now = arrived();
        qInfo("kill -9 %d ms after the request (%s): %d of 2 copies in the queue before the restart, %d after",
              delayMs, killed ? "killed" : "the print had already ended", beforeRestart, int(now.size()));
        QCOMPARE(now.size(), 2);
    }

    // Killed between creating the job and sending its document, the booth leaves a job without a
    // document; the scheduler aborts it after a while. That job is no copy: the next start, also
    // one after the abort, sends the copy.
    void jobWithoutDocumentIsNoCopy()
    {
        if (const QString why = CupsScheduler::missing(); !why.isEmpty())
            QSKIP(qPrintable("CUPS integration skipped: " + why));
        startCups();
        if (QTest::currentTestFailed())
            return;
        auto journal = std::make_shared<PrintJournal>(m_dir.filePath(QStringLiteral("journal%1").arg(++m_n)));
        const QString id = journal->add(QJsonObject{{"image", m_image}, {"printer", "DS-RX1"}, {"sheets", 1},
                                                    {"cut", false}, {"quality", 300}, {"paper", "6x4"}});
        QVERIFY(!id.isEmpty());
        const int orphan = cupsCreateJob(CUPS_HTTP_DEFAULT, "DS-RX1", PrintJournal::documentName(1, id).toUtf8().constData(),
                                         0, nullptr);
        QVERIFY2(orphan > 0, cupsLastErrorString());
        QTRY_COMPARE_WITH_TIMEOUT(jobState(orphan), IPP_JSTATE_ABORTED, (kAbortAfterS + 120) * 1000);
        const QStringList before = m_cups->documents();

        PrinterManager manager;
        manager.setPrintJournal(journal);
        manager.resumeInterruptedPrints();
        QTRY_VERIFY_WITH_TIMEOUT(journal->entries().isEmpty(), 180000);
        QStringList now = m_cups->documents();
        for (const QString &b : before)
            now.removeAll(b);
        QCOMPARE(now.size(), 1);
    }
};

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsEmpty(kChildMode))
        return runChild(argc, argv);
    QGuiApplication app(argc, argv);
    TestPrintJournal test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_printjournal.moc"
