#pragma once

#include <QByteArray>
#include <QFile>

// One field of this process's /proc/self/status in KiB ("VmRSS:" resident memory, "VmHWM:" its
// high-water mark); -1 when it cannot be read.
inline qint64 processStatusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name(field);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

inline qint64 residentKiB()
{
    return processStatusKiB("VmRSS:");
}
