#include "db/databasemanager.h"
#include "peripherals/billacceptor.h"
#include "payment/cashcredit.h"
#include "ptypair.h"
#include "tests/common/testsandbox.h"
#include "tests/common/testwaits.h"

#include <QDateTime>
#include <QDir>
#include <QSerialPort>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtConcurrent>

#include <atomic>
#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

// The wall clock as this process sees it, moved by the tests (a time sync stepping the clock):
// Qt and the C++ library read it through these, which the test binary exports.
static std::atomic<qint64> g_wallClockShiftMs{0};

extern "C" int clock_gettime(clockid_t clock, struct timespec *tp) __THROW
{
    using Real = int (*)(clockid_t, struct timespec *);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "clock_gettime"));
    const int rc = real(clock, tp);
    const qint64 shift = g_wallClockShiftMs.load();
    if (rc == 0 && shift != 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) {
        tp->tv_sec += time_t(shift / 1000);
        tp->tv_nsec += long(shift % 1000) * 1000000L;
        if (tp->tv_nsec >= 1000000000L) {
            tp->tv_sec += 1;
            tp->tv_nsec -= 1000000000L;
        }
    }
    return rc;
}

extern "C" int gettimeofday(struct timeval *tv, void *tz) __THROW
{
    timespec ts;
    const int rc = clock_gettime(CLOCK_REALTIME, &ts);
    if (rc == 0 && tv) {
        tv->tv_sec = ts.tv_sec;
        tv->tv_usec = ts.tv_nsec / 1000;
    }
    if (tz)
        static_cast<struct timezone *>(tz)->tz_minuteswest = static_cast<struct timezone *>(tz)->tz_dsttime = 0;
    return rc;
}

// Cash records as the booth writes them: each spends its money in the books it is handed, and a
// record that cannot be written (`work` false) leaves the books as they were.
struct CashRecords {
    QList<RevenueRecord> list;
    bool work = true;
    CashCredit::RecordWriter writer()
    {
        return [this](const RevenueRecord &record, const std::function<bool()> &books) {
            if (!work || !books())
                return false;
            list << record;
            return true;
        };
    }
};

// A bill validator on the far end of a pty pair. As an ICT106 it keeps the state it was told
// (enable, inhibit) and reports it to each status request; one that starts with its power-up
// code answers status requests with that code until it is acknowledged. Otherwise it answers
// every status request with fixed bytes, or echoes what it hears.
class DeviceScript : public QObject
{
public:
    enum Mode { Fixed, Ict, IctAfterPowerUp, Echo };

    DeviceScript(const QString &peerPath, QByteArray answer)
        : DeviceScript(peerPath, Fixed, std::move(answer))
    {
    }
    DeviceScript(const QString &peerPath, Mode mode, QByteArray answer = {})
        : m_mode(mode), m_answer(std::move(answer))
    {
        port.setPortName(peerPath);
        opened = port.open(QIODevice::ReadWrite);
        m_ready = mode != IctAfterPowerUp;
        if (!m_ready)
            send(QByteArray("\x80\x8F", 2));
        connect(&port, &QSerialPort::readyRead, this, [this] {
            const QByteArray in = port.readAll();
            heard += in;
            for (char c : in)
                onByte(c);
        });
    }
    void send(const QByteArray &bytes) { port.write(bytes); port.flush(); }

    QSerialPort port;
    QByteArray heard;
    bool opened = false;

private:
    void onByte(char c)
    {
        switch (m_mode) {
        case Echo:
            port.write(&c, 1);
            return;
        case Fixed:
            if (c == BillAcceptor::kCmdPoll && !m_answer.isEmpty())
                port.write(m_answer);
            return;
        case Ict:
        case IctAfterPowerUp:
            if (c == BillAcceptor::kCmdAck)
                m_ready = true;
            else if (c == BillAcceptor::kCmdEnable || c == BillAcceptor::kCmdInhibit)
                m_state = c;
            else if (c == BillAcceptor::kCmdPoll && m_ready)
                port.write(&m_state, 1);
            else if (c == BillAcceptor::kCmdPoll)
                send(QByteArray("\x80\x8F", 2)); // until its power-up is acknowledged
            return;
        }
    }

    Mode m_mode;
    QByteArray m_answer;
    bool m_ready = true;
    char m_state = BillAcceptor::kCmdInhibit;
};

