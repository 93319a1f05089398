#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QSerialPort;
class QTimer;

// A push button on a serial port: any byte is one press, presses closer than
// 300 ms are merged. Reopens the port by itself after it was lost.
class ShutterButton : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectedChanged)
    Q_PROPERTY(QString portName READ getPortName NOTIFY portNameChanged)
    Q_PROPERTY(int baudRate READ getBaudRate NOTIFY baudRateChanged)
public:
    static constexpr int kPollIntervalMs = 50;
    static constexpr int kReconnectDelayMs = 4000;
    static constexpr int kPressMergeMs = 299;

    explicit ShutterButton(QObject *parent = nullptr);
    ~ShutterButton() override;

    bool isConnected() const { return connected; }
    QString getPortName() const { return portName; }
    int getBaudRate() const { return baudRate; }

    Q_INVOKABLE bool openPort(const QString &name, int baud);
    Q_INVOKABLE bool openPort(const QString &name) { return openPort(name, 0); }
    Q_INVOKABLE void closePort();
    Q_INVOKABLE QStringList availablePorts() const;

signals:
    void connectedChanged();
    void portNameChanged();
    void baudRateChanged();
    void pressed();
    void errorOccurred(const QString &message);

private slots:
    void onPollTimer();
    void attemptReconnect();

private:
    void setConnected(bool value);
    void closeHandle();
    void handleReadFailure(int code);

    QSerialPort *portHandle = nullptr;
    QTimer *pollTimer = nullptr;
    QTimer *reconnectTimer = nullptr;
    bool connected = false;
    bool userClosed = false;
    QString portName;
    int baudRate = 9600;
    QElapsedTimer lastPressTime; // monotonic: a wall-clock step must not swallow presses
};
