#pragma once

#include <QProcess>

#include <csignal>
#include <sys/types.h>

// Sends `signal` to a child that is still running. QProcess answers pid 0 once its child has
// ended, and kill(0, ...) would signal this whole process group: the test runner and everything
// it started with it.
inline bool signalChild(const QProcess &process, int signal)
{
    const qint64 pid = process.processId();
    return pid > 0 && ::kill(pid_t(pid), signal) == 0;
}