// Plays the ICT106 side of the line through the test's end of a pty pair.
class TestBillAcceptor : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_pty = std::make_unique<PtyPair>(m_dir.path());
        if (!m_pty->start())
            QSKIP("socat is not available");
        m_peer = std::make_unique<QSerialPort>();
        m_peer->setPortName(m_pty->peerLink);
        QVERIFY(m_peer->open(QIODevice::ReadWrite));
        m_seen.clear();
    }
    void cleanup()
    {
        g_wallClockShiftMs = 0;
        m_peer.reset();
        m_pty.reset();
    }

    void denominations_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("value");
        QTest::newRow("10k") << 0x40 << 10000;
        QTest::newRow("500k") << 0x45 << 500000;
        QTest::newRow("below") << 0x3F << 0;
        QTest::newRow("above") << 0x46 << 0;
    }
    void denominations()
    {
        QFETCH(int, code);
        QFETCH(int, value);
        QCOMPARE(BillAcceptor::denominationForCode(quint8(code)), value);
    }

    void openInhibitsTheDevice()
    {
        BillAcceptor acceptor;
        QSignalSpy connected(&acceptor, &BillAcceptor::connectedChanged);
        QSignalSpy portName(&acceptor, &BillAcceptor::portNameChanged);
        QVERIFY(acceptor.openPort(m_pty->deviceLink));
        QVERIFY(acceptor.isConnected());
        QCOMPARE(acceptor.getPortName(), m_pty->deviceLink);
        QCOMPARE(connected.count(), 1);
        QCOMPARE(portName.count(), 1);
        QVERIFY(waitFor(QByteArray(1, BillAcceptor::kCmdInhibit)));
        acceptor.closePort();
        QVERIFY(!acceptor.isConnected());
        QCOMPARE(connected.count(), 2);
    }

    void missingPortFails()
    {
        BillAcceptor acceptor;
        QSignalSpy errors(&acceptor, &BillAcceptor::errorOccurred);
        QVERIFY(!acceptor.openPort(m_dir.path() + QStringLiteral("/nothing")));
        QVERIFY(!acceptor.isConnected());
        QCOMPARE(errors.count(), 1);
        QVERIFY(errors.at(0).at(0).toString().startsWith(QStringLiteral("Không thể mở ")));
    }

    void sessionCompletesWithLargerBill()
    {
        BillAcceptor acceptor;
        QVERIFY(acceptor.openPort(m_pty->deviceLink));
        QSignalSpy accepted(&acceptor, &BillAcceptor::billAccepted);
        QSignalSpy complete(&acceptor, &BillAcceptor::paymentComplete);
        acceptor.startSession(30000);
        QVERIFY(acceptor.isRunning());
        QVERIFY(waitFor(QByteArray(1, BillAcceptor::kCmdEnable)));
        device("\x42"); // 50 000 VND in escrow
        QTRY_COMPARE_WITH_TIMEOUT(complete.count(), 1, TestWaits::kLongMs);
        QCOMPARE(accepted.at(0).at(0).toInt(), 50000);
        QCOMPARE(accepted.at(0).at(1).toInt(), 50000);
        QCOMPARE(complete.at(0).at(0).toInt(), 50000);
        QVERIFY(!acceptor.isRunning());
        QVERIFY(waitFor(QByteArray("\x02\x5E", 2)));
    }

    void billOutsideSessionIsOverpayment()
    {
        BillAcceptor acceptor;
        QVERIFY(acceptor.openPort(m_pty->deviceLink));
        QSignalSpy over(&acceptor, &BillAcceptor::overpaymentReceived);
        device("\x40");
        QTRY_COMPARE_WITH_TIMEOUT(over.count(), 1, TestWaits::kLongMs);
        QCOMPARE(acceptor.getOverpaidAmount(), 10000);
        QVERIFY(waitFor(QByteArray(1, BillAcceptor::kCmdAck)));
        acceptor.startSession(0);
        QCOMPARE(acceptor.getOverpaidAmount(), 0); // not this payment's: booked on its own
        // Without a required amount every bill counts and the session never ends by itself.
        device("\x41");
        QTRY_COMPARE_WITH_TIMEOUT(acceptor.getReceivedAmount(), 20000, TestWaits::kLongMs);
        device("\x3E\x41"); // the next bill follows a status answer
        QTRY_COMPARE_WITH_TIMEOUT(acceptor.getReceivedAmount(), 40000, TestWaits::kLongMs);
        QVERIFY(acceptor.isRunning());
    }

    void powerUpHandling()
    {
        BillAcceptor acceptor;
        QVERIFY(acceptor.openPort(m_pty->deviceLink));
        QVERIFY(waitFor(QByteArray(1, BillAcceptor::kCmdInhibit)));
        m_seen.clear();
        device("\x80\x8F"); // 0x80 ignored, 0x8F is the power-up
        QVERIFY(waitFor(QByteArray("\x02\x5E", 2)));
        acceptor.startSession(100000);
        m_seen.clear();
        device("\x8F");
        QVERIFY(waitFor(QByteArray("\x02\x3E", 2)));
    }

    void deviceFaultsReachTheScreen()
    {
        BillAcceptor acceptor;
        QVERIFY(acceptor.openPort(m_pty->deviceLink));
        QSignalSpy errors(&acceptor, &BillAcceptor::errorOccurred);
        device("\x22\x21\x24");
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 2, TestWaits::kLongMs);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Tiền bị kẹt — vui lòng gỡ tờ tiền và thử lại"));
        QCOMPARE(errors.at(1).at(0).toString(), QStringLiteral("Khay chứa tiền đang mở — vui lòng đóng lại"));
        QVERIFY(acceptor.isConnected());
    }

    void closeDuringSession()
    {
        BillAcceptor acceptor;
        QVERIFY(acceptor.openPort(m_pty->deviceLink));
        acceptor.startSession(50000);
        device("\x40");
        QTRY_COMPARE_WITH_TIMEOUT(acceptor.getReceivedAmount(), 10000, TestWaits::kLongMs);
        acceptor.closePort();
        // The guest's money is not wiped by closing the port.
        QCOMPARE(acceptor.getReceivedAmount(), 10000);
        QVERIFY(!acceptor.isConnected() && !acceptor.isRunning() && !acceptor.isReconnecting() && !acceptor.isScanning());
        // stopSession while closed keeps nothing running and touches nothing else.
        acceptor.stopSession();
        QVERIFY(!acceptor.isRunning());
    }


    void everyDenominationIsCredited_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("credited");
        QTest::newRow("10 000") << QByteArray("\x40") << 10000;
        QTest::newRow("20 000") << QByteArray("\x41") << 20000;
        QTest::newRow("50 000") << QByteArray("\x42") << 50000;
        QTest::newRow("100 000") << QByteArray("\x43") << 100000;
        QTest::newRow("200 000") << QByteArray("\x44") << 200000;
        QTest::newRow("500 000") << QByteArray("\x45") << 500000;
        QTest::newRow("rejected by the device") << QByteArray("\x29") << 0;
        QTest::newRow("jam, then the bill is taken") << QByteArray("\x22\x83\x42") << 50000;
        // A stray text on the line is not money, even with an escrow-looking byte in it.
        QTest::newRow("text HELLO") << QByteArray("HELLO") << 0;
    }
    void everyDenominationIsCredited()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, credited);
        BillAcceptor acceptor;
        QVERIFY(acceptor.openPort(m_pty->deviceLink));
        QSignalSpy errors(&acceptor, &BillAcceptor::errorOccurred);
        acceptor.startSession(0);
        QVERIFY(waitFor(QByteArray(1, BillAcceptor::kCmdEnable)));
        m_seen.clear();
        m_peer->write(bytes);
        if (credited > 0) {
            QTRY_COMPARE_WITH_TIMEOUT(acceptor.getReceivedAmount(), credited, TestWaits::kLongMs);
        } else {
            QTest::qWait(500); // a check that no money comes: it can only watch for a while
            QCOMPARE(acceptor.getReceivedAmount(), 0);
        }
        if (credited > 0)
            QVERIFY(m_seen.contains(BillAcceptor::kCmdAck) || waitFor(QByteArray(1, BillAcceptor::kCmdAck)));
        else // a check that no bill is taken: it can only watch for a while
            QVERIFY(!m_seen.contains(BillAcceptor::kCmdAck) && !waitFor(QByteArray(1, BillAcceptor::kCmdAck), 3000));
        QCOMPARE(acceptor.getOverpaidAmount(), 0);
        QVERIFY(acceptor.isRunning());
        if (bytes.startsWith('\x22')) {
            QCOMPARE(errors.count(), 1);
            QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Tiền bị kẹt — vui lòng gỡ tờ tiền và thử lại"));
        }
    }

    void billIsCountedOnlyWhenAcceptByteWasWritten()
    {
        BillAcceptor acceptor;
        QVERIFY(acceptor.openPort(m_pty->deviceLink));
        acceptor.startSession(100000);
        QVERIFY(waitFor(QByteArray(1, BillAcceptor::kCmdEnable)));
        QSignalSpy accepted(&acceptor, &BillAcceptor::billAccepted);
        acceptor.failNextWritesForTesting(1);
        device("\x42");
        QTest::qWait(400);
        QCOMPARE(acceptor.getReceivedAmount(), 0); // the device returns the bill
        QCOMPARE(accepted.count(), 0);
        device("\x42");
        QTRY_COMPARE_WITH_TIMEOUT(acceptor.getReceivedAmount(), 50000, TestWaits::kLongMs);
    }

    // A guest puts in part of the price and leaves the cash tab: the next payment, maybe another
    // guest's, starts from nothing, and the money left goes to the books on its own, named for its
    // session. Counted money is in the database file from the moment it is counted, so the next
    // start books what a stopped program left; a record that cannot be written is tried again.
    void partialCashIsNeverTheNextPaymentsCredit()
    {
        TestSandbox sandbox;
        const QString dbPath = sandbox.filePath(QStringLiteral("cash.db"));
        CashRecords booked;
        {
            DatabaseManager db;
            QVERIFY(db.initialize(dbPath));
            BillAcceptor acceptor;
            acceptor.setDatabase(&db);
            acceptor.setCashRecordWriter(booked.writer());
            QVERIFY(acceptor.openPort(m_pty->deviceLink));
            acceptor.startSession(100000, 7, QStringLiteral("Gala"), QStringLiteral("session_A"));
            device("\x41");
            QTRY_COMPARE_WITH_TIMEOUT(acceptor.getReceivedAmount(), 20000, TestWaits::kLongMs);
            acceptor.stopSession();
            QCOMPARE(acceptor.getReceivedAmount(), 0);
            QCOMPARE(booked.list.size(), 1);
            const RevenueRecord &left = booked.list[0];
            QCOMPARE(left.source, QStringLiteral("cash_left"));
            QCOMPARE(left.paymentMethod, QStringLiteral("cash"));
            QCOMPARE(left.cashReceived, 20000);
            QCOMPARE(left.changeAmount, 20000); // all of it to hand back
            QCOMPARE(left.eventId, 7);
            QCOMPARE(left.eventName, QStringLiteral("Gala"));
            QCOMPARE(left.sessionId, QStringLiteral("session_A"));
            QCOMPARE(left.note, QStringLiteral("Tien khach bo lai: chua du tien, khach da roi man hinh thanh toan (can "
                                               "tra lai khach bang tay): 20000"));

            // The next guest pays the whole price.
            QSignalSpy complete(&acceptor, &BillAcceptor::paymentComplete);
            acceptor.startSession(100000, 7, QStringLiteral("Gala"), QStringLiteral("session_B"));
            QCOMPARE(acceptor.getReceivedAmount(), 0);
            device("\x42");
            QTRY_COMPARE_WITH_TIMEOUT(acceptor.getReceivedAmount(), 50000, TestWaits::kLongMs);
            QCOMPARE(complete.count(), 0);
            QVERIFY(storedSetting(dbPath, CashCredit::kStateKey).contains(QStringLiteral("\"received\":50000")));
            booked.work = false; // the program stops here, with the database failing
        }
        DatabaseManager db;
        QVERIFY(db.initialize(dbPath));
        BillAcceptor acceptor;
        acceptor.setDatabase(&db);
        QCOMPARE(acceptor.getReceivedAmount(), 0);
        acceptor.setCashRecordWriter(booked.writer());
        QCOMPARE(booked.list.size(), 1);
        QCOMPARE(acceptor.books().left().size(), 1);
        booked.work = true;
        QVERIFY(acceptor.openPort(m_pty->deviceLink));
        acceptor.startSession(100000, 7, QStringLiteral("Gala"), QStringLiteral("session_C"));
        QCOMPARE(booked.list.size(), 2);
        QCOMPARE(booked.list[1].cashReceived, 50000);
        QCOMPARE(booked.list[1].sessionId, QStringLiteral("session_B"));
        QVERIFY(acceptor.books().left().isEmpty());
        QCOMPARE(acceptor.getReceivedAmount(), 0);
        QVERIFY(acceptor.isRunning());
    }

    // A note is kept only once the books hold it. The booking waits a while for another
    // connection's write lock (the booth's own session save holds it for moments) without holding
    // the GUI thread: a lock that passes in time costs the guest nothing, and the note is booked
    // once. A lock that outlasts the wait: no accept byte goes out (the device hands the note
    // back), the guest is not credited and the screen is told; the books still hold exactly what
    // the guest was credited, so a kill now loses nothing. Once the lock goes the next note is taken.
    void noteArrivingWhileTheFileIsLocked_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::newRow("lock passes within the wait") << 500;
        QTest::newRow("lock outlasts the wait") << -1;
    }
    void noteArrivingWhileTheFileIsLocked()
    {
        QFETCH(int, holdMs);
        TestSandbox sandbox;
        const QString dbPath = sandbox.filePath(QStringLiteral("cash.db"));
        DatabaseManager db;
        QVERIFY(db.initialize(dbPath));
        BillAcceptor acceptor;
        acceptor.setDatabase(&db);
        QVERIFY(acceptor.openPort(m_pty->deviceLink));
        acceptor.startSession(100000, 7, QStringLiteral("Gala"), QStringLiteral("session_A"));
        QVERIFY(waitFor(QByteArray(1, BillAcceptor::kCmdEnable)));
        device("\x40");
        QTRY_COMPARE_WITH_TIMEOUT(acceptor.getReceivedAmount(), 10000, TestWaits::kLongMs);
        QVERIFY(waitFor(QByteArray(1, BillAcceptor::kCmdAck)));
        m_seen.clear();

        QSignalSpy errors(&acceptor, &BillAcceptor::errorOccurred);
        QSignalSpy accepted(&acceptor, &BillAcceptor::billAccepted);
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
            other.setDatabaseName(dbPath);
            QVERIFY(other.open());
            QSqlQuery begin(other);
            QVERIFY(begin.exec(QStringLiteral("BEGIN IMMEDIATE")));
            // The GUI thread keeps turning while the note is booked.
            int ticks = 0;
            QTimer tick;
            connect(&tick, &QTimer::timeout, this, [&ticks] { ++ticks; });
            tick.start(20);
            device("\x3E"); // a status answer: the device may take another note
            device("\x41");
            if (holdMs > 0) {
                QTest::qWait(holdMs);
                QCOMPARE(acceptor.getReceivedAmount(), 10000); // not accepted before it is booked
                QVERIFY(QSqlQuery(other).exec(QStringLiteral("ROLLBACK")));
                QTRY_COMPARE_WITH_TIMEOUT(acceptor.getReceivedAmount(), 30000, TestWaits::kLongMs);
                QCOMPARE(accepted.count(), 1);
                QCOMPARE(errors.count(), 0);
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(errors.count() == 1, TestWaits::kLongMs);
                QCOMPARE(errors.at(0).at(0).toString(),
                         QStringLiteral("Không ghi được tiền vào sổ — máy trả lại tờ tiền, vui lòng thử lại sau"));
                QCOMPARE(acceptor.getReceivedAmount(), 10000);
                QVERIFY(QSqlQuery(other).exec(QStringLiteral("ROLLBACK")));
            }
            QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("locker"));
        m_peer->waitForReadyRead(200);
        m_seen += m_peer->readAll();
        m_seen.replace(QByteArray(1, BillAcceptor::kCmdPoll), QByteArray());
        const int credited = holdMs > 0 ? 30000 : 10000;
        QCOMPARE(m_seen.count(BillAcceptor::kCmdAck), holdMs > 0 ? 1 : 0);
        QCOMPARE(acceptor.books().received(), credited);
        QVERIFY(storedSetting(dbPath, CashCredit::kStateKey).contains(QStringLiteral("\"received\":%1").arg(credited)));

        m_seen.clear();
        device("\x3E");
        device("\x41");
        QTRY_COMPARE_WITH_TIMEOUT(acceptor.getReceivedAmount(), credited + 20000, TestWaits::kLongMs);
        QVERIFY(waitFor(QByteArray(1, BillAcceptor::kCmdAck)));
        QVERIFY(storedSetting(dbPath, CashCredit::kStateKey).contains(QStringLiteral("\"received\":%1").arg(credited + 20000)));
    }

    // Complete but not yet recorded, the money stays in the books; the record spends it, and a
    // record that cannot be written spends nothing. A payment screen that goes away before its
    // record books the money on its own.
    void completedPaymentIsSpentOnlyByItsRecord()
    {
        TestSandbox sandbox;
        DatabaseManager db;
        QVERIFY(db.initialize(sandbox.filePath(QStringLiteral("cash.db"))));
        CashRecords booked;
        BillAcceptor acceptor;
        acceptor.setDatabase(&db);
        acceptor.setCashRecordWriter(booked.writer());
        QVERIFY(acceptor.openPort(m_pty->deviceLink));
        QSignalSpy complete(&acceptor, &BillAcceptor::paymentComplete);
        acceptor.startSession(40000, 1, QString(), QStringLiteral("s1"));
        device("\x42");
        QTRY_COMPARE_WITH_TIMEOUT(complete.count(), 1, TestWaits::kLongMs);
        QCOMPARE(acceptor.books().received(), 50000);
        const QVariantMap record{{QStringLiteral("eventId"), 1}, {QStringLiteral("sessionId"), QStringLiteral("s1")},
                                 {QStringLiteral("printCount"), 1}, {QStringLiteral("amountRequired"), 40000},
                                 {QStringLiteral("cashReceived"), 50000}, {QStringLiteral("changeAmount"), 10000},
                                 {QStringLiteral("cutMode"), 1}};
        booked.work = false;
        QVERIFY(!acceptor.recordPayment(record, 0));
        QCOMPARE(acceptor.books().received(), 50000);
        QVERIFY(storedSetting(db.database().databaseName(), CashCredit::kStateKey).contains(QStringLiteral("\"received\":50000")));
        booked.work = true;
        QVERIFY(acceptor.recordPayment(record, 0));
        QCOMPARE(booked.list.size(), 1);
        QCOMPARE(booked.list[0].source, QStringLiteral("session"));
        QCOMPARE(booked.list[0].paymentMethod, QStringLiteral("cash"));
        QCOMPARE(booked.list[0].cashReceived, 50000);
        QCOMPARE(booked.list[0].changeAmount, 10000);
        QCOMPARE(booked.list[0].cutMode, 1);
        acceptor.stopSession();
        QCOMPARE(booked.list.size(), 1);
        QCOMPARE(acceptor.books().received(), 0);

        acceptor.startSession(40000, 1, QString(), QStringLiteral("s2"));
        device("\x42");
        QTRY_COMPARE_WITH_TIMEOUT(complete.count(), 2, TestWaits::kLongMs);
        acceptor.stopSession(); // gone before its record
        QCOMPARE(booked.list.size(), 2);
        QCOMPARE(booked.list[1].source, QStringLiteral("cash_left"));
        QCOMPARE(booked.list[1].cashReceived, 50000);
        QVERIFY(booked.list[1].note.startsWith(QStringLiteral("Tien khach da tra du nhung chua ghi duoc")));
        QCOMPARE(booked.list[1].sessionId, QStringLiteral("s2"));
    }

    // Bills taken while no payment runs are for staff to hand back: booked on their own at the
    // next payment's start, never in that payment's change. Bills taken after a payment completed
    // belong to it, for as much as its record names.
    void overpaymentIsNeverAnotherGuestsChange()
    {
        TestSandbox sandbox;
        DatabaseManager db;
        QVERIFY(db.initialize(sandbox.filePath(QStringLiteral("cash.db"))));
        CashRecords booked;
        BillAcceptor acceptor;
        acceptor.setDatabase(&db);
        acceptor.setCashRecordWriter(booked.writer());
        QVERIFY(acceptor.openPort(m_pty->deviceLink));
        device("\x40");
        QTRY_COMPARE_WITH_TIMEOUT(acceptor.getOverpaidAmount(), 10000, TestWaits::kLongMs);
        QVERIFY(db.getSetting(CashCredit::kStateKey).contains(QStringLiteral("\"overpaid\":10000")));
        acceptor.startSession(50000, 2, QString(), QStringLiteral("s3"));
        QCOMPARE(acceptor.getOverpaidAmount(), 0);
        QCOMPARE(booked.list.size(), 1);
        QCOMPARE(booked.list[0].cashReceived, 10000);
        QCOMPARE(booked.list[0].note, QStringLiteral("Tien du ngoai phien (may da nuot, can tra lai khach bang tay): 10000"));

        QSignalSpy complete(&acceptor, &BillAcceptor::paymentComplete);
        device(">\x42");
        QTRY_COMPARE_WITH_TIMEOUT(complete.count(), 1, TestWaits::kLongMs);
        device(">\x41"); // after the amount was reached, before the record
        QTRY_COMPARE_WITH_TIMEOUT(acceptor.getOverpaidAmount(), 20000, TestWaits::kLongMs);
        QVERIFY(acceptor.recordPayment({{QStringLiteral("sessionId"), QStringLiteral("s3")},
                                        {QStringLiteral("cashReceived"), 70000}, {QStringLiteral("changeAmount"), 20000}},
                                       20000));
        QCOMPARE(acceptor.getOverpaidAmount(), 0);
        acceptor.stopSession();
        QCOMPARE(booked.list.size(), 2);
        QCOMPARE(booked.list[1].source, QStringLiteral("session"));
        QCOMPARE(acceptor.books().overpaid(), 0);
        QVERIFY(acceptor.books().left().isEmpty());
    }

    // A step of the wall clock (an hour ahead, as a time sync may make it) is no silence on the
    // line: the payment goes on and the next note is taken.
    void wallClockStepKeepsTheLine()
    {
        BillAcceptor acceptor;
        QVERIFY(acceptor.openPort(m_pty->deviceLink));
        acceptor.startSession(100000);
        QVERIFY(waitFor(QByteArray(1, BillAcceptor::kCmdEnable)));
        QSignalSpy errors(&acceptor, &BillAcceptor::errorOccurred);
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        g_wallClockShiftMs = 3600 * 1000;
        QVERIFY(QDateTime::currentMSecsSinceEpoch() - before >= 3599 * 1000); // Qt sees the step
        QVERIFY(waitForPolls(10));
        QVERIFY(acceptor.isConnected());
        QVERIFY(acceptor.isRunning());
        QCOMPARE(errors.count(), 0);
        device("\x40");
        QTRY_COMPARE_WITH_TIMEOUT(acceptor.getReceivedAmount(), 10000, TestWaits::kLongMs);
        QVERIFY(waitFor(QByteArray(1, BillAcceptor::kCmdAck)));
    }

    // One failed read is tried again (a loaded machine sees one now and then); only failures in
    // a row lose the line.
    void failedReadIsRetried_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("lost");
        QTest::newRow("one failed read") << 1 << false;
        QTest::newRow("one short of losing the line") << BillAcceptor::kReadFailuresToLoseLine - 1 << false;
        QTest::newRow("failed reads in a row") << BillAcceptor::kReadFailuresToLoseLine << true;
    }
    void failedReadIsRetried()
    {
        QFETCH(int, failures);
        QFETCH(bool, lost);
        BillAcceptor acceptor;
        QVERIFY(acceptor.openPort(m_pty->deviceLink));
        acceptor.startSession(100000);
        QVERIFY(waitFor(QByteArray(1, BillAcceptor::kCmdEnable)));
        QSignalSpy errors(&acceptor, &BillAcceptor::errorOccurred);
        acceptor.failNextReadsForTesting(failures);
        if (lost) {
            QTRY_VERIFY_WITH_TIMEOUT(!acceptor.isConnected(), TestWaits::kLongMs);
            QVERIFY(acceptor.isReconnecting());
            QCOMPARE(errors.last().at(0).toString(), QStringLiteral("Mất kết nối đầu đọc tiền — đang thử kết nối lại..."));
            return;
        }
        QVERIFY(waitForPolls(failures + 3));
        QVERIFY(acceptor.isConnected());
        QCOMPARE(errors.count(), 0);
        device("\x41");
        QTRY_COMPARE_WITH_TIMEOUT(acceptor.getReceivedAmount(), 20000, TestWaits::kLongMs);
    }

    // The books' write right after the accept byte finds the file locked by another program: the
    // note counts at once and the books are written once the lock passes. Until then the file
    // holds the note as pending, which a start would show as uncertain, never book either way.
    void booksAfterTheAcceptByteWaitForTheLock()
    {
        TestSandbox sandbox;
        const QString dbPath = sandbox.filePath(QStringLiteral("cash.db"));
        {
            DatabaseManager db;
            QVERIFY(db.initialize(dbPath));
            BillAcceptor acceptor;
            acceptor.setDatabase(&db);
            QVERIFY(acceptor.openPort(m_pty->deviceLink));
            acceptor.startSession(100000, 7, QStringLiteral("Gala"), QStringLiteral("session_A"));
            QVERIFY(waitFor(QByteArray(1, BillAcceptor::kCmdEnable)));
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
            other.setDatabaseName(dbPath);
            QVERIFY(other.open());
            acceptor.setAcceptHookForTesting([&other](bool sent) {
                if (sent)
                    QSqlQuery(other).exec(QStringLiteral("BEGIN IMMEDIATE"));
            });
            device("\x41");
            QTRY_COMPARE_WITH_TIMEOUT(acceptor.getReceivedAmount(), 20000, TestWaits::kLongMs);
            QVERIFY(waitFor(QByteArray(1, BillAcceptor::kCmdAck)));
            const QString held = storedSetting(dbPath, CashCredit::kStateKey);
            QVERIFY2(held.contains(QStringLiteral("\"pending\":{")) && held.contains(QStringLiteral("\"amount\":20000")),
                     qPrintable(held));
            QVERIFY(acceptor.books().unsaved());
            QVERIFY(QSqlQuery(other).exec(QStringLiteral("ROLLBACK")));
            QTRY_VERIFY_WITH_TIMEOUT(!acceptor.books().unsaved(), TestWaits::kLongMs);
            const QString written = storedSetting(dbPath, CashCredit::kStateKey);
            QVERIFY2(!written.contains(QStringLiteral("\"pending\"")) && written.contains(QStringLiteral("\"received\":20000")),
                     qPrintable(written));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("locker"));
        DatabaseManager db;
        QVERIFY(db.initialize(dbPath));
        BillAcceptor acceptor;
        CashRecords booked;
        acceptor.setDatabase(&db);
        acceptor.setCashRecordWriter(booked.writer());
        QVERIFY(acceptor.uncertainNotes().isEmpty());
        QCOMPARE(booked.list.size(), 1);
        QCOMPARE(booked.list[0].cashReceived, 20000);
    }

    void deviceLostWhileIdleIsNoticed()
    {
        BillAcceptor acceptor;
        QVERIFY(acceptor.openPort(m_pty->deviceLink));
        QSignalSpy errors(&acceptor, &BillAcceptor::errorOccurred);
        m_peer.reset();
        m_pty->stop(); // the adapter is pulled
        QTRY_VERIFY_WITH_TIMEOUT(!acceptor.isConnected(), TestWaits::kLongMs);
        QVERIFY(acceptor.isReconnecting());
        QCOMPARE(errors.last().at(0).toString(), QStringLiteral("Mất kết nối đầu đọc tiền — đang thử kết nối lại..."));
    }

    // Unplugged mid-payment and plugged into another port: three tries on the old port, then a
    // scan finds the new one; the session goes on with the money already counted, without
    // waiting for a power-up code that a device that kept its power never sends.
    void unplugAndReconnectOnAnotherPort()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("b"));
        PtyPair other(m_dir.path() + QStringLiteral("/b"));
        QVERIFY(other.start());
        BillAcceptor acceptor;
        acceptor.setPortLister([&] { return QStringList{other.deviceLink}; });
        QVERIFY(acceptor.openPort(m_pty->deviceLink));
        acceptor.startSession(100000);
        device("\x41");
        QTRY_COMPARE_WITH_TIMEOUT(acceptor.getReceivedAmount(), 20000, TestWaits::kLongMs);

        m_peer.reset();
        m_pty->stop();
        QTRY_VERIFY_WITH_TIMEOUT(acceptor.isReconnecting(), TestWaits::kLongMs);
        DeviceScript device2(other.peerLink, DeviceScript::Ict);
        QVERIFY(device2.opened);
        QTRY_VERIFY_WITH_TIMEOUT(acceptor.isConnected(), TestWaits::kLongMs);
        QCOMPARE(acceptor.getPortName(), other.deviceLink);
        QTRY_VERIFY_WITH_TIMEOUT(acceptor.isRunning(), TestWaits::kLongMs);
        QCOMPARE(acceptor.getReceivedAmount(), 20000);
        device2.send(QByteArray("\x42", 1));
        QTRY_COMPARE_WITH_TIMEOUT(acceptor.getReceivedAmount(), 70000, TestWaits::kLongMs);
        QCOMPARE(acceptor.getOverpaidAmount(), 0);
    }

    // Only a line that holds the conversation is taken for the device: inhibit, status, enable,
    // status, inhibit, status, each answered as commanded.
    void probeConfirmsOnlyTheDevice_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("ICT106") << int(DeviceScript::Ict) << QByteArray() << true;
        QTest::newRow("ICT106 that powers up first") << int(DeviceScript::IctAfterPowerUp) << QByteArray() << true;
        QTest::newRow("always inhibited") << int(DeviceScript::Fixed) << QByteArray("\x5E") << false;
        QTest::newRow(">>") << int(DeviceScript::Fixed) << QByteArray(">>") << false;
        QTest::newRow(">>> ") << int(DeviceScript::Fixed) << QByteArray(">>> ") << false;
        QTest::newRow("@>>") << int(DeviceScript::Fixed) << QByteArray("@>>") << false;
        QTest::newRow("both states") << int(DeviceScript::Fixed) << QByteArray("^>") << false;
        QTest::newRow("power-up pair alone") << int(DeviceScript::Fixed) << QByteArray("\x80\x8F") << false;
        QTest::newRow("echo") << int(DeviceScript::Echo) << QByteArray() << false;
        QTest::newRow("silent") << int(DeviceScript::Fixed) << QByteArray() << false;
        QTest::newRow("chatty device with a caret") << int(DeviceScript::Fixed) << QByteArray("HELLO^") << false;
    }
    void probeConfirmsOnlyTheDevice()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, answer);
        QFETCH(bool, confirmed);
        m_peer.reset();
        DeviceScript script(m_pty->peerLink, DeviceScript::Mode(mode), answer);
        QVERIFY(script.opened);
        const QString port = m_pty->deviceLink;
        QFuture<bool> probe = QtConcurrent::run([port] { return BillAcceptor::probePort(port); });
        QTRY_VERIFY_WITH_TIMEOUT(probe.isFinished(), TestWaits::kLongMs);
        QCOMPARE(probe.result(), confirmed);
        // Whatever it was, the line is left inhibited.
        QTRY_VERIFY_WITH_TIMEOUT(script.heard.endsWith(BillAcceptor::kCmdInhibit), TestWaits::kLongMs);
    }

    // On a confirmed port, escrow bytes count as bills only the way a validator offers them: one
    // per read, and the next only after a status answer.
    void billsNeedTheDeviceBetweenThem_data()
    {
        QTest::addColumn<QByteArrayList>("chunks");
        QTest::addColumn<int>("credited");
        QTest::newRow("one bill") << QByteArrayList{"@"} << 10000;
        QTest::newRow("a row of escrow codes") << QByteArrayList{"@ABCDE"} << 10000;
        QTest::newRow("same code again and again") << QByteArrayList{"@@@@"} << 10000;
        QTest::newRow("two reads, no status between") << QByteArrayList{"@", "@"} << 10000;
        QTest::newRow("status between") << QByteArrayList{"@", ">", "A"} << 30000;
        QTest::newRow("status first in the read") << QByteArrayList{"@", ">A"} << 30000;
        QTest::newRow("status after the bill in one read") << QByteArrayList{"@>", "A"} << 10000;
        QTest::newRow("busy counts as an answer") << QByteArrayList{"@", "\x71", "B"} << 60000;
    }
    void billsNeedTheDeviceBetweenThem()
    {
        QFETCH(QByteArrayList, chunks);
        QFETCH(int, credited);
        BillAcceptor acceptor;
        QVERIFY(acceptor.openPort(m_pty->deviceLink));
        acceptor.startSession(0);
        QVERIFY(waitFor(QByteArray(1, BillAcceptor::kCmdEnable)));
        for (const QByteArray &chunk : chunks) {
            m_peer->write(chunk);
            m_peer->flush();
            QTest::qWait(2 * BillAcceptor::kPollIntervalMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(acceptor.getReceivedAmount(), credited, TestWaits::kLongMs);
        QTest::qWait(200); // and no more than that: a check that nothing more comes watches for a while
        QCOMPARE(acceptor.getReceivedAmount(), credited);
    }

    void scanSkipsExcludedPortAndRetriesAfterFailedAdoption()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("b"));
        PtyPair shutter(m_dir.path() + QStringLiteral("/b"));
        QVERIFY(shutter.start());
        DeviceScript shutterSide(shutter.peerLink, QByteArray(1, 0x5E));
        m_peer.reset();
        DeviceScript validator(m_pty->peerLink, DeviceScript::Ict);
        BillAcceptor acceptor;
        acceptor.setPortLister([&] { return QStringList{shutter.deviceLink, m_pty->deviceLink}; });
        acceptor.setExcludedPorts({shutter.deviceLink});
        // The device vanishes between the probe and the reopen on the GUI thread.
        bool pulled = false;
        connect(&acceptor, &BillAcceptor::scanningChanged, this, [&] {
            if (!acceptor.isScanning() && !pulled) {
                pulled = true;
                validator.port.close();
                m_pty->stop();
            }
        });
        QSignalSpy scanning(&acceptor, &BillAcceptor::scanningChanged);
        acceptor.startBackgroundScan();
        QTRY_VERIFY_WITH_TIMEOUT(pulled, TestWaits::kLongMs);
        QVERIFY(!acceptor.isConnected());
        // The scan goes on instead of stopping for good.
        QTRY_VERIFY_WITH_TIMEOUT(scanning.count() >= 3, TestWaits::kLongMs);
        QVERIFY(shutterSide.heard.isEmpty());
    }

