#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Longest gap between ticks of a GUI-thread timer, beyond the tick interval: how long the thread
// was kept from its event loop.
class GapMeter : public QObject
{
public:
    explicit GapMeter(int tickMs = 20) : m_tick(tickMs)
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = qMax(m_longest, now - m_last - m_tick - m_excluded);
            m_last = now;
            m_excluded = 0;
        });
        m_timer.start(m_tick);
    }
    void reset() { m_last = m_clock.elapsed(); m_longest = 0; m_excluded = 0; }
    qint64 longest() const { return m_longest; }
    // Time the thread spent on the measuring side's own work (a test's checks, its screenshots)
    // since the last tick: it is not the program's block.
    void exclude(qint64 ms) { m_excluded += ms; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_tick;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_excluded = 0;
};
