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
    , pollTimer(new QTimer(this))
    , reconnectTimer(new QTimer(this))
    , scanTimer(new QTimer(this))
{
    pollTimer->setInterval(kPollIntervalMs);
    connect(pollTimer, &QTimer::timeout, this, &BillAcceptor::onPollTimer);
    reconnectTimer->setSingleShot(true);
    reconnectTimer->setInterval(kReconnectDelayMs);
    connect(reconnectTimer, &QTimer::timeout, this, &BillAcceptor::attemptReconnect);
    scanTimer->setSingleShot(true);
    scanTimer->setInterval(kScanDelayMs);
    connect(scanTimer, &QTimer::timeout, this, &BillAcceptor::startBackgroundScan);
    // A device that start-up did not open from the stored port is looked for once.
    QTimer::singleShot(kFirstScanDelayMs, this, [this] {
        if (!connected && !userClosed)
            startBackgroundScan();
    });
}

BillAcceptor::~BillAcceptor()
{
    reconnectTimer->stop();
    scanTimer->stop();
    closePort();
    // A booking under way finishes its write; its answer to this object is dropped.
    bookingFuture.waitForFinished();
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
    if (connected == value)
        return;
    connected = value;
    emit connectedChanged();
}

void BillAcceptor::setRunning(bool value)
{
    if (running == value)
        return;
    running = value;
    emit runningChanged();
}

void BillAcceptor::setReconnecting(bool value)
{
    if (reconnecting == value)
        return;
    reconnecting = value;
    emit reconnectingChanged();
}

void BillAcceptor::setScanning(bool value)
{
    if (scanning == value)
        return;
    scanning = value;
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
    return portLister ? portLister() : SerialPortList::availablePorts();
}

void BillAcceptor::setDatabase(DatabaseManager *db)
{
    credit.setDatabase(db);
    receivedAmount = credit.received();
    overpaidAmount = credit.overpaid();
    emit receivedAmountChanged();
    emit overpaidAmountChanged();
    emit uncertainNotesChanged();
    bookLeftCash();
}

QVariantList BillAcceptor::uncertainNotes() const
{
    QVariantList out;
    for (const CashCredit::Note &n : credit.uncertain())
        out << QVariantMap{{QStringLiteral("id"), n.id}, {QStringLiteral("amount"), n.amount},
                           {QStringLiteral("at"), n.at}, {QStringLiteral("sessionId"), n.payment.sessionId}};
    return out;
}

bool BillAcceptor::confirmUncertainNote(const QString &id)
{
    if (!credit.resolveUncertain(id, true))
        return false;
    emit uncertainNotesChanged();
    bookLeftCash();
    return true;
}

bool BillAcceptor::dismissUncertainNote(const QString &id)
{
    if (!credit.resolveUncertain(id, false))
        return false;
    emit uncertainNotesChanged();
    return true;
}

void BillAcceptor::setCashRecordWriter(CashCredit::RecordWriter writer)
{
    recordWriter = std::move(writer);
    bookLeftCash();
}

void BillAcceptor::bookLeftCash()
{
    // A note being booked holds the books back; its end offers them again.
    if (!recordWriter || credit.left().isEmpty() || bookingNote)
        return;
    const int waiting = int(credit.left().size());
    const int booked = credit.bookLeft(recordWriter);
    if (booked < waiting)
        qWarning() << "[BillAcceptor] Chua ghi duoc tien khach bo lai vao doanh thu, se thu lai:" << waiting - booked;
}

void BillAcceptor::setPortLister(PortLister lister)
{
    portLister = std::move(lister);
}

void BillAcceptor::setExcludedPorts(const QStringList &ports)
{
    excludedPorts = ports;
}

bool BillAcceptor::sendByte(char byte)
{
    if (!portHandle)
        return false;
    if (injectedWriteFailures > 0) {
        --injectedWriteFailures;
        ++writeFailureCount;
        qWarning() << "[BillAcceptor] WriteFile failed (count:" << writeFailureCount << "error: injected )";
        return false;
    }
    if (portHandle->write(&byte, 1) == 1 && portHandle->waitForBytesWritten(50)) {
        writeFailureCount = 0;
        return true;
    }
    ++writeFailureCount;
    qWarning() << "[BillAcceptor] WriteFile failed (count:" << writeFailureCount << "error:" << int(portHandle->error())
               << ")";
    return false;
}

