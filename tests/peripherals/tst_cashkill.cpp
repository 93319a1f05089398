// Cash payments cut off by a kill. A child process runs the bill validator against a real
// database and a validator played by the test at the far end of a pty pair; the child is killed
// (SIGKILL) at a random moment of a payment, or at a chosen step of one note, and a second child
// starts as the booth starts. The books then hold exactly the notes the device was told to keep;
// a note the kill left in the balance is neither booked nor dropped but shown to the operator,
// with its amount and time, until the operator settles it.

#include "db/databasemanager.h"
#include "db/revenuerecord.h"
#include "payment/cashcredit.h"
#include "peripherals/billacceptor.h"
#include "ptypair.h"
#include "tests/common/killpoint.h"
#include "tests/common/testwaits.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSerialPort>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The child's part is "pay", "record" or "start". Its kill points: "before accept" / "after
// accept", each pass of a note around its accept byte ("pay"), and "after record": inside a cash
// record's transaction, after the record and before the books.
const char kDb[] = "MQ_CASH_DB";
const char kPort[] = "MQ_CASH_PORT";
const char kResolve[] = "MQ_CASH_RESOLVE"; // "kept" / "returned": what "start" answers for uncertain notes

// "pay": the booth's bill validator in a payment of 1,000,000 VND (never complete: every note
// counts), each note counted said on standard output. "record": a payment of 30,000 VND that,
// complete, is recorded as the payment screen records it. "start": what the booth does with the
// books at start (money a cut-off payment left is booked on its own), then says the uncertain
// notes as JSON and ends.
int runChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    DatabaseManager db;
    if (!db.initialize(qEnvironmentVariable(kDb)))
        return 3;
    BillAcceptor acceptor;
    acceptor.setRecordHookForTesting([] { KillPoint::reached("after record"); });
    acceptor.setDatabase(&db);
    acceptor.setCashRecordWriter([&db](const RevenueRecord &record, const std::function<bool()> &books) {
        return db.logRevenueRecord(record, false, books);
    });
    if (KillPoint::mode() == "start") {
        const QByteArray resolve = qgetenv(kResolve);
        for (const QVariant &v : acceptor.uncertainNotes()) {
            const QString id = v.toMap().value(QStringLiteral("id")).toString();
            if (resolve == "kept")
                acceptor.confirmUncertainNote(id);
            else if (resolve == "returned")
                acceptor.dismissUncertainNote(id);
        }
        KillPoint::say(QJsonDocument(QJsonArray::fromVariantList(acceptor.uncertainNotes())).toJson(QJsonDocument::Compact));
        return 0;
    }
    QObject::connect(&acceptor, &BillAcceptor::billAccepted,
                     [](int, int total) { KillPoint::say("COUNTED " + QByteArray::number(total)); });
    if (KillPoint::mode() == "record") {
        QObject::connect(&acceptor, &BillAcceptor::paymentComplete, [&acceptor](int total) {
            const QVariantMap record{{QStringLiteral("eventId"), 1}, {QStringLiteral("eventName"), QStringLiteral("Gala")},
                                     {QStringLiteral("sessionId"), QStringLiteral("session_paid")},
                                     {QStringLiteral("printCount"), 1}, {QStringLiteral("amountRequired"), 30000},
                                     {QStringLiteral("cashReceived"), total}, {QStringLiteral("changeAmount"), total - 30000}};
            KillPoint::say(acceptor.recordPayment(record, 0) ? "RECORDED" : "NOT RECORDED");
        });
        if (!acceptor.openPort(qEnvironmentVariable(kPort)))
            return 4;
        acceptor.startSession(30000, 1, QStringLiteral("Gala"), QStringLiteral("session_paid"));
        KillPoint::say("READY");
        return app.exec();
    }
    acceptor.setAcceptHookForTesting([](bool sent) { KillPoint::reached(sent ? "after accept" : "before accept"); });
    if (!acceptor.openPort(qEnvironmentVariable(kPort)))
        return 4;
    acceptor.startSession(1000000, 1, QStringLiteral("Gala"), QStringLiteral("session_cash"));
    KillPoint::say("READY");
    return app.exec();
}

