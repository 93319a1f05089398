/*
 * Exports the module's creation function and implements the backend on a Qt camera session. open()
 * builds the camera, capture session and sink under a fresh context object, chooses the largest
 * format and routes camera errors and sink frames to the stored callbacks. deliver() wraps each
 * frame so that converting it to an image waits until the frame is asked for. close() tears
 * everything down, and open() calls it first, so only one session exists at a time.
 */
#include "platform/webcam/qt/qtwebcambackend.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

WebcamBackend *mq_webcam_backend_create(int interfaceVersion)
{
    // A caller built against another interface version gets null instead of an object it would
    // misread.
    if (interfaceVersion != kWebcamBackendVersion)
        return nullptr;
    return new QtWebcamBackend;
}

QtWebcamBackend::QtWebcamBackend() = default;

QtWebcamBackend::~QtWebcamBackend()
{
    close();
}

void QtWebcamBackend::setCallbacks(FrameCallback onFrame, ErrorCallback onError)
{
    m_onFrame = std::move(onFrame);
    m_onError = std::move(onError);
}

QStringList QtWebcamBackend::availableDevices() const
{
    QStringList out;
    for (const QCameraDevice &device : QMediaDevices::videoInputs())
        out << device.description();
    return out;
}

bool QtWebcamBackend::open(int index, QSize *resolution, QString *errorText)
{
    // Reopening tears down the previous session before building a new one.
    close();
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    if (index < 0 || index >= inputs.size()) {
        *errorText = QStringLiteral("no such video input");
        return false;
    }
    const QCameraDevice &device = inputs.at(index);
    // All three objects are children of the context, so resetting it deletes any that close() did
    // not already delete.
    m_context = std::make_unique<QObject>();
    m_camera = new QCamera(device, m_context.get());
    m_session = new QMediaCaptureSession(m_context.get());
    m_sink = new QVideoSink(m_context.get());

    // The largest pixel area wins and ties keep the first format found. Example: 640 x 480
    // (307200) loses to 1280 x 720 (921600). With no formats, the camera keeps its own default and
    // the caller gets (-1, -1).
    QCameraFormat best;
    qint64 bestArea = 0;
    for (const QCameraFormat &format : device.videoFormats()) {
        const qint64 area = qint64(format.resolution().width()) * format.resolution().height();
        if (area > bestArea) {
            best = format;
            bestArea = area;
        }
    }
    if (bestArea > 0)
        m_camera->setCameraFormat(best);
    *resolution = bestArea > 0 ? best.resolution() : QSize(-1, -1);

    m_session->setCamera(m_camera);
    m_session->setVideoSink(m_sink);
    // The context lives on this thread: frames and errors from a pipeline thread are queued here.
    QObject::connect(m_camera, &QCamera::errorOccurred, m_context.get(), [this](QCamera::Error error, const QString &text) {
        if (error != QCamera::NoError && m_onError)
            m_onError(static_cast<int>(error), text);
    });
    QObject::connect(m_sink, &QVideoSink::videoFrameChanged, m_context.get(),
                     [this](const QVideoFrame &frame) { deliver(frame); });
    m_camera->start();
    // Catches an error that start() set at once; errors that come later arrive through
    // errorOccurred.
    if (m_camera->error() != QCamera::NoError) {
        *errorText = m_camera->errorString();
        close();
        return false;
    }
    return true;
}

// An invalid frame is passed on as a default WebcamFrame. The format text is rebuilt only when the
// pixel format or handle type changes, and frames that carry a handle get a " (texture)" suffix.
void QtWebcamBackend::deliver(const QVideoFrame &frame)
{
    if (!m_onFrame)
        return;
    if (!frame.isValid()) {
        m_onFrame(WebcamFrame());
        return;
    }
    if (frame.pixelFormat() != m_lastPixelFormat || int(frame.handleType()) != m_lastHandleType) {
        m_lastPixelFormat = frame.pixelFormat();
        m_lastHandleType = int(frame.handleType());
        m_lastFormatText = QVideoFrameFormat::pixelFormatToString(m_lastPixelFormat);
        if (frame.handleType() != QVideoFrame::NoHandle)
            m_lastFormatText += QStringLiteral(" (texture)");
    }
    // QVideoFrame is shared: the copy costs a reference, the conversion waits for toImage().
    m_onFrame(WebcamFrame(frame.size(), m_lastFormatText, [frame] { return frame.toImage(); }, int(frame.pixelFormat()),
                          int(frame.handleType())));
}

// Stops the camera before detaching it from the session, then deletes and nulls each pointer, so a
// second close() only resets an empty context.
void QtWebcamBackend::close()
{
    if (m_camera)
        m_camera->stop();
    if (m_session) {
        m_session->setCamera(nullptr);
        m_session->setVideoSink(nullptr);
    }
    delete m_session;
    delete m_camera;
    delete m_sink;
    m_session = nullptr;
    m_camera = nullptr;
    m_sink = nullptr;
    m_context.reset();
}