bool BillAcceptor::openPort(const QString &name)
{
    userClosed = false;
    return openSerial(name, true);
}

bool BillAcceptor::openSerial(const QString &name, bool reportErrors)
{
    if (portHandle) {
        pollTimer->stop();
        const char inhibit = kCmdInhibit;
        portHandle->write(&inhibit, 1);
        portHandle->waitForBytesWritten(50);
        portHandle->close();
        delete portHandle;
        portHandle = nullptr;
        powerUpAcknowledged = false;
        resumeAfterReconnect = running;
        setRunning(false);
        setConnected(false);
    }

    auto *port = new QSerialPort(this);
    port->setPortName(name);
    if (!port->open(QIODevice::ReadWrite)) {
        const QString message = QStringLiteral("Không thể mở %1 (error %2)").arg(name).arg(int(port->error()));
        delete port;
        qWarning().noquote() << "[BillAcceptor]" << message;
        if (reportErrors)
            emit errorOccurred(message);
        return false;
    }
    if (!configureLine(*port, name)) {
        port->close();
        delete port;
        if (reportErrors)
            emit errorOccurred(QStringLiteral("SetCommState thất bại"));
        return false;
    }
    port->clear(QSerialPort::AllDirections);
    portHandle = port;
    portName = name;
    escrowArmed = true;
    powerUpAcknowledged = false;
    writeFailureCount = 0;
    readFailureCount = 0;
    lastDataTime.start();
    setConnected(true);
    setReconnecting(false);
    pollTimer->start();
    emit portNameChanged();
    if (resumeAfterReconnect)
        resumeInterruptedSession();
    else
        sendByte(kCmdInhibit);
    qDebug() << "[BillAcceptor] Opened" << name;
    return true;
}

