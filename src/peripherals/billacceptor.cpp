#include "peripherals/billacceptor.h"

#include "peripherals/serialportlist.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

namespace {
// 9600 8E1. Pseudo-terminals (test rigs, serial-over-network bridges) carry no parity bit.
bool configureLine(QSerialPort &port, const QString &portName)
{
    const bool pseudoTerminal = QFileInfo(portName).canonicalFilePath().startsWith(QLatin1String("/dev/pts/"));
    const bool parityOk = port.setParity(QSerialPort::EvenParity) || pseudoTerminal;
    return port.setBaudRate(QSerialPort::Baud9600) && port.setDataBits(QSerialPort::Data8) && parityOk
        && port.setStopBits(QSerialPort::OneStop);
}

QString hexBytes(const QByteArray &bytes)
{
    return bytes.isEmpty() ? QStringLiteral("(không có byte nào)") : QString::fromLatin1(bytes.toHex(' ')).toUpper();
}
} // namespace

BillAcceptor::BillAcceptor(QObject *parent)
    : QObject(parent)
    , m_pollTimer(new QTimer(this))
    , m_reconnectTimer(new QTimer(this))
    , scanTimer(new QTimer(this))
{
    m_pollTimer->setInterval(kPollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, &BillAcceptor::onPollTimer);
    m_reconnectTimer->setSingleShot(true);
    m_reconnectTimer->setInterval(kReconnectDelayMs);
    connect(m_reconnectTimer, &QTimer::timeout, this, &BillAcceptor::attemptReconnect);
    scanTimer->setSingleShot(true);
    scanTimer->setInterval(kScanDelayMs);
    connect(scanTimer, &QTimer::timeout, this, &BillAcceptor::startBackgroundScan);
    // A device that start-up did not open from the stored port is looked for once.
    QTimer::singleShot(kFirstScanDelayMs, this, [this] {
        if (!m_connected && !m_userClosed)
            startBackgroundScan();
    });
}

BillAcceptor::~BillAcceptor()
{
    m_reconnectTimer->stop();
    scanTimer->stop();
    closePort();
    // A booking under way finishes its write; its answer to this object is dropped.
    m_bookingFuture.waitForFinished();
    if (scanFuture.isRunning()) {
        qDebug() << "[BillAcceptor] Cho worker quet cong ket thuc truoc khi huy...";
        scanFuture.waitForFinished();
    }
}

int BillAcceptor::denominationForCode(quint8 code)
{
    switch (code) {
    case 0x40: return 10000;
    case 0x41: return 20000;
    case 0x42: return 50000;
    case 0x43: return 100000;
    case 0x44: return 200000;
    case 0x45: return 500000;
    default: return 0;
    }
}

void BillAcceptor::setConnected(bool value)
{
    if (m_connected == value)
        return;
    m_connected = value;
    emit connectedChanged();
}

void BillAcceptor::setRunning(bool value)
{
    if (m_running == value)
        return;
    m_running = value;
    emit runningChanged();
}

void BillAcceptor::setReconnecting(bool value)
{
    if (m_reconnecting == value)
        return;
    m_reconnecting = value;
    emit reconnectingChanged();
}

void BillAcceptor::setScanning(bool value)
{
    if (m_scanning == value)
        return;
    m_scanning = value;
    emit scanningChanged();
}

bool BillAcceptor::isDeviceCode(quint8 code)
{
    switch (code) {
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x28: case 0x29: case 0x2A:
    case 0x3E: case 0x5E: case 0x71: case 0x80: case 0x81: case 0x83: case 0x8F: case 0xA1:
        return true;
    default:
        return denominationForCode(code) > 0;
    }
}

QStringList BillAcceptor::availablePorts() const
{
    return m_portLister ? m_portLister() : SerialPortList::availablePorts();
}

