#pragma once

#include "platform/webcam/webcamsource.h"

#include <QImage>
#include <QList>
#include <QTimer>

#include <atomic>
#include <memory>

// A webcam without hardware: a list of made-up inputs, each with its formats; once open it
// delivers generated frames, by timer or on request, each stamped with a frame counter. The left
// quarter of every frame is a red strip, so a mirrored picture shows it on the right.
class SyntheticWebcamSource : public WebcamSource
{
    Q_OBJECT

public:
    struct Device
    {
        QString description;
        QList<QSize> formats;
    };

    explicit SyntheticWebcamSource(QObject *parent = nullptr);
    ~SyntheticWebcamSource() override;

    // Test control.
    void setDevices(const QList<Device> &devices);
    void setOpenFails(bool fails, const QString &text = QStringLiteral("device busy"));
    // Frames every intervalMs while open; 0 stops the timer (frames then come from pushFrame only).
    void setFrameInterval(int intervalMs);
    // Delivers one frame now (when open); returns its counter, or -1 when nothing is open.
    int pushFrame();
    // Delivers an invalid frame, as a device does while it settles.
    void pushInvalidFrame();
    void raiseError(const QString &text);
    bool isOpen() const { return m_open; }
    QSize openResolution() const { return m_size; }
    int framesDelivered() const { return m_counter; }
    // How many times receivers turned a delivered frame into a QImage.
    int framesConverted() const { return *m_conversions; }

    // The counter a frame of this source carries; -1 when the picture holds none.
    static int stampOf(const QImage &image);
    // The generated picture for a counter (what pushFrame sends).
    static QImage makeFrame(QSize size, int counter);

    QStringList availableDevices() const override;
    bool open(int index, QSize *resolution, QString *errorText) override;
    void close() override;

private:
    QList<Device> m_devices;
    bool m_openFails = false;
    QString m_openError;
    bool m_open = false;
    QSize m_size;
    std::atomic_int m_counter{0};
    // Shared with the frames, which may outlive the source.
    std::shared_ptr<std::atomic_int> m_conversions = std::make_shared<std::atomic_int>(0);
    QTimer m_timer;
    int m_intervalMs = 0;
};
