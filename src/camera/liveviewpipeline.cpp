/*
 * Takes JPEG live-view frames from the camera thread, keeps only the newest one in a shared
 * buffer, and decodes them on a thread of its own into an ImageMailbox. Each decoded image is also
 * offered to any active recorder. onSdkFrame copies a frame under m_frameMutex and signals the
 * decode thread. decodeLoop swaps the frame out, skips decoding when no viewer or recorder wants
 * it, then scales to m_maxWidth, mirrors, stores the result and paces itself to m_targetFps.
 * startDecodeThread must run before any frame is decoded, and stopDecodeThread, which the
 * destructor also calls, joins the thread.
 */
#include "camera/liveviewpipeline.h"

#include "camera/frameratewindow.h"
#include "camera/liveviewrecorder.h"
#include "imaging/imagemailbox.h"

#include <QBuffer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QtDebug>

#include <chrono>
#include <cstring>

namespace {

// Monotonic nanoseconds, used for the latency figure because steady_clock never goes backwards.
qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool recording(const LiveViewRecorder *recorder)
{
    return recorder && recorder->isActive();
}

} // namespace

LiveViewPipeline::LiveViewPipeline(QObject *parent)
    : QObject(parent)
{
}

LiveViewPipeline::~LiveViewPipeline()
{
    stopDecodeThread();
}

void LiveViewPipeline::setMailbox(ImageMailbox *mailbox)
{
    m_mailbox = mailbox;
}

void LiveViewPipeline::setMirror(bool enabled)
{
    m_mirror = enabled;
}

void LiveViewPipeline::setMaxWidth(int width)
{
    m_maxWidth = width;
}

int LiveViewPipeline::maxWidth() const
{
    return m_maxWidth;
}

void LiveViewPipeline::setTargetFps(int fps)
{
    m_targetFps = fps;
}

int LiveViewPipeline::targetFps() const
{
    return m_targetFps;
}

void LiveViewPipeline::setRecorders(LiveViewRecorder *slot, LiveViewRecorder *timelapse)
{
    m_slotRecorder = slot;
    m_timelapseRecorder = timelapse;
    m_frameCondition.notify_all();
}

qint64 LiveViewPipeline::lastLatencyUs() const
{
    return m_lastLatencyUs;
}

int LiveViewPipeline::fps() const
{
    return m_fps;
}

qint64 LiveViewPipeline::lastFrameTime() const
{
    return m_lastFrameTime;
}

void LiveViewPipeline::resetRun()
{
    m_lastFrameTime = QDateTime::currentMSecsSinceEpoch();
    // The last run's figure must not stand for this one's.
    if (m_fps.exchange(0) != 0)
        emit fpsChanged();
}

void LiveViewPipeline::addViewer()
{
    const int n = ++m_viewers;
    m_frameCondition.notify_all();
    qDebug() << "[LiveView] viewer added — active viewers =" << n;
}

void LiveViewPipeline::removeViewer()
{
    int current = m_viewers;
    // Decrements with a compare-exchange loop that never goes below zero; an unmatched call logs a
    // warning and leaves the count at 0.
    while (current > 0 && !m_viewers.compare_exchange_weak(current, current - 1)) {}
    if (current <= 0) {
        m_viewers = 0;
        qWarning() << "[LiveView] removeLiveViewViewer() called with no active viewer";
        return;
    }
    qDebug() << "[LiveView] viewer removed — active viewers =" << current - 1;
}

// Overwrites any frame not yet taken, so the decoder always gets the newest one; the mirror
// setting is captured together with the frame.
void LiveViewPipeline::onSdkFrame(const unsigned char *data, unsigned long long size)
{
    if (!data || size == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        m_frameBuffer.resize(static_cast<qsizetype>(size));
        memcpy(m_frameBuffer.data(), data, static_cast<size_t>(size));
        m_frameMirror = m_mirror;
        m_frameArrivalNs = steadyNs();
        m_newFrame = true;
    }
    m_frameCondition.notify_one();
}

void LiveViewPipeline::startDecodeThread()
{
    if (m_decodeRunning)
        return;
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        // Stale data is cleared, so the new loop does not decode a frame from before it started.
        m_frameBuffer.resize(0);
        m_newFrame = false;
    }
    m_decodeRunning = true;
    m_decodeThread = std::thread([this] { decodeLoop(); });
    qDebug() << "CameraController: JPEG decode thread started";
}