private:
    static QString storedSetting(const QString &dbPath, const char *key)
    {
        QString value;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
            db.setDatabaseName(dbPath);
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("SELECT value FROM app_settings WHERE key = ?"));
                q.addBindValue(QString::fromLatin1(key));
                if (q.exec() && q.next())
                    value = q.value(0).toString();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("peek"));
        return value;
    }
    void device(const char *bytes)
    {
        m_peer->write(bytes, qstrlen(bytes) ? qstrlen(bytes) : 1);
        m_peer->flush();
    }
    // Waits until the program has sent `count` more status requests.
    bool waitForPolls(int count)
    {
        int polls = 0;
        return QTest::qWaitFor([&] {
            m_peer->waitForReadyRead(20);
            polls += int(m_peer->readAll().count(BillAcceptor::kCmdPoll));
            return polls >= count;
        }, TestWaits::kLongMs);
    }
    // Waits until the bytes the program sent contain `expected` in order.
    bool waitFor(const QByteArray &expected, int ms = TestWaits::kLongMs)
    {
        return QTest::qWaitFor([&] {
            m_peer->waitForReadyRead(20);
            m_seen += m_peer->readAll();
            m_seen.replace(QByteArray(1, BillAcceptor::kCmdPoll), QByteArray()); // status polls are noise here
            return m_seen.contains(expected);
        }, ms);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<PtyPair> m_pty;
    std::unique_ptr<QSerialPort> m_peer;
    QByteArray m_seen;
};

QTEST_GUILESS_MAIN(TestBillAcceptor)
#include "tst_billacceptor.moc"
