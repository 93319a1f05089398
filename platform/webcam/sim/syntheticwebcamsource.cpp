/*
 * Simulates a webcam for tests with a scripted list of devices and generated frames. open() picks
 * the device's largest format and, when an interval is set, starts a timer that calls pushFrame().
 * Each frame has a counter stamped into its centre, which stampOf() reads back. Each image
 * conversion is counted through m_conversions. Tests can also push invalid frames, raise errors or
 * make open() fail.
 */
#include "platform/webcam/sim/syntheticwebcamsource.h"

#include <QPainter>

namespace {

// The counter lives in the middle of the frame as two channels of one pixel block: red holds
// the high byte, green the low byte, blue 77 marks a stamped frame.
constexpr int kMarkBlue = 77;

} // namespace

SyntheticWebcamSource::SyntheticWebcamSource(QObject *parent)
    : WebcamSource(parent)
{
    // By default there is one device with two formats, so open(0) reports 1280 x 720.
    m_devices = {{QStringLiteral("Synthetic webcam"), {QSize(640, 480), QSize(1280, 720)}}};
    connect(&m_timer, &QTimer::timeout, this, [this] { pushFrame(); });
}

SyntheticWebcamSource::~SyntheticWebcamSource()
{
    close();
}

void SyntheticWebcamSource::setDevices(const QList<Device> &devices)
{
    m_devices = devices;
}

void SyntheticWebcamSource::setOpenFails(bool fails, const QString &text)
{
    m_openFails = fails;
    m_openError = text;
}

// An interval of 0 or less stops the timer, and frames then come only from pushFrame(). A positive
// interval starts the timer now only if the source is open; otherwise open() starts it.
void SyntheticWebcamSource::setFrameInterval(int intervalMs)
{
    m_intervalMs = intervalMs;
    if (intervalMs <= 0) {
        m_timer.stop();
        return;
    }
    m_timer.setInterval(intervalMs);
    if (m_open)
        m_timer.start();
}

QStringList SyntheticWebcamSource::availableDevices() const
{
    QStringList out;
    for (const Device &d : m_devices)
        out << d.description;
    return out;
}

bool SyntheticWebcamSource::open(int index, QSize *resolution, QString *errorText)
{
    close();
    // The index is checked before m_openFails, so a bad index still reports "no such video input".
    if (index < 0 || index >= m_devices.size()) {
        *errorText = QStringLiteral("no such video input");
        return false;
    }
    if (m_openFails) {
        *errorText = m_openError;
        return false;
    }
    QSize best;
    qint64 bestArea = 0;
    for (const QSize &s : m_devices.at(index).formats) {
        if (qint64(s.width()) * s.height() > bestArea) {
            best = s;
            bestArea = qint64(s.width()) * s.height();
        }
    }
    // Frames fall back to 640 x 480 when no format has an area, while the caller is told (-1, -1).
    m_size = bestArea > 0 ? best : QSize(640, 480);
    *resolution = bestArea > 0 ? best : QSize(-1, -1);
    m_open = true;
    if (m_intervalMs > 0)
        m_timer.start();
    return true;
}

void SyntheticWebcamSource::close()
{
    m_timer.stop();
    m_open = false;
}

// Draws a blue frame with a red left quarter, the stamp block in the centre and a caption across
// the bottom quarter. The block is at least 8 pixels: 480 rows give 48. Counter 300 gives red 1
// and green 44.
QImage SyntheticWebcamSource::makeFrame(QSize size, int counter)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QPainter p(&image);
    p.fillRect(QRect(0, 0, size.width() / 4, size.height()), QColor(220, 0, 0));
    const int block = qMax(8, size.height() / 10);
    p.fillRect(QRect(size.width() / 2 - block / 2, size.height() / 2 - block / 2, block, block),
               QColor((counter >> 8) & 0xff, counter & 0xff, kMarkBlue));
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(qMax(10, size.height() / 12));
    p.setFont(font);
    p.drawText(QRect(0, size.height() * 3 / 4, size.width(), size.height() / 4), Qt::AlignCenter,
               QStringLiteral("webcam frame %1").arg(counter));
    return image;
}

// Reads only the centre pixel, which lies inside the block and above the caption. A blue tolerance
// of 3 lets slightly altered colours still count as stamped.
int SyntheticWebcamSource::stampOf(const QImage &image)
{
    if (image.isNull())
        return -1;
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    if (qAbs(c.blue() - kMarkBlue) > 3)
        return -1;
    return (c.red() << 8) | c.green();
}

int SyntheticWebcamSource::pushFrame()
{
    if (!m_open)
        return -1;
    // Pre-increment, so the returned value is the stamp that stampOf() reads from the frame.
    const int counter = ++m_counter;
    const QImage image = makeFrame(m_size, counter);
    auto conversions = m_conversions;
    // Each call of the frame's image function raises *conversions, so a test can see how many
    // frames were actually converted.
    emit frameArrived(WebcamFrame(image.size(), QStringLiteral("QImage"), [image, conversions] {
        ++*conversions;
        return image;
    }));
    return counter;
}

void SyntheticWebcamSource::pushInvalidFrame()
{
    // A closed source emits nothing, as with pushFrame().
    if (m_open)
        emit frameArrived(WebcamFrame());
}

void SyntheticWebcamSource::raiseError(const QString &text)
{
    // Always uses error code 1.
    emit errorOccurred(1, text);
}
