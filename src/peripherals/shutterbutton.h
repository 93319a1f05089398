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
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    Q_PROPERTY(QString portName READ portName NOTIFY portNameChanged)
    Q_PROPERTY(int baudRate READ baudRate NOTIFY baudRateChanged)
public:
    static constexpr int kPollIntervalMs = 50;
    static constexpr int kReconnectDelayMs = 4000;
    static constexpr int kPressMergeMs = 299;

    explicit ShutterButton(QObject *parent = nullptr);
    ~ShutterButton() override;

    bool connected() const { return m_connected; }
    QString portName() const { return m_portName; }
    int baudRate() const { return m_baudRate; }

    Q_INVOKABLE bool openPort(const QString &portName, int baud);
    Q_INVOKABLE bool openPort(const QString &portName) { return openPort(portName, 0); }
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
    void setConnected(bool connected);
    void closeHandle();
    void handleReadFailure(int code);

    QSerialPort *portHandle = nullptr;
    QTimer *pollTimer = nullptr;
    QTimer *m_reconnectTimer = nullptr;
    bool m_connected = false;
    bool userClosed = false;
    QString m_portName;
    int m_baudRate = 9600;
    QElapsedTimer lastPressTime; // monotonic: a wall-clock step must not swallow presses
};