void BillAcceptor::setDatabase(DatabaseManager *db)
{
    m_credit.setDatabase(db);
    m_receivedAmount = m_credit.received();
    m_overpaidAmount = m_credit.overpaid();
    emit receivedAmountChanged();
    emit overpaidAmountChanged();
    emit uncertainNotesChanged();
    bookLeftCash();
}

QVariantList BillAcceptor::uncertainNotes() const
{
    QVariantList out;
    for (const CashCredit::Note &n : m_credit.uncertain())
        out << QVariantMap{{QStringLiteral("id"), n.id}, {QStringLiteral("amount"), n.amount},
                           {QStringLiteral("at"), n.at}, {QStringLiteral("sessionId"), n.payment.sessionId}};
    return out;
}

bool BillAcceptor::confirmUncertainNote(const QString &id)
{
    if (!m_credit.resolveUncertain(id, true))
        return false;
    emit uncertainNotesChanged();
    bookLeftCash();
    return true;
}

bool BillAcceptor::dismissUncertainNote(const QString &id)
{
    if (!m_credit.resolveUncertain(id, false))
        return false;
    emit uncertainNotesChanged();
    return true;
}

void BillAcceptor::setLeftCashBooker(LeftCashBooker booker)
{
    m_leftCashBooker = std::move(booker);
    bookLeftCash();
}

void BillAcceptor::bookLeftCash()
{
    if (!m_leftCashBooker || m_credit.left().isEmpty())
        return;
    const int waiting = int(m_credit.left().size());
    const int booked = m_credit.bookLeft([this](const CashCredit::Left &l) {
        const bool ok = m_leftCashBooker(l);
        if (ok)
            qInfo() << "[BillAcceptor] Tien khach bo lai da vao doanh thu:" << l.total() << "phien" << l.payment.sessionId;
        return ok;
    });
    if (booked < waiting)
        qWarning() << "[BillAcceptor] Chua ghi duoc tien khach bo lai vao doanh thu, se thu lai:" << waiting - booked;
}

void BillAcceptor::setPortLister(PortLister lister)
{
    m_portLister = std::move(lister);
}

void BillAcceptor::setExcludedPorts(const QStringList &ports)
{
    m_excludedPorts = ports;
}

bool BillAcceptor::sendByte(char byte)
{
    if (!m_port)
        return false;
    if (m_injectedWriteFailures > 0) {
        --m_injectedWriteFailures;
        ++writeFailureCount;
        qWarning() << "[BillAcceptor] WriteFile failed (count:" << writeFailureCount << "error: injected )";
        return false;
    }
    if (m_port->write(&byte, 1) == 1 && m_port->waitForBytesWritten(50)) {
        writeFailureCount = 0;
        return true;
    }
    ++writeFailureCount;
    qWarning() << "[BillAcceptor] WriteFile failed (count:" << writeFailureCount << "error:" << int(m_port->error())
               << ")";
    return false;
}

bool BillAcceptor::openPort(const QString &portName)
{
    m_userClosed = false;
    return openSerial(portName, true);
}

bool BillAcceptor::openSerial(const QString &portName, bool reportErrors)
{
    if (m_port) {
        m_pollTimer->stop();
        const char inhibit = kCmdInhibit;
        m_port->write(&inhibit, 1);
        m_port->waitForBytesWritten(50);
        m_port->close();
        delete m_port;
        m_port = nullptr;
        powerUpAcknowledged = false;
        resumeAfterReconnect = m_running;
        setRunning(false);
        setConnected(false);
    }

    auto *port = new QSerialPort(this);
    port->setPortName(portName);
    if (!port->open(QIODevice::ReadWrite)) {
        const QString message = QStringLiteral("Không thể mở %1 (error %2)").arg(portName).arg(int(port->error()));
        delete port;
        qWarning().noquote() << "[BillAcceptor]" << message;
        if (reportErrors)
            emit errorOccurred(message);
        return false;
    }
    if (!configureLine(*port, portName)) {
        port->close();
        delete port;
        if (reportErrors)
            emit errorOccurred(QStringLiteral("SetCommState thất bại"));
        return false;
    }
    port->clear(QSerialPort::AllDirections);
    m_port = port;
    m_portName = portName;
    m_escrowArmed = true;
    powerUpAcknowledged = false;
    writeFailureCount = 0;
    m_readFailureCount = 0;
    lastDataTime.start();
    setConnected(true);
    setReconnecting(false);
    m_pollTimer->start();
    emit portNameChanged();
    if (resumeAfterReconnect)
        resumeInterruptedSession();
    else
        sendByte(kCmdInhibit);
    qDebug() << "[BillAcceptor] Opened" << portName;
    return true;
}