// An ICT106 at the test's end of the line: reports the state it was told to each status request
// and remembers whether each note it held in escrow got its accept byte.
class Validator : public QObject
{
public:
    explicit Validator(const QString &path)
    {
        port.setPortName(path);
        opened = port.open(QIODevice::ReadWrite);
        connect(&port, &QSerialPort::readyRead, this, [this] { take(port.readAll()); });
    }
    // A note into escrow. True once the status answers since the last note reached the program.
    void insert(int code)
    {
        notes.append({BillAcceptor::denominationForCode(quint8(code)), false});
        const char c = char(code);
        port.write(&c, 1);
        port.flush();
    }
    bool lastAccepted() const { return !notes.isEmpty() && notes.last().accepted; }
    // Bytes a killed program wrote before it died are still in the line.
    void drain()
    {
        while (port.waitForReadyRead(200))
            take(port.readAll());
    }
    int acceptedTotal() const
    {
        int sum = 0;
        for (const Note &n : notes)
            sum += n.accepted ? n.value : 0;
        return sum;
    }

    struct Note {
        int value = 0;
        bool accepted = false;
    };
    QSerialPort port;
    bool opened = false;
    QList<Note> notes;
    int polls = 0;

private:
    void take(const QByteArray &in)
    {
        for (char c : in) {
            if (c == BillAcceptor::kCmdAck && !notes.isEmpty())
                notes.last().accepted = true;
            else if (c == BillAcceptor::kCmdEnable || c == BillAcceptor::kCmdInhibit)
                m_state = c;
            else if (c == BillAcceptor::kCmdPoll) {
                ++polls;
                port.write(&m_state, 1);
            }
        }
    }
    char m_state = BillAcceptor::kCmdInhibit;
};

struct Books {
    int booked = 0;        // revenue records of money left behind
    int stillCounted = 0;  // money the books still count for a payment
    int allCash = 0;       // cash of every revenue record
    int records = 0;
};
} // namespace

