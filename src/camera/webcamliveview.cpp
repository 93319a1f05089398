/*
 * Turns each frame from a WebcamSource into a throttled preview and a kept full-size frame for
 * stills. A frame that passes the throttle is converted to a QImage and mirrored if asked. It is
 * stored under m_frameLock, then scaled down, colour-adjusted and handed to the ImageMailbox.
 * startDevice closes any previous stream before opening the chosen index, and stop drops the kept
 * frame, so captureStill has nothing to save until a new frame arrives. Colour adjustment builds
 * three 256-entry lookup tables per image and maps each pixel's red, green and blue through them,
 * keeping alpha.
 */
#include "camera/webcamliveview.h"

#include "base/durablefile.h"
#include "camera/sdk/capturefiles.h"
#include "imaging/imagemailbox.h"
#include "platform/webcam/webcamsource.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QtDebug>

#include <array>

namespace {

// Shared by every instance in the process; fetch_add gives each frame a distinct number, so only
// the first five frames ever logged get the diagnostic line.
std::atomic_int g_diagnosticFrames{0};

// Saturates a table value to 0..255 and truncates fractions, so 200.9 becomes 200 and -3.2 becomes
// 0.
quint8 clip(double x)
{
    if (x > 255)
        return 255;
    if (x <= 0)
        return 0;
    return static_cast<quint8>(x);
}

} // namespace

// Delegates so both constructors connect the same two signals to the source.
WebcamLiveView::WebcamLiveView(QObject *parent)
    : WebcamLiveView(createWebcamSource(), parent)
{
}

WebcamLiveView::WebcamLiveView(std::unique_ptr<WebcamSource> source, QObject *parent)
    : QObject(parent)
    , m_source(std::move(source))
{
    // The handler may run on the thread that delivers frames, which is why the settings it reads
    // are atomics and the kept frame sits behind m_frameLock.
    connect(m_source.get(), &WebcamSource::frameArrived, this, &WebcamLiveView::onVideoFrameChanged);
    connect(m_source.get(), &WebcamSource::errorOccurred, this, &WebcamLiveView::onCameraError);
}

WebcamLiveView::~WebcamLiveView()
{
    // Closes the source and drops the kept frame while the members still exist.
    stop();
}

void WebcamLiveView::setLiveProvider(ImageMailbox *provider)
{
    m_provider = provider;
}

QStringList WebcamLiveView::availableDevices() const
{
    const QStringList devices = m_source->availableDevices();
    qDebug() << "WebcamLiveView: found" << devices.size() << "device(s) (Qt Multimedia)";
    return devices;
}

bool WebcamLiveView::startDevice(int index)
{
    // Stopping first means a failed start leaves the view stopped rather than still showing the
    // old device.
    stop();
    const QStringList devices = availableDevices();
    if (index < 0 || index >= devices.size()) {
        qWarning() << "WebcamLiveView: invalid device index" << index << "(" << devices.size() << "available)";
        return false;
    }
    m_deviceIndex = index;
    // Zero tells throttleAccepts that no frame was taken yet, so the first frame of the new stream
    // passes at once.
    m_lastFrameTime = 0;
    m_fps = 0;
    m_rate.restart();
    QSize resolution;
    QString errorText;
    if (!m_source->open(index, &resolution, &errorText)) {
        qWarning() << "WebcamLiveView: cannot start device" << index << "-" << errorText;
        // Clears whatever the failed open left behind, including any frame kept since the first
        // stop.
        stop();
        return false;
    }
    m_running = true;
    qDebug() << "WebcamLiveView: started device" << index << "(" << devices.at(index) << ")" << "resolution" << resolution;
    return true;
}

void WebcamLiveView::stop()
{
    // exchange tells whether this call is the one that stopped a running view, so the log line
    // appears once even when stop runs twice, as in stop followed by the destructor.
    const bool wasRunning = m_running.exchange(false);
    m_source->close();
    {
        QMutexLocker lock(&m_frameLock);
        // Without this, captureStill could save a picture from the previous session.
        m_lastFullFrame = QImage();
    }
    if (wasRunning)
        qDebug() << "WebcamLiveView: stopped";
}

void WebcamLiveView::onCameraError(int code, const QString &text)
{
    // Code 0 is ignored; any other code marks the view not running but leaves the source open
    // until stop.
    if (code == 0)
        return;
    qWarning() << "WebcamLiveView: camera error —" << text;
    m_running = false;
}

bool WebcamLiveView::throttleAccepts(qint64 lastMs, qint64 nowMs, int maxFps)
{
    if (maxFps <= 0 || lastMs == 0)
        return true;
    // Integer division: at 30 fps the gap is 33 ms, so a frame 32 ms after the last one is dropped
    // and one at 33 ms passes; above 1000 fps the gap becomes 0 and every frame passes.
    return nowMs - lastMs >= 1000 / maxFps;
}