void BillAcceptor::closePort()
{
    m_userClosed = true;
    m_reconnectTimer->stop();
    scanTimer->stop();
    m_pollTimer->stop();
    if (m_port) {
        const char inhibit = kCmdInhibit;
        m_port->write(&inhibit, 1);
        m_port->waitForBytesWritten(50);
        m_port->close();
        delete m_port;
        m_port = nullptr;
    }
    // The received amount stays: it is the guest's money and is in the books.
    powerUpAcknowledged = false;
    resumeAfterReconnect = false;
    setConnected(false);
    setReconnecting(false);
    setScanning(false);
    setRunning(false);
}

void BillAcceptor::onPollTimer()
{
    if (!m_port)
        return;
    if (writeFailureCount > 2) {
        handlePortLoss(QStringLiteral("WriteFile failed %1 times").arg(writeFailureCount));
        return;
    }
    // The books' last write found the file locked: written again while the line is polled.
    if (!m_bookingNote && m_credit.unsaved())
        m_credit.flush();
    QSerialPort::SerialPortError error = m_port->error();
    if (m_injectedReadFailures > 0) {
        --m_injectedReadFailures;
        error = QSerialPort::ReadError;
    }
    const bool readFailed = !m_port->isOpen() || error == QSerialPort::ResourceError
        || error == QSerialPort::DeviceNotFoundError || error == QSerialPort::ReadError;
    if (readFailed) {
        // One failed read is not a lost line (a busy machine sees one now and then): the read is
        // tried again at the next polls, and only failures in a row drop the line. The cable or
        // adapter being gone is noticed this way while idle too, not only through failed writes.
        ++m_readFailureCount;
        if (m_readFailureCount >= kReadFailuresToLoseLine || !m_port->isOpen()) {
            handlePortLoss(QStringLiteral("Read error %1 (%2)").arg(int(error)).arg(m_port->errorString()));
            return;
        }
        qWarning() << "[BillAcceptor] Read failed, retrying (" << m_readFailureCount << "of" << kReadFailuresToLoseLine
                   << "):" << int(error) << m_port->errorString();
        m_port->clearError();
    } else if (error != QSerialPort::NoError) {
        qWarning() << "[BillAcceptor] ClearCommError flags:" << Qt::hex << int(error);
        m_port->clearError();
    }
    const QByteArray bytes = m_port->readAll();
    if (!readFailed)
        m_readFailureCount = 0;
    if (!bytes.isEmpty()) {
        writeFailureCount = 0;
        m_readFailureCount = 0;
        lastDataTime.start();
        handleDeviceBytes(bytes);
        if (!m_port)
            return;
    }
    if (powerUpAcknowledged || m_running) {
        sendByte(kCmdPoll);
        // A monotonic clock: a step of the wall clock is no silence of the line.
        const qint64 silent = lastDataTime.isValid() ? lastDataTime.elapsed() : 0;
        if (m_running && silent > kWatchdogMs)
            handlePortLoss(QStringLiteral("Watchdog: no data for %1 ms during session").arg(silent));
    }
}

