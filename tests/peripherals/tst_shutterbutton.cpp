/*
 * Tests ShutterButton against a pseudo-terminal pair rather than real hardware. Before each test,
 * init creates a PtyPair in a temporary folder and opens its peer end as a QSerialPort. The test
 * writes bytes to that peer, and the button reads them from the device link. Each test builds its
 * own ShutterButton and watches its signals with QSignalSpy. The tests cover a refused empty name,
 * a missing port, bytes merged into presses with a 300 ms hold-off, baud kept on reopen, a lost
 * port, and closing.
 */
#include "peripherals/shutterbutton.h"
#include "ptypair.h"
#include "tests/common/testwaits.h"

#include <QSerialPort>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestShutterButton : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_pty = std::make_unique<PtyPair>(m_dir.path());
        // When the pair cannot start, the whole test is skipped rather than failed, since it needs
        // socat.
        if (!m_pty->start())
            QSKIP("socat is not available");
        m_peer.setPortName(m_pty->peerLink);
        QVERIFY(m_peer.open(QIODevice::ReadWrite));
    }
    void cleanup()
    {
        // The peer is closed before the pair is destroyed, undoing init in reverse order.
        m_peer.close();
        m_pty.reset();
    }

    void emptyNameIsRefused()
    {
        ShutterButton button;
        QSignalSpy errors(&button, &ShutterButton::errorOccurred);
        // An empty name is refused with exactly one errorOccurred signal and no connection.
        QVERIFY(!button.openPort(QString(), 9600));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Chưa chọn cổng cho nút bấm"));
        QVERIFY(!button.isConnected());
    }

    void missingPortReportsError()
    {
        ShutterButton button;
        QSignalSpy errors(&button, &ShutterButton::errorOccurred);
        // No test creates this path inside the temporary folder, so the open must fail.
        QVERIFY(!button.openPort(m_dir.path() + QStringLiteral("/nothing"), 9600));
        QCOMPARE(errors.count(), 1);
        QVERIFY(errors.at(0).at(0).toString().startsWith(QStringLiteral("Không thể mở ")));
    }

    void bytesBecomeMergedPresses()
    {
        ShutterButton button;
        QSignalSpy connected(&button, &ShutterButton::connectedChanged);
        QSignalSpy baud(&button, &ShutterButton::baudRateChanged);
        QVERIFY(button.openPort(m_pty->deviceLink, 19200));
        QVERIFY(button.isConnected());
        QCOMPARE(button.getBaudRate(), 19200);
        // A first successful open emits baudRateChanged and connectedChanged once each.
        QCOMPARE(baud.count(), 1);
        QCOMPARE(connected.count(), 1);
        QCOMPARE(button.getPortName(), m_pty->deviceLink);

        QSignalSpy presses(&button, &ShutterButton::pressed);
        // Bytes that arrive together count as a single press.
        m_peer.write("ab"); // two bytes, one press
        m_peer.flush();
        QTRY_COMPARE_WITH_TIMEOUT(presses.count(), 1, TestWaits::kLongMs);
        QElapsedTimer sincePress;
        sincePress.start();
        m_peer.write("c"); // within 300 ms of the press: dropped
        m_peer.flush();
        QTest::qWait(150);
        // Only while the 300 ms have not run out: a starved machine can read "c" later than that.
        if (sincePress.elapsed() < 300)
            QCOMPARE(presses.count(), 1);
        // 150 + 250 = 400 ms after the first press, past the 300 ms window, so "d" must count as
        // the second press.
        QTest::qWait(250);
        m_peer.write("d");
        m_peer.flush();
        QTRY_COMPARE_WITH_TIMEOUT(presses.count(), 2, TestWaits::kLongMs);
    }

    void reopenKeepsSpeedWithBaudZero()
    {
        ShutterButton button;
        QVERIFY(button.openPort(m_pty->deviceLink, 38400));
        QSignalSpy baud(&button, &ShutterButton::baudRateChanged);
        // Reopening with the baud omitted keeps 38400 and emits no baudRateChanged.
        QVERIFY(button.openPort(m_pty->deviceLink));
        QCOMPARE(button.getBaudRate(), 38400);
        QCOMPARE(baud.count(), 0);
        QVERIFY(button.isConnected());
    }

    void lostPortIsReported()
    {
        ShutterButton button;
        QVERIFY(button.openPort(m_pty->deviceLink, 9600));
        QSignalSpy errors(&button, &ShutterButton::errorOccurred);
        m_peer.close();
        m_pty->stop(); // the adapter is pulled out
        // The button must notice the vanished device by itself; no call on it is made.
        QTRY_VERIFY_WITH_TIMEOUT(!button.isConnected(), TestWaits::kLongMs);
        QVERIFY(errors.count() >= 1);
        QVERIFY(errors.at(0).at(0).toString().startsWith(QStringLiteral("Mất kết nối nút bấm (lỗi ")));
    }

    void closeStopsEverything()
    {
        ShutterButton button;
        QVERIFY(button.openPort(m_pty->deviceLink, 9600));
        button.closePort();
        QVERIFY(!button.isConnected());
        QSignalSpy presses(&button, &ShutterButton::pressed);
        m_peer.write("x");
        m_peer.flush();
        // Waiting 200 ms can only show that no press arrives in that time after closePort.
        QTest::qWait(200);
        QCOMPARE(presses.count(), 0);
    }

private:
    // Holds the pair's links; it lives for the whole test case while the pair is remade per test.
    QTemporaryDir m_dir;
    std::unique_ptr<PtyPair> m_pty;
    QSerialPort m_peer;
};

QTEST_GUILESS_MAIN(TestShutterButton)
#include "tst_shutterbutton.moc"
