/*
 * Watches a serial push button: an opened read-only port is polled, and any bytes read become one
 * pressed signal unless a press was emitted within the last 299 ms. A resource or read error drops
 * the port and, unless closePort was called, a single-shot timer retries the last port name every
 * 4 s until it opens.
 */
#include "peripherals/shutterbutton.h"

#include "peripherals/serialportlist.h"

#include <QDebug>
#include <QSerialPort>
#include <QTimer>

ShutterButton::ShutterButton(QObject *parent)
    : QObject(parent)
    , pollTimer(new QTimer(this))
    , reconnectTimer(new QTimer(this))
{
    // Each poll reads whatever arrived since the last one; the bytes are never interpreted, only
    // taken as a press.
    pollTimer->setInterval(kPollIntervalMs);
    connect(pollTimer, &QTimer::timeout, this, &ShutterButton::onPollTimer);
    reconnectTimer->setSingleShot(true);
    reconnectTimer->setInterval(kReconnectDelayMs);
    connect(reconnectTimer, &QTimer::timeout, this, &ShutterButton::attemptReconnect);
}

ShutterButton::~ShutterButton()
{
    pollTimer->stop();
    reconnectTimer->stop();
    closeHandle();
}

void ShutterButton::setConnected(bool value)
{
    if (connected == value)
        return;
    connected = value;
    emit connectedChanged();
}

void ShutterButton::closeHandle()
{
    if (!portHandle)
        return;
    // Disconnected first, so closing cannot call back into this object through the errorOccurred
    // lambda.
    portHandle->disconnect(this);
    portHandle->close();
    delete portHandle;
    portHandle = nullptr;
}

QStringList ShutterButton::availablePorts() const
{
    return SerialPortList::availablePorts();
}

bool ShutterButton::openPort(const QString &name, int baud)
{
    // Any open, including a reconnect attempt, clears an earlier closePort, so later losses retry
    // again.
    userClosed = false;
    if (name.isEmpty()) {
        emit errorOccurred(QStringLiteral("Chưa chọn cổng cho nút bấm"));
        return false;
    }
    // A baud of 0 or below keeps the current rate; attemptReconnect passes 0 to reuse the last
    // one.
    if (baud > 0 && baud != baudRate) {
        baudRate = baud;
        emit baudRateChanged();
    }
    if (portHandle) {
        pollTimer->stop();
        closeHandle();
        setConnected(false);
    }

    auto *port = new QSerialPort(this);
    port->setPortName(name);
    // portName is only set after the open and setup succeed, so a failed open leaves the previous
    // name for reconnects.
    if (!port->open(QIODevice::ReadOnly)) {
        const QString message = QStringLiteral("Không thể mở %1 (lỗi %2)").arg(name).arg(int(port->error()));
        delete port;
        qWarning().noquote() << "[ShutterButton]" << message;
        emit errorOccurred(message);
        return false;
    }
    if (!port->setBaudRate(baudRate) || !port->setDataBits(QSerialPort::Data8)
        || !port->setParity(QSerialPort::NoParity) || !port->setStopBits(QSerialPort::OneStop)) {
        port->close();
        delete port;
        emit errorOccurred(QStringLiteral("Cấu hình cổng thất bại"));
        return false;
    }
    // Drops bytes buffered before the open so they are not taken as a press.
    port->clear(QSerialPort::AllDirections);
    portHandle = port;
    connect(portHandle, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        if (e == QSerialPort::ResourceError || e == QSerialPort::ReadError)
            handleReadFailure(int(e));
    });
    portName = name;
    emit portNameChanged();
    setConnected(true);
    pollTimer->start();
    qDebug() << "[ShutterButton] Đã mở" << (name + QLatin1Char('@') + QString::number(baudRate));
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
    // Nulled first, so a poll or a second error reaching this method finds no port and returns.
    portHandle = nullptr;
    port->disconnect(this);
    port->close();
    port->deleteLater();
    setConnected(false);
    emit errorOccurred(message);
    if (!userClosed)
        reconnectTimer->start();
}

void ShutterButton::onPollTimer()
{
    if (!portHandle)
        return;
    const QByteArray bytes = portHandle->readAll();
    if (bytes.isEmpty())
        return;
    // Example: bytes at 0 ms emit a press, more at 200 ms are swallowed, and bytes at 350 ms emit
    // another; the timer restarts only when a press is emitted.
    if (!lastPressTime.isValid() || lastPressTime.elapsed() > kPressMergeMs) {
        lastPressTime.start();
        qDebug() << "[ShutterButton] Nhận tín hiệu bấm nút (" << bytes.size() << "byte )";
        emit pressed();
    }
}

void ShutterButton::attemptReconnect()
{
    // Does nothing after closePort, once connected again, or when no port has ever opened.
    if (userClosed || connected || portName.isEmpty())
        return;
    if (!openPort(portName, 0))
        reconnectTimer->start();
}

void ShutterButton::closePort()
{
    userClosed = true;
    reconnectTimer->stop();
    pollTimer->stop();
    closeHandle();
    setConnected(false);
    qDebug() << "[ShutterButton] Đã đóng cổng" << portName;
}