void BillAcceptor::handleDeviceBytes(const QByteArray &bytes)
{
    // A chunk with bytes the device never sends is line noise or another device; an escrow
    // code inside it must not become money. Unacknowledged, a real bill is returned.
    for (char c : bytes) {
        if (!isDeviceCode(quint8(c))) {
            qWarning().noquote() << "[BillAcceptor] Ignoring chunk with unknown bytes:" << bytes.toHex(' ');
            return;
        }
    }
    // The device holds one bill in escrow and waits for our answer, and it answers our status
    // requests between bills. So a chunk holds at most one bill, and after a bill is taken the
    // next one counts only once a status answer came after it; anything else is not money, and
    // a real bill left unanswered is handed back by the device.
    bool tookBill = false;
    auto statusAnswer = [&] {
        if (!tookBill && !m_bookingNote)
            m_escrowArmed = true;
    };
    for (char c : bytes) {
        const quint8 code = quint8(c);
        switch (code) {
        case 0x20:
            qWarning() << "[BillAcceptor] Motor Failure";
            emit errorOccurred(QStringLiteral("Lỗi motor máy đọc tiền — kiểm tra thiết bị"));
            break;
        case 0x21: qDebug() << "[BillAcceptor] Checksum Error (internal)"; break;
        case 0x22:
            qWarning() << "[BillAcceptor] Bill Jam";
            emit errorOccurred(QStringLiteral("Tiền bị kẹt — vui lòng gỡ tờ tiền và thử lại"));
            break;
        case 0x23: qDebug() << "[BillAcceptor] Bill Remove"; break;
        case 0x24:
            qWarning() << "[BillAcceptor] Stacker Open";
            emit errorOccurred(QStringLiteral("Khay chứa tiền đang mở — vui lòng đóng lại"));
            break;
        case 0x25:
            qWarning() << "[BillAcceptor] Sensor Problem";
            emit errorOccurred(QStringLiteral("Cảm biến máy đọc lỗi — kiểm tra thiết bị"));
            break;
        case 0x28:
            qWarning() << "[BillAcceptor] Stacker Problem";
            emit errorOccurred(QStringLiteral("Lỗi khay chứa tiền — kiểm tra thiết bị"));
            break;
        case 0x29: qDebug() << "[BillAcceptor] Bill Rejected by device"; break;
        case 0x2A: qWarning() << "[BillAcceptor] Invalid Command sent"; break;
        case 0x3E: qDebug() << "[BillAcceptor] Device: Enable status"; statusAnswer(); break;
        case 0x5E: qDebug() << "[BillAcceptor] Device: Inhibit status"; statusAnswer(); break;
        case 0x71: qDebug() << "[BillAcceptor] Device: Busy"; statusAnswer(); break;
        case 0x83: qDebug() << "[BillAcceptor] Stack finish (jam recovery)"; break;
        case 0x8F: handlePowerUp(); break;
        case 0xA1:
            qWarning() << "[BillAcceptor] Device reported Communication Failure (0xA1)";
            writeFailureCount = 3;
            break;
        default:
            if (code < 0x40 || code > 0x45)
                break;
            if (tookBill || !m_escrowArmed || m_bookingNote) {
                qWarning().noquote() << "[BillAcceptor] Escrow code without a status answer since the last bill, ignored:"
                                     << bytes.toHex(' ');
                break;
            }
            if (handleEscrow(code)) {
                tookBill = true;
                m_escrowArmed = false;
            }
            break;
        }
    }
}

