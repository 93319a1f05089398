/*
 * Runs a low-priority thread that waits out a grace period and then, every checkPauseSteps ×
 * stepMs, emits pingRequested and polls up to pongTimeoutMs for onPong to set a flag. A hang is
 * counted only when a pong is missed after at least one earlier answer. The thread then appends to
 * watchdog.log, launches a detached copy with the same arguments and ends the process. m_stop is
 * checked at every step and lets the destructor end the loop.
 */
#include "watchdogmanager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <unistd.h>

WatchdogManager::WatchdogManager(QObject *parent)
    : QObject(parent)
{
}

WatchdogManager::~WatchdogManager()
{
    // The loop looks at m_stop every step, so it normally ends within one stepMs (100 ms by
    // default).
    m_stop.store(1);
    if (m_thread) {
        m_thread->wait(3000);
        delete m_thread;
    }
}

void WatchdogManager::start()
{
    // A second start() is ignored, and the uptime clock behind the grace period starts only with
    // the first.
    if (m_thread)
        return;
    m_uptime.start();
    m_thread = QThread::create([this] { watchdogLoop(); });
    m_thread->setObjectName(QStringLiteral("WatchdogThread"));
    m_thread->start(QThread::LowPriority);
    qDebug().noquote() << "[Watchdog] Started. Grace period:" << m_timings.gracePeriodMs / 1000 << "s,"
                       << "ping interval:" << m_timings.checkPauseSteps * m_timings.stepMs / 1000 << "s,"
                       << "pong timeout:" << m_timings.pongTimeoutMs / 1000 << "s";
}

void WatchdogManager::onPong()
{
    m_pong.store(1);
    m_everAnswered.store(true);
}

bool WatchdogManager::waitSteps(int steps)
{
    for (int i = 0; i < steps; ++i) {
        if (m_stop.load())
            return false;
        QThread::msleep(m_timings.stepMs);
    }
    return !m_stop.load();
}

void WatchdogManager::watchdogLoop()
{
    // Example: the default 15000 ms timeout with 100 ms steps gives 150 polls. The qMax calls keep
    // both the divisor and the result at least 1.
    const int pongSteps = qMax(1, m_timings.pongTimeoutMs / qMax(1, m_timings.stepMs));
    for (;;) {
        if (m_stop.load())
            return;
        if (!waitSteps(m_timings.checkPauseSteps))
            return;
        if (m_uptime.elapsed() < m_timings.gracePeriodMs)
            continue;

        // Cleared before the emit, so a pong left over from an earlier round cannot count for this
        // one.
        m_pong.store(0);
        emit pingRequested();
        for (int i = 0; i < pongSteps && !m_pong.load() && !m_stop.load(); ++i)
            QThread::msleep(m_timings.stepMs);
        if (m_stop.load())
            return;
        if (m_pong.load() || !m_everAnswered.load())
            continue;

        const QString reason = QStringLiteral("UI thread unresponsive for >%1s (uptime %2s)")
                                   .arg(m_timings.pongTimeoutMs / 1000)
                                   .arg(m_uptime.elapsed() / 1000);
        triggerRestart(reason);
        // After a failed launch it waits failedRestartPauseSteps (10 s by default) before checking
        // again.
        if (!waitSteps(m_timings.failedRestartPauseSteps))
            return;
    }
}

void WatchdogManager::triggerRestart(const QString &reason)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The folder is created when missing. If the log cannot be opened, it is skipped and the
    // restart still goes ahead.
    QDir().mkpath(dir);
    const QString logPath = dir + QStringLiteral("/watchdog.log");
    QFile log(logPath);
    if (log.open(QIODevice::Append | QIODevice::Text)) {
        QTextStream out(&log);
        out << "[" << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) << "] "
            << "RESTART reason=\"" << reason << "\" uptime=" << (m_uptime.elapsed() / 1000) << "s pid="
            << QCoreApplication::applicationPid() << "\n";
    }
    log.close();
    qCritical() << "[Watchdog] Triggering restart:" << reason;
    qCritical() << "[Watchdog] Log written to:" << logPath;

    // Started directly, without a shell: the arguments reach the new instance unchanged.
    const bool started = QProcess::startDetached(QCoreApplication::applicationFilePath(),
                                                 QCoreApplication::arguments().mid(1));
    if (started) {
        // The pause gives the new instance a head start. _exit skips destructors and atexit
        // handlers, and the exit status is 255.
        QThread::msleep(m_timings.restartDelayMs);
        ::_exit(-1 & 0xff);
    }
    qCritical().noquote() << "[Watchdog] CRITICAL: Failed to launch new instance!" << "App will not be restarted.";
}
