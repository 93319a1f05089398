#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <pthread.h>
#include <thread>

class QTimer;

// Watches the GUI thread: logs every heartbeat gap above 150 ms once the stall is over, and
// while a stall is still going on (no heartbeat for 250 ms) samples the GUI thread's call stack
// once and logs it frame by frame. Construct it on the thread it should watch.
class MainThreadStallDetector : public QObject
{
    Q_OBJECT
public:
    explicit MainThreadStallDetector(QObject *parent = nullptr);
    ~MainThreadStallDetector() override;

    static constexpr int kHeartbeatMs = 50;
    static constexpr int kGapThresholdMs = 150;
    static constexpr int kSamplerPeriodMs = 100;
    static constexpr int kStaleMs = 250;
    static constexpr int kMaxFrames = 24;
    static constexpr int kMaxSymbolName = 255;

    // "module+0xoffset (symbol+0xdisp)" or "0xaddress"; public so tests can check the format.
    static QString symbolizeAddress(quintptr address);

private:
    void onHeartbeat();
    void samplerLoop();
    // Asks the GUI thread, through a signal, to copy its return addresses; waits a bounded time.
    int captureGuiStack(quintptr *frames, int maxFrames, quintptr *pc);

    QTimer *m_heartbeat = nullptr;
    QElapsedTimer m_gapTimer;
    // Monotonic milliseconds (steady clock) of the latest tick: a wall-clock change must
    // neither fake nor hide a stall.
    std::atomic<qint64> m_lastHeartbeat{0};
    std::atomic<bool> m_running{false};
    std::thread m_sampler;
    pthread_t m_guiThread{};
    bool m_haveGuiThread = false;
};