bool BillAcceptor::handleEscrow(quint8 code)
{
    const int value = denominationForCode(code);
    qDebug() << "[BillAcceptor] Escrow" << Qt::hex << code << Qt::dec << value << "VND";
    // The bill is in the books as pending before the device is told to keep it, and counted once
    // the accept byte is written: a kill leaves at most that one note uncertain, never booked
    // either way, and a bill the books cannot take is handed back (the device returns a bill it
    // is not told to keep). The booking may wait for the lock a save holds for a moment: it runs
    // on a worker while the device holds the note.
    const CashCredit::Booking booking = m_credit.beginBooking(m_running, value);
    if (booking.inMemory)
        return finishEscrow(booking, true, QString());
    m_bookingNote = true;
    QPointer<BillAcceptor> self(this);
    // The destructor waits for this task, so the object is alive here.
    m_bookingFuture = QtConcurrent::run([self, booking] {
        QString error;
        const bool written = CashCredit::writeBooking(booking, kBookingWaitMs, &error);
        QMetaObject::invokeMethod(self.data(), [self, booking, written, error] {
            if (self)
                self->finishEscrow(booking, written, error);
        }, Qt::QueuedConnection);
    });
    return true;
}

bool BillAcceptor::finishEscrow(const CashCredit::Booking &booking, bool written, const QString &error)
{
    m_bookingNote = false;
    const int value = booking.note.amount;
    if (!written) {
        m_credit.finishBooking(booking, false, false);
        qWarning().noquote() << "[BillAcceptor] Escrow NOT accepted: the amount cannot be recorded, the bill goes back:"
                             << value << "-" << error;
        emit errorOccurred(QStringLiteral("Không ghi được tiền vào sổ — máy trả lại tờ tiền, vui lòng thử lại sau"));
        m_escrowArmed = true;
        return false;
    }
    // The note is in the file as pending: from here to the books' next write, the accept byte is
    // the only step whose outcome a kill could leave unknown.
    if (m_acceptHook)
        m_acceptHook(false);
    // Every bill is kept, but only once the device was told so: without the accept byte it
    // hands the bill back, and counting it would be money the booth never got.
    const bool accepted = sendByte(kCmdAck);
    if (m_acceptHook)
        m_acceptHook(true);
    m_credit.finishBooking(booking, true, accepted);
    if (!accepted) {
        qWarning() << "[BillAcceptor] Escrow NOT accepted (0x02 not written), bill not counted:" << value;
        m_escrowArmed = true;
        return false;
    }
    // The next bill counts only after a status answer that follows this one.
    m_escrowArmed = false;
    if (booking.note.received) {
        if (!m_running) {
            // The payment ended while the note was booked: the books keep it as left behind.
            qInfo() << "[BillAcceptor] Escrow ACCEPTED (sent 0x02) after the payment ended, kept in the books:" << value;
            return true;
        }
        qDebug() << "[BillAcceptor] Escrow ACCEPTED (sent 0x02)";
        m_receivedAmount += value;
        emit receivedAmountChanged();
        emit billAccepted(value, m_receivedAmount);
        if (m_requiredAmount >= 1 && m_receivedAmount >= m_requiredAmount)
            completePayment();
        return true;
    }
    m_overpaidAmount += value;
    emit overpaidAmountChanged();
    emit overpaymentReceived(value, m_overpaidAmount);
    qDebug() << "[BillAcceptor] Tien du ngoai phien, da ACCEPT va ghi nhan:" << value << "tong tien du:"
             << m_overpaidAmount;
    return true;
}

void BillAcceptor::handlePowerUp()
{
    sendByte(kCmdAck);
    if (powerUpAcknowledged) {
        qDebug() << "[BillAcceptor] Device re-init after session, re-ACK sent";
    } else {
        powerUpAcknowledged = true;
        qDebug() << "[BillAcceptor] Power-up ACK sent";
    }
    if (resumeAfterReconnect) {
        resumeAfterReconnect = false;
        sendByte(kCmdEnable);
        setRunning(true);
        qDebug() << "[BillAcceptor] Session resumed after reconnect," << "received so far:" << m_receivedAmount;
    } else if (m_running) {
        sendByte(kCmdEnable);
        qDebug() << "[BillAcceptor] Re-enabled after device reset during active session";
    } else {
        sendByte(kCmdInhibit);
        qDebug() << "[BillAcceptor] Idle power-up — sent Inhibit to keep device locked";
    }
}

