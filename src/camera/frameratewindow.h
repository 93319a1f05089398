#pragma once

#include <QElapsedTimer>

// Frames per second over windows of five seconds, as the live-view status shows them. Not
// thread-safe: one thread counts; the owner publishes rate() where others read it.
class FrameRateWindow
{
public:
    // A new window; frames counted so far are dropped.
    void restart()
    {
        m_frames = 0;
        m_timer.start();
    }
    // Counts one shown frame. True when this frame closed a window: rate() then holds the frames
    // per second of that window, and frames() and elapsedMs() what it was computed from.
    bool count()
    {
        if (!m_timer.isValid())
            m_timer.start();
        ++m_frames;
        const qint64 elapsed = m_timer.elapsed();
        if (elapsed <= 4999)
            return false;
        m_rate = static_cast<int>(m_frames * 1000 / elapsed);
        m_closedFrames = m_frames;
        m_closedMs = elapsed;
        restart();
        return true;
    }
    int rate() const { return m_rate; }
    int frames() const { return m_closedFrames; }
    qint64 elapsedMs() const { return m_closedMs; }

private:
    QElapsedTimer m_timer;
    qint64 m_frames = 0;
    int m_rate = 0;
    int m_closedFrames = 0;
    qint64 m_closedMs = 0;
};
