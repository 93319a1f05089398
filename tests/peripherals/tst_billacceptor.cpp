#include "peripherals/billacceptor.h"
#include "ptypair.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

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
        QVERIFY(acceptor.connected());
        QCOMPARE(acceptor.portName(), m_pty->deviceLink);
        QCOMPARE(connected.count(), 1);
        QCOMPARE(portName.count(), 1);
        QVERIFY(waitFor(QByteArray(1, BillAcceptor::kCmdInhibit)));
        acceptor.closePort();
        QVERIFY(!acceptor.connected());
        QCOMPARE(connected.count(), 2);
    }

    void missingPortFails()
    {
        BillAcceptor acceptor;
        QSignalSpy errors(&acceptor, &BillAcceptor::errorOccurred);
        QVERIFY(!acceptor.openPort(m_dir.path() + QStringLiteral("/nothing")));
        QVERIFY(!acceptor.connected());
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
        QVERIFY(acceptor.running());
        QVERIFY(waitFor(QByteArray(1, BillAcceptor::kCmdEnable)));
        device("\x42"); // 50 000 VND in escrow
        QTRY_COMPARE(complete.count(), 1);
        QCOMPARE(accepted.at(0).at(0).toInt(), 50000);
        QCOMPARE(accepted.at(0).at(1).toInt(), 50000);
        QCOMPARE(complete.at(0).at(0).toInt(), 50000);
        QVERIFY(!acceptor.running());
        QVERIFY(waitFor(QByteArray("\x02\x5E", 2)));
    }

    void billOutsideSessionIsOverpayment()
    {
        BillAcceptor acceptor;
        QVERIFY(acceptor.openPort(m_pty->deviceLink));
        QSignalSpy over(&acceptor, &BillAcceptor::overpaymentReceived);
        device("\x40");
        QTRY_COMPARE(over.count(), 1);
        QCOMPARE(acceptor.overpaidAmount(), 10000);
        QVERIFY(waitFor(QByteArray(1, BillAcceptor::kCmdAck)));
        acceptor.startSession(0);
        QCOMPARE(acceptor.overpaidAmount(), 0);
        // Without a required amount every bill counts and the session never ends by itself.
        device("\x41\x41");
        QTRY_COMPARE(acceptor.receivedAmount(), 40000);
        QVERIFY(acceptor.running());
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
        QTRY_COMPARE(errors.count(), 2);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Tiền bị kẹt — vui lòng gỡ tờ tiền và thử lại"));
        QCOMPARE(errors.at(1).at(0).toString(), QStringLiteral("Khay chứa tiền đang mở — vui lòng đóng lại"));
        QVERIFY(acceptor.connected());
    }

    void closeDuringSession()
    {
        BillAcceptor acceptor;
        QVERIFY(acceptor.openPort(m_pty->deviceLink));
        acceptor.startSession(50000);
        device("\x40");
        QTRY_COMPARE(acceptor.receivedAmount(), 10000);
        acceptor.closePort();
        QCOMPARE(acceptor.receivedAmount(), 0);
        QVERIFY(!acceptor.connected() && !acceptor.running() && !acceptor.reconnecting() && !acceptor.scanning());
        // stopSession while closed keeps nothing running and touches nothing else.
        acceptor.stopSession();
        QVERIFY(!acceptor.running());
    }

private:
    void device(const char *bytes)
    {
        m_peer->write(bytes, qstrlen(bytes) ? qstrlen(bytes) : 1);
        m_peer->flush();
    }
    // Waits until the bytes the program sent contain `expected` in order.
    bool waitFor(const QByteArray &expected)
    {
        return QTest::qWaitFor([&] {
            m_peer->waitForReadyRead(20);
            m_seen += m_peer->readAll();
            m_seen.replace(QByteArray(1, BillAcceptor::kCmdPoll), QByteArray()); // status polls are noise here
            return m_seen.contains(expected);
        }, 3000);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<PtyPair> m_pty;
    std::unique_ptr<QSerialPort> m_peer;
    QByteArray m_seen;
};

QTEST_GUILESS_MAIN(TestBillAcceptor)
#include "tst_billacceptor.moc"
