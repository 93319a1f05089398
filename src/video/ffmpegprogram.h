#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

// Finding and running the external encoder. Shared by the video front and its jobs, so that a
// job needs nothing of the front: only the configured path and its own settings.
class FfmpegProgram
{
public:
    static constexpr int kStartTimeoutMs = 10000;
    static constexpr int kRunTimeoutMs = 300000;

    // The encoder program's file name on this platform.
    static QString programName();
    // Encoder beside the executable, else in the application folder, else the one on the program
    // search path (by absolute path), else the bare name. No logging, no probing.
    static QString findExecutable();
    // As above, but a configured path that exists comes first.
    static QString resolve(const QString &configuredPath);
    // Runs one encoder process to its end: the empty text on success, else the error text.
    // The process is killed at the time-out, or as soon as `stop` turns true.
    static QString run(const QString &program, const QStringList &arguments, int runTimeoutMs = kRunTimeoutMs,
                       const std::atomic<bool> *stop = nullptr);
};