class TestCashKill : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QDir().mkpath(m_dir.path() + QStringLiteral("/probe"));
        PtyPair probe(m_dir.path() + QStringLiteral("/probe"));
        // socat is installed with the booth's test set-up: without it this test fails, never skips.
        QVERIFY2(probe.start(), "socat could not make a pseudo-terminal pair");
    }

    // The kill falls at a chosen step of one note, after two notes were taken. Before the
    // accept byte: the device hands the note back; after it: the device keeps it. Either way the
    // restart books the two notes before it and shows the third as uncertain, with its amount
    // and time, without booking it. The operator's answer is kept across the next start.
    void killAtTheAcceptByte_data()
    {
        // At the third note, after two were taken.
        QTest::addColumn<QByteArray>("killAt");
        QTest::addColumn<QString>("resolve");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("bookedAfterAnswer");
        QTest::newRow("before the byte: handed back") << QByteArray("before accept#3") << "returned" << false << 30000;
        QTest::newRow("after the byte: kept") << QByteArray("after accept#3") << "kept" << true << 80000;
    }
    void killAtTheAcceptByte()
    {
        QFETCH(QByteArray, killAt);
        QFETCH(QString, resolve);
        QFETCH(bool, accepted);
        QFETCH(int, bookedAfterAnswer);
        const QString dir = freshDir();
        PtyPair pty(dir);
        QVERIFY(pty.start());
        Validator device(pty.peerLink);
        QVERIFY(device.opened);
        const QString db = dir + QStringLiteral("/cash.db");

        ChildRun paying;
        QVERIFY(paying.start("pay", killAt, cashEnv(db, pty.deviceLink)));
        QVERIFY2(paying.waitForLine("READY"), qPrintable(paying.describe()));
        for (int code : {0x40, 0x41}) {
            const int polls = device.polls;
            QTRY_VERIFY_WITH_TIMEOUT(device.polls >= polls + 2, TestWaits::kLongMs); // a status answer between notes
            device.insert(code);
            QTRY_VERIFY_WITH_TIMEOUT(device.lastAccepted(), TestWaits::kLongMs);
        }
        const int polls = device.polls;
        QTRY_VERIFY_WITH_TIMEOUT(device.polls >= polls + 2, TestWaits::kLongMs);
        device.insert(0x42);
        QVERIFY2(paying.waitKilled(), qPrintable(paying.describe())); // it died where it was told to
        device.drain();
        QCOMPARE(device.lastAccepted(), accepted);
        QCOMPARE(device.acceptedTotal(), accepted ? 80000 : 30000);

        // The restart books what the device surely kept and asks about the third note.
        const QJsonArray uncertain = startBooth(db, pty.deviceLink);
        QCOMPARE(uncertain.size(), 1);
        QCOMPARE(uncertain.at(0)[QStringLiteral("amount")].toInt(), 50000);
        QVERIFY(QDateTime::fromString(uncertain.at(0)[QStringLiteral("at")].toString(), Qt::ISODate).isValid());
        QCOMPARE(uncertain.at(0)[QStringLiteral("sessionId")].toString(), QStringLiteral("session_cash"));
        QCOMPARE(books(db).booked, 30000);
        QCOMPARE(books(db).stillCounted, 0);
        QCOMPARE(startBooth(db, pty.deviceLink).size(), 1); // still asked until answered

        QVERIFY(startBooth(db, pty.deviceLink, resolve).isEmpty());
        QCOMPARE(books(db).booked, bookedAfterAnswer);
        QVERIFY(startBooth(db, pty.deviceLink).isEmpty());
        QCOMPARE(books(db).booked, bookedAfterAnswer);
    }

    // A kill inside a cash record's transaction, after the record and before the books that
    // spend its money: the money is booked exactly once. A completed payment killed there is not
    // recorded, so the restart books it as money left behind; money left behind whose booking at
    // start is killed there is booked by the next start. Never the record and the left money both.
    void killBetweenTheRecordAndTheBooks_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("taken");
        QTest::newRow("a completed payment's record") << "payment" << 30000;
        QTest::newRow("money left behind, booked at start") << "left at start" << 10000;
    }
    void killBetweenTheRecordAndTheBooks()
    {
        QFETCH(QString, where);
        QFETCH(int, taken);
        const QString dir = freshDir();
        PtyPair pty(dir);
        QVERIFY(pty.start());
        Validator device(pty.peerLink);
        QVERIFY(device.opened);
        const QString db = dir + QStringLiteral("/cash.db");
        auto insert = [&](int code, const ChildRun &child) {
            const int polls = device.polls;
            QTRY_VERIFY_WITH_TIMEOUT(device.polls >= polls + 2, TestWaits::kLongMs); // a status answer between notes
            device.insert(code);
            QTRY_VERIFY_WITH_TIMEOUT(device.lastAccepted() || !child.running(), TestWaits::kLongMs);
        };

        ChildRun paying;
        if (where == QLatin1String("payment")) {
            // 10,000 then 20,000 complete the payment; its record is where the child dies.
            QVERIFY(paying.start("record", "after record", cashEnv(db, pty.deviceLink)));
            QVERIFY2(paying.waitForLine("READY"), qPrintable(paying.describe()));
            insert(0x40, paying);
            insert(0x41, paying);
            QVERIFY2(paying.waitKilled(), qPrintable(paying.describe()));
            QVERIFY(!paying.output().contains("RECORDED"));
        } else {
            // A guest leaves 10,000 of 30,000 as the program is killed; the first start books it
            // and dies inside that booking.
            QVERIFY(paying.start("pay", {}, cashEnv(db, pty.deviceLink)));
            QVERIFY2(paying.waitForLine("READY"), qPrintable(paying.describe()));
            insert(0x40, paying);
            QVERIFY2(paying.waitForLine("COUNTED 10000"), qPrintable(paying.describe()));
            QVERIFY(paying.kill());
            QVERIFY2(paying.waitKilled(), qPrintable(paying.describe()));
            ChildRun starting;
            QVERIFY(starting.start("start", "after record", cashEnv(db, pty.deviceLink)));
            QVERIFY2(starting.waitKilled(), qPrintable(starting.describe()));
        }
        device.drain();
        QCOMPARE(device.acceptedTotal(), taken);

        QVERIFY(startBooth(db, pty.deviceLink).isEmpty()); // nothing left uncertain
        const Books b = books(db);
        qInfo().noquote() << QStringLiteral("%1: %2 taken, %3 booked in %4 record(s)")
                                 .arg(where).arg(taken).arg(b.allCash).arg(b.records);
        QCOMPARE(b.allCash, taken);
        QCOMPARE(b.records, 1);
        QCOMPARE(b.booked, taken); // the one record is the money to hand back or check
        QCOMPARE(b.stillCounted, 0);
        QVERIFY(startBooth(db, pty.deviceLink).isEmpty());
        QCOMPARE(books(db).allCash, taken);
    }

    // Kills at random moments of payments with 10,000 / 20,000 / 50,000 notes, a restart after
    // each. Every note the device kept is booked, none it handed back is, and a note the kill
    // left in the balance is shown as uncertain and booked neither way.
    void killAtRandomMoments()
    {
        const int trials = qEnvironmentVariableIntValue("MQ_CASH_KILL_TRIALS") > 0
            ? qEnvironmentVariableIntValue("MQ_CASH_KILL_TRIALS") : 24;
        int inserted = 0, right = 0, uncertainShown = 0, survived = 0;
        QStringList wrong;
        for (int trial = 0; trial < trials; ++trial) {
            const QString dir = freshDir();
            PtyPair pty(dir);
            QVERIFY(pty.start());
            Validator device(pty.peerLink);
            QVERIFY(device.opened);
            const QString db = dir + QStringLiteral("/cash.db");
            ChildRun paying;
            QVERIFY(paying.start("pay", {}, cashEnv(db, pty.deviceLink)));
            QVERIFY2(paying.waitForLine("READY"), qPrintable(paying.describe()));

            // The kill falls anywhere in about four notes' time, spread evenly over the trials.
            const int killAtMs = int((trial + QRandomGenerator::global()->generateDouble()) * 1600 / trials);
            paying.killAfter(killAtMs);
            static const int codes[] = {0x40, 0x41, 0x42};
            while (paying.running()) {
                const int polls = device.polls;
                (void)QTest::qWaitFor([&] { return device.polls >= polls + 2 || !paying.running(); }, TestWaits::kLongMs);
                if (!paying.running())
                    break;
                device.insert(codes[QRandomGenerator::global()->bounded(3)]);
                // The device holds a note about 2 s for its answer, then hands it back.
                (void)QTest::qWaitFor([&] { return device.lastAccepted() || !paying.running(); }, 2000);
            }
            QVERIFY2(paying.waitKilled(), qPrintable(paying.describe()));
            device.drain();

            const QJsonArray uncertain = startBooth(db, pty.deviceLink);
            ++survived;
            const Books b = books(db);
            const int notes = int(device.notes.size());
            inserted += notes;
            uncertainShown += int(uncertain.size());
            // A note left uncertain is the last one, in the balance when the kill fell; the
            // books hold every other note the device kept, and nothing else.
            int expected = device.acceptedTotal();
            bool ok = b.stillCounted == 0 && uncertain.size() <= 1;
            if (ok && uncertain.size() == 1) {
                ok = notes > 0 && uncertain.at(0)[QStringLiteral("amount")].toInt() == device.notes.last().value;
                if (device.lastAccepted())
                    expected -= device.notes.last().value;
            }
            ok = ok && b.booked == expected;
            right += ok ? notes : qMax(0, notes - 1);
            if (!ok)
                wrong << QStringLiteral("trial %1 (kill at %2 ms): device kept %3, booked %4, uncertain %5")
                             .arg(trial).arg(killAtMs).arg(device.acceptedTotal()).arg(b.booked).arg(uncertain.size());
        }
        qInfo().noquote() << QStringLiteral("Notes booked right: %1 of %2 inserted (%3 shown as uncertain); "
                                            "kills survived: %4 of %5")
                                 .arg(right).arg(inserted).arg(uncertainShown).arg(survived).arg(trials);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
        QVERIFY(inserted >= trials); // the kills were spread over notes, not only before the first
    }

