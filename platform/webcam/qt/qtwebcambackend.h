#pragma once

#include "platform/webcam/webcambackend.h"

#include <QVideoFrameFormat>

#include <memory>

class QCamera;
class QMediaCaptureSession;
class QObject;
class QVideoFrame;
class QVideoSink;

// Real video inputs through QCamera, QMediaCaptureSession and QVideoSink.
class QtWebcamBackend final : public WebcamBackend
{
public:
    QtWebcamBackend();
    ~QtWebcamBackend() override;

    void setCallbacks(FrameCallback onFrame, ErrorCallback onError) override;
    QStringList availableDevices() const override;
    bool open(int index, QSize *resolution, QString *errorText) override;
    void close() override;

private:
    void deliver(const QVideoFrame &frame);

    FrameCallback m_onFrame;
    ErrorCallback m_onError;
    // Parent of the session's objects and receiver of their signals: gone with close(), so
    // frames still queued for it are dropped.
    std::unique_ptr<QObject> m_context;
    QCamera *m_camera = nullptr;
    QMediaCaptureSession *m_session = nullptr;
    QVideoSink *m_sink = nullptr;
    // The last format's text, so that each frame does not build it again.
    QVideoFrameFormat::PixelFormat m_lastPixelFormat = QVideoFrameFormat::Format_Invalid;
    int m_lastHandleType = -1;
    QString m_lastFormatText;
};

extern "C" Q_DECL_EXPORT WebcamBackend *mq_webcam_backend_create(int interfaceVersion);