void LiveViewPipeline::stopDecodeThread()
{
    if (!m_decodeRunning)
        return;
    {
        // m_decodeRunning is cleared under the mutex, so the waiting loop cannot miss the notify
        // between its predicate check and its sleep.
        std::lock_guard<std::mutex> lock(m_frameMutex);
        m_decodeRunning = false;
        m_newFrame = false;
    }
    m_frameCondition.notify_all();
    if (m_decodeThread.joinable())
        m_decodeThread.join();
    qDebug() << "CameraController: JPEG decode thread stopped";
}

void LiveViewPipeline::decodeLoop()
{
    qDebug() << "CameraController: decodeLoop() running on decode thread";
    QByteArray local;
    FrameRateWindow rate;
    rate.restart();
    for (;;) {
        bool mirror = false;
        qint64 arrivalNs = 0;
        {
            std::unique_lock<std::mutex> lock(m_frameMutex);
            m_frameCondition.wait(lock, [this] { return m_newFrame || !m_decodeRunning; });
            if (!m_decodeRunning)
                break;
            m_newFrame = false;
            // Swapped, not copied: the sink writes into the storage this loop used last time.
            m_frameBuffer.swap(local);
            mirror = m_frameMirror;
            arrivalNs = m_frameArrivalNs;
            m_lastFrameTime = QDateTime::currentMSecsSinceEpoch();
        }
        LiveViewRecorder *slot = m_slotRecorder;
        LiveViewRecorder *timelapse = m_timelapseRecorder;
        // Empty buffers, and frames that no viewer or active recorder wants, are skipped without
        // decoding.
        if (local.isEmpty() || (m_viewers <= 0 && !recording(slot) && !recording(timelapse))) {
            // The rate counts shown frames only: a time nobody watched must not dilute the next figure.
            rate.restart();
            continue;
        }
        QElapsedTimer pass;
        pass.start();
        QImage image = QImage::fromData(local, "JPG");
        if (image.isNull())
            continue;
        if (recording(slot))
            slot->offer(image);
        if (recording(timelapse))
            timelapse->offer(image);
        const int maxWidth = m_maxWidth;
        // Scales with integer arithmetic and keeps the aspect ratio: 1920x1080 with a maxWidth of
        // 1280 gives 1280x720.
        if (maxWidth > 0 && image.width() > maxWidth)
            image = image.scaled(maxWidth, image.height() * maxWidth / image.width(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (mirror)
            image = image.mirrored(true, false);
        if (ImageMailbox *mailbox = m_mailbox)
            mailbox->setImage(image);
        // Latency runs from the frame's arrival in onSdkFrame to the image being stored in the
        // mailbox.
        m_lastLatencyUs = (steadyNs() - arrivalNs) / 1000;
        // The signal carries an empty QImage; the picture itself is in the mailbox.
        emit frameReady(QImage());
        if (rate.count()) {
            m_fps = rate.rate();
            qWarning() << "[LiveView] FPS:" << m_fps.load() << "| target:" << m_targetFps.load() << "| frames:" << rate.frames()
                       << "over" << rate.elapsedMs() << "ms" << "| hien thi:" << image.width() << "x" << image.height()
                       << "(maxW" << maxWidth << ")";
            emit fpsChanged();
        }
        // Frames that arrive while sleeping overwrite each other; the next pass takes the newest.
        const int fps = m_targetFps;
        if (fps >= 1 && fps <= 60) {
            // Sleeps for the rest of one frame period minus 2 ms: at 25 fps with a 15 ms pass,
            // 40-15-2 = 23 ms. Sleeps of 5 ms or less are skipped, and targets outside 1..60 do no
            // pacing.
            const qint64 sleep = 1000 / fps - pass.elapsed() - 2;
            if (sleep > 5)
                std::this_thread::sleep_for(std::chrono::milliseconds(sleep));
        }
    }
    qDebug() << "CameraController: decodeLoop() exiting";
}

// Re-encodes the mailbox image as JPEG at quality 85, so it returns the scaled and mirrored
// picture, not the camera's bytes. It returns empty when there is no mailbox, no image, or
// encoding fails.
QByteArray LiveViewPipeline::currentFrameJpeg() const
{
    ImageMailbox *mailbox = m_mailbox;
    if (!mailbox)
        return {};
    const QImage image = mailbox->image();
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG", 85))
        return {};
    return bytes;
}
