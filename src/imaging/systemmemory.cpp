/*
 * Returns the kernel's MemAvailable figure in bytes, or whatever a test-installed query returns
 * instead.
 */
#include "imaging/systemmemory.h"

#include <QByteArray>
#include <QFile>
#include <QMutex>

namespace {
QMutex queryMutex;
SystemMemory::Query customQuery;

quint64 readProcMeminfo()
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return SystemMemory::parseMemAvailable(file.readAll());
}
} // namespace

quint64 SystemMemory::parseMemAvailable(const QByteArray &meminfo)
{
    for (const QByteArray &line : meminfo.split('\n')) {
        if (!line.startsWith("MemAvailable:"))
            continue;
        // Skips the 13 characters of "MemAvailable:"; e.g. "MemAvailable:  8000000 kB" gives
        // 8000000 × 1024 bytes.
        const QList<QByteArray> parts = line.mid(13).simplified().split(' ');
        bool ok = false;
        const quint64 value = parts.value(0).toULongLong(&ok);
        if (!ok)
            return 0;
        const QByteArray unit = parts.value(1).toLower();
        return unit == "kb" ? value * 1024 : value;
    }
    return 0;
}

quint64 SystemMemory::availablePhysicalMemory()
{
    Query query;
    {
        QMutexLocker lock(&queryMutex);
        // Copied under the lock and called outside it, so a slow query does not hold the mutex and
        // a concurrent setQuery cannot destroy it mid-call.
        query = customQuery;
    }
    return query ? query() : readProcMeminfo();
}

void SystemMemory::setQuery(Query query)
{
    QMutexLocker lock(&queryMutex);
    customQuery = std::move(query);
}
