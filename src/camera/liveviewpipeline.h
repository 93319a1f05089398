#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class ImageMailbox;
class LiveViewRecorder;

// Tethered live view from the SDK's JPEG stream to the "live" mailbox. The frame sink copies each
// frame into one latest-frame buffer (overwritten, never queued); a decode thread takes the
// newest, scales it to the maximum width, mirrors it when asked, publishes it and paces itself to
// the target rate. Nothing is decoded while no viewer is registered.
// CameraController owns it and drives the camera; this class never talks to an SDK.
class LiveViewPipeline : public QObject
{
    Q_OBJECT

public:
    explicit LiveViewPipeline(QObject *parent = nullptr);
    // Joins the decode thread if it still runs.
    ~LiveViewPipeline() override;

    // Non-owning; null stops publishing (frames are still decoded and signalled).
    void setMailbox(ImageMailbox *mailbox);
    ImageMailbox *mailbox() const { return m_mailbox; }
    // The frame sink: any thread, copies and returns at once.
    void onSdkFrame(const unsigned char *data, unsigned long long size);

    void startDecodeThread();
    void stopDecodeThread();
    // A new live-view run: the rate reads 0 (announced when it was not) and the stall clock
    // starts now, so the connection watchdog waits for the first frame.
    void resetRun();

    // Applies to frames that arrive from now on.
    void setMirror(bool enabled);
    void setMaxWidth(int width);
    int maxWidth() const;
    void setTargetFps(int fps);
    int targetFps() const;

    void addViewer();
    void removeViewer();

    // The slot and time-lapse recorders the loop offers each decoded picture to (before scaling
    // and mirroring); non-owning, either may be null. While one records, frames are decoded
    // even without a viewer.
    void setRecorders(LiveViewRecorder *slot, LiveViewRecorder *timelapse);
    // Time from the sink taking the last published frame to its publication, in microseconds.
    qint64 lastLatencyUs() const;

    // Frames published per second over the last five-second window.
    int fps() const;
    // When the decode thread last took a frame, ms since the epoch; 0 before the first.
    qint64 lastFrameTime() const;
    // The newest published picture as JPEG (quality 85); empty when there is none.
    QByteArray currentFrameJpeg() const;

signals:
    // Emitted on the decode thread; fpsChanged also where resetRun() is called.
    void frameReady(QImage frame);
    void fpsChanged();

private:
    void decodeLoop();

    std::atomic<ImageMailbox *> m_mailbox{nullptr};

    // The latest-frame buffer and its two flags, guarded by m_frameMutex.
    QByteArray m_frameBuffer;
    bool m_newFrame = false;
    bool m_frameMirror = false;
    qint64 m_frameArrivalNs = 0;
    std::mutex m_frameMutex;
    std::condition_variable m_frameCondition;

    std::thread m_decodeThread;
    std::atomic_bool m_decodeRunning{false};
    std::atomic<qint64> m_lastFrameTime{0};
    std::atomic_bool m_mirror{false};
    std::atomic_int m_maxWidth{960};
    std::atomic_int m_targetFps{30};
    std::atomic_int m_viewers{0};
    std::atomic_int m_fps{0};
    std::atomic<qint64> m_lastLatencyUs{0};
    std::atomic<LiveViewRecorder *> m_slotRecorder{nullptr};
    std::atomic<LiveViewRecorder *> m_timelapseRecorder{nullptr};
};
