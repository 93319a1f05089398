#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <atomic>

class QThread;

// Restarts the program when the user interface stops answering pings. Start-up does not
// create it; whoever starts it must connect pingRequested() to a GUI-side call of onPong().
class WatchdogManager : public QObject
{
    Q_OBJECT
public:
    struct Timings
    {
        int gracePeriodMs = 30000;
        int stepMs = 100;
        int checkPauseSteps = 50;
        int pongTimeoutMs = 15000;
        int failedRestartPauseSteps = 100;
        int restartDelayMs = 500;
    };

    explicit WatchdogManager(QObject *parent = nullptr);
    ~WatchdogManager() override;

    // Shorter timings for tests; call before start().
    void setTimings(const Timings &timings) { m_timings = timings; }
    void start();
    void onPong();

signals:
    void pingRequested();

private:
    void watchdogLoop();
    bool waitSteps(int steps); // false when asked to stop
    void triggerRestart(const QString &reason);

    Timings m_timings;
    QThread *m_thread = nullptr;
    QElapsedTimer m_uptime;
    std::atomic<int> m_pong{0};
    std::atomic<int> m_stop{0};
    // A UI that never answered (nothing connected, or still starting) is not "frozen":
    // restarting it would only loop.
    std::atomic<bool> m_everAnswered{false};
};