private:
    QString freshDir()
    {
        const QString dir = m_dir.path() + QStringLiteral("/run%1").arg(++m_runs);
        QDir().mkpath(dir);
        return dir;
    }
    static ChildRun::Env cashEnv(const QString &db, const QString &port, const QString &resolve = QString())
    {
        return {{kDb, db}, {kPort, port}, {kResolve, resolve}};
    }
    // Starts as the booth starts; the uncertain notes it reports.
    QJsonArray startBooth(const QString &db, const QString &port, const QString &resolve = QString())
    {
        ChildRun starting;
        if (!starting.start("start", {}, cashEnv(db, port, resolve)) || !starting.waitSucceeded()) {
            qWarning().noquote() << "the starting" << starting.describe();
            return {QJsonValue(QStringLiteral("failed"))};
        }
        return QJsonDocument::fromJson(starting.output().trimmed()).array();
    }
    static Books books(const QString &path)
    {
        Books b;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
            db.setDatabaseName(path);
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("SELECT COALESCE(SUM(cash_received), 0) FROM revenue_records WHERE source = ?"));
                q.addBindValue(QString::fromLatin1(CashCredit::kLeftSource));
                if (q.exec() && q.next())
                    b.booked = q.value(0).toInt();
                if (q.exec(QStringLiteral("SELECT COALESCE(SUM(cash_received), 0), COUNT(*) FROM revenue_records")) && q.next()) {
                    b.allCash = q.value(0).toInt();
                    b.records = q.value(1).toInt();
                }
                q.prepare(QStringLiteral("SELECT value FROM app_settings WHERE key = ?"));
                q.addBindValue(QString::fromLatin1(CashCredit::kStateKey));
                if (q.exec() && q.next()) {
                    const QJsonObject state = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
                    b.stillCounted = state.value("received").toInt() + state.value("overpaid").toInt();
                    for (const QJsonValue &l : state.value("left").toArray())
                        b.stillCounted += l["received"].toInt() + l["overpaid"].toInt();
                }
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));
        return b;
    }

    QTemporaryDir m_dir;
    int m_runs = 0;
};

int main(int argc, char **argv)
{
    if (KillPoint::inChild())
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestCashKill test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cashkill.moc"