void BillAcceptor::startSession(int requiredAmount, int eventId, const QString &eventName, const QString &sessionId)
{
    if (!m_connected)
        return;
    m_requiredAmount = requiredAmount;
    powerUpAcknowledged = false;
    resumeAfterReconnect = false;
    // A payment counts only its own bills. Whatever an earlier one left unrecorded (bills of a
    // guest who left, bills taken after a payment was recorded) gets a record of its own, so it
    // never becomes another guest's credit.
    m_credit.startPayment({eventId, eventName, sessionId});
    bookLeftCash();
    m_receivedAmount = 0;
    m_overpaidAmount = 0;
    writeFailureCount = 0;
    emit receivedAmountChanged();
    emit overpaidAmountChanged();
    if (m_port)
        m_port->clear(QSerialPort::Input);
    m_escrowArmed = true;
    sendByte(kCmdEnable);
    setRunning(true);
    lastDataTime.start();
    qDebug() << "[BillAcceptor] Session started, required:" << requiredAmount;
}

void BillAcceptor::stopSession()
{
    resumeAfterReconnect = false;
    if (m_connected) {
        sendByte(kCmdInhibit);
        m_receivedAmount = 0;
        emit receivedAmountChanged();
    }
    setRunning(false);
    // A payment recorded before is settled and leaves nothing here.
    if (m_credit.leaveBehind())
        bookLeftCash();
}

void BillAcceptor::resetAmount()
{
    // Only the display: the books keep the money.
    m_receivedAmount = 0;
    emit receivedAmountChanged();
}

void BillAcceptor::settlePayment(int overpaidBooked)
{
    qInfo() << "[BillAcceptor] Payment recorded, cash spent:" << m_credit.received() << "overpaid booked:"
            << qBound(0, overpaidBooked, m_credit.overpaid());
    m_credit.settle(overpaidBooked);
    if (m_overpaidAmount != m_credit.overpaid()) {
        m_overpaidAmount = m_credit.overpaid();
        emit overpaidAmountChanged();
    }
}

void BillAcceptor::completePayment()
{
    sendByte(kCmdInhibit);
    setRunning(false);
    resumeAfterReconnect = false;
    // The money stays in the books until settlePayment: it is spent only once it is recorded.
    m_credit.markCompleted();
    emit paymentComplete(m_receivedAmount);
    qDebug() << "[BillAcceptor] Payment complete, total:" << m_receivedAmount;
}

void BillAcceptor::resumeInterruptedSession()
{
    // A device that was not power-cycled never sends its power-up code, so the session is
    // resumed as soon as the port is back; a later power-up re-enables it again.
    resumeAfterReconnect = false;
    sendByte(kCmdEnable);
    setRunning(true);
    lastDataTime.start();
    qDebug() << "[BillAcceptor] Session resumed after reconnect," << "received so far:" << m_receivedAmount;
}

void BillAcceptor::handlePortLoss(const QString &reason)
{
    if (!m_connected)
        return;
    qWarning().noquote() << "[BillAcceptor] Port loss:" << reason;
    m_pollTimer->stop();
    if (m_port) {
        m_port->close();
        m_port->deleteLater();
        m_port = nullptr;
    }
    resumeAfterReconnect = m_running;
    powerUpAcknowledged = false;
    writeFailureCount = 0;
    reconnectAttempts = 0;
    setRunning(false);
    setConnected(false);
    setReconnecting(true);
    emit errorOccurred(QStringLiteral("Mất kết nối đầu đọc tiền — đang thử kết nối lại..."));
    if (!m_portName.isEmpty())
        m_reconnectTimer->start();
}

void BillAcceptor::tryReconnect()
{
    if (m_connected)
        return;
    m_userClosed = false;
    if (m_portName.isEmpty())
        return;
    qDebug() << "[BillAcceptor] tryReconnect() triggered from UI on" << m_portName;
    m_reconnectTimer->stop();
    reconnectAttempts = 0;
    if (!openSerial(m_portName, true))
        m_reconnectTimer->start();
}

