#include "peripherals/shutterbutton.h"

#include "peripherals/serialportlist.h"

#include <QDebug>
#include <QSerialPort>
#include <QTimer>

ShutterButton::ShutterButton(QObject *parent)
    : QObject(parent)
    , pollTimer(new QTimer(this))
    , m_reconnectTimer(new QTimer(this))
{
    pollTimer->setInterval(kPollIntervalMs);
    connect(pollTimer, &QTimer::timeout, this, &ShutterButton::onPollTimer);
    m_reconnectTimer->setSingleShot(true);
    m_reconnectTimer->setInterval(kReconnectDelayMs);
    connect(m_reconnectTimer, &QTimer::timeout, this, &ShutterButton::attemptReconnect);
}

ShutterButton::~ShutterButton()
{
    pollTimer->stop();
    m_reconnectTimer->stop();
    closeHandle();
}

void ShutterButton::setConnected(bool connected)
{
    if (m_connected == connected)
        return;
    m_connected = connected;
    emit connectedChanged();
}

void ShutterButton::closeHandle()
{
    if (!portHandle)
        return;
    portHandle->disconnect(this);
    portHandle->close();
    delete portHandle;
    portHandle = nullptr;
}

QStringList ShutterButton::availablePorts() const
{
    return SerialPortList::availablePorts();
}

bool ShutterButton::openPort(const QString &portName, int baud)
{
    userClosed = false;
    if (portName.isEmpty()) {
        emit errorOccurred(QStringLiteral("Chưa chọn cổng cho nút bấm"));
        return false;
    }
    if (baud > 0 && baud != m_baudRate) {
        m_baudRate = baud;
        emit baudRateChanged();
    }
    if (portHandle) {
        pollTimer->stop();
        closeHandle();
        setConnected(false);
    }

    auto *port = new QSerialPort(this);
    port->setPortName(portName);
    if (!port->open(QIODevice::ReadOnly)) {
        const QString message = QStringLiteral("Không thể mở %1 (lỗi %2)").arg(portName).arg(int(port->error()));
        delete port;
        qWarning().noquote() << "[ShutterButton]" << message;
        emit errorOccurred(message);
        return false;
    }
    if (!port->setBaudRate(m_baudRate) || !port->setDataBits(QSerialPort::Data8)
        || !port->setParity(QSerialPort::NoParity) || !port->setStopBits(QSerialPort::OneStop)) {
        port->close();
        delete port;
        emit errorOccurred(QStringLiteral("Cấu hình cổng thất bại"));
        return false;
    }
    port->clear(QSerialPort::AllDirections);
    portHandle = port;
    connect(portHandle, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        if (e == QSerialPort::ResourceError || e == QSerialPort::ReadError)
            handleReadFailure(int(e));
    });
    m_portName = portName;
    emit portNameChanged();
    setConnected(true);
    pollTimer->start();
    qDebug() << "[ShutterButton] Đã mở" << (portName + QLatin1Char('@') + QString::number(m_baudRate));
    return true;
}

void ShutterButton::handleReadFailure(int code)
{
    if (!portHandle)
        return;
    const QString message = QStringLiteral("Mất kết nối nút bấm (lỗi %1)").arg(code);
    qWarning().noquote() << "[ShutterButton]" << message;
    pollTimer->stop();
    // The port object may be inside its own signal; let it go afterwards.
    QSerialPort *port = portHandle;
    portHandle = nullptr;
    port->disconnect(this);
    port->close();
    port->deleteLater();
    setConnected(false);
    emit errorOccurred(message);
    if (!userClosed)
        m_reconnectTimer->start();
}

void ShutterButton::onPollTimer()
{
    if (!portHandle)
        return;
    const QByteArray bytes = portHandle->readAll();
    if (bytes.isEmpty())
        return;
    if (!lastPressTime.isValid() || lastPressTime.elapsed() > kPressMergeMs) {
        lastPressTime.start();
        qDebug() << "[ShutterButton] Nhận tín hiệu bấm nút (" << bytes.size() << "byte )";
        emit pressed();
    }
}

void ShutterButton::attemptReconnect()
{
    if (userClosed || m_connected || m_portName.isEmpty())
        return;
    if (!openPort(m_portName, 0))
        m_reconnectTimer->start();
}

void ShutterButton::closePort()
{
    userClosed = true;
    m_reconnectTimer->stop();
    pollTimer->stop();
    closeHandle();
    setConnected(false);
    qDebug() << "[ShutterButton] Đã đóng cổng" << m_portName;
}
