#include "peripherals/billacceptor.h"
#include "ptypair.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestBillAcceptor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_pty = std::make_unique<PtyPair>(m_dir.path());
        if (!m_pty->start())
            QSKIP("socat is not available");
        m_peer.setPortName(m_pty->peerLink);
        QVERIFY(m_peer.open(QIODevice::ReadWrite));
    }
    void cleanupTestCase()
    {
        m_peer.close();
        m_pty.reset();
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
        // An idle device is told to refuse bills.
        QTRY_VERIFY(m_peer.bytesAvailable() > 0 || m_peer.waitForReadyRead(50));
        QCOMPARE(m_peer.readAll(), QByteArray(1, BillAcceptor::kCmdInhibit));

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

private:
    QTemporaryDir m_dir;
    std::unique_ptr<PtyPair> m_pty;
    QSerialPort m_peer;
};

QTEST_GUILESS_MAIN(TestBillAcceptor)
#include "tst_billacceptor.moc"