void BillAcceptor::attemptReconnect()
{
    if (m_connected || m_userClosed)
        return;
    qDebug() << "[BillAcceptor] Attempting reconnect on" << m_portName;
    if (openSerial(m_portName, false)) {
        qDebug() << "[BillAcceptor] Reconnected on" << m_portName;
        reconnectAttempts = 0;
        return;
    }
    ++reconnectAttempts;
    if (reconnectAttempts > kMaxTargetedReconnects) {
        qDebug() << "[BillAcceptor] Targeted retry exhausted, falling back to full port scan";
        reconnectAttempts = 0;
        setReconnecting(false);
        startBackgroundScan();
        return;
    }
    qDebug() << "[BillAcceptor] Reconnect failed (attempt" << reconnectAttempts << "), retry in" << kReconnectDelayMs
             << "ms";
    m_reconnectTimer->start();
}

namespace {
// One probe conversation on an open port, on the scan's pool thread.
class ProbeLine
{
public:
    explicit ProbeLine(QSerialPort &port) : m_port(port) { m_clock.start(); }

    bool timeUp() const { return m_clock.elapsed() > BillAcceptor::kProbeWindowMs; }
    const QByteArray &received() const { return m_received; }
    bool foreign() const { return m_foreign; }

    void send(char byte)
    {
        m_port.write(&byte, 1);
        m_port.waitForBytesWritten(50);
    }
    // Collects what arrives for about `ms`. Bytes the device family never sends mark the line as
    // foreign; a power-up code is acknowledged, as the device waits for that before it answers.
    QByteArray listen(int ms)
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms && !m_foreign) {
            m_port.waitForReadyRead(qMax(1, ms - int(t.elapsed())));
            const QByteArray chunk = m_port.readAll();
            for (char c : chunk) {
                const quint8 b = quint8(c);
                if (!BillAcceptor::isDeviceCode(b))
                    m_foreign = true;
                if (b == 0x8F && m_previous == 0x80)
                    send(BillAcceptor::kCmdAck);
                m_previous = b;
            }
            got += chunk;
            m_received += chunk;
        }
        return got;
    }

private:
    QSerialPort &m_port;
    QElapsedTimer m_clock;
    QByteArray m_received;
    quint8 m_previous = 0;
    bool m_foreign = false;
};
} // namespace

// The device is confirmed only by a conversation: told to inhibit, asked for its status, it
// must report inhibited; told to enable, enabled; told to inhibit again, inhibited. Each status
// must answer a status request sent after the command, and no other byte may contradict it. A
// line that echoes, repeats one byte, or speaks another protocol fails one of the steps. The
// device is left inhibited.
bool BillAcceptor::probePort(const QString &portName)
{
    QSerialPort port;
    port.setPortName(portName);
    if (!port.open(QIODevice::ReadWrite)) {
        qDebug() << "[BillAcceptor] probe" << portName << "→ không mở được (đang bận/không tồn tại)";
        return false;
    }
    if (!configureLine(port, portName)) {
        qDebug() << "[BillAcceptor] probe" << portName << "→ cấu hình DCB thất bại, bỏ qua";
        return false;
    }
    port.clear(QSerialPort::AllDirections);
    port.setDataTerminalReady(false);
    QThread::msleep(100);
    port.setDataTerminalReady(true);
    QThread::msleep(150);

    ProbeLine line(port);
    auto fail = [&](const char *why) {
        line.send(kCmdInhibit);
        qDebug().noquote() << "[BillAcceptor] probe" << portName << "→ không xác nhận được (" << why
                           << "), bytes nhận:" << hexBytes(line.received());
        return false;
    };
    line.listen(100); // a power-up code sent on DTR, and anything left on the line
    if (line.foreign())
        return fail("byte lạ");
    const char steps[] = {kCmdInhibit, kCmdEnable, kCmdInhibit};
    for (const char state : steps) {
        const char other = state == kCmdInhibit ? kCmdEnable : kCmdInhibit;
        line.send(state);
        line.listen(60); // whatever answers the command itself does not count
        bool answered = false;
        while (!answered && !line.timeUp()) {
            line.send(kCmdPoll);
            const QByteArray reply = line.listen(80);
            if (line.foreign())
                return fail("byte lạ");
            if (reply.contains(other))
                return fail("trạng thái không khớp lệnh");
            answered = reply.contains(state);
        }
        if (!answered)
            return fail("không trả lời đúng lệnh");
    }
    line.send(kCmdInhibit);
    qDebug().noquote() << "[BillAcceptor] probe" << portName << "→ XÁC NHẬN đúng ICT106, bytes nhận:"
                       << hexBytes(line.received());
    return true;
}

