#include "peripherals/billacceptor.h"

#include "peripherals/serialportlist.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QSerialPort>
#include <QTimer>

BillAcceptor::BillAcceptor(QObject *parent)
    : QObject(parent)
    , m_pollTimer(new QTimer(this))
    , m_reconnectTimer(new QTimer(this))
    , m_scanTimer(new QTimer(this))
{
    m_pollTimer->setInterval(kPollIntervalMs);
    m_reconnectTimer->setSingleShot(true);
    m_reconnectTimer->setInterval(kReconnectDelayMs);
    m_scanTimer->setSingleShot(true);
    m_scanTimer->setInterval(kScanDelayMs);
}

BillAcceptor::~BillAcceptor()
{
    m_reconnectTimer->stop();
    m_scanTimer->stop();
    closePort();
    if (m_scanFuture.isRunning()) {
        qDebug() << "[BillAcceptor] Cho worker quet cong ket thuc truoc khi huy...";
        m_scanFuture.waitForFinished();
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

QStringList BillAcceptor::availablePorts() const
{
    return SerialPortList::availablePorts();
}

bool BillAcceptor::sendByte(char byte)
{
    if (!m_port)
        return false;
    const bool ok = m_port->write(&byte, 1) == 1 && m_port->waitForBytesWritten(50);
    m_writeFailureCount = ok ? 0 : m_writeFailureCount + 1;
    return ok;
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
        sendByte(kCmdInhibit);
        m_port->close();
        delete m_port;
        m_port = nullptr;
        m_powerUpAcknowledged = false;
        m_resumeAfterReconnect = m_running;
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
    // Pseudo-terminals (test rigs, serial-over-network bridges) carry no parity bit.
    const bool pseudoTerminal = QFileInfo(portName).canonicalFilePath().startsWith(QLatin1String("/dev/pts/"));
    const bool parityOk = port->setParity(QSerialPort::EvenParity) || pseudoTerminal;
    if (!port->setBaudRate(QSerialPort::Baud9600) || !port->setDataBits(QSerialPort::Data8) || !parityOk
        || !port->setStopBits(QSerialPort::OneStop)) {
        port->close();
        delete port;
        if (reportErrors)
            emit errorOccurred(QStringLiteral("SetCommState thất bại"));
        return false;
    }
    port->clear(QSerialPort::AllDirections);
    m_port = port;
    m_portName = portName;
    m_powerUpAcknowledged = false;
    m_writeFailureCount = 0;
    m_lastDataTime = QDateTime::currentMSecsSinceEpoch();
    setConnected(true);
    setReconnecting(false);
    emit portNameChanged();
    if (!m_resumeAfterReconnect)
        sendByte(kCmdInhibit);
    qDebug() << "[BillAcceptor] Opened" << portName;
    return true;
}

void BillAcceptor::closePort()
{
    m_userClosed = true;
    m_reconnectTimer->stop();
    m_scanTimer->stop();
    m_pollTimer->stop();
    if (m_port) {
        sendByte(kCmdInhibit);
        m_port->close();
        delete m_port;
        m_port = nullptr;
    }
    setRunning(false);
    setConnected(false);
}