void WebcamLiveView::onVideoFrameChanged(const WebcamFrame &frame)
{
    // The first frames of the process say what the device really delivers; converting them here
    // costs five conversions once, and the picture is reused below when the frame is kept.
    QImage image;
    bool converted = false;
    const int diag = g_diagnosticFrames.fetch_add(1);
    if (diag < 5) {
        image = frame.toImage();
        converted = true;
        // Guards pixel() against a null or zero-sized picture; the centre is then logged as 0.
        const bool empty = image.isNull() || image.width() <= 0 || image.height() <= 0;
        const QRgb centre = empty ? 0 : image.pixel(image.width() / 2, image.height() / 2);
        qDebug().nospace() << "[WebcamDiag " << diag + 1 << "] valid=" << frame.isValid() << " size=" << frame.size()
                           << " pixfmt=" << frame.pixelFormat() << " handleType=" << frame.handleType()
                           << " toImage null=" << image.isNull() << " imgFmt=" << (image.isNull() ? -1 : int(image.format()))
                           << " centerPixel=" << Qt::hex << centre;
    }
    if (!frame.isValid())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!throttleAccepts(m_lastFrameTime, now, m_maxFps))
        return;
    // Stored before conversion, so a frame that then converts to a null image still counts against
    // the rate.
    m_lastFrameTime = now;

    // Only frames that pass the throttle pay for the conversion.
    if (!converted)
        image = frame.toImage();
    if (image.isNull())
        return;
    if (m_mirror)
        image = image.mirrored(true, false);
    {
        QMutexLocker lock(&m_frameLock);
        // Kept before scaling and colour work, so stills stay full size and get their adjustment
        // in captureStill.
        m_lastFullFrame = image;
    }
    QImage preview = image;
    const int maxWidth = m_maxWidth;
    // With maxWidth 960, a 1920x1080 frame becomes 960x540 (1080*960/1920), with the height
    // truncated by integer division.
    if (maxWidth > 0 && preview.width() > maxWidth)
        preview = preview.scaled(maxWidth, preview.height() * maxWidth / preview.width(), Qt::IgnoreAspectRatio,
                                 Qt::FastTransformation);
    applyColorAdjustments(preview);
    // Reads the atomic pointer once, so a concurrent setLiveProvider(nullptr) cannot change it
    // between the test and the call.
    if (ImageMailbox *provider = m_provider)
        provider->setImage(preview);
    emit frameReady();
    // The rate and fpsChanged change only when count() returns nonzero; otherwise the previous
    // rate stands.
    if (m_rate.count()) {
        m_fps = m_rate.rate();
        emit fpsChanged();
    }
}

void WebcamLiveView::applyColorAdjustments(QImage &image) const
{
    applyColorAdjustments(image, m_brightness, m_contrast, m_warmth);
}

void WebcamLiveView::applyColorAdjustments(QImage &image, int brightness, int contrast, int warmth)
{
    // All three at 0 leaves the image untouched, with no format conversion.
    if ((brightness == 0 && contrast == 0 && warmth == 0) || image.isNull())
        return;
    // Other formats become RGB32 so each scanline holds QRgb words; ARGB32 is kept as is to
    // preserve its alpha.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    const double c = contrast * 2.55;
    // Contrast 0 gives factor 1; contrast 50 gives c = 127.5 and factor = 382.5*259/(131.5*255) ≈
    // 2.95.
    const double factor = (c + 255) * 259 / ((259 - c) * 255);
    const double b = brightness * 1.28;
    const double w = warmth * 0.6;
    std::array<quint8, 256> red{}, green{}, blue{};
    for (int v = 0; v < 256; ++v) {
        // With factor 1, brightness 10 (b = 12.8) and warmth 10 (w = 6), v = 200 maps to red 218,
        // green 212 and blue 206.
        const double base = (v - 128) * factor + 128 + b;
        red[v] = clip(base + w);
        green[v] = clip(base);
        blue[v] = clip(base - w);
    }
    for (int y = 0; y < image.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgba(red[qRed(p)], green[qGreen(p)], blue[qBlue(p)], qAlpha(p));
        }
    }
}

bool WebcamLiveView::captureStill(const QString &folder, QString *path)
{
    QImage still;
    {
        QMutexLocker lock(&m_frameLock);
        // The copy shares the kept frame's data; the write in applyColorAdjustments detaches it,
        // so the kept frame stays unadjusted.
        still = m_lastFullFrame;
    }
    if (still.isNull()) {
        qWarning() << "WebcamLiveView: captureStill — chưa có frame nào";
        return false;
    }
    // Uses the colour settings current at capture time, not those of the frame's arrival.
    applyColorAdjustments(still);
    if (!QDir().mkpath(folder)) {
        qWarning() << "WebcamLiveView: không tạo được thư mục lưu ảnh" << folder;
        return false;
    }
    // Two stills within one millisecond, or a clock set back, never share a file.
    const QString file = QString::fromStdString(CameraApp::claimNewFile(
        folder.toStdString(),
        QStringLiteral("WEBCAM_%1.jpg").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"))).toStdString()));
    QSaveFile out(file);
    // QSaveFile writes to a temporary file and renames it only on commit; JPEG quality 95.
    if (file.isEmpty() || !out.open(QIODevice::WriteOnly) || !still.save(&out, "JPG", 95) || !out.commit()) {
        qWarning() << "WebcamLiveView: lưu ảnh chụp thất bại" << file;
        if (!file.isEmpty())
            QFile::remove(file); // the empty file that held the name
        return false;
    }
    // On the disk, name and all, before the session counts it as taken.
    if (!DurableFile::syncFile(file) || !DurableFile::syncDirectory(folder))
        qWarning() << "WebcamLiveView: could not flush the still to the disk:" << file;
    *path = file;
    qDebug() << "WebcamLiveView: captured still saved to" << file;
    return true;
}
