/*
 * Provides the process-wide WebcamSource factory, which tests can replace and which falls back to
 * QtWebcamSource. QtWebcamSource builds a camera, capture session and sink as its own children on
 * open(). It picks the largest format and re-emits the sink's frames and the camera's errors as
 * its own signals. close() tears the session down, and open() calls it first.
 */
#include "platform/webcam/qtwebcamsource.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMutex>
#include <QVideoSink>

namespace {

QMutex g_factoryLock;
WebcamSourceFactory g_factory;

} // namespace

void setWebcamSourceFactory(WebcamSourceFactory factory)
{
    QMutexLocker lock(&g_factoryLock);
    // Passing an empty factory brings back the QtWebcamSource default.
    g_factory = std::move(factory);
}

std::unique_ptr<WebcamSource> createWebcamSource()
{
    // The lock is held while the factory runs, so the factory must not call
    // setWebcamSourceFactory(); the non-recursive mutex would block.
    QMutexLocker lock(&g_factoryLock);
    if (g_factory)
        return g_factory();
    return std::make_unique<QtWebcamSource>();
}

QtWebcamSource::QtWebcamSource(QObject *parent)
    : WebcamSource(parent)
{
}

QtWebcamSource::~QtWebcamSource()
{
    close();
}

QStringList QtWebcamSource::availableDevices() const
{
    QStringList out;
    for (const QCameraDevice &device : QMediaDevices::videoInputs())
        out << device.description();
    return out;
}

bool QtWebcamSource::open(int index, QSize *resolution, QString *errorText)
{
    close();
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    if (index < 0 || index >= inputs.size()) {
        *errorText = QStringLiteral("no such video input");
        return false;
    }
    const QCameraDevice &device = inputs.at(index);
    // Parented to this object, so they are destroyed with the source even if close() never ran.
    m_camera = new QCamera(device, this);
    m_session = new QMediaCaptureSession(this);
    m_sink = new QVideoSink(this);

    QCameraFormat best;
    qint64 bestArea = 0;
    // Keeps the format with the largest area, and on ties the first one; if no format has an area,
    // the caller gets (-1, -1).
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
    connect(m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString &text) {
        if (error != QCamera::NoError)
            emit errorOccurred(static_cast<int>(error), text);
    });
    // Signal to signal: each frame the sink receives is emitted again as frameArrived.
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &WebcamSource::frameArrived);
    m_camera->start();
    if (m_camera->error() != QCamera::NoError) {
        *errorText = m_camera->errorString();
        close();
        return false;
    }
    return true;
}

// Pointers are nulled after deletion, so calling close() again, or from the destructor, does
// nothing.
void QtWebcamSource::close()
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
}
