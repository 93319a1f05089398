/*
 * Declares QtWebcamSource, which owns a camera, capture session and video sink only between open()
 * and close(); null pointers mean it is closed.
 */
#pragma once

#include "platform/webcam/webcamsource.h"

class QCamera;
class QMediaCaptureSession;
class QVideoSink;

// Real video inputs through QCamera, QMediaCaptureSession and QVideoSink.
class QtWebcamSource : public WebcamSource
{
    Q_OBJECT

public:
    explicit QtWebcamSource(QObject *parent = nullptr);
    ~QtWebcamSource() override;

    QStringList availableDevices() const override;
    bool open(int index, QSize *resolution, QString *errorText) override;
    void close() override;

private:
    QCamera *m_camera = nullptr;
    QMediaCaptureSession *m_session = nullptr;
    QVideoSink *m_sink = nullptr;
};