void BillAcceptor::startBackgroundScan()
{
    if (m_connected || m_userClosed)
        return;
    int idle = 0;
    if (!scanBusy.compare_exchange_strong(idle, 1))
        return;
    setScanning(true);
    QPointer<BillAcceptor> self(this);
    // Listing the machine's serial devices walks udev (hundreds of ms on a busy booth): it runs
    // on the worker with the probes, not on the GUI thread between two guest screens.
    scanFuture = QtConcurrent::run([self, last = m_portName, excluded = m_excludedPorts, lister = m_portLister] {
        const QStringList candidates = scanCandidates(last, excluded, lister);
        QMetaObject::invokeMethod(self.data(), [self, candidates] {
            // Rounds repeat every 4 s; only a change of the list is worth a log line.
            if (self && candidates != self->m_lastLoggedCandidates) {
                qDebug() << "[BillAcceptor] Background scan candidates:" << candidates;
                self->m_lastLoggedCandidates = candidates;
            }
        }, Qt::QueuedConnection);
        QString found;
        for (const QString &candidate : candidates) {
            if (probePort(candidate)) {
                found = candidate;
                break;
            }
        }
        // The destructor waits for this task, so the object is alive here.
        QMetaObject::invokeMethod(self.data(), [self, found, noCandidates = candidates.isEmpty()] {
            if (!self)
                return;
            self->scanBusy = 0;
            self->setScanning(false);
            if (!found.isEmpty()) {
                self->adoptDetectedPort(found);
                return;
            }
            if (!noCandidates)
                qDebug() << "[BillAcceptor] Background scan: no ICT106 device found this round";
            if (!self->m_connected && !self->m_userClosed)
                self->scanTimer->start();
        }, Qt::QueuedConnection);
    });
}

void BillAcceptor::adoptDetectedPort(const QString &portName)
{
    if (m_connected || m_userClosed)
        return;
    // The probe's handle stayed on its thread; the port is opened again here, on the GUI thread.
    if (openSerial(portName, false)) {
        qDebug() << "[BillAcceptor] Auto-detected & connected on" << portName;
        return;
    }
    // Gone between the probe and here: keep looking rather than stop for good.
    qWarning() << "[BillAcceptor] Auto-detected port could not be reopened:" << portName;
    scanTimer->start();
}

QStringList BillAcceptor::scanCandidates(const QString &lastPort, const QStringList &excluded, const PortLister &lister)
{
    QStringList candidates;
    auto add = [&](const QString &port) {
        if (!port.isEmpty() && !candidates.contains(port) && !excluded.contains(port))
            candidates << port;
    };
    add(lastPort);
    if (lister) {
        for (const QString &p : lister())
            add(p);
        return candidates;
    }
    // Unasked, only USB serial adapters are probed: writing status requests to every port of
    // the machine could disturb other equipment.
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos) {
        if (info.hasVendorIdentifier())
            add(info.portName());
    }
    return candidates;
}