void BillAcceptor::closePort()
{
    userClosed = true;
    reconnectTimer->stop();
    scanTimer->stop();
    pollTimer->stop();
    if (portHandle) {
        const char inhibit = kCmdInhibit;
        portHandle->write(&inhibit, 1);
        portHandle->waitForBytesWritten(50);
        portHandle->close();
        delete portHandle;
        portHandle = nullptr;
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
    if (!portHandle)
        return;
    if (writeFailureCount > 2) {
        handlePortLoss(QStringLiteral("WriteFile failed %1 times").arg(writeFailureCount));
        return;
    }
    // The books' last write found the file locked: written again while the line is polled.
    if (!bookingNote && credit.unsaved())
        credit.flush();
    QSerialPort::SerialPortError error = portHandle->error();
    if (injectedReadFailures > 0) {
        --injectedReadFailures;
        error = QSerialPort::ReadError;
    }
    const bool readFailed = !portHandle->isOpen() || error == QSerialPort::ResourceError
        || error == QSerialPort::DeviceNotFoundError || error == QSerialPort::ReadError;
    if (readFailed) {
        // One failed read is not a lost line (a busy machine sees one now and then): the read is
        // tried again at the next polls, and only failures in a row drop the line. The cable or
        // adapter being gone is noticed this way while idle too, not only through failed writes.
        ++readFailureCount;
        if (readFailureCount >= kReadFailuresToLoseLine || !portHandle->isOpen()) {
            handlePortLoss(QStringLiteral("Read error %1 (%2)").arg(int(error)).arg(portHandle->errorString()));
            return;
        }
        qWarning() << "[BillAcceptor] Read failed, retrying (" << readFailureCount << "of" << kReadFailuresToLoseLine
                   << "):" << int(error) << portHandle->errorString();
        portHandle->clearError();
    } else if (error != QSerialPort::NoError) {
        qWarning() << "[BillAcceptor] ClearCommError flags:" << Qt::hex << int(error);
        portHandle->clearError();
    }
    const QByteArray bytes = portHandle->readAll();
    if (!readFailed)
        readFailureCount = 0;
    if (!bytes.isEmpty()) {
        writeFailureCount = 0;
        readFailureCount = 0;
        lastDataTime.start();
        handleDeviceBytes(bytes);
        if (!portHandle)
            return;
    }
    if (powerUpAcknowledged || running) {
        sendByte(kCmdPoll);
        // A monotonic clock: a step of the wall clock is no silence of the line.
        const qint64 silent = lastDataTime.isValid() ? lastDataTime.elapsed() : 0;
        if (running && silent > kWatchdogMs)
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
        if (!tookBill && !bookingNote)
            escrowArmed = true;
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
            if (tookBill || !escrowArmed || bookingNote) {
                qWarning().noquote() << "[BillAcceptor] Escrow code without a status answer since the last bill, ignored:"
                                     << bytes.toHex(' ');
                break;
            }
            if (handleEscrow(code)) {
                tookBill = true;
                escrowArmed = false;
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
    const CashCredit::Booking booking = credit.beginBooking(running, value);
    if (booking.inMemory)
        return finishEscrow(booking, true, QString());
    bookingNote = true;
    QPointer<BillAcceptor> self(this);
    // The destructor waits for this task, so the object is alive here.
    bookingFuture = QtConcurrent::run([self, booking] {
        QString error;
        const bool written = CashCredit::writeBooking(booking, kBookingWaitMs, &error);
        QMetaObject::invokeMethod(self.data(), [self, booking, written, error] {
            if (!self)
                return;
            self->finishEscrow(booking, written, error);
            self->bookLeftCash(); // what waited for the note's write
        }, Qt::QueuedConnection);
    });
    return true;
}

bool BillAcceptor::finishEscrow(const CashCredit::Booking &booking, bool written, const QString &error)
{
    bookingNote = false;
    const int value = booking.note.amount;
    if (!written) {
        credit.finishBooking(booking, false, false);
        qWarning().noquote() << "[BillAcceptor] Escrow NOT accepted: the amount cannot be recorded, the bill goes back:"
                             << value << "-" << error;
        emit errorOccurred(QStringLiteral("Không ghi được tiền vào sổ — máy trả lại tờ tiền, vui lòng thử lại sau"));
        escrowArmed = true;
        return false;
    }
    // The note is in the file as pending: from here to the books' next write, the accept byte is
    // the only step whose outcome a kill could leave unknown.
    if (acceptHook)
        acceptHook(false);
    // Every bill is kept, but only once the device was told so: without the accept byte it
    // hands the bill back, and counting it would be money the booth never got.
    const bool accepted = sendByte(kCmdAck);
    if (acceptHook)
        acceptHook(true);
    credit.finishBooking(booking, true, accepted);
    if (!accepted) {
        qWarning() << "[BillAcceptor] Escrow NOT accepted (0x02 not written), bill not counted:" << value;
        escrowArmed = true;
        return false;
    }
    // The next bill counts only after a status answer that follows this one.
    escrowArmed = false;
    if (booking.note.received) {
        if (!running) {
            // The payment ended while the note was booked: the books keep it as left behind.
            qInfo() << "[BillAcceptor] Escrow ACCEPTED (sent 0x02) after the payment ended, kept in the books:" << value;
            return true;
        }
        qDebug() << "[BillAcceptor] Escrow ACCEPTED (sent 0x02)";
        receivedAmount += value;
        emit receivedAmountChanged();
        emit billAccepted(value, receivedAmount);
        if (requiredAmount >= 1 && receivedAmount >= requiredAmount)
            completePayment();
        return true;
    }
    overpaidAmount += value;
    emit overpaidAmountChanged();
    emit overpaymentReceived(value, overpaidAmount);
    qDebug() << "[BillAcceptor] Tien du ngoai phien, da ACCEPT va ghi nhan:" << value << "tong tien du:"
             << overpaidAmount;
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
        qDebug() << "[BillAcceptor] Session resumed after reconnect," << "received so far:" << receivedAmount;
    } else if (running) {
        sendByte(kCmdEnable);
        qDebug() << "[BillAcceptor] Re-enabled after device reset during active session";
    } else {
        sendByte(kCmdInhibit);
        qDebug() << "[BillAcceptor] Idle power-up — sent Inhibit to keep device locked";
    }
}

void BillAcceptor::startSession(int amount, int eventId, const QString &eventName, const QString &sessionId)
{
    if (!connected)
        return;
    requiredAmount = amount;
    powerUpAcknowledged = false;
    resumeAfterReconnect = false;
    // A payment counts only its own bills. Whatever an earlier one left unrecorded (bills of a
    // guest who left, bills taken after a payment was recorded) gets a record of its own, so it
    // never becomes another guest's credit.
    credit.startPayment({eventId, eventName, sessionId});
    bookLeftCash();
    receivedAmount = 0;
    overpaidAmount = 0;
    writeFailureCount = 0;
    emit receivedAmountChanged();
    emit overpaidAmountChanged();
    if (portHandle)
        portHandle->clear(QSerialPort::Input);
    escrowArmed = true;
    sendByte(kCmdEnable);
    setRunning(true);
    lastDataTime.start();
    qDebug() << "[BillAcceptor] Session started, required:" << amount;
}

void BillAcceptor::stopSession()
{
    resumeAfterReconnect = false;
    if (connected) {
        sendByte(kCmdInhibit);
        receivedAmount = 0;
        emit receivedAmountChanged();
    }
    setRunning(false);
    // A payment recorded before is settled and leaves nothing here.
    if (credit.leaveBehind())
        bookLeftCash();
}

void BillAcceptor::resetAmount()
{
    // Only the display: the books keep the money.
    receivedAmount = 0;
    emit receivedAmountChanged();
}

bool BillAcceptor::recordPayment(const QVariantMap &fields, int overpaidBooked)
{
    RevenueRecord record;
    record.eventId = fields.value(QStringLiteral("eventId"), -1).toInt();
    record.eventName = fields.value(QStringLiteral("eventName")).toString();
    record.sessionId = fields.value(QStringLiteral("sessionId")).toString();
    record.printCount = fields.value(QStringLiteral("printCount")).toInt();
    record.amountRequired = fields.value(QStringLiteral("amountRequired")).toInt();
    record.cashReceived = fields.value(QStringLiteral("cashReceived")).toInt();
    record.changeAmount = fields.value(QStringLiteral("changeAmount")).toInt();
    record.paymentMethod = QStringLiteral("cash");
    record.source = fields.value(QStringLiteral("source"), QStringLiteral("session")).toString();
    record.note = fields.value(QStringLiteral("note")).toString();
    record.cutMode = fields.value(QStringLiteral("cutMode"), -1).toInt();
    const int spent = credit.received();
    const int overpaidSpent = qBound(0, overpaidBooked, credit.overpaid());
    if (!recordWriter || !credit.settle(record, overpaidBooked, recordWriter)) {
        qWarning() << "[BillAcceptor] Payment not recorded, its cash stays in the books:" << spent << "+" << overpaidSpent
                   << "phien" << record.sessionId;
        return false;
    }
    qInfo() << "[BillAcceptor] Payment recorded, cash spent:" << spent << "overpaid booked:" << overpaidSpent;
    if (overpaidAmount != credit.overpaid()) {
        overpaidAmount = credit.overpaid();
        emit overpaidAmountChanged();
    }
    return true;
}

void BillAcceptor::completePayment()
{
    sendByte(kCmdInhibit);
    setRunning(false);
    resumeAfterReconnect = false;
    // The money stays in the books until recordPayment: it is spent only once it is recorded.
    credit.markCompleted();
    emit paymentComplete(receivedAmount);
    qDebug() << "[BillAcceptor] Payment complete, total:" << receivedAmount;
}

void BillAcceptor::resumeInterruptedSession()
{
    // A device that was not power-cycled never sends its power-up code, so the session is
    // resumed as soon as the port is back; a later power-up re-enables it again.
    resumeAfterReconnect = false;
    sendByte(kCmdEnable);
    setRunning(true);
    lastDataTime.start();
    qDebug() << "[BillAcceptor] Session resumed after reconnect," << "received so far:" << receivedAmount;
}

void BillAcceptor::handlePortLoss(const QString &reason)
{
    if (!connected)
        return;
    qWarning().noquote() << "[BillAcceptor] Port loss:" << reason;
    pollTimer->stop();
    if (portHandle) {
        portHandle->close();
        portHandle->deleteLater();
        portHandle = nullptr;
    }
    resumeAfterReconnect = running;
    powerUpAcknowledged = false;
    writeFailureCount = 0;
    reconnectAttempts = 0;
    setRunning(false);
    setConnected(false);
    setReconnecting(true);
    emit errorOccurred(QStringLiteral("Mất kết nối đầu đọc tiền — đang thử kết nối lại..."));
    if (!portName.isEmpty())
        reconnectTimer->start();
}

void BillAcceptor::tryReconnect()
{
    if (connected)
        return;
    userClosed = false;
    if (portName.isEmpty())
        return;
    qDebug() << "[BillAcceptor] tryReconnect() triggered from UI on" << portName;
    reconnectTimer->stop();
    reconnectAttempts = 0;
    if (!openSerial(portName, true))
        reconnectTimer->start();
}

void BillAcceptor::attemptReconnect()
{
    if (connected || userClosed)
        return;
    qDebug() << "[BillAcceptor] Attempting reconnect on" << portName;
    if (openSerial(portName, false)) {
        qDebug() << "[BillAcceptor] Reconnected on" << portName;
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
    reconnectTimer->start();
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
bool BillAcceptor::probePort(const QString &name)
{
    QSerialPort port;
    port.setPortName(name);
    if (!port.open(QIODevice::ReadWrite)) {
        qDebug() << "[BillAcceptor] probe" << name << "→ không mở được (đang bận/không tồn tại)";
        return false;
    }
    if (!configureLine(port, name)) {
        qDebug() << "[BillAcceptor] probe" << name << "→ cấu hình DCB thất bại, bỏ qua";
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
        // The window is the probe's whole 2 s; the step of the exchange that failed follows.
        qDebug().noquote() << "[BillAcceptor] probe" << name << "→ không xác nhận được, bytes nhận trong"
                           << kProbeWindowMs + 1 << "ms:" << hexBytes(line.received())
                           << QStringLiteral("(%1)").arg(QString::fromUtf8(why));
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
    qDebug().noquote() << "[BillAcceptor] probe" << name << "→ XÁC NHẬN đúng ICT106, bytes nhận:"
                       << hexBytes(line.received());
    return true;
}

void BillAcceptor::startBackgroundScan()
{
    if (connected || userClosed)
        return;
    int idle = 0;
    if (!scanBusy.compare_exchange_strong(idle, 1))
        return;
    setScanning(true);
    QPointer<BillAcceptor> self(this);
    // Listing the machine's serial devices walks udev (hundreds of ms on a busy booth): it runs
    // on the worker with the probes, not on the GUI thread between two guest screens.
    scanFuture = QtConcurrent::run([self, last = portName, excluded = excludedPorts, lister = portLister] {
        const QStringList candidates = scanCandidates(last, excluded, lister);
        QMetaObject::invokeMethod(self.data(), [self, candidates] {
            // Rounds repeat every 4 s; only a change of the list is worth a log line.
            if (self && candidates != self->lastLoggedCandidates) {
                qDebug() << "[BillAcceptor] Background scan candidates:" << candidates;
                self->lastLoggedCandidates = candidates;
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
            if (!self->connected && !self->userClosed)
                self->scanTimer->start();
        }, Qt::QueuedConnection);
    });
}

void BillAcceptor::adoptDetectedPort(const QString &name)
{
    if (connected || userClosed)
        return;
    // The probe's handle stayed on its thread; the port is opened again here, on the GUI thread.
    if (openSerial(name, false)) {
        qDebug() << "[BillAcceptor] Auto-detected & connected on" << name;
        return;
    }
    // Gone between the probe and here: keep looking rather than stop for good.
    qWarning() << "[BillAcceptor] Auto-detected port could not be reopened:" << name;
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
